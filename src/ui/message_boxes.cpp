/*
 * Keeps the open boxes in arrival order under one mutex: Show skips a text already open, numbers
 * new boxes upward from 1 and drops the oldest past kMaxOpen; Close removes by id; Open returns a
 * copy. NotifyChanged runs after the lock is released, only on a change.
 */
#include "ui/message_boxes.h"

#include <algorithm>

#include "ui/controls.h"

namespace vorkii::ui {

void MessageBoxes::Show(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    if (std::any_of(boxes_.begin(), boxes_.end(), [&](const Box& b) { return b.text == text; })) return;
    boxes_.push_back({nextId_++, text});
    if (boxes_.size() > kMaxOpen) boxes_.pop_front();
  }
  NotifyChanged();
}

bool MessageBoxes::Close(std::uint64_t id) {
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(boxes_.begin(), boxes_.end(), [&](const Box& b) { return b.id == id; });
    if (it == boxes_.end()) return false;
    boxes_.erase(it);
  }
  NotifyChanged();
  return true;
}

std::vector<MessageBoxes::Box> MessageBoxes::Open() const {
  std::lock_guard lock(mutex_);
  return {boxes_.begin(), boxes_.end()};
}

}  // namespace vorkii::ui
