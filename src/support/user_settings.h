// The user's settings store, shared by every part of the driver.
#pragma once

#include <filesystem>

#include "platform/settings_store.h"

namespace vorkii::support {

// The user's settings store: the settings file of the XDG config folder
// unless UseSettingsFile chose another. Problems (a corrupt file moved aside)
// go to the trace log and to the user.
platform::SettingsStore& Settings();
// Opens the store at `file` from now on (the daemon's option, the tests).
// Call it before anything holds a reference from Settings().
void UseSettingsFile(const std::filesystem::path& file);

}  // namespace vorkii::support
