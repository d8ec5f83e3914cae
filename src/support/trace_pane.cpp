/*
 * Keeps the newest trace-pane lines under one mutex, with a counter of all lines ever appended, so
 * a line's number stays fixed as old lines fall off the front. TraceToWindow stamps text with the
 * local time and appends it to the one shared pane.
 */
#include "support/trace_pane.h"

#include <algorithm>
#include <ctime>

#include "platform/clock.h"

namespace vorkii::support {

void TracePane::append(const std::string& line) {
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
    ++end_;
    if (lines_.size() > kKeptLines) lines_.pop_front();
    // The listener is called outside the lock, so it may call back into the pane.
    listener = listener_;
  }
  if (listener) listener(line);
}

std::vector<std::string> TracePane::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

std::uint64_t TracePane::end() const {
  std::lock_guard lock(mutex_);
  return end_;
}

std::pair<std::uint64_t, std::vector<std::string>> TracePane::range(std::uint64_t from, std::uint64_t to) const {
  std::lock_guard lock(mutex_);
  const std::uint64_t first = end_ - lines_.size();
  from = std::max(from, first);
  to = std::min(to, end_);
  if (from >= to) return {from, {}};
  const auto begin = lines_.begin() + static_cast<std::ptrdiff_t>(from - first);
  return {from, {begin, begin + static_cast<std::ptrdiff_t>(to - from)}};
}

void TracePane::clear() {
  std::lock_guard lock(mutex_);
  // end_ is left as it is, so numbering goes on, and range returns nothing until new lines arrive.
  lines_.clear();
}

void TracePane::setListener(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
}

TracePane& TracePaneFeed() {
  static TracePane pane;
  return pane;
}

void TraceToWindow(const std::string& text) {
  if (!TraceEnabled.load()) return;
  const platform::CivilTime now = platform::clock().localCivilNow();
  char when[64];
  const std::size_t n = std::strftime(when, sizeof when, "%X", &now.tm);
  TracePaneFeed().append(std::string(when, n) + " " + text);
}

}  // namespace vorkii::support
