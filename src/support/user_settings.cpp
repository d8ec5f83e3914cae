/*
 * Opens one settings store lazily on the first Settings() call, or anew in UseSettingsFile, both
 * under one mutex. The store's problem callback logs each message and shows it to the user.
 */
#include "support/user_settings.h"

#include <memory>
#include <mutex>

#include "platform/paths.h"
#include "support/trace_log.h"
#include "support/user_notice.h"

namespace vorkii::support {

namespace {

std::mutex g_mutex;
std::unique_ptr<platform::SettingsStore> g_store;

std::unique_ptr<platform::SettingsStore> Open(const std::filesystem::path& file) {
  return std::make_unique<platform::SettingsStore>(file, [](const std::string& message) {
    WriteLogLine("(Settings) " + message);
    NotifyUser(message);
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
  // The previous store is destroyed here.
  g_store = Open(file);
}

}  // namespace vorkii::support
