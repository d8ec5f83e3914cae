// What `vorkii --ports` prints: the serial port numbers with their devices,
// the devices' stable names, and whether this process may open them.
#pragma once

#include <filesystem>
#include <string>

#include "platform/port_map.h"
#include "platform/settings_store.h"

namespace vorkii::app {

std::string PortReport(platform::SettingsStore& settings,
                       const std::filesystem::path& stableNameFolder = platform::kStableNameFolder);

}  // namespace vorkii::app
