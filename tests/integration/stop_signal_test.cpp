// The daemon stops cleanly on SIGINT and SIGTERM and writes the trace lines it
// still held in memory.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "common/test_env.h"

namespace {

namespace fs = std::filesystem;
using vorkii::testing::ReadFile;
using vorkii::testing::TempDir;
using vorkii::testing::WriteFile;

// Reads the child's output until `marker` shows, for at most `timeoutMs`.
bool WaitForOutput(int fd, const std::string& marker, int timeoutMs, std::string& seen) {
  pollfd p{fd, POLLIN, 0};
  for (int waited = 0; waited < timeoutMs && seen.find(marker) == std::string::npos; waited += 50) {
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  return seen.find(marker) != std::string::npos;
}

// Waits for the child to end, for at most `timeoutMs`; -1 if it did not.
int WaitForExit(pid_t pid, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    ::usleep(10000);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  return -1;
}

class StopSignal : public ::testing::TestWithParam<int> {};

TEST_P(StopSignal, FlushesTheBufferedTraceLinesAndExitsCleanly) {
  TempDir home;
  fs::create_directories(home / "config/vorkii");
  WriteFile(home / "config/vorkii/VORKIIASCOM.toml", "LogEnabled = true\n");
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::close(out[0]);
    ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    ::execl(VORKII_BINARY, VORKII_BINARY, "--sim", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  std::string seen;
  ASSERT_TRUE(WaitForOutput(out[0], "running", 10000, seen)) << seen;
  ::kill(pid, GetParam());
  EXPECT_EQ(WaitForExit(pid, 10000), 0);
  WaitForOutput(out[0], "stopped", 1000, seen);
  ::close(out[0]);

  const fs::path logs = home / "state/vorkii/VORKII_logs";
  ASSERT_TRUE(fs::is_directory(logs));
  std::string log;
  for (const auto& entry : fs::directory_iterator(logs)) log += ReadFile(entry.path());
  EXPECT_NE(log.find("vorkii 0.1.0 started"), std::string::npos) << log;
  EXPECT_NE(log.find("stopping on signal"), std::string::npos) << log;
  EXPECT_NE(log.find("vorkii stopped"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(IntAndTerm, StopSignal, ::testing::Values(SIGINT, SIGTERM));

}  // namespace
