// `vorkii --ports`: each numbered device with its stable names, and devices
// that have a stable name but no number.
#include "app/port_report.h"

#include <gtest/gtest.h>

#include "common/test_env.h"
#include "platform/pseudo_terminal.h"

namespace vorkii::app {
namespace {

namespace fs = std::filesystem;
using vorkii::testing::TempDir;

// The report is read from a settings file and a folder of stable names, both built here in a
// temporary folder.
TEST(PortReport, ShowsStableNamesOfNumberedAndUnnumberedDevices) {
  TempDir dir;
  // Two live terminal devices: only the first gets a number, and both get a stable name.
  platform::PseudoTerminal numbered, unnumbered;
  // Binds COM40 to the first terminal's device path, which gives it a number; the second terminal
  // stays unnumbered.
  vorkii::testing::WriteFile(dir / "settings.toml", "COM40 = \"" + numbered.slavePath() + "\"\n");
  platform::SettingsStore settings(dir / "settings.toml");
  fs::create_directories(dir / "by-id");
  // Stable names are symlinks to the devices' paths, as in a by-id folder.
  fs::create_symlink(numbered.slavePath(), dir / "by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0");
  fs::create_symlink(unnumbered.slavePath(), dir / "by-id/usb-Prolific_PL2303-if00-port0");

  const std::string report = PortReport(settings, dir / "by-id");
  // The numbered device's line names where its number comes from, with its stable name indented on
  // the line below.
  EXPECT_NE(report.find("  COM40  " + numbered.slavePath() + "  (from the settings)\n        also " +
                        (dir / "by-id/usb-FTDI_FT232R_USB_UART_A1-if00-port0").string() + "\n"),
            std::string::npos)
      << report;
  // The unnumbered device comes after the heading with the binding hint, as stable name, arrow,
  // device path.
  EXPECT_NE(report.find("Devices with a stable name but no number (bind one with COM<n> = \"<name>\"):\n  " +
                        (dir / "by-id/usb-Prolific_PL2303-if00-port0").string() + " -> " + unnumbered.slavePath() +
                        "\n"),
            std::string::npos)
      << report;
}

}  // namespace
}  // namespace vorkii::app
