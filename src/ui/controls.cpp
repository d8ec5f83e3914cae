#include "ui/controls.h"

#include <charconv>
#include <mutex>

namespace vorkii::ui {

namespace {
std::mutex g_mutex;
std::function<void()> g_listener;
}  // namespace

void SpinEdit::SetValue(int v) {
  if (MinValue != MaxValue) v = v < MinValue ? MinValue : v > MaxValue ? MaxValue : v;
  Value = v;
  Caption = std::to_string(Value);
}

void SpinEdit::SetText(const std::string& text) {
  int v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  SetValue(text.empty() || ec != std::errc{} || ptr != end ? MinValue : v);
}

void NotifyChanged() {
  std::function<void()> listener;
  {
    std::lock_guard lock(g_mutex);
    listener = g_listener;
  }
  if (listener) listener();
}

void SetChangeListener(std::function<void()> listener) {
  std::lock_guard lock(g_mutex);
  g_listener = std::move(listener);
}

}  // namespace vorkii::ui
