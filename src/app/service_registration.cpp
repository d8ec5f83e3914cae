/*
 * Carries out the four registration switches with one Registrar per run. It checks which unit
 * files exist, writes or removes them and calls systemctl, telling each step on the given stream
 * and each failure through Report with an exit status. Every unit it writes starts with a marker
 * line, and removal touches only files that carry it, so other units at those paths are kept. With
 * a root folder every system path is taken under that folder, systemctl gets --root, and nothing
 * is started, stopped or reloaded.
 */
#include "app/service_registration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <vector>

#include "app/unit_templates.h"
#include "platform/paths.h"
#include "platform/run_command.h"
#include "support/operational_log.h"

namespace vorkii::app {

namespace fs = std::filesystem;
using support::Report;
using support::Severity;

namespace {

// The first line of every unit that registering writes: unregistering
// removes only such files.
constexpr const char* kMarker = "# Written by vorkii /regserver; vorkii /unregserver removes it.\n";

// Replaces each occurrence of the placeholder in the template with the executable path.
std::string Substitute(std::string text, const std::string& executable) {
  const std::string placeholder = "@VORKII_EXECUTABLE@";
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
    text.replace(at, placeholder.size(), executable);
  return text;
}

// The path this process runs from, read through the /proc/self/exe link, with the fixed path below
// when the link cannot be read. The result goes into written units and is compared with the
// ExecStart= of installed units.
std::string ThisExecutable() {
  std::error_code ec;
  const fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("/usr/bin/vorkii") : p.string();
}

// A missing or unreadable file reads as empty, so it is neither ours by WrittenByUs nor starts any
// program by ExecStartProgram.
std::string ReadText(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program that a unit starts: the first word of its ExecStart=.
std::string ExecStartProgram(const fs::path& unit) {
  // Only the first ExecStart= line counts. For "ExecStart=-/usr/bin/vorkii --sim" the text after
  // the key is cut at the first space to "-/usr/bin/vorkii", and the leading prefix characters are
  // then dropped, leaving "/usr/bin/vorkii".
  std::istringstream in(ReadText(unit));
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("ExecStart=")) continue;
    std::string program = line.substr(10);
    program = program.substr(0, program.find(' '));
    while (!program.empty() && (program[0] == '-' || program[0] == '@' || program[0] == '+')) program.erase(0, 1);
    return program;
  }
  return {};
}

// The marker must be the very first line; a unit with anything placed before it no longer counts
// as ours.
bool WrittenByUs(const fs::path& unit) { return ReadText(unit).starts_with(kMarker); }

// Writes `text` to `file` as a whole (temporary file, then rename); returns
// the system's reason on failure.
std::optional<std::string> WriteFileAtomically(const fs::path& file, const std::string& text, int& error) {
  // Parent folders are created first. The text goes to file.tmp, is flushed with fsync and is then
  // renamed over the file, so a reader sees either the old unit or the whole new one. `error`
  // receives the errno so the caller can tell a refusal from other failures.
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    error = ec.value();
    return ec.message();
  }
  const fs::path temp = file.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = errno;
    return std::strerror(errno);
  }
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  // errno is taken before close, which could change it.
  error = errno;
  ::close(fd);
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    // When writing succeeded, the failure was the rename, so its errno replaces the earlier one;
    // the temporary file is removed either way.
    if (ok) error = errno;
    ::unlink(temp.c_str());
    return std::strerror(error);
  }
  return std::nullopt;
}

bool SystemdRunning() { return fs::exists("/run/systemd/system"); }

class Registrar {
 public:
  Registrar(Registration what, const std::optional<std::string>& root, std::ostream& out)
      : what_(what), root_(root), out_(out), exe_(ThisExecutable()) {}

  int run() {
    switch (what_) {
      case Registration::Register: return registerSystem();
      case Registration::Unregister: return unregisterSystem();
      case Registration::RegisterPerUser: return registerUser();
      case Registration::UnregisterPerUser: return unregisterUser();
      case Registration::None: break;
    }
    return kRegistrationDone;
  }

 private:
  // The path's leading "/" is dropped so that it is appended to the root: with root "/mnt/img",
  // "/etc/systemd/system/" becomes "/mnt/img/etc/systemd/system/". Without a root the path is
  // unchanged.
  fs::path underRoot(const std::string& path) const { return root_ ? fs::path(*root_) / path.substr(1) : fs::path(path); }
  fs::path adminUnit() const { return underRoot("/etc/systemd/system/") / kUnitName; }
  // True only on this machine under a running systemd; then units are also started, stopped and
  // reloaded, otherwise only enabled or disabled.
  bool live() const { return !root_ && SystemdRunning(); }
  std::string switchName() const {
    switch (what_) {
      case Registration::Register: return "/regserver";
      case Registration::Unregister: return "/unregserver";
      case Registration::RegisterPerUser: return "/regserverperuser";
      default: return "/unregserverperuser";
    }
  }

