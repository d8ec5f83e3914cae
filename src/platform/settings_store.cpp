/*
 * Keeps one TOML file as a table in memory behind a mutex, re-reading it whenever its stat stamp
 * differs from the one taken at the last load or save. Reads find a key without regard to case and
 * convert between integer and float where the value allows. Writes build a new table, try to patch
 * the old text in place and otherwise print the whole table, then write a temporary file, fsync
 * it, rename it over the target and fsync the folder. Only then do `text_` and the table read back
 * from the new text replace the old ones. A file that does not parse is renamed aside, and an
 * unreadable one sets `brokenReason_`, which makes every write raise.
 */
#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <toml++/toml.h>

#include "platform/clock.h"

namespace vorkii::platform {

namespace fs = std::filesystem;

// Any value outside the four enumerators falls through to "?".
const char* SettingKindName(SettingKind kind) {
  switch (kind) {
    case SettingKind::Integer: return "integer";
    case SettingKind::Bool: return "bool";
    case SettingKind::Float: return "float";
    case SettingKind::String: return "string";
  }
  return "?";
}

// Lengths must match first, so "Port" and "Ports" fail at once while "Port" and "PORT" pass. Bytes
// go through unsigned char because std::tolower is undefined for negative char values.
bool SameSettingName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    if (std::tolower(ca) != std::tolower(cb)) return false;
  }
  return true;
}

namespace {

// The line the key had in the text it was parsed from.
int LineOf(const toml::key& key) { return static_cast<int>(key.source().begin.line); }

// The stored key that matches `name` without regard to case. When several
// do, the first in byte order: the order in which the file is written, so
// that the choice stays the same after the driver writes the file.
const toml::key* FindKey(const toml::table& t, std::string_view name) {
  for (auto&& [key, node] : t)
    if (SameSettingName(key.str(), name)) return &key;
  return nullptr;
}

// Integer is tried before float, so a stored 133 stays an integer. Any other node type is printed
// into `other` and leaves `value` at its default integer 0.
StoredEntry EntryOf(const toml::key& key, const toml::node& node) {
  StoredEntry e;
  e.name = std::string(key.str());
  e.line = LineOf(key);
  if (const auto* i = node.as_integer()) {
    e.value = i->get();
  } else if (const auto* b = node.as_boolean()) {
    e.value = b->get();
  } else if (const auto* f = node.as_floating_point()) {
    e.value = f->get();
  } else if (const auto* t = node.as_string()) {
    e.value = t->get();
  } else {
    std::ostringstream text;
    node.visit([&text](const auto& n) { text << n; });
    e.other = text.str();
  }
  return e;
}

// The whole content of a regular file, or the reason it cannot be read.
bool ReadWhole(const fs::path& path, std::string& content, std::string& why) {
  // Appends to `content` without clearing it. Reads interrupted by a signal are retried, and the
  // descriptor is closed on every path out.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::strerror(errno);
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// Where writes go: the target of a symbolic link, so that the link stays.
fs::path WriteTarget(const fs::path& file) {
  // A plain file, or a failed symlink test, gives the path itself. weakly_canonical resolves every
  // link in a chain. If it fails, the link path is returned, and the rename then replaces the
  // link.
  std::error_code ec;
  if (!fs::is_symlink(file, ec)) return file;
  const fs::path target = fs::weakly_canonical(file, ec);
  return ec ? file : target;
}

// Tables, arrays and dates give nullopt. readAs reports that as "another TOML type" and kindOf
// returns it as it does for an absent name.
std::optional<SettingKind> KindOfNode(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::integer: return SettingKind::Integer;
    case toml::node_type::boolean: return SettingKind::Bool;
    case toml::node_type::floating_point: return SettingKind::Float;
    case toml::node_type::string: return SettingKind::String;
    default: return std::nullopt;
  }
}

std::string Errno(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes `content` to `path` and syncs it.
void WriteFileDurably(const fs::path& path, const std::string& content) {
  // Mode 0600 applies only when the file is created. Short writes are continued until every byte
  // is out.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw SettingsError(Errno("cannot create " + path.string()));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string message = Errno("cannot write " + path.string());
      ::close(fd);
      throw SettingsError(message);
    }
    done += static_cast<std::size_t>(n);
  }
  // The data reaches the disk before the rename makes it visible under the real name.
  if (::fsync(fd) != 0) {
    const std::string message = Errno("cannot sync " + path.string());
    ::close(fd);
    throw SettingsError(message);
  }
  if (::close(fd) != 0) throw SettingsError(Errno("cannot close " + path.string()));
}

