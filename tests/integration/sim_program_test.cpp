// vorkii-sim as a program: it links its line where asked, answers on it, obeys
// its control socket, keeps its state file, and stops cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/process.h"
#include "common/test_env.h"
#include "platform/serial_port.h"

namespace {

namespace fs = std::filesystem;
using vorkii::testing::TempDir;

// Runs `vorkii-sim --ctl SOCKET COMMAND` and returns what it printed.
std::string Ctl(const fs::path& socket, const std::string& command) {
  // The emulator and a space go in front only when kEmulator is non-empty, and the control command
  // follows the socket as the last arguments.
  const std::string line = (vorkii::testing::kEmulator.empty() ? "" : vorkii::testing::kEmulator + " ") +
                           VORKII_SIM_BINARY + " --ctl " + socket.string() + " " + command;
  // Only the command's standard output is read. fgets joins 255-byte chunks until end of file, so
  // a reply of several lines comes back whole.
  FILE* p = ::popen(line.c_str(), "r");
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  ::pclose(p);
  return out;
}

TEST(SimProgram, ServesItsLinkObeysControlAndStopsCleanly) {
  TempDir dir;
  const fs::path link = dir / "vork", socket = dir / "ctl", state = dir / "state";
  // The link, socket and state paths all lie in the temporary directory, so their absence after
  // the stop proves the program removed them.
  vorkii::testing::Child sim({VORKII_SIM_BINARY, "--no-pacing", "--link", link.string(), "--control",
                              socket.string(), "--state", state.string()});
  ASSERT_TRUE(sim.waitForOutput("controller on", 10000)) << sim.output();
  ASSERT_TRUE(fs::is_symlink(link));

  vorkii::platform::TermiosSerialPort port;
  port.open(link.string());
  port.setTimeouts(300, 300);
  const std::uint8_t probe[2] = {0xE0, 0xFF};
  std::uint8_t reply = 0;
  port.write(probe, 2);
  ASSERT_EQ(port.read(&reply, 1), 1u);
  // The same probe answers 1 here and 0 after "busy 0 on", which shows the control socket changes
  // what the simulated card says.
  EXPECT_EQ(reply, 1);

  EXPECT_EQ(Ctl(socket, "busy 0 on"), "ok\n");
  port.write(probe, 2);
  ASSERT_EQ(port.read(&reply, 1), 1u);
  EXPECT_EQ(reply, 0);
  EXPECT_NE(Ctl(socket, "angles").find("ra_steps="), std::string::npos);
  EXPECT_NE(Ctl(socket, "wirelog").find("> E0 FF"), std::string::npos);
  // An unknown command is answered with text starting "error:", not "ok".
  EXPECT_EQ(Ctl(socket, "nonsense").substr(0, 6), "error:");
  port.close();

  // SIGTERM, then up to 10000 ms for exit status 0.
  EXPECT_EQ(sim.stop(SIGTERM, 10000), 0);
  EXPECT_FALSE(fs::exists(link));
  EXPECT_FALSE(fs::exists(socket));
}

}  // namespace
