// The stored settings of the driver as data: each value's name, kind, the
// default taken when it is absent, and whether that default is written back,
// for each place that loads it (connection, setup session, telescope object).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/settings_store.h"

namespace vorkii::core {

using platform::SettingKind;
using SettingValue = std::variant<std::int32_t, bool, double, std::string>;

// A default as one of the loaders applies it.
struct SettingDefault {
  SettingValue value;
  bool written = false;  // the default is written back to the store
};

// The values a number may take (both ends included).
struct SettingRange {
  double min;
  double max;
};

struct StoredValue {
  std::string name;
  SettingKind kind;
  std::optional<SettingDefault> atConnection;  // nullopt: not read there
  std::optional<SettingDefault> atSetup;
  std::optional<SettingDefault> atTelescopeObject;
  std::string meaning;  // unit and meaning
  // Integers and floats; a float must also be finite. Integers are 32-bit
  // in any case.
  std::optional<SettingRange> range;
};

// Every stored value, in the order the connection loads them.
const std::vector<StoredValue>& StoredValues();
// The row whose name matches without regard to case, or nullptr.
const StoredValue* FindStoredValue(std::string_view name);

SettingKind KindOf(const SettingValue& v);

// Why a value of the settings file cannot stand for `row` (empty when it
// can): of another kind (an integer does for a float, a whole float for an
// integer), not finite, or outside the row's range.
std::string StoredValueProblem(const StoredValue& row, const platform::StoredEntry& entry);
// The entry as the row's kind; only for an entry without a problem.
SettingValue StoredValueOf(const StoredValue& row, const platform::StoredEntry& entry);
// The entry's value as the file has it: 3, 0.5, true, "abc".
std::string StoredValueText(const platform::StoredEntry& entry);

}  // namespace vorkii::core