// Syncing the folder makes the rename itself survive a crash. It is called only after the rename.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw SettingsError(Errno("cannot open folder " + folder.string()));
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) throw SettingsError(Errno("cannot sync folder " + folder.string()));
}

// "%Y%m%d-%H%M%S" gives 15 characters for a four-digit year, which fits the 32-byte buffer.
std::string TimeStamp() {
  const CivilTime t = clock().localCivilNow();
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &t.tm);
  return buf;
}

// The kind must match, so integer 1 over a stored float 1.0 counts as a change. Doubles compare
// bit for bit, so 0.0 and -0.0 differ and a NaN equals an identical NaN.
template <class T>
bool SameValue(const toml::node& n, const T& value) {
  if constexpr (std::is_same_v<T, double>) {
    const auto* v = n.as_floating_point();
    return v && std::memcmp(&v->get(), &value, sizeof(double)) == 0;
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    const auto* v = n.as_integer();
    return v && v->get() == value;
  } else if constexpr (std::is_same_v<T, bool>) {
    const auto* v = n.as_boolean();
    return v && v->get() == value;
  } else {
    const auto* v = n.as_string();
    return v && v->get() == value;
  }
}

}  // namespace

// Any difference in device, inode, size, nanosecond mtime or regularity means the file changed. A
// rename over the file changes the inode even when size and time agree.
bool SettingsStore::FileStamp::operator==(const FileStamp& o) const {
  return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec && regular == o.regular;
}

// `key = value` as the whole-table writer spells it.
std::string EntryText(std::string_view key, const toml::node& node) {
  // The value is put into a one-entry table and printed by the library's own table writer, so a
  // patched value is spelled the way a whole-table write would spell it.
  toml::table one;
  one.insert(std::string(key), node);
  std::ostringstream text;
  text << one;
  return text.str();
}

// The value part of EntryText.
std::string ValueText(std::string_view key, const toml::node& node) {
  // Everything after the first " = " of that text is the value. When there is none, the whole text
  // is returned.
  const std::string entry = EntryText(key, node);
  const auto eq = entry.find(" = ");
  return eq == std::string::npos ? entry : entry.substr(eq + 3);
}

