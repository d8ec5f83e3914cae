/*
 * Reads stored settings through the settings table and reports the values it cannot use.
 * ReadStoredValue finds the file entry and its table row, asks StoredValueProblem whether the
 * entry fits the row, and returns the value only when it does. A rejected value becomes a message
 * naming the file, line, value and meaning. Reads and the start-up check share one mutex-guarded
 * set of texts already shown, so each message reaches the user at most once per process.
 */
#include "core/settings_access.h"

#include <mutex>
#include <numbers>
#include <set>

#include "core/settings_table.h"
#include "support/user_notice.h"
#include "support/user_settings.h"

namespace vorkii::core {

using support::Settings;

namespace {

std::mutex g_reportedMutex;
// The text holds the file, line, name and value, so the same faulty value read many times shows
// once, while an edited value shows again.
std::set<std::string> g_reported;

std::string ProblemText(const StoredValue& row, const platform::StoredEntry& e, const std::string& problem) {
  return "settings file " + Settings().file().string() + ", line " + std::to_string(e.line) + ": " + e.name +
         " = " + StoredValueText(e) + " " + problem + " (" + row.meaning + "); its default is used and the file is left as it is";
}

// Reports a problem once per process.
void Report(const std::string& text) {
  {
    std::lock_guard lock(g_reportedMutex);
    // insert reports false for a text already shown; the lock's scope closes before NotifyUser, so
    // the mutex is not held while the user is notified.
    if (!g_reported.insert(text).second) return;
  }
  support::NotifyUser(text);
}

}  // namespace

void WriteSettingBool(const std::string& name, bool value) { Settings().writeBool(name, value); }

double ReadLatitude() { return ReadStoredValue<double>("Latitude").value_or(std::numbers::pi / 4); }

template <class T>
std::optional<T> ReadStoredValue(std::string_view name) {
  const auto entry = Settings().entry(name);
  if (!entry) return std::nullopt;
  const StoredValue* row = FindStoredValue(name);
  // A name the file has but the table lacks gives nullopt without any report.
  if (!row) return std::nullopt;
  if (const std::string problem = StoredValueProblem(*row, *entry); !problem.empty()) {
    Report(ProblemText(*row, *entry, problem));
    return std::nullopt;
  }
  const SettingValue v = StoredValueOf(*row, *entry);
  // get_if fails when T is not the row's kind: ReadStoredValue<double>("Port") on the Integer row
  // gives nullopt even for a valid stored 3.
  if (const T* t = std::get_if<T>(&v)) return *t;
  return std::nullopt;  // asked as another kind than the table's
}

// The template is defined here, so only these four T link from other files.
template std::optional<std::int32_t> ReadStoredValue<std::int32_t>(std::string_view);
template std::optional<bool> ReadStoredValue<bool>(std::string_view);
template std::optional<double> ReadStoredValue<double>(std::string_view);
template std::optional<std::string> ReadStoredValue<std::string>(std::string_view);

bool StoredValuePresent(std::string_view name) { return Settings().valueExists(name); }

std::vector<std::string> CheckStoredSettings() {
  std::vector<std::string> out;
  for (const platform::StoredEntry& e : Settings().entries()) {
    const StoredValue* row = FindStoredValue(e.name);
    // Only the entry the name lookup returns is checked, so a name present twice in different case
    // is checked and reported once.
    if (!row || Settings().entry(e.name)->line != e.line) continue;  // unknown, or shadowed by another case
    if (const std::string problem = StoredValueProblem(*row, e); !problem.empty()) {
      out.push_back(ProblemText(*row, e, problem));
      // Each problem goes into the result, but Report still shows it only if no earlier read has
      // shown the same text.
      Report(out.back());
    }
  }
  return out;
}

}  // namespace vorkii::core
