// The daemon stops cleanly on SIGINT and SIGTERM and writes the trace lines it
// still held in memory.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "common/process.h"
#include "common/test_env.h"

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

INSTANTIATE_TEST_SUITE_P(IntAndTerm, StopSignal, ::testing::Values(SIGINT, SIGTERM));

}  // namespace
