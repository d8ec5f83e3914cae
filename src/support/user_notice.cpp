/*
 * Logs each notice to the trace log, then shows it through the installed sink, which is copied
 * under the lock and called outside it; with no sink it becomes an operational-log warning.
 */
#include "support/user_notice.h"

#include <mutex>

#include "support/operational_log.h"
#include "support/trace_log.h"

namespace vorkii::support {

namespace {
std::mutex g_mutex;
NoticeSink g_sink;
}  // namespace

void NotifyUser(const std::string& text) {
  WriteLogLine("(Message) " + text);
  NoticeSink sink;
  {
    std::lock_guard lock(g_mutex);
    sink = g_sink;
  }
  if (sink) {
    sink(text);
  } else {
    Report(Severity::Warning, text);
  }
}

void SetNoticeSink(NoticeSink sink) {
  std::lock_guard lock(g_mutex);
  g_sink = std::move(sink);
}

}  // namespace vorkii::support