  // Units of the package or of `cmake --install`, in systemd's order.
  std::vector<fs::path> vendorUnits() const {
    // The folders are searched in this order. A unit that fs::equivalent finds to be the same file
    // as one already found, as when one folder links to another, is listed once.
    std::vector<fs::path> found;
    for (const char* dir : {"/usr/local/lib/systemd/system/", "/usr/lib/systemd/system/", "/lib/systemd/system/"}) {
      const fs::path p = underRoot(dir) / kUnitName;
      std::error_code ec;
      if (!fs::exists(p, ec)) continue;
      bool same = false;
      for (const fs::path& q : found) same = same || fs::equivalent(p, q, ec);
      if (!same) found.push_back(p);
    }
    return found;
  }

  int notPermitted(const std::string& what) {
    Report(Severity::Error, switchName() + ": not permitted to " + what +
                                ". Registering the system service needs root: sudo vorkii " + switchName() +
                                " (or vorkii /regserverperuser for your user alone)");
    return kRegistrationNotPermitted;
  }

  int failed(const std::string& text) {
    Report(Severity::Error, switchName() + ": " + text);
    return kRegistrationFailed;
  }

  // Runs systemctl and tells it; false when it failed (already reported).
  bool systemctl(std::vector<std::string> args, bool user = false) {
    // The argument order is systemctl, then --user, then --root=, then the given words. The joined
    // line is echoed on success and quoted with the status and output on failure.
    std::vector<std::string> argv{"systemctl"};
    if (user) argv.push_back("--user");
    if (root_) argv.push_back("--root=" + *root_);
    argv.insert(argv.end(), args.begin(), args.end());
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    const platform::CommandResult r = platform::RunCommand(argv);
    if (r.exitStatus != 0) {
      failed("\"" + line + "\" failed (status " + std::to_string(r.exitStatus) + "): " + r.output);
      return false;
    }
    out_ << "vorkii: ran " << line << "\n";
    return true;
  }

  // The marker is put in front of the text here, so every unit this class writes carries it.
  // EACCES, EPERM and EROFS count as not permitted (status 4), and other errors as failed.
  int writeUnit(const fs::path& file, const std::string& text) {
    int error = 0;
    if (auto why = WriteFileAtomically(file, kMarker + text, error)) {
      if (error == EACCES || error == EPERM || error == EROFS)
        return notPermitted("write " + file.string() + " (" + *why + ")");
      return failed("cannot write " + file.string() + ": " + *why);
    }
    out_ << "vorkii: wrote " << file.string() << " (starts " << exe_ << ")\n";
    return kRegistrationDone;
  }

  int registerSystem() {
    // With --root the effective-user check is skipped, since only files inside the image are
    // touched.
    if (!root_ && ::geteuid() != 0) return notPermitted("install and enable " + std::string(kUnitName));
    const fs::path admin = adminUnit();
    std::error_code ec;
    const bool adminExists = fs::exists(admin, ec);
    // A unit at this path without the marker is kept untouched but still enabled below. Otherwise
    // nothing is written when a vendor unit already starts this same executable and no admin unit
    // exists. In every other case the admin unit is written, replacing an earlier unit of ours.
    if (adminExists && !WrittenByUs(admin)) {
      out_ << "vorkii: kept " << admin.string() << ", written by the administrator\n";
    } else {
      std::optional<fs::path> vendor;
      for (const fs::path& v : vendorUnits())
        if (!vendor && ExecStartProgram(v) == exe_) vendor = v;
      if (vendor && !adminExists) {
        out_ << "vorkii: " << vendor->string() << " is installed already and starts " << exe_ << "\n";
      } else if (const int status = writeUnit(admin, SystemUnitText(exe_)); status != kRegistrationDone) {
        return status;
      }
    }
    if (live()) {
      // daemon-reload must come first so systemd sees the unit just written before enable --now
      // starts it.
      if (!systemctl({"daemon-reload"}) || !systemctl({"enable", "--now", kUnitName})) return kRegistrationFailed;
      out_ << "vorkii: " << kUnitName << " is enabled (it starts at boot) and running\n";
    } else {
      if (!systemctl({"enable", kUnitName})) return kRegistrationFailed;
      out_ << "vorkii: " << kUnitName << " is enabled: it starts at the next boot"
           << (root_ ? " of the image at " + *root_ : std::string(" (systemd is not running here: not started)"))
           << "\n";
    }
    return kRegistrationDone;
  }