// The file's new text made from its old one: each changed value replaced
// where it stands and each new one added before the first table, so that the
// comments, order and layout a person gave the file stay. Nullopt when the
// old text cannot be patched, or its patch would not read back as `next`:
// then the whole table is written. With the text, the table read back from
// it.
struct Patch {
  std::string text;
  toml::table table;
};
std::optional<Patch> Patched(const std::string& original, const toml::table& before, const toml::table& next,
                             const std::string& path) {
  if (original.empty()) return std::nullopt;
  // lineStart[k] is the byte offset where line k+1 begins.
  std::vector<std::size_t> lineStart{0};
  for (std::size_t i = 0; i < original.size(); ++i)
    if (original[i] == '\n') lineStart.push_back(i + 1);
  // A source position (lines from 1, columns from 1 in characters) as a byte offset.
  const auto offset = [&](const toml::source_position& p) -> std::optional<std::size_t> {
    if (p.line < 1 || p.line > lineStart.size() || p.column < 1) return std::nullopt;
    std::size_t at = lineStart[p.line - 1];
    // Each step moves past one character plus its UTF-8 continuation bytes (10xxxxxx). On the line
    // "é = 1", column 3 is reached at byte 3, the '='.
    for (std::uint32_t c = 1; c < p.column; ++c) {
      if (at >= original.size() || original[at] == '\n') return std::nullopt;
      ++at;
      while (at < original.size() && (static_cast<unsigned char>(original[at]) & 0xC0) == 0x80) ++at;
    }
    return at;
  };
  struct Edit {
    std::size_t from, to;
    std::string text;
  };
  std::vector<Edit> edits;
  std::string added;
  // A key missing from `before` is collected as a new line. A present key whose printed value
  // changed becomes an edit over its old value's source span.
  for (auto&& [key, node] : next) {
    // This is an exact-spelling lookup. Callers insert under the stored spelling FindKey returned,
    // so a changed key is found here.
    const toml::node* old = before.get(key.str());
    if (!old) {
      added += EntryText(key.str(), node) + "\n";
      continue;
    }
    const std::string text = ValueText(key.str(), node);
    // Printed forms are compared, not source text, so a value that did not change keeps the exact
    // spelling a person gave it.
    if (ValueText(key.str(), *old) == text) continue;
    const auto from = offset(old->source().begin), to = offset(old->source().end);
    // A span that cannot be mapped to byte offsets forces a whole-table write.
    if (!from || !to || *to < *from) return std::nullopt;
    edits.push_back({*from, *to, text});
  }
  // Edits are applied from the end backward, so replacing text at byte 40 cannot shift an edit
  // that starts at byte 10.
  std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.from > b.from; });
  std::string out = original;
  for (const Edit& e : edits) out.replace(e.from, e.to - e.from, e.text);
  if (!added.empty()) {
    std::size_t at = out.size();
    // Finds the first line whose first non-blank character is '['. New entries go before it, so
    // they stay top-level. With no such line they are appended, after a newline if the text lacks
    // a final one.
    for (std::size_t line = 0; line < out.size(); line = out.find('\n', line) + 1) {
      const std::size_t first = out.find_first_not_of(" \t", line);
      if (first != std::string::npos && out[first] == '[') {
        at = line;
        break;
      }
      // Stops on the last line. Without this, npos + 1 would wrap to 0 and the scan would start
      // over.
      if (out.find('\n', line) == std::string::npos) break;
    }
    if (at == out.size() && !out.empty() && out.back() != '\n') out += '\n';
    out.insert(at, added);
  }
  // The patched text must parse to exactly the keys of `next`, each printing the same. A '['
  // inside a multi-line string, or any other mismatch, ends in a whole-table write.
  try {
    toml::table check = toml::parse(out, path);
    if (check.size() != next.size()) return std::nullopt;
    for (auto&& [key, node] : next) {
      const toml::node* back = check.get(key.str());
      if (!back || ValueText(key.str(), *back) != ValueText(key.str(), node)) return std::nullopt;
    }
    return Patch{std::move(out), std::move(check)};
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

SettingsStore::SettingsStore(fs::path file, Reporter report)
    : file_(std::move(file)), report_(std::move(report)), table_(std::make_unique<toml::table>()) {
  // With no reporter given, messages go to standard error.
  if (!report_) report_ = [](const std::string& m) { std::cerr << "vorkii: " << m << std::endl; };
}

SettingsStore::~SettingsStore() = default;

std::optional<SettingsStore::FileStamp> SettingsStore::statFile() const {
  struct stat st {};
  // stat follows symbolic links, so the stamp describes the link's target. A missing file gives
  // nullopt.
  if (::stat(file_.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, S_ISREG(st.st_mode)};
}

void SettingsStore::refreshLocked() {
  const auto stamp = statFile();
  // A file that is missing now and was missing at load compares equal (both nullopt), so it is not
  // reloaded.
  if (loaded_ && stamp == loadedStamp_) return;
  loadLocked();
}

// On failure to read, nothing counts as loaded, so that no write can replace
// a file that was never read.
void SettingsStore::loadLocked() {
  // A missing file ends as an empty table that counts as loaded and has no broken reason, so the
  // first write creates the file.
  loaded_ = false;
  table_ = std::make_unique<toml::table>();
  text_.clear();
  brokenReason_.clear();
  loadedStamp_ = statFile();
  if (loadedStamp_) {
    std::string content, why = "not a regular file";
    // `why` keeps its default text only when the path exists but is not a regular file.
    if (!loadedStamp_->regular || !ReadWhole(file_, content, why)) {
      // Read as empty; never written over, since nobody knows what it holds.
      brokenReason_ = "settings file " + file_.string() + " cannot be read (" + why + ")";
      report_(brokenReason_ + "; default settings are used and no setting is saved until it is mended");
      loaded_ = true;
      return;
    }
    try {
      *table_ = toml::parse(content, file_.string());
      // `text_` is kept only after a successful parse. After a parse failure it stays empty, so
      // Patched gives up and the next save prints the whole table.
      text_ = std::move(content);
    } catch (const toml::parse_error& e) {
      std::ostringstream where;
      where << "line " << e.source().begin.line << ": " << e.description();
      moveAsideLocked(where.str());
    }
  }
  reportDuplicateNamesLocked();
  loaded_ = true;
}

void SettingsStore::reportDuplicateNamesLocked() {
  std::vector<const toml::key*> keys;
  for (auto&& [key, node] : *table_) keys.push_back(&key);
  // Every pair is compared, and each matching pair is reported on its own, so three spellings of
  // one name give three messages.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    for (std::size_t j = i + 1; j < keys.size(); ++j) {
      if (!SameSettingName(keys[i]->str(), keys[j]->str())) continue;
      const toml::key* used = keys[i];  // the first in byte order
      const toml::key* other = keys[j];
      report_("settings file " + file_.string() + ": " + std::string(used->str()) + " (line " +
              std::to_string(LineOf(*used)) + ") and " + std::string(other->str()) + " (line " +
              std::to_string(LineOf(*other)) +
              ") name the same setting, since names match without regard to case; line " +
              std::to_string(LineOf(*used)) + " is used");
    }
  }
}

