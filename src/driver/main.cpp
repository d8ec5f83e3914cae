// vorkii: the telescope-mount driver daemon.
#include <clocale>
#include <cstring>
#include <filesystem>
#include <memory>
#include <iostream>
#include <string>

#include "support/user_settings.h"
#include "core/operator_panel.h"
#include "platform/apartment.h"
#include "platform/paths.h"
#include "platform/port_map.h"
#include "platform/settings_store.h"
#include "platform/stop_signals.h"
#include "sim/simulator.h"
#include "ui/operator_dialogs.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"

namespace {

constexpr const char* kUsage =
    "usage: vorkii [--sim] [--settings FILE] [--ports] [--help] [--version]\n"
    "  --sim            use the simulated controller\n"
    "  --settings FILE  settings file (default: $XDG_CONFIG_HOME/vorkii/VORKIIASCOM.toml)\n"
    "  --ports          print the serial port numbers and their devices\n";

// The port map: every number bound to a device, and where the binding comes
// from.
int PrintPorts() {
  std::cout << "Serial port numbers (ttyS<k> = k+1, ttyUSB<k> = 17+k, ttyACM<k> = 33+k;\n"
               "a setting COM<n> = \"/dev/...\" binds any number 1..255):\n";
  const auto ports = vorkii::platform::PortMap(vorkii::support::Settings());
  if (ports.empty()) std::cout << "  (no serial device found)\n";
  for (const auto& p : ports) {
    std::cout << "  COM" << p.number << (p.number < 10 ? "   " : p.number < 100 ? "  " : " ") << p.device
              << (p.fromSettings ? "  (from the settings)" : "") << (p.exists ? "" : "  (absent)") << "\n";
  }
  return 0;
}

// The trace switches come from the settings; an absent or unreadable value
// leaves them off.
void LoadTraceSwitches() {
  auto& store = vorkii::support::Settings();
  for (auto [name, flag] : {std::pair{"LogEnabled", &vorkii::support::LogEnabled},
                            std::pair{"TraceEnabled", &vorkii::support::TraceEnabled}}) {
    try {
      if (store.valueExists(name)) flag->store(store.readBool(name));
    } catch (const vorkii::platform::SettingsError& e) {
      std::cerr << "vorkii: " << e.what() << std::endl;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_TIME, "");
  bool sim = false;
  bool ports = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--version") {
      std::cout << "vorkii " << VORKII_VERSION << "\n";
      return 0;
    } else if (arg == "--ports") {
      ports = true;
    } else if (arg == "--sim") {
      sim = true;
    } else if (arg == "--settings" && i + 1 < argc) {
      vorkii::support::UseSettingsFile(argv[++i]);
    } else {
      std::cerr << "vorkii: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }
  // First, so that every thread started later leaves the stop signals to
  // the watcher.
  vorkii::platform::Apartment apartment;
  vorkii::platform::StopSignals stop([&apartment](int sig) {
    apartment.post([&apartment, sig] {
      vorkii::support::WriteLogLine(std::string("stopping on signal ") + strsignal(sig));
      apartment.quit();
    });
  });
  // Questions to the operator go to the window models.
  vorkii::ui::DialogOperatorPanel operatorPanel;
  vorkii::core::SetOperatorPanel(&operatorPanel);
  // The embedded simulated controller, on port 1 for this process.
  std::unique_ptr<vorkii::sim::Simulator> simulator;
  if (sim) {
    vorkii::sim::SimulatorOptions options;
    options.stateFile = vorkii::platform::StateDir() / "vorkii-sim.state";
    std::error_code ec;
    std::filesystem::create_directories(options.stateFile->parent_path(), ec);
    simulator = std::make_unique<vorkii::sim::Simulator>(options);
    vorkii::platform::BindPortDevice(1, simulator->slavePath());
  }
  if (ports) return PrintPorts();

  vorkii::support::TraceLogStart();
  LoadTraceSwitches();
  vorkii::support::WriteLogLine("vorkii " VORKII_VERSION " started");

  std::cout << "vorkii " << VORKII_VERSION << " running"
            << (sim ? "; simulated controller on port 1 (" + simulator->slavePath() + ")" : std::string())
            << "; settings in " << vorkii::support::Settings().file().string()
            << "; Ctrl-C stops" << std::endl;
  apartment.run();

  vorkii::core::SetOperatorPanel(nullptr);
  vorkii::support::WriteLogLine("vorkii stopped");
  vorkii::support::TraceLogEnd();
  std::cout << "vorkii stopped" << std::endl;
  return 0;
}
