// The values that pages send with their actions, checked before a handler
// reads them. Every conversion of an action's value goes through InRange: a
// value that a control cannot hold as it is (not a finite number, outside
// the control's range, a fraction where it holds integers, not a boolean
// for a check box) is refused whole with BadValue, never clamped nor
// converted out of range, so that the control and the model stay as they
// were. The hub answers BadValue with 400 and its message, which names the
// control and what it takes.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "ui/controls.h"

namespace vorkii::ui::web {

using nlohmann::json;

class BadValue : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// The numbers a control holds: min to max, whole ones only when `integer`.
struct ValueRange {
  double min, max;
  bool integer = false;
};

// The number that `value` is, when it is a JSON number that `range` holds.
std::optional<double> InRange(const json& value, const ValueRange& range);

// `value` as a number in `range`, or BadValue naming `control`.
double CheckedNumber(const json& value, const std::string& control, const ValueRange& range);
// An integer from min to max.
int CheckedInteger(const json& value, const std::string& control, int min, int max);
// A spin edit's value (within its bounds, any int when the two are equal).
int CheckedValue(const json& value, const std::string& control, const SpinEdit& spin);
// A track bar's position.
int CheckedPosition(const json& value, const std::string& control, const TrackBar& bar);
// An item of a list of `count` (a radio group's, a drop-down list's, a tab).
int CheckedIndex(const json& value, const std::string& control, std::size_t count);
// A check box's state.
bool CheckedBool(const json& value, const std::string& control);
// An edit's text: a text as it is (the edit's own check judges it), a
// finite number written out.
std::string CheckedText(const json& value, const std::string& control);

}  // namespace vorkii::ui::web