void SettingsStore::moveAsideLocked(const std::string& why) {
  fs::path aside = file_;
  aside += ".corrupt-" + TimeStamp();
  // When the stamped name exists, -2, -3 and so on are tried until a name is free.
  for (int n = 2; fs::exists(aside); ++n) {
    aside = file_;
    aside += ".corrupt-" + TimeStamp() + "-" + std::to_string(n);
  }
  // If the rename fails, `brokenReason_` blocks every write and the table stays empty.
  if (::rename(file_.c_str(), aside.c_str()) != 0) {
    brokenReason_ = "settings file " + file_.string() + " is not valid TOML (" + why +
                    ") and could not be moved aside: " + std::strerror(errno);
    report_(brokenReason_ + "; settings will not be written until it is mended");
    return;
  }
  brokenReason_.clear();
  // After the move, the file is absent and the stamp is nullopt, so nothing reloads until a file
  // appears again at the path.
  loadedStamp_.reset();
  report_("settings file " + file_.string() + " is not valid TOML (" + why + "); moved aside to " +
          aside.string() + " and starting from default settings");
}

bool SettingsStore::valueExists(std::string_view name) {
  std::lock_guard lock(mutex_);
  refreshLocked();
  return FindKey(*table_, name) != nullptr;
}

std::optional<SettingKind> SettingsStore::kindOf(std::string_view name) {
  std::lock_guard lock(mutex_);
  refreshLocked();
  const toml::key* key = FindKey(*table_, name);
  if (!key) return std::nullopt;
  // The key came from this same table, so get() finds it.
  return KindOfNode(*table_->get(*key));
}

template <class T>
T SettingsStore::readAs(std::string_view name, SettingKind kind) {
  std::lock_guard lock(mutex_);
  refreshLocked();
  const toml::key* key = FindKey(*table_, name);
  if (!key) throw SettingsError("setting " + std::string(name) + " is absent");
  const toml::node& node = *table_->get(*key);
  const auto stored = KindOfNode(node);
  if constexpr (std::is_same_v<T, double>) {
    // A stored integer reads as a float, so 133 gives 133.0.
    if (const auto* i = node.as_integer()) return static_cast<double>(i->get());
  }
  if constexpr (std::is_same_v<T, std::int64_t>) {
    if (const auto* f = node.as_floating_point()) {
      const double v = f->get();
      // A whole float inside the 32-bit range reads as an integer, so 133.0 gives 133. A value
      // such as 133.5 or 3e9 falls through to the kind check and raises.
      if (std::trunc(v) == v && v >= std::numeric_limits<std::int32_t>::min() &&
          v <= std::numeric_limits<std::int32_t>::max())
        return static_cast<std::int64_t>(v);
    }
  }
  if (stored != kind) {
    throw SettingsError("setting " + std::string(key->str()) + " is not of kind " + SettingKindName(kind) +
                        " (stored as " + (stored ? SettingKindName(*stored) : "another TOML type") +
                        ")");
  }
  return *node.value<T>();
}

std::int32_t SettingsStore::readInteger(std::string_view name) {
  const auto v = readAs<std::int64_t>(name, SettingKind::Integer);
  // A stored 64-bit integer such as 5000000000 passes readAs but is refused here.
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    throw SettingsError("setting " + std::string(name) + " is outside the 32-bit integer range");
  return static_cast<std::int32_t>(v);
}

bool SettingsStore::readBool(std::string_view name) { return readAs<bool>(name, SettingKind::Bool); }

double SettingsStore::readFloat(std::string_view name) {
  return readAs<double>(name, SettingKind::Float);
}

std::string SettingsStore::readString(std::string_view name) {
  return readAs<std::string>(name, SettingKind::String);
}

