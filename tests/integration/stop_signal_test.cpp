// The daemon stops cleanly on SIGINT, SIGTERM and SIGHUP (the terminal that ran
// it closed) and writes the trace lines it still held in memory; a second
// signal during a stop that hangs ends it at once.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>

#include <string>
#include <thread>

#include "common/process.h"
#include "common/test_env.h"
#include "platform/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;
using vorkii::testing::ReadFile;
using vorkii::testing::TempDir;
using vorkii::testing::WriteFile;

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, FlushesTheBufferedTraceLinesAndExitsCleanly) {
  TempDir home;
  fs::create_directories(home / "config/vorkii");
  WriteFile(home / "config/vorkii/VORKIIASCOM.toml", "LogEnabled = true\n");
  vorkii::testing::Child vorkii({VORKII_BINARY, "--sim", "--listen", "127.0.0.1:0"}, {{"XDG_CONFIG_HOME", (home / "config").string()},
                                                           {"XDG_STATE_HOME", (home / "state").string()}});
  ASSERT_TRUE(vorkii.waitForOutput("running", 10000)) << vorkii.output();
  EXPECT_EQ(vorkii.stop(GetParam(), 10000), 0);
  vorkii.waitForOutput("stopped", 1000);

  const fs::path logs = home / "state/vorkii/VORKII_logs";
  ASSERT_TRUE(fs::is_directory(logs));
  std::string log;
  for (const auto& entry : fs::directory_iterator(logs)) log += ReadFile(entry.path());
  EXPECT_NE(log.find("vorkii 0.1.0 started"), std::string::npos) << log;
  EXPECT_NE(log.find("stopping on signal"), std::string::npos) << log;
  EXPECT_NE(log.find("vorkii stopped"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(IntTermAndHup, StopSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP));

// A connection to a controller that never answers keeps the driver busy for
// seconds: the first SIGTERM waits for it, the second ends the program.
TEST(StopSignal, ASecondSignalDuringASlowStopEndsAtOnce) {
  TempDir home;
  vorkii::platform::PseudoTerminal silent;
  WriteFile(home / "settings.toml",
            "Port = 5\nFindAutoPort = false\nCOM5 = \"" + silent.slavePath() + "\"\n");
  vorkii::testing::Child vorkii({VORKII_BINARY, "--settings", (home / "settings.toml").string(), "--listen", "127.0.0.1:0"},
                                {{"XDG_STATE_HOME", (home / "state").string()}});
  ASSERT_TRUE(vorkii.waitForOutput("/api/v1/", 10000)) << vorkii.output();
  const auto at = vorkii.output().find("127.0.0.1:") + 10;
  const int port = std::stoi(vorkii.output().substr(at));
  std::thread client([port] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(60, 0);
    c.Put("/api/v1/telescope/0/connected", "Connected=true", "application/x-www-form-urlencoded");
  });
  // The driver probes the controller: the connection is under way.
  pollfd p{silent.masterFd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);

  ::kill(vorkii.pid(), SIGTERM);
  ASSERT_TRUE(vorkii.waitForOutput("stopping on signal", 5000)) << vorkii.output();
  EXPECT_TRUE(vorkii.running());
  EXPECT_EQ(vorkii.stop(SIGTERM, 5000), 128 + SIGTERM);
  EXPECT_TRUE(vorkii.waitForOutput("second signal (Terminated): ending at once", 1000)) << vorkii.output();
  client.join();
}

}  // namespace
