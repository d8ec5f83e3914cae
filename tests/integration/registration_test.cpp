// The registration switches on a system image in a folder (--root): the unit
// written, enabled, disabled and removed by systemctl itself; a unit that the
// package installed is used and left in place; no permission, no change.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <string>

#include "common/process.h"
#include "common/test_env.h"

namespace {

namespace fs = std::filesystem;
using vorkii::testing::Child;
using vorkii::testing::ReadFile;
using vorkii::testing::TempDir;

// The exit status and the whole output of one run.
struct Outcome {
  int status;
  std::string output;
};

// The prefix goes before the binary, so with setpriv and its options the program runs as another
// user; the order is prefix, binary, args.
Outcome Vorkii(std::vector<std::string> args, const std::vector<std::string>& prefix = {}) {
  args.insert(args.begin(), VORKII_BINARY);
  args.insert(args.begin(), prefix.begin(), prefix.end());
  Child c(args);
  const int status = c.wait(30000);
  // After the exit, this wait of at most 200 ms lets the last of the output arrive before it is
  // returned.
  c.waitForOutput("\x04", 200);  // collects what is left
  return {status, c.output()};
}

class Registration : public ::testing::Test {
 protected:
  // Registration runs systemctl itself, so without it no case can pass.
  void SetUp() override {
    if (::access("/usr/bin/systemctl", X_OK) != 0 && ::access("/bin/systemctl", X_OK) != 0)
      GTEST_SKIP() << "systemctl is not installed";
  }
  // The unit that registration writes under the image root.
  fs::path unit() const { return root / "etc/systemd/system/vorkii.service"; }
  // The link that enabling creates; its presence is how these tests tell enabled from disabled.
  fs::path wants() const { return root / "etc/systemd/system/multi-user.target.wants/vorkii.service"; }
  TempDir root;
  // The canonical path is what the program names in ExecStart and its messages, so comparisons use
  // it rather than the build path.
  const fs::path exe = fs::canonical(VORKII_BINARY);
};

TEST_F(Registration, RegisterWritesAndEnablesTheUnitAndUnregisterUndoesIt) {
  const Outcome reg = Vorkii({"/RegServer", "--root", root.path().string()});
  EXPECT_EQ(reg.status, 0) << reg.output;
  // The whole output is compared: three lines in this order, written, enabled, then the boot note.
  EXPECT_EQ(reg.output, "vorkii: wrote " + unit().string() + " (starts " + exe.string() + ")\n" +
                            "vorkii: ran systemctl --root=" + root.path().string() + " enable vorkii.service\n" +
                            "vorkii: vorkii.service is enabled: it starts at the next boot of the image at " +
                            root.path().string() + "\n");
  const std::string text = ReadFile(unit());
  EXPECT_NE(text.find("\nExecStart=" + exe.string() + " $VORKII_OPTIONS\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nType=notify\n"), std::string::npos);
  EXPECT_NE(text.find("\nSupplementaryGroups=dialout\n"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(wants()));

  // The switch is accepted as /RegServer, -unregserver and /unregserver in these tests, in any
  // case.
  const Outcome unreg = Vorkii({"-unregserver", "--root", root.path().string()});
  EXPECT_EQ(unreg.status, 0) << unreg.output;
  EXPECT_NE(unreg.output.find("vorkii: removed " + unit().string() + "\n"), std::string::npos) << unreg.output;
  EXPECT_FALSE(fs::exists(unit()));
  EXPECT_FALSE(fs::is_symlink(wants()));

  // A second unregister finds nothing, reports it and still exits with status 0.
  const Outcome again = Vorkii({"/unregserver", "--root", root.path().string()});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.output, "vorkii: vorkii.service is not installed: nothing to do\n");
}

TEST_F(Registration, AnInstalledUnitForThisProgramIsEnabledAndKept) {
  // A unit in usr/lib stands for one the package installed.
  const fs::path packaged = root / "usr/lib/systemd/system/vorkii.service";
  fs::create_directories(packaged.parent_path());
  vorkii::testing::WriteFile(packaged, "[Service]\nExecStart=" + exe.string() +
                                           " $VORKII_OPTIONS\n[Install]\nWantedBy=multi-user.target\n");
  const Outcome reg = Vorkii({"/regserver", "--root", root.path().string()});
  EXPECT_EQ(reg.status, 0) << reg.output;
  EXPECT_NE(reg.output.find(packaged.string() + " is installed already"), std::string::npos) << reg.output;
  // Only the enable link appears: no unit of its own is written in etc.
  EXPECT_FALSE(fs::exists(unit()));
  EXPECT_TRUE(fs::is_symlink(wants()));

  const Outcome unreg = Vorkii({"/unregserver", "--root", root.path().string()});
  EXPECT_EQ(unreg.status, 0) << unreg.output;
  EXPECT_NE(unreg.output.find("kept " + packaged.string()), std::string::npos) << unreg.output;
  // Unregister disables the packaged unit but leaves the file.
  EXPECT_TRUE(fs::exists(packaged));
  EXPECT_FALSE(fs::is_symlink(wants()));
}

TEST_F(Registration, WithoutPermissionNothingChangesAndTheUserIsTold) {
  if (::geteuid() != 0 || ::getpwnam("nobody") == nullptr || ::access("/usr/bin/setpriv", X_OK) != 0)
    GTEST_SKIP() << "needs root, the user nobody and setpriv to run as a user without permission";
  // The root folder becomes 0755 while still owned by the test's user, so nobody can read it but
  // cannot create etc inside it.
  fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const Outcome reg = Vorkii({"/regserver", "--root", root.path().string()},
                         {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  // Status 4 is the refusal for lack of permission, with the path and the need for root in the
  // message.
  EXPECT_EQ(reg.status, 4);
  EXPECT_NE(reg.output.find("vorkii: /regserver: not permitted to write " + unit().string() +
                            " (Permission denied). Registering the system service needs root"),
            std::string::npos)
      << reg.output;
  // Not even the etc folder was created, so nothing changed.
  EXPECT_FALSE(fs::exists(root / "etc"));

  // Without --root, a user who is not root is refused before anything is tried.
  const Outcome live = Vorkii({"/regserver"}, {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
  EXPECT_EQ(live.status, 4);
  EXPECT_NE(live.output.find("not permitted to install and enable vorkii.service"), std::string::npos) << live.output;
}

}  // namespace
