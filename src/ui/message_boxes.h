// The driver's message boxes: information for the user that never blocks
// the driver (the toolkit's error box of a failing handler included). Each
// box stays until a user presses its "OK".
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace vorkii::ui {

class MessageBoxes {
 public:
  static constexpr std::size_t kMaxOpen = 20;  // the oldest close beyond
  struct Box {
    std::uint64_t id = 0;
    std::string text;
  };
  // Any thread. A text already open is not shown twice.
  void Show(const std::string& text);
  // The "OK" of box `id`; false when it is not open.
  bool Close(std::uint64_t id);
  std::vector<Box> Open() const;

 private:
  mutable std::mutex mutex_;
  std::deque<Box> boxes_;
  std::uint64_t nextId_ = 1;
};

}  // namespace vorkii::ui
