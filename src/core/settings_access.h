// Small readers and writers of stored settings that several parts share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorkii::core {

// Stores one bool value (the tube orientation, whenever it changes).
void WriteSettingBool(const std::string& name, bool value);

// The stored site latitude in radians, or π/4 when none is stored (or the
// stored one is not a latitude). Never creates anything.
double ReadLatitude();

// A stored value of the settings table, checked against its row: nullopt
// when it is absent, and also when it cannot stand for the value (another
// kind, not finite, out of range). Such a value is reported once, by name
// with the file and line, and left in the file as it is: the caller uses its
// default and does not write it back. T is std::int32_t, bool, double or
// std::string.
template <class T>
std::optional<T> ReadStoredValue(std::string_view name);

// True when the value is in the file, usable or not (a default must then
// not be written over it).
bool StoredValuePresent(std::string_view name);

// Checks every value of the settings file that the settings table knows and
// reports each that cannot be used (at start-up). Returns the reports.
std::vector<std::string> CheckStoredSettings();

}  // namespace vorkii::core
