/*
 * Drives the trace log end to end on a fake clock, with XDG_STATE_HOME pointed at a temporary
 * folder so each run's file lands at a path named from its start time. SetUp installs the clock,
 * switches logging on, starts the log and captures user notices. TearDown ends the log and resets
 * the limits, switches and notice sink, because all of them are process-wide. Lines are buffered,
 * so the tests read the file only after TraceLogEnd or a block flush. The tests cover line shapes,
 * elapsed time and thread markers, flushing, appending, switched-off logging, disk and folder
 * failures, LogWait, the trace pane, the debug file, and size-based rotation.
 */
#include "support/trace_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "common/test_env.h"
#include "platform/apartment.h"
#include "platform/clock.h"
#include "support/trace_pane.h"
#include "support/user_notice.h"

namespace vorkii::support {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;
using vorkii::testing::ReadFile;
using vorkii::testing::ScopedEnv;
using vorkii::testing::TempDir;

std::vector<std::string> Lines(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(ReadFile(p));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The text after the line head " [0x....]: date time.mmm {elapsed} : ".
std::string TextOf(const std::string& line) {
  // "} : " ends the line head. A line without it, such as text already in the file, is returned
  // whole.
  const auto at = line.find("} : ");
  return at == std::string::npos ? line : line.substr(at + 4);
}

// A fresh log in a temporary state folder, on a fake clock at
// 2026-12-12 01:02:03.456 local time.
class TraceLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before TraceLogStart so the run's start time, and with it the file name, come from
    // the fake clock.
    scoped_ = std::make_unique<platform::ScopedClock>(fake);
    LogEnabled = true;
    TraceLogStart();
    SetNoticeSink([this](const std::string& m) { notices.push_back(m); });
  }
  void TearDown() override {
    TraceLogEnd();
    SetLogLimits(kDefaultLogLimits);
    LogEnabled = false;
    TraceEnabled = false;
    SetNoticeSink({});
  }
  // The name is built from the fake start time: two-digit year, month, day, hour, minute, second.
  fs::path logFile() const { return state.path() / "vorkii/VORKII_logs/VORKII_DLL_261212010203.log"; }

  TempDir state;
  ScopedEnv xdg{"XDG_STATE_HOME", state.path().string()};
  platform::FakeClock fake{sys_days{2026y / 12 / 12} + 1h + 2min + 3s + 456ms};
  std::vector<std::string> notices;

 private:
  std::unique_ptr<platform::ScopedClock> scoped_;
};

TEST_F(TraceLogTest, RoutinesWriteTheirLineShapes) {
  LogEnter("Set_Connected_Core");
  LogExit("Set_Connected_Core");
  LogEnterMarked("InitTelescopeSeeker_DLL");
  LogExitMarked("InitTelescopeSeeker_DLL");
  LogTagged("Set_Connected_Core", "PurgeComm enabled, fileflushbuffer disabled !");
  TraceLogEnd();
  const auto lines = Lines(logFile());
  std::vector<std::string> texts;
  for (const auto& l : lines) texts.push_back(TextOf(l));
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "->>>  Set_Connected_Core enter", "Set_Connected_Core exit  ->>>", "^",
                       "InitTelescopeSeeker_DLL enter", "InitTelescopeSeeker_DLL exit", "\xC2\xA4",
                       "(Set_Connected_Core) PurgeComm enabled, fileflushbuffer disabled !"}));
  // The first line has no predecessor, so its elapsed time is 0, and its milliseconds are the
  // clock's .456.
  EXPECT_EQ(lines[0].substr(0, 4), " [0x");
  EXPECT_NE(lines[0].find(".456 {0 \xC2\xB5s} : "), std::string::npos) << lines[0];
}

TEST_F(TraceLogTest, ElapsedTimeAndThreadMarkerFollowThePreviousLine) {
  WriteLogLine("first");
  fake.advance(999us);
  WriteLogLine("same thread");
  fake.advance(1500ms);
  // The join makes sure the other thread's line is written before "back".
  std::thread([] { WriteLogLine("other thread"); }).join();
  WriteLogLine("back");
  TraceLogEnd();
  const auto lines = Lines(logFile());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[1].find(" {999 \xC2\xB5s} : same thread"), std::string::npos) << lines[1];
  // The previous line came from the same thread, so the marker is a space.
  EXPECT_EQ(lines[1][0], ' ');
  EXPECT_NE(lines[2].find(" {1.5 s} : other thread"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[2][0], '@');
  EXPECT_EQ(lines[3][0], '@');  // back on this thread: another than the previous line's
}

