// The controls of the window models as the pages read them: every control
// gives {"caption", "visible", "enabled"} and, when set, "color" (CSS) and
// "hint"; each kind adds what it holds.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "ui/dialogs.h"

namespace vorkii::ui::web {

using nlohmann::json;

// "#rrggbb" of a toolkit colour (0xBBGGRR).
std::string CssColor(std::uint32_t bgr);

json ToJson(const Control& c);
json ToJson(const CheckBox& c);     // + checked
json ToJson(const RadioButton& c);  // + checked
json ToJson(const RadioGroup& c);   // + items, itemIndex
json ToJson(const SpinEdit& c);     // + value, min, max
json ToJson(const TrackBar& c);     // + position, min, max
json ToJson(const TLED& c);         // + frame, inner (CSS colours)
json ToJson(const NbreEdit& c);     // + text (the caption)

// A window: {"caption", "modal", "width", "height", "controls": {}}; the
// caller fills "controls".
json WindowJson(const Form& form, bool modal);

}  // namespace vorkii::ui::web
