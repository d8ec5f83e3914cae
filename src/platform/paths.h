// Per-user folders, after the XDG base-directory rules.
#pragma once

#include <filesystem>

namespace vorkii::platform {

// $XDG_CONFIG_HOME/vorkii, or ~/.config/vorkii (a relative XDG value is
// ignored, as the rules ask).
std::filesystem::path ConfigDir();
// $XDG_STATE_HOME/vorkii, or ~/.local/state/vorkii.
std::filesystem::path StateDir();
// The settings file: ConfigDir()/VORKIIASCOM.toml.
std::filesystem::path SettingsFilePath();

}  // namespace vorkii::platform
