// Numbers in the texts of edits: read with '.' as the decimal separator,
// the whole text or nothing, and written back.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace vorkii::ui {

// The finite real number that is the whole text, or nullopt.
inline std::optional<double> Number(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The integer that is the whole text, or nullopt.
inline std::optional<long long> Integer(const std::string& text) {
  long long v = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, v);
  if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
  return v;
}

// The shortest text that reads back as `v`, without an exponent for
// ordinary values (100000, 0.25).
inline std::string Shortest(double v) {
  char buf[400];
  const bool ordinary = v == 0 || (std::fabs(v) >= 1e-4 && std::fabs(v) < 1e15);
  const auto r = ordinary ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                          : std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// `v` through a printf pattern with one double ("%1.2f").
inline std::string Format(const char* pattern, double v) {
  char buf[80];
  std::snprintf(buf, sizeof buf, pattern, v);
  return buf;
}

}  // namespace vorkii::ui
