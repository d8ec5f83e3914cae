// The per-user settings store: one TOML file standing for the driver's key of
// the user's registry. Four kinds of value (integer, bool, float, string) map to
// TOML integer, boolean, float and string.
//
// Rules:
//  - Names match without regard to case and keep the spelling of their first
//    write.
//  - Reading a value that is absent, or stored as another kind, raises
//    SettingsError; so does an integer outside 32 bits. An integer is read
//    as a float, and a whole float within 32 bits as an integer (people
//    write 133 for 133.0 and the reverse).
//  - Every write is atomic and durable (temporary file, fsync, rename, fsync
//    of the folder); a write that would not change the stored value touches
//    nothing. A failed write raises and leaves file and store as they were.
//  - A file that is not valid TOML is moved aside with a time stamp and
//    reported; it is never overwritten. A path that is not a readable
//    regular file (a folder, no permission) is reported and read as empty,
//    and writes raise until it is mended.
//  - Two names that differ only by case are reported; the first of them in
//    byte order (the order in which the driver writes the file) is the one
//    read and written.
//  - A settings file that is a symbolic link is written through: its target
//    is replaced, the link stays.
//  - Floats read back bit for bit.
//  - Entries the driver does not know (tables, arrays, dates) are kept, and
//    so are the comments and layout of the file: a write replaces the values
//    where they stand and adds new ones before the first table.
//  - The file is re-read when it changed on disk since it was last read.
// Thread-safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace toml {
inline namespace v3 {
class table;
}
}  // namespace toml

namespace vorkii::platform {

enum class SettingKind { Integer, Bool, Float, String };
const char* SettingKindName(SettingKind kind);

// Setting names match without regard to (ASCII) case.
bool SameSettingName(std::string_view a, std::string_view b);

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One stored value as the file holds it. Another TOML type (a table, an
// array, a date) is held as its text in `other`.
struct StoredEntry {
  std::string name;  // as spelled in the file
  int line = 0;      // in the file; 0 when written since it was read
  std::variant<std::int64_t, bool, double, std::string> value;
  std::optional<std::string> other;
};

// A value to write, in one of the four kinds.
using SettingWrite = std::pair<std::string, std::variant<std::int32_t, bool, double, std::string>>;

class SettingsStore {
 public:
  // `report` receives loud messages (a corrupt file moved aside).
  using Reporter = std::function<void(const std::string&)>;

  explicit SettingsStore(std::filesystem::path file, Reporter report = {});
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::filesystem::path& file() const { return file_; }

  bool valueExists(std::string_view name);
  // The kind of a stored value; nullopt when absent or of a kind that the
  // driver does not use.
  std::optional<SettingKind> kindOf(std::string_view name);

  std::int32_t readInteger(std::string_view name);
  bool readBool(std::string_view name);
  double readFloat(std::string_view name);
  std::string readString(std::string_view name);

  void writeInteger(std::string_view name, std::int32_t value);
  void writeBool(std::string_view name, bool value);
  void writeFloat(std::string_view name, double value);
  void writeString(std::string_view name, std::string_view value);
  // Writes every value at once: one replacement of the file, so that either
  // all of them are stored or, when the write fails, none.
  void writeAll(const std::vector<SettingWrite>& values);

  // The stored value of `name` as the file holds it, or nullopt when absent.
  std::optional<StoredEntry> entry(std::string_view name);
  // Every top-level value, in the order of the file.
  std::vector<StoredEntry> entries();

 private:
  struct FileStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    bool regular = true;
    bool operator==(const FileStamp& o) const;
  };

  void refreshLocked();
  void loadLocked();
  void moveAsideLocked(const std::string& why);
  template <class T>
  T readAs(std::string_view name, SettingKind kind);
  template <class T>
  void writeAs(std::string_view name, T value);
  // Writes `next` (patching the file's text where it can) and returns the
  // table read back from what was written.
  toml::table saveLocked(const toml::table& next);
  void reportDuplicateNamesLocked();
  std::optional<FileStamp> statFile() const;

  std::filesystem::path file_;
  Reporter report_;
  std::mutex mutex_;
  std::unique_ptr<toml::table> table_;
  std::string text_;  // the file's text as last read or written
  std::optional<FileStamp> loadedStamp_;  // nullopt: not loaded yet
  bool loaded_ = false;
  std::string brokenReason_;  // non-empty: a corrupt file could not be moved aside
};

}  // namespace vorkii::platform
