#include "support/trace_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/apartment.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/thread_id.h"
#include "support/operational_log.h"
#include "support/trace_format.h"
#include "support/user_notice.h"

namespace vorkii::support {

namespace fs = std::filesystem;

namespace {

struct LogState {
  std::mutex lock;  // LogLock
  LogLimits limits;
  bool firstWrite = true;
  int fd = -1;
  fs::path path;
  std::vector<std::string> buffer;
  int nextFlushAt = kLogBlockLines;
  std::int64_t oldestNs = 0;  // when the first buffered line was written
  long dropped = 0;
  std::int64_t previousNs = 0;
  std::uint32_t previousThread = 0;
  // The date and time text of the last line, kept while the second lasts.
  std::tm cachedTm{};
  std::string cachedDateTime;
};

const std::string& DateTimeText(LogState& s, const std::tm& t) {
  const std::tm& c = s.cachedTm;
  if (s.cachedDateTime.empty() || t.tm_sec != c.tm_sec || t.tm_min != c.tm_min ||
      t.tm_hour != c.tm_hour || t.tm_mday != c.tm_mday || t.tm_mon != c.tm_mon ||
      t.tm_year != c.tm_year) {
    s.cachedTm = t;
    s.cachedDateTime = FormatLogDateTime(t);
  }
  return s.cachedDateTime;
}

LogState& State() {
  static LogState s;
  return s;
}

// Lines wait for their block of 1000, but never more than about a second (on
// the process clock): a process killed outright loses at most the last second
// of its trace.
class Flusher {
 public:
  void start() {
    stop();
    std::lock_guard lock(mutex_);
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
  }
  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ~Flusher() { stop(); }

 private:
  void run();
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

Flusher& TheFlusher() {
  static Flusher f;
  return f;
}

void CloseLocked(LogState& s) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
}

fs::path RotatedCopy(const fs::path& file) { return fs::path(file.string() + ".1"); }

// Removes the oldest trace files (rotated copies included) until at most
// `kept` are left; the file being written is never removed. Names carry
// their start time, so that their order is their age, a copy before its file.
void PruneTraceFiles(const fs::path& current, int kept) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(current.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with("VORKII_DLL_") && (name.ends_with(".log") || name.ends_with(".log.1")))
      files.push_back(e.path());
  }
  auto age = [](const fs::path& p) {
    std::string key = p.filename().string();
    return key.ends_with(".1") ? key.substr(0, key.size() - 2) + "0" : key + "1";
  };
  std::sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) { return age(a) < age(b); });
  for (std::size_t i = 0; i + static_cast<std::size_t>(std::max(kept, 1)) < files.size(); ++i)
    if (files[i] != current) fs::remove(files[i], ec);
}

