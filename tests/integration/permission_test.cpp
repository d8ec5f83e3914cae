// A serial device that the user may not open is reported as such, with its
// group and the fix, by `vorkii --ports` and when a client connects: not as
// "no controller". The device is a pseudo-terminal given to group dialout
// (mode 0660), opened by the user nobody, who is not in that group.
#include <grp.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/process.h"
#include "common/test_env.h"
#include "platform/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;
using vorkii::testing::Child;
using vorkii::testing::TempDir;
using vorkii::testing::WriteFile;

TEST(SerialPermission, ARefusedDeviceIsNamedWithItsGroupAndTheFix) {
  const group* dialout = ::getgrnam("dialout");
  if (::geteuid() != 0 || ::getpwnam("nobody") == nullptr || dialout == nullptr || ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root, the user nobody, the group dialout and setpriv to open a device as another user";
  TempDir home;
  vorkii::platform::PseudoTerminal device;
  ASSERT_EQ(::chown(device.slavePath().c_str(), 0, dialout->gr_gid), 0);
  ASSERT_EQ(::chmod(device.slavePath().c_str(), 0660), 0);
  // nobody reads the settings and writes its logs there.
  fs::permissions(home.path(), fs::perms::all);
  WriteFile(home / "settings.toml", "Port = 5\nFindAutoPort = false\nCOM5 = \"" + device.slavePath() + "\"\n");
  fs::permissions(home / "settings.toml", fs::perms::all);
  const std::vector<std::string> asNobody{"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
  const std::map<std::string, std::string> env{{"HOME", home.path().string()}, {"XDG_STATE_HOME", (home / "state").string()}};
  const std::string expected = "permission denied on " + device.slavePath() +
                               " (owner root, group dialout, crw-rw----): user nobody is not in group dialout. "
                               "Fix: sudo usermod -aG dialout nobody, then log in again";

  auto args = asNobody;
  for (const char* a : {VORKII_BINARY, "--ports", "--settings"}) args.push_back(a);
  args.push_back((home / "settings.toml").string());
  Child ports(args, env);
  EXPECT_EQ(ports.wait(10000), 0);
  ports.waitForOutput("log in again", 2000);
  EXPECT_NE(ports.output().find("COM5   " + device.slavePath() + "  (from the settings)\n        cannot be opened: " + expected),
            std::string::npos)
      << ports.output();

  args.resize(args.size() - 3);
  for (const char* a : {"--settings", "", "--listen", "127.0.0.1:0"}) args.push_back(a);
  args[args.size() - 3] = (home / "settings.toml").string();
  Child driver(args, env);
  ASSERT_TRUE(driver.waitForOutput("/api/v1/", 10000)) << driver.output();
  const int port = std::stoi(driver.output().substr(driver.output().find("127.0.0.1:") + 10));
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  const auto reply = client.Put("/api/v1/telescope/0/connected", "Connected=true", "application/x-www-form-urlencoded");
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->body.find("\"ErrorNumber\":1279"), std::string::npos) << reply->body;  // not connected
  ASSERT_TRUE(driver.waitForOutput("log in again", 5000)) << driver.output();
  EXPECT_NE(driver.output().find("vorkii: port 5: " + expected), std::string::npos) << driver.output();
  EXPECT_EQ(driver.stop(SIGTERM, 10000), 0);
}

}  // namespace
