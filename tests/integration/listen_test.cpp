// The daemon's listening address: a port that another program serves is an
// error at start, with the reason; serving beyond loopback without an allow
// list is said aloud.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>

#include "common/process.h"
#include "common/test_env.h"

namespace {

using vorkii::testing::Child;
using vorkii::testing::TempDir;

// Both daemons share one configuration and state home, so only the taken port sets them apart.
TEST(Listen, ASecondDaemonOnATakenPortExitsWithTheReason) {
  TempDir home;
  const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", (home / "config").string()},
                                                  {"XDG_STATE_HOME", (home / "state").string()}};
  // Port 0 lets the system pick a free port, which is then read back from the printed URL.
  Child first({VORKII_BINARY, "--listen", "127.0.0.1:0"}, env);
  // The URL is in the output once "/api/v1/" appears, so the regex search below can find the port.
  ASSERT_TRUE(first.waitForOutput("/api/v1/", 10000)) << first.output();
  std::smatch port;
  ASSERT_TRUE(std::regex_search(first.output(), port, std::regex(R"(http://127\.0\.0\.1:(\d+)/)"))) << first.output();

  Child second({VORKII_BINARY, "--listen", "127.0.0.1:" + port[1].str()}, env);
  // Status 1 marks the failed listen, and the message carries the system's own error text after
  // the address.
  EXPECT_EQ(second.wait(10000), 1) << second.output();
  EXPECT_NE(second.output().find("cannot listen on 127.0.0.1:" + port[1].str() + ": Address already in use"),
            std::string::npos)
      << second.output();
  // The first daemon must still end with status 0, so the second daemon's failure disturbed
  // nothing.
  EXPECT_EQ(first.stop(SIGTERM, 10000), 0);
}

TEST(Listen, ServingBeyondLoopbackWithoutAnAllowListIsWarned) {
  TempDir home;
  const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", (home / "config").string()},
                                                  {"XDG_STATE_HOME", (home / "state").string()}};
  Child open({VORKII_BINARY, "--listen", "[::]:0", "--discovery-port", "0"}, env);
  // Waiting for "running" gives the start messages time to be written before the output is
  // searched for the warning.
  ASSERT_TRUE(open.waitForOutput("running", 10000)) << open.output();
  EXPECT_NE(open.output().find("warning: listening on [::]:"), std::string::npos) << open.output();
  EXPECT_EQ(open.stop(SIGTERM, 10000), 0);

  // An --allow prefix is an allow list, so the same open address gives no warning at all.
  Child allowed({VORKII_BINARY, "--listen", "[::]:0", "--discovery-port", "0", "--allow", "fd00::/8"}, env);
  ASSERT_TRUE(allowed.waitForOutput("running", 10000)) << allowed.output();
  EXPECT_EQ(allowed.output().find("warning"), std::string::npos) << allowed.output();
  EXPECT_EQ(allowed.stop(SIGTERM, 10000), 0);
}

}  // namespace