// Opens (appending) or creates the file; creates its folders first.
void OpenLocked(LogState& s) {
  s.firstWrite = false;
  const platform::CivilTime now = platform::clock().localCivilNow();
  s.path = TraceLogFolder() / TraceLogFileName(now);
  std::error_code ec;
  fs::create_directories(s.path.parent_path(), ec);
  s.fd = ::open(s.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (s.fd < 0) {
    Report(Severity::Warning, "cannot open trace log " + s.path.string() + ": " +
                                  (ec ? ec.message() : std::string(std::strerror(errno))));
    return;
  }
  PruneTraceFiles(s.path, s.limits.traceFilesKept);
}

std::uint64_t FileSize(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Makes room for `incoming` bytes under the cap: the full file becomes the
// rotated copy and writing goes on in a new, empty file. Returns the new
// descriptor (or `fd` when nothing was to be done, -1 when the new file
// could not be opened).
int RotateIfFull(int fd, const fs::path& path, std::uint64_t incoming, std::uint64_t cap) {
  const std::uint64_t size = FileSize(fd);
  if (size == 0 || size + incoming <= cap) return fd;
  std::error_code ec;
  fs::rename(path, RotatedCopy(path), ec);
  if (ec) return fd;  // keep writing where we can rather than lose lines
  ::close(fd);
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// Writes as much of `text` as the file takes; returns the bytes written.
std::size_t WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Writes the buffered lines in order, in one block. Lines that could not be
// written stay buffered for the next attempt instead of being lost. Returns
// false when the file refused them: the caller tells the user once it has
// let go of the lock (telling the user writes to the log too).
bool FlushLocked(LogState& s) {
  if (s.fd < 0) return true;
  if (s.dropped > 0) {
    s.buffer.push_back("(trace log) " + std::to_string(s.dropped) +
                       " lines dropped while the file could not be written");
    s.dropped = 0;
  }
  std::string block;
  std::vector<std::size_t> ends;  // offset after each line
  ends.reserve(s.buffer.size());
  for (const std::string& line : s.buffer) {
    block += line;
    block += '\n';
    ends.push_back(block.size());
  }
  if (const int fd = RotateIfFull(s.fd, s.path, block.size(), s.limits.traceFileBytes); fd != s.fd) {
    s.fd = fd;
    if (fd < 0) return false;
    PruneTraceFiles(s.path, s.limits.traceFilesKept);
  }
  const std::size_t done = WriteAll(s.fd, block);
  const auto written = static_cast<std::ptrdiff_t>(
      std::upper_bound(ends.begin(), ends.end(), done) - ends.begin());
  const bool ok = done == block.size();
  if (!ok) Report(Severity::Warning, "cannot write trace log " + s.path.string() + ": " + std::strerror(errno));
  s.buffer.erase(s.buffer.begin(), s.buffer.begin() + written);
  s.nextFlushAt = static_cast<int>(s.buffer.size()) + kLogBlockLines;
  return ok;
}

void Flusher::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    wake_.wait_for(lock, std::chrono::milliseconds{250}, [this] { return stopping_; });
    if (stopping_) break;
    lock.unlock();
    bool ok = true;
    {
      LogState& s = State();
      std::lock_guard guard(s.lock);
      const std::int64_t age = platform::clock().monotonic().count() - s.oldestNs;
      if (LogEnabled.load() && !s.buffer.empty() && age >= 1'000'000'000) ok = FlushLocked(s);
    }
    if (!ok) NotifyUser("oups");
    lock.lock();
  }
}

}  // namespace

void SetLogLimits(const LogLimits& limits) {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  s.limits = limits;
}

LogLimits CurrentLogLimits() {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  return s.limits;
}

fs::path TraceLogFolder() { return platform::StateDir() / "VORKII_logs"; }
fs::path DebugFilePath() { return platform::StateDir() / "VORKIIDebug.log"; }

fs::path TraceLogFilePath() {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  return s.path;
}

int BufferedLogLines() {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  return static_cast<int>(s.buffer.size());
}

void TraceLogStart() {
  LogState& s = State();
  std::lock_guard guard(s.lock);
  CloseLocked(s);
  s.firstWrite = true;
  s.path.clear();
  s.buffer.clear();
  s.buffer.reserve(kLogBlockLines);
  s.nextFlushAt = kLogBlockLines;
  s.dropped = 0;
  s.previousNs = platform::clock().monotonic().count();
  s.previousThread = platform::CurrentThreadId();
  s.cachedDateTime.clear();
  TheFlusher().start();
}

void TraceLogEnd() {
  TheFlusher().stop();
  LogState& s = State();
  bool ok = true;
  {
    std::lock_guard guard(s.lock);
    if (LogEnabled.load()) ok = FlushLocked(s);
    s.buffer.clear();
    CloseLocked(s);
  }
  if (!ok) NotifyUser("oups");
}

void WriteLogLine(const std::string& text) {
  if (!LogEnabled.load(std::memory_order_relaxed)) return;
  bool flushed = true;
  try {
    LogState& s = State();
    std::lock_guard guard(s.lock);
    if (s.firstWrite) OpenLocked(s);
    const std::int64_t nowNs = platform::clock().monotonic().count();
    const platform::CivilTime local = platform::clock().localCivilNow();
    const auto elapsedUs = static_cast<std::int64_t>(
        std::llround(static_cast<double>(nowNs - s.previousNs) / 1000.0));
    const std::uint32_t thread = platform::CurrentThreadId();
    if (s.buffer.empty()) s.oldestNs = nowNs;
    if (static_cast<int>(s.buffer.size()) < kLogBufferSlots) {
      s.buffer.push_back(FormatLogLine(thread == s.previousThread, thread,
                                       DateTimeText(s, local.tm), local.millisecond, elapsedUs, text));
    } else {
      ++s.dropped;
    }
    if (static_cast<int>(s.buffer.size()) >= s.nextFlushAt) flushed = FlushLocked(s);
    s.previousNs = nowNs;
    s.previousThread = thread;
  } catch (...) {
    // The log never fails its caller.
  }
  if (!flushed) NotifyUser("oups");
}

void LogEnter(const std::string& name) { WriteLogLine("->>>  " + name + " enter"); }
void LogExit(const std::string& name) { WriteLogLine(name + " exit  ->>>"); }

void LogEnterMarked(const std::string& name) {
  WriteLogLine("^");
  WriteLogLine(name + " enter");
}

void LogExitMarked(const std::string& name) {
  WriteLogLine(name + " exit");
  WriteLogLine("\xC2\xA4");
}

void LogTagged(const std::string& tag, const std::string& text) {
  WriteLogLine("(" + tag + ") " + text);
}

void LogWait(const std::string& text) {
  if (platform::Apartment* apartment = platform::Apartment::current()) {
    // The program is stopping: every wait ends, so that the orderly stop runs.
    if (apartment->stopping()) throw platform::ApartmentStopped();
    apartment->processPending();
  }
  platform::clock().sleepFor(std::chrono::milliseconds{20});
  WriteLogLine("Waiting >>> [" + text + "]");
}

void EnsureDebugFile() {
  std::error_code ec;
  fs::create_directories(DebugFilePath().parent_path(), ec);
  const int fd = ::open(DebugFilePath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    Report(Severity::Warning, "cannot create debug file " + DebugFilePath().string() + ": " + std::strerror(errno));
    return;
  }
  ::close(fd);
}

void WriteDebugFileLine(const std::string& text) {
  static std::mutex rotation;  // two writers must not both rotate the file
  const std::uint64_t cap = CurrentLogLimits().debugFileBytes;
  const platform::CivilTime t = platform::clock().localCivilNow();
  const double seconds = t.tm.tm_hour * 3600.0 + t.tm.tm_min * 60.0 + t.tm.tm_sec +
                         t.millisecond / 1000.0;
  char head[32];
  std::snprintf(head, sizeof head, "%2.3f, ", seconds);
  const std::string line = head + text + "\n";
  std::lock_guard guard(rotation);
  int fd = ::open(DebugFilePath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  fd = RotateIfFull(fd, DebugFilePath(), line.size(), cap);
  if (fd < 0) return;
  WriteAll(fd, line);
  ::close(fd);
}

}  // namespace vorkii::support
