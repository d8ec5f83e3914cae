#include "core/settings_access.h"

#include <numbers>

#include "support/user_settings.h"

namespace vorkii::core {

using support::Settings;

void WriteSettingBool(const std::string& name, bool value) { Settings().writeBool(name, value); }

double ReadLatitude() {
  auto& store = Settings();
  if (!store.valueExists("Latitude")) return std::numbers::pi / 4;
  return store.readFloat("Latitude");
}

}  // namespace vorkii::core
