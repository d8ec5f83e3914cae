// The driver's settings store and the small readers and writers that several
// parts share.
#pragma once

#include <filesystem>
#include <string>

#include "platform/settings_store.h"

namespace vorkii::core {

// The user's settings store (the settings file of the XDG config folder
// unless UseSettingsFile chose another).
platform::SettingsStore& Settings();
// Opens the store at `file` from now on (the daemon's option, the tests).
// Call it before anything holds a reference from Settings().
void UseSettingsFile(const std::filesystem::path& file);

// Stores one bool value (the tube orientation, whenever it changes).
void WriteSettingBool(const std::string& name, bool value);

// The stored site latitude in radians, or π/4 when none is stored. Never
// creates anything.
double ReadLatitude();

}  // namespace vorkii::core
