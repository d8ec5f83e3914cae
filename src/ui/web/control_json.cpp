/*
 * Turns the state of each control into the JSON the pages read. The base overload writes the
 * fields every control has, and each derived overload adds its own. WindowJson starts a window
 * with an empty "controls" object.
 */
#include "ui/web/control_json.h"

#include <cstdio>

namespace vorkii::ui::web {

// Colours are held with red in the low byte, so 0x0000FF gives "#ff0000" and 0xFF0000 gives
// "#0000ff".
std::string CssColor(std::uint32_t bgr) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
  return buf;
}

json ToJson(const Control& c) {
  json j = {{"caption", c.Caption}, {"visible", c.Visible}, {"enabled", c.Enabled}};
  if (c.Color != 0) j["color"] = CssColor(c.Color);  // 0: the page's own
  if (!c.Hint.empty()) j["hint"] = c.Hint;
  return j;
}

json ToJson(const CheckBox& c) {
  json j = ToJson(static_cast<const Control&>(c));
  j["checked"] = c.Checked;
  return j;
}

json ToJson(const RadioButton& c) {
  json j = ToJson(static_cast<const Control&>(c));
  j["checked"] = c.Checked;
  return j;
}

json ToJson(const RadioGroup& c) {
  json j = ToJson(static_cast<const Control&>(c));
  j["items"] = c.Items;
  j["itemIndex"] = c.ItemIndex;
  return j;
}

json ToJson(const SpinEdit& c) {
  json j = ToJson(static_cast<const Control&>(c));
  j["value"] = c.Value;
  j["min"] = c.MinValue;
  j["max"] = c.MaxValue;
  return j;
}

json ToJson(const TrackBar& c) {
  json j = ToJson(static_cast<const Control&>(c));
  j["position"] = c.Position;
  j["min"] = c.Min;
  j["max"] = c.Max;
  return j;
}

json ToJson(const TLED& c) {
  json j = ToJson(static_cast<const Control&>(c));
  j["frame"] = CssColor(c.Frame);
  j["inner"] = CssColor(c.Inner);
  return j;
}

json ToJson(const NbreEdit& c) {
  json j = ToJson(static_cast<const Control&>(c));
  // An edit's text is taken from its Caption.
  j["text"] = c.Caption;
  return j;
}

json WindowJson(const Form& form, bool modal) {
  return {{"caption", form.Caption},
          {"modal", modal},
          {"width", form.Width},
          {"height", form.Height},
          {"controls", json::object()}};
}

}  // namespace vorkii::ui::web