TEST_F(TraceLogTest, LinesReachTheDiskInBlocksOfAThousandAndAtTheEnd) {
  for (int i = 1; i <= 999; ++i) WriteLogLine("line " + std::to_string(i));
  // The first 999 lines stay in memory. The 1000th makes the whole block go to disk and empties
  // the buffer.
  EXPECT_EQ(BufferedLogLines(), 999);
  EXPECT_TRUE(ReadFile(logFile()).empty());  // created (folders too), nothing written yet
  WriteLogLine("line 1000");
  EXPECT_EQ(BufferedLogLines(), 0);
  EXPECT_EQ(Lines(logFile()).size(), 1000u);
  WriteLogLine("line 1001");
  TraceLogEnd();
  const auto lines = Lines(logFile());
  ASSERT_EQ(lines.size(), 1001u);
  for (int i = 0; i < 1001; ++i) EXPECT_EQ(TextOf(lines[i]), "line " + std::to_string(i + 1));
}

// A line never waits more than about a second for its block: a process
// killed outright loses at most the last second.
TEST_F(TraceLogTest, WaitingLinesReachTheDiskWithinASecond) {
  WriteLogLine("a lone line");
  EXPECT_TRUE(ReadFile(logFile()).empty());
  // Advancing past a second makes the waiting line due. The loop then gives the background flusher
  // up to about 3 s of real time to write it.
  fake.advance(1100ms);
  bool written = false;
  for (int i = 0; i < 300 && !written; ++i) {  // the flusher looks four times a second
    written = ReadFile(logFile()).find("a lone line") != std::string::npos;
    if (!written) platform::PauseThread(10ms);
  }
  EXPECT_TRUE(written);
}

TEST_F(TraceLogTest, AnExistingFileOfTheSameNameIsAppendedTo) {
  fs::create_directories(logFile().parent_path());
  // The file exists before the first line, so the log opens it for appending and the earlier
  // content stays on top.
  testing::WriteFile(logFile(), "earlier line\n");
  WriteLogLine("new line");
  TraceLogEnd();
  const auto lines = Lines(logFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "earlier line");
  EXPECT_EQ(TextOf(lines[1]), "new line");
}

TEST_F(TraceLogTest, SwitchedOffTheLogTouchesNoFileNorFolder) {
  LogEnabled = false;
  TraceLogStart();
  // 2500 entries span more than two blocks, yet with logging off not even the state folder
  // appears.
  for (int i = 0; i < 2500; ++i) LogEnter("Get_Connected_Core");
  TraceLogEnd();
  EXPECT_FALSE(fs::exists(state.path() / "vorkii"));
}

TEST_F(TraceLogTest, AFullDiskKeepsTheLinesAndTellsTheUser) {
  fs::create_directories(logFile().parent_path());
  // Writes to /dev/full always fail for lack of space, so the block flush fails.
  fs::create_symlink("/dev/full", logFile());
  for (int i = 0; i < 1000; ++i) WriteLogLine("line");
  EXPECT_EQ(notices, std::vector<std::string>{"oups"});
  // 1000 unwritten lines plus the notice's own line make 1001.
  EXPECT_EQ(BufferedLogLines(), 1001);  // kept for a later attempt, and the notice itself
  for (int i = 0; i < kLogBufferSlots + 10; ++i) WriteLogLine("more");
  // Even while writes keep failing, the buffer never grows past kLogBufferSlots.
  EXPECT_LE(BufferedLogLines(), kLogBufferSlots);
}

TEST_F(TraceLogTest, AFolderThatCannotBeCreatedCostsNoCrash) {
  // A regular file in the folder's place makes folder creation fail. The line is lost, and the
  // file must be left as it is.
  testing::WriteFile(state.path() / "vorkii", "a file where the folder should be");
  WriteLogLine("lost line");
  TraceLogEnd();
  EXPECT_TRUE(fs::is_regular_file(state.path() / "vorkii"));
}

TEST_F(TraceLogTest, LogWaitPumpsOnlyOnTheApartmentThreadAndSleeps20ms) {
  platform::Apartment apartment;
  bool ran = false;
  apartment.post([&] { ran = true; });
  // From another thread LogWait does not pump the apartment, so the posted task stays pending.
  std::thread([] { LogWait("other thread"); }).join();
  EXPECT_FALSE(ran);
  const auto before = fake.monotonic();
  LogWait("both axes idle");
  EXPECT_TRUE(ran);
  // The wait goes through the fake monotonic clock, so exactly 20 ms pass.
  EXPECT_EQ(fake.monotonic() - before, 20ms);
  TraceLogEnd();
  const auto lines = Lines(logFile());
  // Two lines: the other thread's wait and this one.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(TextOf(lines[1]), "Waiting >>> [both axes idle]");
}

