/*
 * Checks a JSON value sent with a page action against what one control can hold. It returns a
 * plain number, integer, index, boolean or text, or throws BadValue. Each numeric check goes
 * through InRange and refusals go through Refuse. The message quotes the value shortly and states
 * what was wanted, built from the range by Wanted.
 */
#include "ui/web/action_value.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/number_text.h"

namespace vorkii::ui::web {

namespace {

// The value as the refusal quotes it: short, and cut between characters.
std::string Quoted(const json& value) {
  // The value is serialised with invalid UTF-8 replaced instead of thrown. When it is longer than
  // 24 bytes, the cut moves back past continuation bytes (10xxxxxx), so that a multibyte character
  // is never split before the ellipsis.
  constexpr std::size_t kLongest = 24;
  std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() <= kLongest) return text;
  std::size_t cut = kLongest;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut) + "…";
}

[[noreturn]] void Refuse(const std::string& control, const std::string& wanted, const json& value) {
  throw BadValue(control + " : " + wanted + ", pas " + Quoted(value));
}

std::string Wanted(const ValueRange& r) {
  // A range counts as bounded when either end differs from the double extremes. For example {0, 5,
  // true} gives "un entier de 0 à 5 est attendu".
  const bool bounded = r.min > std::numeric_limits<double>::lowest() || r.max < std::numeric_limits<double>::max();
  const std::string what = r.integer ? "un entier" : "un nombre";
  if (!bounded) return what + " est attendu";
  return what + " de " + Shortest(r.min) + " à " + Shortest(r.max) + " est attendu";
}

}  // namespace

std::optional<double> InRange(const json& value, const ValueRange& range) {
  if (!value.is_number()) return std::nullopt;
  const double v = value.get<double>();
  // Infinity, NaN and anything outside min to max are refused, not clamped.
  if (!std::isfinite(v) || v < range.min || v > range.max) return std::nullopt;
  // With integer set, 2.5 is refused while 2.0 passes.
  if (range.integer && v != std::trunc(v)) return std::nullopt;
  return v;
}

double CheckedNumber(const json& value, const std::string& control, const ValueRange& range) {
  const auto v = InRange(value, range);
  if (!v) Refuse(control, Wanted(range), value);
  return *v;
}

int CheckedInteger(const json& value, const std::string& control, int min, int max) {
  return static_cast<int>(CheckedNumber(value, control, {static_cast<double>(min), static_cast<double>(max), true}));
}

int CheckedValue(const json& value, const std::string& control, const SpinEdit& spin) {
  // Equal bounds mean the spin edit is unbounded, so any int is taken.
  if (spin.MinValue == spin.MaxValue)
    return CheckedInteger(value, control, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  return CheckedInteger(value, control, spin.MinValue, spin.MaxValue);
}

int CheckedPosition(const json& value, const std::string& control, const TrackBar& bar) {
  return CheckedInteger(value, control, bar.Min, bar.Max);
}

int CheckedIndex(const json& value, const std::string& control, std::size_t count) {
  if (count == 0) Refuse(control, "la liste est vide", value);
  // An empty list is refused on the line above, so count - 1 cannot wrap. The last index is capped
  // at the largest int.
  const std::size_t last = std::min<std::size_t>(count - 1, std::numeric_limits<int>::max());
  const auto v = InRange(value, {0, static_cast<double>(last), true});
  if (!v) Refuse(control, "choix hors liste (0 à " + std::to_string(last) + ")", value);
  return static_cast<int>(*v);
}

bool CheckedBool(const json& value, const std::string& control) {
  if (!value.is_boolean()) Refuse(control, "vrai ou faux est attendu", value);
  return value.get<bool>();
}

std::string CheckedText(const json& value, const std::string& control) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_number()) Refuse(control, "un texte est attendu", value);
  // A number is accepted as text when finite, written in its shortest form. 3.0 gives whatever
  // Shortest writes for 3.
  constexpr ValueRange kAnyNumber{std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max()};
  return Shortest(CheckedNumber(value, control, kAnyNumber));
}

}  // namespace vorkii::ui::web
