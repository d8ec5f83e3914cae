/*
 * Maps serial port numbers to device paths from three sources in order of priority: process-wide
 * bindings in a mutex-guarded map, COM<n> settings, and the fixed family table. PortDevice
 * resolves one number, PortMap lists the numbers 1..255 that have a device, and StableNames lists
 * the by-id links with the devices they resolve to.
 */
#include "platform/port_map.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/serial_port.h"

namespace vorkii::platform {

namespace {

struct Family {
  const char* prefix;
  int first;  // number of index 0
};
// Each family covers kPerFamily consecutive numbers, starting at first.
constexpr Family kFamilies[] = {{"/dev/ttyS", 1}, {"/dev/ttyUSB", 17}, {"/dev/ttyACM", 33}};
constexpr int kPerFamily = 16;

std::string OverrideName(int number) { return "COM" + std::to_string(number); }

std::mutex g_bindingsMutex;
std::map<int, std::string> g_bindings;

std::optional<std::string> BoundDevice(int number) {
  std::lock_guard lock(g_bindingsMutex);
  const auto it = g_bindings.find(number);
  if (it == g_bindings.end()) return std::nullopt;
  return it->second;
}

}  // namespace

std::optional<std::string> DefaultPortDevice(int number) {
  for (const Family& f : kFamilies)
    if (number >= f.first && number < f.first + kPerFamily)
      return std::string(f.prefix) + std::to_string(number - f.first);
  return std::nullopt;
}

std::optional<int> DefaultPortNumber(const std::string& device) {
  for (const Family& f : kFamilies) {
    const std::string_view prefix = f.prefix;
    if (!device.starts_with(prefix)) continue;
    int index = -1;
    const char* begin = device.data() + prefix.size();
    const char* end = device.data() + device.size();
    const auto [ptr, ec] = std::from_chars(begin, end, index);
    // The whole remainder must parse as an index in 0..15. "/dev/ttyUSB12" gives 29, while
    // "/dev/ttyUSB16", "/dev/ttyUSB1x" and "/dev/ttyUSB" give nullopt.
    if (ec == std::errc{} && ptr == end && begin != end && index >= 0 && index < kPerFamily)
      return f.first + index;
  }
  return std::nullopt;
}

void BindPortDevice(int number, const std::string& device) {
  std::lock_guard lock(g_bindingsMutex);
  g_bindings[number] = device;
}

void UnbindPortDevice(int number) {
  std::lock_guard lock(g_bindingsMutex);
  g_bindings.erase(number);
}

std::string PortDevice(int number, SettingsStore& settings) {
  if (number < kMinPortNumber || number > kMaxPortNumber)
    throw SerialError("port number " + std::to_string(number) + " is outside 1..255");
  // The range is checked before the bindings, so even a bound number outside 1..255 is refused.
  if (auto bound = BoundDevice(number)) return *bound;
  const std::string name = OverrideName(number);
  if (settings.valueExists(name)) {
    try {
      return settings.readString(name);
    } catch (const SettingsError& e) {
      // A SettingsError raised while reading the setting becomes a SerialError that names the
      // setting.
      throw SerialError("setting " + name + " must hold a device path: " + e.what());
    }
  }
  if (auto device = DefaultPortDevice(number)) return *device;
  throw SerialError("port number " + std::to_string(number) + " has no device; set " + name +
                    " to a device path in the settings");
}

std::vector<PortMapEntry> PortMap(SettingsStore& settings) {
  std::vector<PortMapEntry> out;
  for (int n = kMinPortNumber; n <= kMaxPortNumber; ++n) {
    std::error_code ec;
    if (auto bound = BoundDevice(n)) {
      // Bound and overridden numbers are listed even when their device is missing, with exists
      // recording that. Defaults are listed only when their device is present.
      out.push_back({n, *bound, false, std::filesystem::exists(*bound, ec)});
    } else if (settings.kindOf(OverrideName(n)) == SettingKind::String) {
      const std::string device = settings.readString(OverrideName(n));
      out.push_back({n, device, true, std::filesystem::exists(device, ec)});
    } else if (auto device = DefaultPortDevice(n); device && std::filesystem::exists(*device, ec)) {
      out.push_back({n, *device, false, true});
    }
  }
  return out;
}

std::vector<StableName> StableNames(const std::filesystem::path& folder) {
  std::vector<StableName> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const auto device = std::filesystem::canonical(e.path(), ec);
    // Links whose target cannot be resolved are left out.
    if (!ec) out.push_back({e.path().string(), device.string()});
  }
  // Sorted by link name, because directory order is unspecified.
  std::sort(out.begin(), out.end(), [](const StableName& a, const StableName& b) { return a.link < b.link; });
  return out;
}

}  // namespace vorkii::platform
