// The trace log: a time-stamped, thread-marked text file of what the driver
// does, in the state folder (VORKII_logs/VORKII_DLL_yymmddhhnnss.log), and the
// debug file VORKIIDebug.log beside it.
//
// Lines are kept in memory and written in blocks of 1000, in order, and at
// the end of the program (TraceLogEnd, also on SIGINT, SIGTERM and SIGHUP).
// The routines never throw; problems with the file are told to the user.
//
// Both files are bounded (LogLimits): a file that would pass its size cap is
// renamed with ".1" appended (replacing an older copy) and started afresh,
// and only the newest trace files are kept, since each run starts one.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

namespace vorkii::support {

// Master switch; when false WriteLogLine does nothing at all.
inline std::atomic<bool> LogEnabled{false};

// Lines buffered before a block is written.
inline constexpr int kLogBlockLines = 1000;
// Lines kept at most while the file cannot be written; later ones are
// dropped and counted.
inline constexpr int kLogBufferSlots = 10000;

struct LogLimits {
  std::uint64_t traceFileBytes = 8u << 20;  // one trace file; a block may not be split
  std::uint64_t debugFileBytes = 8u << 20;  // the debug file
  int traceFilesKept = 8;                   // trace files in the folder, rotated copies included
};
inline constexpr LogLimits kDefaultLogLimits{};
void SetLogLimits(const LogLimits& limits);
LogLimits CurrentLogLimits();

// Start-up: the calling thread becomes the previous thread and the elapsed
// time of the first line counts from now. Starts a new file at the next line.
void TraceLogStart();
// Program end: writes the lines still buffered when LogEnabled is true
// (discards them otherwise) and closes the file.
void TraceLogEnd();

void WriteLogLine(const std::string& text);
void LogEnter(const std::string& name);                     // "->>>  name enter"
void LogExit(const std::string& name);                      // "name exit  ->>>"
void LogEnterMarked(const std::string& name);               // "^", "name enter"
void LogExitMarked(const std::string& name);                // "name exit", "¤"
void LogTagged(const std::string& tag, const std::string& text);  // "(tag) text"
// One step of a polling wait: pumps the apartment when called on its thread,
// sleeps 20 ms, then logs "Waiting >>> [text]". Raises ApartmentStopped when
// the program is stopping, so that no wait outlives a stop request.
void LogWait(const std::string& text);

// Appends "seconds since local midnight, text" to the debug file, which must
// exist already (EnsureDebugFile creates it).
void WriteDebugFileLine(const std::string& text);
// Creates the state folder and an empty debug file when absent.
void EnsureDebugFile();

std::filesystem::path TraceLogFolder();
std::filesystem::path DebugFilePath();
// The file the log writes to; empty before its first line.
std::filesystem::path TraceLogFilePath();
// Lines waiting in memory.
int BufferedLogLines();

}  // namespace vorkii::support
