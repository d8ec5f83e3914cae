/*
 * Implements SpinEdit's bound and text rules and the one change listener the view installs; the
 * listener is copied under a mutex and called outside it.
 */
#include "ui/controls.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <mutex>

namespace vorkii::ui {

namespace {
std::mutex g_mutex;
std::function<void()> g_listener;
}  // namespace

void SpinEdit::SetValue(int v) {
  // Equal bounds mean no limit. With 0..10, SetValue(15) stores 10.
  if (MinValue != MaxValue) v = v < MinValue ? MinValue : v > MaxValue ? MaxValue : v;
  Error.clear();
  // A caption left behind by a refused text counts as a change, so setting the same value restores
  // the caption and runs OnChange.
  const bool changed = v != Value || Caption != std::to_string(v);
  Value = v;
  Caption = std::to_string(Value);
  if (changed && OnChange) OnChange();
}

void SpinEdit::SetText(const std::string& text) {
  long long v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc{} || ptr != end) {
    Caption = text;
    Error = "nombre entier attendu";
    return;
  }
  // The text is parsed as long long, limited to the bounds, then limited to the 32-bit range
  // before the narrowing cast.
  const long long limited = MinValue == MaxValue ? v : std::clamp<long long>(v, MinValue, MaxValue);
  SetValue(static_cast<int>(std::clamp<long long>(limited, INT32_MIN, INT32_MAX)));
}

void SpinEdit::SetBounds(int minValue, int maxValue) {
  MinValue = minValue;
  MaxValue = maxValue;
  // The current value is limited again to the new bounds.
  SetValue(Value);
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
