/*
 * Names the processes that hold a device open by scanning /proc. For every numeric entry other
 * than this process, it reads each descriptor link and compares it with the device's canonical
 * path. Folders that cannot be listed, such as other users' fd folders, set an error code and are
 * skipped without notice.
 */
#include "platform/device_holders.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace vorkii::platform {

namespace fs = std::filesystem;

namespace {

bool Digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string CommandName(const fs::path& process) {
  std::ifstream in(process / "comm");
  std::string name;
  std::getline(in, name);
  // An unreadable or empty comm file gives "?".
  return name.empty() ? "?" : name;
}

}  // namespace

std::string DeviceHolders(const std::string& device) {
  std::error_code ec;
  // Resolving links, such as a /dev/serial/by-id name, lets the result compare equal to descriptor
  // links, which name the real device. A device that cannot be resolved gives "".
  const fs::path target = fs::canonical(device, ec);
  if (ec) return "";
  const std::string self = std::to_string(::getpid());
  std::string holders;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (!Digits(pid) || pid == self) continue;
    std::error_code fdError;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fdError)) {
      std::error_code linkError;
      if (fs::read_symlink(fd.path(), linkError) != target) continue;
      if (!holders.empty()) holders += ", ";
      holders += CommandName(process.path()) + " (pid " + pid + ")";
      // Stops at the first match, so a process holding several descriptors on the device is named
      // once.
      break;
    }
  }
  return holders;
}

}  // namespace vorkii::platform
