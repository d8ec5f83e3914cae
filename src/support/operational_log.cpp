/*
 * Writes operational messages to standard error, one write per line. It picks the journal's
 * numeric level prefix or the program-name prefix by comparing stderr's device and inode with
 * those in JOURNAL_STREAM.
 */
#include "support/operational_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace vorkii::support {

bool StderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (stream == nullptr) return false;
  unsigned long long dev = 0, ino = 0;
  // Both numbers must parse; anything else means no journal.
  if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2) return false;
  struct stat st {};
  return ::fstat(STDERR_FILENO, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

void Report(Severity severity, const std::string& text) {
  static std::mutex lock;
  const std::string head =
      StderrIsJournal() ? "<" + std::to_string(static_cast<int>(severity)) + ">" : std::string("vorkii: ");
  std::string line = head + text;
  // One message, one journal entry: line ends inside it would split it.
  for (char& c : line)
    if (c == '\n') c = ' ';
  line += '\n';
  // One write call per line under a shared lock keeps lines from different threads whole.
  std::lock_guard guard(lock);
  (void)!::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace vorkii::support