template <class T>
void SettingsStore::writeAs(std::string_view name, T value) {
  std::lock_guard lock(mutex_);
  refreshLocked();
  // A write raises while the file is unreadable or could not be moved aside.
  if (!brokenReason_.empty()) throw SettingsError(brokenReason_);
  const toml::key* key = FindKey(*table_, name);
  // A value of the same kind and the same bits changes nothing, and the file is not touched.
  if (key && SameValue(*table_->get(*key), value)) return;
  toml::table next = *table_;
  const std::string spelled(key ? key->str() : name);
  if constexpr (std::is_same_v<T, std::string_view>) {
    next.insert_or_assign(spelled, std::string(value));
  } else {
    next.insert_or_assign(spelled, value);
  }
  *table_ = saveLocked(next);
  // Re-stamping after the save stops this store's own write from triggering a reload on the next
  // call.
  loadedStamp_ = statFile();
}

void SettingsStore::writeInteger(std::string_view name, std::int32_t value) {
  writeAs<std::int64_t>(name, value);
}
void SettingsStore::writeBool(std::string_view name, bool value) { writeAs<bool>(name, value); }
void SettingsStore::writeFloat(std::string_view name, double value) {
  writeAs<double>(name, value);
}
void SettingsStore::writeString(std::string_view name, std::string_view value) {
  writeAs<std::string_view>(name, value);
}

void SettingsStore::writeAll(const std::vector<SettingWrite>& values) {
  std::lock_guard lock(mutex_);
  refreshLocked();
  if (!brokenReason_.empty()) throw SettingsError(brokenReason_);
  toml::table next = *table_;
  bool changed = false;
  for (const auto& [name, value] : values) {
    // The lookup is done in `next`, so a later entry sees earlier ones in the same batch.
    // [("Port",1),("PORT",2)] leaves one key, "Port", holding 2.
    const toml::key* key = FindKey(next, name);
    const std::string spelled(key ? key->str() : name);
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::int32_t>) {
            if (key && SameValue(*next.get(*key), static_cast<std::int64_t>(v))) return;
            next.insert_or_assign(spelled, static_cast<std::int64_t>(v));
          } else {
            if (key && SameValue(*next.get(*key), v)) return;
            next.insert_or_assign(spelled, v);
          }
          changed = true;
        },
        value);
  }
  // When nothing differs, the file is left as it is.
  if (!changed) return;
  *table_ = saveLocked(next);
  loadedStamp_ = statFile();
}

std::optional<StoredEntry> SettingsStore::entry(std::string_view name) {
  std::lock_guard lock(mutex_);
  refreshLocked();
  const toml::key* key = FindKey(*table_, name);
  if (!key) return std::nullopt;
  return EntryOf(*key, *table_->get(*key));
}

std::vector<StoredEntry> SettingsStore::entries() {
  std::lock_guard lock(mutex_);
  refreshLocked();
  std::vector<StoredEntry> out;
  for (auto&& [key, node] : *table_) out.push_back(EntryOf(key, node));
  // The sort is stable, so entries with the same line keep the table's order.
  std::stable_sort(out.begin(), out.end(), [](const StoredEntry& a, const StoredEntry& b) { return a.line < b.line; });
  return out;
}

toml::table SettingsStore::saveLocked(const toml::table& next) {
  // The text is read back so that the next patch finds each value where it
  // now stands.
  auto patch = Patched(text_, *table_, next, file_.string());
  // When the text cannot be patched, the whole table is written under a header comment.
  if (!patch) {
    std::ostringstream out;
    out << "# vorkii settings, written by the driver. Names match without regard to case.\n" << next << "\n";
    patch = Patch{out.str(), toml::parse(out.str(), file_.string())};
  }
  const fs::path target = WriteTarget(file_);
  // The temporary file sits beside the target, on the same file system, so the rename can replace
  // the target in one step.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw SettingsError("cannot create folder " + folder.string() + ": " + ec.message());
  fs::path temp = target;
  temp += ".tmp";
  try {
    WriteFileDurably(temp, patch->text);
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    const std::string message = Errno("cannot replace " + target.string());
    ::unlink(temp.c_str());
    throw SettingsError(message);
  }
  SyncFolder(folder);
  // The kept text and the returned table change only after the rename and the folder sync succeed,
  // so a failure before that leaves the store as it was.
  text_ = std::move(patch->text);
  return std::move(patch->table);
}

}  // namespace vorkii::platform
