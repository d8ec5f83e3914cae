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

struct StoredValue {
  std::string name;
  SettingKind kind;
  std::optional<SettingDefault> atConnection;  // nullopt: not read there
  std::optional<SettingDefault> atSetup;
  std::optional<SettingDefault> atTelescopeObject;
  std::string meaning;  // unit and meaning
};

// Every stored value, in the order the connection loads them.
const std::vector<StoredValue>& StoredValues();
// The row whose name matches without regard to case, or nullptr.
const StoredValue* FindStoredValue(std::string_view name);

SettingKind KindOf(const SettingValue& v);

}  // namespace vorkii::core
