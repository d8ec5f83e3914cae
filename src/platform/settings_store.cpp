#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <toml++/toml.h>

#include "platform/clock.h"

namespace vorkii::platform {

namespace fs = std::filesystem;

const char* SettingKindName(SettingKind kind) {
  switch (kind) {
    case SettingKind::Integer: return "integer";
    case SettingKind::Bool: return "bool";
    case SettingKind::Float: return "float";
    case SettingKind::String: return "string";
  }
  return "?";
}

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

// The stored key that matches `name` without regard to case.
const toml::key* FindKey(const toml::table& t, std::string_view name) {
  for (auto&& [key, node] : t)
    if (SameSettingName(key.str(), name)) return &key;
  return nullptr;
}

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
  if (::fsync(fd) != 0) {
    const std::string message = Errno("cannot sync " + path.string());
    ::close(fd);
    throw SettingsError(message);
  }
  if (::close(fd) != 0) throw SettingsError(Errno("cannot close " + path.string()));
}

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw SettingsError(Errno("cannot open folder " + folder.string()));
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) throw SettingsError(Errno("cannot sync folder " + folder.string()));
}

std::string TimeStamp() {
  const CivilTime t = clock().localCivilNow();
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &t.tm);
  return buf;
}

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

bool SettingsStore::FileStamp::operator==(const FileStamp& o) const {
  return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
         mtime.tv_nsec == o.mtime.tv_nsec;
}

SettingsStore::SettingsStore(fs::path file, Reporter report)
    : file_(std::move(file)), report_(std::move(report)), table_(std::make_unique<toml::table>()) {
  if (!report_) report_ = [](const std::string& m) { std::cerr << "vorkii: " << m << std::endl; };
}

SettingsStore::~SettingsStore() = default;

std::optional<SettingsStore::FileStamp> SettingsStore::statFile() const {
  struct stat st {};
  if (::stat(file_.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

void SettingsStore::refreshLocked() {
  const auto stamp = statFile();
  if (loaded_ && stamp == loadedStamp_) return;
  loadLocked();
}

// On failure to read, nothing counts as loaded, so that no write can replace
// a file that was never read.
void SettingsStore::loadLocked() {
  loaded_ = false;
  table_ = std::make_unique<toml::table>();
  loadedStamp_ = statFile();
  if (loadedStamp_) {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream content;
    if (!(in && content << in.rdbuf()) && loadedStamp_->size > 0)
      throw SettingsError(Errno("cannot read settings file " + file_.string()));
    try {
      *table_ = toml::parse(content.str(), file_.string());
    } catch (const toml::parse_error& e) {
      std::ostringstream why;
      why << "line " << e.source().begin.line << ": " << e.description();
      moveAsideLocked(why.str());
    }
  }
  loaded_ = true;
}

void SettingsStore::moveAsideLocked(const std::string& why) {
  fs::path aside = file_;
  aside += ".corrupt-" + TimeStamp();
  for (int n = 2; fs::exists(aside); ++n) {
    aside = file_;
    aside += ".corrupt-" + TimeStamp() + "-" + std::to_string(n);
  }
  if (::rename(file_.c_str(), aside.c_str()) != 0) {
    brokenReason_ = "settings file " + file_.string() + " is not valid TOML (" + why +
                    ") and could not be moved aside: " + std::strerror(errno);
    report_(brokenReason_ + "; settings will not be written until it is mended");
    return;
  }
  brokenReason_.clear();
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
  if (stored != kind) {
    throw SettingsError("setting " + std::string(key->str()) + " is not of kind " + SettingKindName(kind) +
                        " (stored as " + (stored ? SettingKindName(*stored) : "another TOML type") +
                        ")");
  }
  return *node.value<T>();
}

std::int32_t SettingsStore::readInteger(std::string_view name) {
  const auto v = readAs<std::int64_t>(name, SettingKind::Integer);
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
  if (!brokenReason_.empty()) throw SettingsError(brokenReason_);
  const toml::key* key = FindKey(*table_, name);
  if (key && SameValue(*table_->get(*key), value)) return;
  toml::table next = *table_;
  const std::string spelled(key ? key->str() : name);
  if constexpr (std::is_same_v<T, std::string_view>) {
    next.insert_or_assign(spelled, std::string(value));
  } else {
    next.insert_or_assign(spelled, value);
  }
  saveLocked(next);
  *table_ = std::move(next);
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

void SettingsStore::saveLocked(const toml::table& next) {
  std::ostringstream out;
  out << "# vorkii settings, written by the driver. Names match without regard to case.\n"
      << next << "\n";
  const fs::path folder = file_.parent_path();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) throw SettingsError("cannot create folder " + folder.string() + ": " + ec.message());
  fs::path temp = file_;
  temp += ".tmp";
  try {
    WriteFileDurably(temp, out.str());
  } catch (...) {
    ::unlink(temp.c_str());
    throw;
  }
  if (::rename(temp.c_str(), file_.c_str()) != 0) {
    const std::string message = Errno("cannot replace " + file_.string());
    ::unlink(temp.c_str());
    throw SettingsError(message);
  }
  SyncFolder(folder);
}

}  // namespace vorkii::platform
