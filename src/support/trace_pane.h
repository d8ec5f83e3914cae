// The feed of the main window's trace pane: short summaries of what the core
// does. Keeps the newest lines so a pane opened later can show them, and
// hands each new line to the listener (the main window) when there is one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vorkii::support {

// Trace pane switch; false until a setting turns it on.
inline std::atomic<bool> TraceEnabled{false};

class TracePane {
 public:
  static constexpr std::size_t kKeptLines = 1000;
  using Listener = std::function<void(const std::string&)>;

  void append(const std::string& line);
  std::vector<std::string> lines() const;
  // Lines are numbered from 0 in the order they came: the number the next
  // one gets, and those of [from, to) still kept (with the first one's
  // number).
  std::uint64_t end() const;
  std::pair<std::uint64_t, std::vector<std::string>> range(std::uint64_t from, std::uint64_t to) const;
  void clear();
  void setListener(Listener listener);

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  std::uint64_t end_ = 0;
  Listener listener_;
};

TracePane& TracePaneFeed();

// One line in the trace pane: local long time, a blank, text.
void TraceToWindow(const std::string& text);

}  // namespace vorkii::support
