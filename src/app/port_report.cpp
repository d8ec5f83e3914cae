/*
 * Builds the text that the daemon prints for its ports action. Each numbered port from PortMap
 * gets one line with its device, whether it came from the settings and whether it is absent, then
 * the other stable names that lead to the same device and any reason it cannot be opened. Stable
 * names whose device has no number follow under a header of their own. Devices are compared as
 * canonical paths, so a symbolic link and its target count as one device.
 */
#include "app/port_report.h"

#include <filesystem>
#include <set>
#include <sstream>

#include "platform/device_access.h"

namespace vorkii::app {

namespace fs = std::filesystem;

namespace {

// Resolves symbolic links to the real device; if that fails, e.g. for an absent device, the name
// as given is kept.
std::string Canonical(const std::string& device) {
  std::error_code ec;
  const fs::path p = fs::canonical(device, ec);
  return ec ? device : p.string();
}

}  // namespace

std::string PortReport(platform::SettingsStore& settings, const fs::path& stableNameFolder) {
  std::ostringstream out;
  out << "Serial port numbers (ttyS<k> = k+1, ttyUSB<k> = 17+k, ttyACM<k> = 33+k;\n"
         "a setting COM<n> = \"/dev/...\" binds any number 1..255):\n";
  const auto ports = platform::PortMap(settings);
  const auto stable = platform::StableNames(stableNameFolder);
  std::set<std::string> numbered;  // canonical devices that have a number
  if (ports.empty()) out << "  (no serial device found)\n";
  for (const auto& p : ports) {
    const std::string device = Canonical(p.device);
    numbered.insert(device);
    // Pads so that device names line up: COM1 gets three spaces, COM17 two, COM100 one.
    out << "  COM" << p.number << (p.number < 10 ? "   " : p.number < 100 ? "  " : " ") << p.device
        << (p.fromSettings ? "  (from the settings)" : "") << (p.exists ? "" : "  (absent)") << "\n";
    // Lists the other stable names that resolve to this device, leaving out the name the port is
    // listed under.
    for (const auto& s : stable)
      if (s.device == device && s.link != p.device) out << "        also " << s.link << "\n";
    if (p.exists) {
      if (auto problem = platform::PermissionProblem(p.device)) out << "        cannot be opened: " << *problem << "\n";
    }
  }
  bool header = false;
  for (const auto& s : stable) {
    // A stable name whose device already has a number was listed above and is skipped.
    if (numbered.contains(s.device)) continue;
    // The header is printed once, and only if at least one stable name has no number.
    if (!header) out << "Devices with a stable name but no number (bind one with COM<n> = \"<name>\"):\n";
    header = true;
    out << "  " << s.link << " -> " << s.device << "\n";
    if (auto problem = platform::PermissionProblem(s.device)) out << "        cannot be opened: " << *problem << "\n";
  }
  return out.str();
}

}  // namespace vorkii::app
