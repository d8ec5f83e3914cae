// Numbers in trace and log texts: the shortest general float form.
#pragma once

#include <cstdio>
#include <string>

namespace vorkii::core {

inline std::string GeneralFloat(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

}  // namespace vorkii::core
