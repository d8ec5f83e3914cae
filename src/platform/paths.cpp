/*
 * Builds the per-user folders from XDG variables, falling back to paths under the home folder. The
 * home folder is taken from HOME, then from the password database, and then /tmp.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace vorkii::platform {

namespace fs = std::filesystem;

namespace {

fs::path HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

fs::path XdgDir(const char* variable, const fs::path& fallbackUnderHome) {
  // Only an absolute value, one starting with '/', is taken; an unset, empty or relative value
  // falls back to the home folder.
  if (const char* v = std::getenv(variable); v && *v == '/') return fs::path(v) / "vorkii";
  return HomeDir() / fallbackUnderHome / "vorkii";
}

}  // namespace

fs::path ConfigDir() { return XdgDir("XDG_CONFIG_HOME", ".config"); }
fs::path StateDir() { return XdgDir("XDG_STATE_HOME", ".local/state"); }
fs::path SettingsFilePath() { return ConfigDir() / "VORKIIASCOM.toml"; }

}  // namespace vorkii::platform