  int unregisterSystem() {
    if (!root_ && ::geteuid() != 0) return notPermitted("disable and remove " + std::string(kUnitName));
    const fs::path admin = adminUnit();
    std::error_code ec;
    // Whether the admin unit is ours is decided before disabling, and only such a unit is removed;
    // vendor units are only reported as kept.
    const bool ours = fs::exists(admin, ec) && WrittenByUs(admin);
    const std::vector<fs::path> vendor = vendorUnits();
    if (!fs::exists(admin, ec) && vendor.empty()) {
      out_ << "vorkii: " << kUnitName << " is not installed: nothing to do\n";
      return kRegistrationDone;
    }
    if (!systemctl(live() ? std::vector<std::string>{"disable", "--now", kUnitName}
                          : std::vector<std::string>{"disable", kUnitName}))
      return kRegistrationFailed;
    out_ << "vorkii: " << kUnitName << " is disabled" << (live() ? " and stopped" : "") << "\n";
    if (ours) {
      if (!fs::remove(admin, ec) || ec) {
        return ec == std::errc::permission_denied ? notPermitted("remove " + admin.string())
                                                  : failed("cannot remove " + admin.string() + ": " + ec.message());
      }
      out_ << "vorkii: removed " << admin.string() << "\n";
    } else if (fs::exists(admin, ec)) {
      out_ << "vorkii: kept " << admin.string() << ", written by the administrator\n";
    }
    for (const fs::path& v : vendor)
      out_ << "vorkii: kept " << v.string() << ", installed with the program (by its package or cmake --install)\n";
    if (live() && !systemctl({"daemon-reload"})) return kRegistrationFailed;
    return kRegistrationDone;
  }

  // The systemd/user folder beside the folder that platform::ConfigDir returns.
  fs::path userUnit() const { return platform::ConfigDir().parent_path() / "systemd/user" / kUnitName; }

  // No root or privilege check is made: the file goes into the current user's own folders, and
  // systemctl --user acts on that user's session.
  int registerUser() {
    if (const int status = writeUnit(userUnit(), UserUnitText(exe_)); status != kRegistrationDone) return status;
    if (!systemctl({"daemon-reload"}, true) || !systemctl({"enable", "--now", kUnitName}, true)) {
      Report(Severity::Error, "the unit file stays in place; without a user session of systemd it cannot run "
                              "(loginctl enable-linger keeps one for a user who is not logged in)");
      return kRegistrationFailed;
    }
    out_ << "vorkii: " << kUnitName << " of user " << (std::getenv("USER") ? std::getenv("USER") : "?")
         << " is enabled (it starts with the user's session) and running\n";
    return kRegistrationDone;
  }

  int unregisterUser() {
    const fs::path unit = userUnit();
    std::error_code ec;
    if (!fs::exists(unit, ec)) {
      out_ << "vorkii: " << unit.string() << " does not exist: nothing to do\n";
      return kRegistrationDone;
    }
    // The unit is disabled before the marker is checked, so a unit not written by vorkii is
    // disabled and stopped but its file stays.
    if (!systemctl({"disable", "--now", kUnitName}, true)) return kRegistrationFailed;
    out_ << "vorkii: " << kUnitName << " of this user is disabled and stopped\n";
    if (!WrittenByUs(unit)) {
      out_ << "vorkii: kept " << unit.string() << ", not written by vorkii\n";
      return kRegistrationDone;
    }
    if (!fs::remove(unit, ec) || ec) return failed("cannot remove " + unit.string() + ": " + ec.message());
    out_ << "vorkii: removed " << unit.string() << "\n";
    return systemctl({"daemon-reload"}, true) ? kRegistrationDone : kRegistrationFailed;
  }

  Registration what_;
  std::optional<std::string> root_;
  std::ostream& out_;
  std::string exe_;
};

}  // namespace

std::string SystemUnitText(const std::string& executable) { return Substitute(kSystemUnitTemplate, executable); }
std::string UserUnitText(const std::string& executable) { return Substitute(kUserUnitTemplate, executable); }

// Registration::None does nothing and returns kRegistrationDone.
int RunRegistration(Registration what, const std::optional<std::string>& root, std::ostream& out) {
  return Registrar(what, root, out).run();
}

}  // namespace vorkii::app
