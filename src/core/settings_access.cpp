#include "core/settings_access.h"

#include <memory>
#include <mutex>
#include <numbers>

#include "platform/paths.h"
#include "support/trace_log.h"
#include "support/user_notice.h"

namespace vorkii::core {

namespace {

std::mutex g_mutex;
std::unique_ptr<platform::SettingsStore> g_store;

std::unique_ptr<platform::SettingsStore> Open(const std::filesystem::path& file) {
  return std::make_unique<platform::SettingsStore>(file, [](const std::string& message) {
    support::WriteLogLine("(Settings) " + message);
    support::NotifyUser(message);
  });
}

}  // namespace

platform::SettingsStore& Settings() {
  std::lock_guard lock(g_mutex);
  if (!g_store) g_store = Open(platform::SettingsFilePath());
  return *g_store;
}

void UseSettingsFile(const std::filesystem::path& file) {
  std::lock_guard lock(g_mutex);
  g_store = Open(file);
}

void WriteSettingBool(const std::string& name, bool value) { Settings().writeBool(name, value); }

double ReadLatitude() {
  platform::SettingsStore& store = Settings();
  if (!store.valueExists("Latitude")) return std::numbers::pi / 4;
  return store.readFloat("Latitude");
}

}  // namespace vorkii::core
