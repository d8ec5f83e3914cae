// Small readers and writers of stored settings that several parts share.
#pragma once

#include <string>

namespace vorkii::core {

// Stores one bool value (the tube orientation, whenever it changes).
void WriteSettingBool(const std::string& name, bool value);

// The stored site latitude in radians, or π/4 when none is stored. Never
// creates anything.
double ReadLatitude();

}  // namespace vorkii::core
