// Serial port numbers 1..255 and the devices behind them.
//
// Default numbering:
//   /dev/ttyS<k>    number k + 1     (k = 0..15: 1..16)
//   /dev/ttyUSB<k>  number 17 + k    (k = 0..15: 17..32)
//   /dev/ttyACM<k>  number 33 + k    (k = 0..15: 33..48)
// A setting COM<n> (a string holding a device path, such as a
// /dev/serial/by-id/ link or a simulator's pseudo-terminal) overrides the
// default of number n, and is the only way to give a device to 49..255.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_store.h"

namespace vorkii::platform {

inline constexpr int kMinPortNumber = 1;
inline constexpr int kMaxPortNumber = 255;

// The default device of a number, or nullopt when it has none.
std::optional<std::string> DefaultPortDevice(int number);
// The default number of a device path, or nullopt.
std::optional<int> DefaultPortNumber(const std::string& device);

// Binds port `number` to `device` for the life of the process, before the
// settings and the defaults (the driver's embedded simulator on port 1).
void BindPortDevice(int number, const std::string& device);
void UnbindPortDevice(int number);

// The device of port `number`: a binding of this process, else the COM<n>
// setting when present, else the default. Raises SerialError for a number outside 1..255, a COM<n> setting
// that is not a string, or a number with no device.
std::string PortDevice(int number, SettingsStore& settings);

struct PortMapEntry {
  int number;
  std::string device;
  bool fromSettings;
  bool exists;
};
// Every number with a device: bound or overridden ones, and defaults whose
// device exists.
std::vector<PortMapEntry> PortMap(SettingsStore& settings);

// The stable names that udev gives serial devices, one link per device in
// /dev/serial/by-id/ (by maker, model and serial number), with the device
// each one names. Sorted by name; empty when the folder does not exist.
inline constexpr const char* kStableNameFolder = "/dev/serial/by-id";
struct StableName {
  std::string link;    // /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0
  std::string device;  // /dev/ttyUSB0
};
std::vector<StableName> StableNames(const std::filesystem::path& folder = kStableNameFolder);

}  // namespace vorkii::platform