TEST_F(TraceLogTest, TracePaneGetsTimedLinesOnlyWhenSwitchedOn) {
  TracePaneFeed().clear();
  // With TraceEnabled false, nothing reaches the pane.
  TraceToWindow("Connected<--true");
  EXPECT_TRUE(TracePaneFeed().lines().empty());
  TraceEnabled = true;
  std::vector<std::string> seen;
  TracePaneFeed().setListener([&](const std::string& l) { seen.push_back(l); });
  TraceToWindow("RightAscension-->5.5");
  TracePaneFeed().setListener({});
  // Pane lines start with the fake clock's local time as hours, minutes and seconds.
  EXPECT_EQ(TracePaneFeed().lines(), std::vector<std::string>{"01:02:03 RightAscension-->5.5"});
  EXPECT_EQ(seen, TracePaneFeed().lines());
}

TEST_F(TraceLogTest, DebugFileLinesStartWithSecondsSinceLocalMidnight) {
  // Before EnsureDebugFile, lines are dropped and no file is created.
  WriteDebugFileLine("not written: no file yet");
  EXPECT_FALSE(fs::exists(DebugFilePath()));
  EnsureDebugFile();
  WriteDebugFileLine("SpeedFactor=1.0000");
  // 3723.456 is 1 h·3600 + 2 min·60 + 3 s + 0.456 since local midnight.
  EXPECT_EQ(ReadFile(DebugFilePath()), "3723.456, SpeedFactor=1.0000\n");
}

TEST_F(TraceLogTest, AFullTraceFileBecomesItsCopyAndANewOneStarts) {
  // Each block of 1000 lines is about 90 KB: a cap of 200 KB holds two.
  SetLogLimits({.traceFileBytes = 200 * 1024, .debugFileBytes = kDefaultLogLimits.debugFileBytes, .traceFilesKept = 8});
  // 5500 lines make five full blocks plus 500 written at the end.
  for (int i = 1; i <= 5500; ++i) WriteLogLine("line " + std::to_string(i) + std::string(40, '.'));
  TraceLogEnd();
  const fs::path copy = logFile().string() + ".1";
  ASSERT_TRUE(fs::exists(copy));
  EXPECT_LE(fs::file_size(logFile()), 200u * 1024);
  EXPECT_LE(fs::file_size(copy), 200u * 1024);
  // The newest lines, in order, with no gap between the copy and the file.
  auto lines = Lines(copy);
  const auto newest = Lines(logFile());
  lines.insert(lines.end(), newest.begin(), newest.end());
  ASSERT_EQ(lines.size(), 3500u);
  for (std::size_t i = 0; i < lines.size(); ++i)
    ASSERT_EQ(TextOf(lines[i]), "line " + std::to_string(2001 + i) + std::string(40, '.'));
}

TEST_F(TraceLogTest, OnlyTheNewestTraceFilesAreKept) {
  SetLogLimits({.traceFileBytes = kDefaultLogLimits.traceFileBytes, .debugFileBytes = kDefaultLogLimits.debugFileBytes,
                .traceFilesKept = 3});
  const fs::path folder = logFile().parent_path();
  fs::create_directories(folder);
  // Together with this run's file there are five trace files, and only the three newest by name
  // time remain. The ".1" copy goes before the file of the same name. notes.txt does not match the
  // pattern and is left alone.
  for (const char* old : {"VORKII_DLL_261210080000.log", "VORKII_DLL_261211080000.log.1", "VORKII_DLL_261211080000.log",
                          "VORKII_DLL_261212000000.log"})
    testing::WriteFile(folder / old, "old\n");
  testing::WriteFile(folder / "notes.txt", "not a trace file\n");
  // The first line opens the run's file, and pruning has already happened by then, before
  // TraceLogEnd.
  WriteLogLine("opens the file of this run");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"VORKII_DLL_261211080000.log", "VORKII_DLL_261212000000.log",
                                         logFile().filename().string(), "notes.txt"}));
}

TEST_F(TraceLogTest, TheDebugFileKeepsUnderItsCapWithOneCopy) {
  SetLogLimits({.traceFileBytes = kDefaultLogLimits.traceFileBytes, .debugFileBytes = 1024, .traceFilesKept = 8});
  EnsureDebugFile();
  for (int i = 0; i < 100; ++i) WriteDebugFileLine("SpeedFactor=1.0000 " + std::to_string(i));
  const fs::path copy = DebugFilePath().string() + ".1";
  EXPECT_LE(fs::file_size(DebugFilePath()), 1024u);
  EXPECT_LE(fs::file_size(copy), 1024u);
  const auto lines = Lines(DebugFilePath());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "3723.456, SpeedFactor=1.0000 99");
  // Numbering runs across the two files: if the file holds n lines ending at 99, the copy ends at
  // 99 − n.
  EXPECT_EQ(Lines(copy).back(), "3723.456, SpeedFactor=1.0000 " + std::to_string(99 - lines.size()));
}

}  // namespace
}  // namespace vorkii::support
