// vorkii: the telescope-mount driver daemon.
#include <sys/resource.h>

#include <cctype>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "core/connection.h"
#include "core/driver_state.h"
#include "core/operator_panel.h"
#include "driver/alpaca_server.h"
#include "driver/telescope.h"
#include "driver/type_library.h"
#include "platform/apartment.h"
#include "platform/paths.h"
#include "platform/port_map.h"
#include "platform/settings_store.h"
#include "platform/stop_signals.h"
#include "sim/simulator.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"
#include "support/user_settings.h"
#include "ui/main_window.h"
#include "ui/message_boxes.h"
#include "ui/operator_dialogs.h"
#include "ui/web/hand_pad_view.h"
#include "ui/web/page_hub.h"

namespace {

using namespace vorkii;

// Printed on --help and after every argument error; an argument error then exits with status 2.
constexpr const char* kUsage =
    "usage: vorkii [options]\n"
    "  --sim                 run the simulated controller on port 1\n"
    "  --listen ADDR:PORT    serve Alpaca there (default 127.0.0.1:11111; IPv6: [::]:11111, [::1]:11111)\n"
    "  --allow CIDR          accept only these clients (repeatable), e.g. 192.168.1.0/24, fd00::/8;\n"
    "                        the machine itself (loopback) is always accepted\n"
    "  --discovery-port N    Alpaca discovery port (default 32227; only beyond loopback)\n"
    "  --settings FILE       settings file (default: $XDG_CONFIG_HOME/vorkii/VORKIIASCOM.toml)\n"
    "  --ports               print the serial port numbers and their devices\n"
    "  --typelib             print the type library as JSON\n"
    "  --version, --help\n";

// Lists the serial port map built from the settings. main calls it only after a simulator, if
// --sim asked for one, has been bound to number 1, so that binding shows in the list. Numbers
// below 100 are padded so the device column lines up.
int PrintPorts() {
  std::cout << "Serial port numbers (ttyS<k> = k+1, ttyUSB<k> = 17+k, ttyACM<k> = 33+k;\n"
               "a setting COM<n> = \"/dev/...\" binds any number 1..255):\n";
  const auto ports = platform::PortMap(support::Settings());
  if (ports.empty()) std::cout << "  (no serial device found)\n";
  for (const auto& p : ports) {
    std::cout << "  COM" << p.number << (p.number < 10 ? "   " : p.number < 100 ? "  " : " ") << p.device
              << (p.fromSettings ? "  (from the settings)" : "") << (p.exists ? "" : "  (absent)") << "\n";
  }
  return 0;
}

// The switches of an automation server: recognised with "-" or "/" in any case.
bool IsServerSwitch(const std::string& arg) {
  // A lone "-" or "/" is too short. One leading dash or slash is dropped, or two dashes, so
  // "/Embedding", "-regserver" and "--RegServer" all match after upper-casing.
  if (arg.size() < 2 || (arg[0] != '-' && arg[0] != '/')) return false;
  std::string s = arg.substr(arg[1] == '-' ? 2 : 1);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s == "REGSERVER" || s == "UNREGSERVER" || s == "REGSERVERPERUSER" || s == "UNREGSERVERPERUSER" ||
         s == "AUTOMATION" || s == "EMBEDDING";
}

// The trace switches come from the settings; an absent or unreadable value
// leaves them off.
void LoadTraceSwitches() {
  auto& store = support::Settings();
  // Each switch is read on its own, so a bad LogEnabled does not keep TraceEnabled from loading.
  // The error is printed and that flag keeps its previous value.
  for (auto [name, flag] : {std::pair{"LogEnabled", &support::LogEnabled}, std::pair{"TraceEnabled", &support::TraceEnabled}}) {
    try {
      if (store.valueExists(name)) flag->store(store.readBool(name));
    } catch (const platform::SettingsError& e) {
      std::cerr << "vorkii: " << e.what() << std::endl;
    }
  }
}

// Every open connection is a descriptor: allow as many as the hard limit.
void RaiseDescriptorLimit() {
  rlimit r{};
  // Only the soft limit moves, up to the hard limit. If either call fails, the limit stays as it
  // was.
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Time formatting follows the environment's locale; every other category stays in the C locale.
  std::setlocale(LC_TIME, "");
  RaiseDescriptorLimit();
  bool sim = false, ports = false;
  driver::ServerOptions server;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and moves i past it. An option given last
    // without a value ends the process at once with status 2.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "vorkii: " << arg << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    try {
      // Options are handled in order, so --help, --version or --typelib answers and exits before
      // later arguments are looked at. --ports only marks a request that is carried out after the
      // simulator setup.
      if (arg == "--help" || arg == "-h") {
        std::cout << kUsage;
        return 0;
      } else if (arg == "--version") {
        std::cout << "vorkii " << VORKII_VERSION << "\n";
        return 0;
      } else if (arg == "--typelib") {
        std::cout << driver::TypeLibraryJson() << "\n";
        return 0;
      } else if (arg == "--ports") {
        ports = true;
      } else if (arg == "--sim") {
        sim = true;
      } else if (arg == "--settings") {
        support::UseSettingsFile(value());
      } else if (arg == "--listen") {
        server.listen = driver::Endpoint::Parse(value());
      } else if (arg == "--allow") {
        server.allow.networks.push_back(driver::Cidr::Parse(value()));
      } else if (arg == "--discovery-port") {
        // std::stoi throws on non-numeric text, and the catch below turns that into a usage error.
        server.discoveryPort = std::stoi(value());
      } else if (IsServerSwitch(arg)) {
        std::cout << "vorkii: " << arg
                  << " registers an automation server; on Linux the driver is started by its systemd unit "
                     "(not yet provided). Nothing done.\n";
        return 0;
      } else {
        throw std::invalid_argument("unknown option " + arg);
      }
    } catch (const std::exception& e) {
      std::cerr << "vorkii: " << e.what() << "\n" << kUsage;
      return 2;
    }
  }

  // First, so that every thread started later leaves the stop signals to
  // the watcher.
  platform::Apartment apartment;
  // The signal callback does no work itself. It posts a task, so the log line and quit run on the
  // apartment's thread and apartment.run below returns.
  platform::StopSignals stop([&apartment](int sig) {
    apartment.post([&apartment, sig] {
      support::WriteLogLine(std::string("stopping on signal ") + strsignal(sig));
      apartment.quit();
    });
  });
  ui::DialogOperatorPanel operatorPanel;
  // Registered here and unregistered before main returns, while operatorPanel still exists.
  core::SetOperatorPanel(&operatorPanel);
  std::unique_ptr<sim::Simulator> simulator;
  if (sim) {
    sim::SimulatorOptions options;
    options.stateFile = platform::StateDir() / "vorkii-sim.state";
    std::error_code ec;
    // Errors from creating the directory land in ec and are ignored; the simulator is still
    // created with that state file path.
    std::filesystem::create_directories(options.stateFile->parent_path(), ec);
    simulator = std::make_unique<sim::Simulator>(options);
    // Serial port number 1 is bound to the simulator's device path, the number named in the --sim
    // help text.
    platform::BindPortDevice(1, simulator->slavePath());
  }
  // Returns before the trace log starts or any server is built; a simulator made for --sim is
  // destroyed on return.
  if (ports) return PrintPorts();

  support::TraceLogStart();
  LoadTraceSwitches();
  support::WriteLogLine("vorkii " VORKII_VERSION " started");
  driver::TTelescope telescope;
  // Runs before the server starts, so the first mount state is already published and the
  // apartment's after-task hook is in place when requests arrive.
  telescope.AfterConstruction();
  // The hand pad and the operator's questions, served as pages beside Alpaca.
  ui::TForm2 mainWindow(VORKII_VERSION);
  ui::MessageBoxes messageBoxes;
  ui::web::PageHub pages(apartment);
  pages.addPage("/", "/hand_pad.html");
  ui::web::HandPadView handPad(pages, mainWindow, operatorPanel, messageBoxes);
  driver::AlpacaServer alpaca(apartment, telescope, server);
  alpaca.setPages([&pages](const driver::http::Request& req, const driver::http::Responder& r) {
    return pages.handle(req, r);
  });
  // After each Alpaca call the page hub is told that something changed.
  alpaca.setAfterCall([&pages] { pages.Changed(); });
  try {
    // A failure to start serving is printed and ends with status 1 before the apartment runs.
    alpaca.start();
  } catch (const std::exception& e) {
    std::cerr << "vorkii: " << e.what() << std::endl;
    return 1;
  }
  // Only when clients beyond loopback are accepted and no --allow narrows them; the warning goes
  // to both stderr and the log.
  if (!server.listen.loopback() && server.allow.networks.empty()) {
    const std::string warning = "warning: listening on " + server.listen.text(alpaca.port()) +
                                " without --allow: any host that reaches it may move the mount, and discovery "
                                "answers everyone";
    std::cerr << "vorkii: " << warning << std::endl;
    support::WriteLogLine("(vorkii) " + warning);
  }
  std::cout << "vorkii " << VORKII_VERSION << " running; hand pad on http://" << server.listen.text(alpaca.port())
            << "/ ; Alpaca on http://" << server.listen.text(alpaca.port()) << "/api/v1/telescope/0/"
            << (sim ? "; simulated controller on port 1 (" + simulator->slavePath() + ")" : std::string())
            << "; settings in " << support::Settings().file().string() << "; Ctrl-C stops" << std::endl;
  // Blocks, running posted tasks on this thread, until a stop signal's task calls quit.
  apartment.run();

  // Serving stops before the mount is disconnected. A failed disconnection is only logged, and the
  // process still exits with status 0.
  alpaca.stop();
  // A connected mount is disconnected as a client would: its last
  // coordinates are saved.
  try {
    core::Set_Connected_Core(false);
  } catch (const std::exception& e) {
    support::WriteLogLine(std::string("(vorkii) disconnection at the end failed: ") + e.what());
  }
  core::SetOperatorPanel(nullptr);
  support::WriteLogLine("vorkii stopped");
  // The final log line is written before the trace log ends.
  support::TraceLogEnd();
  std::cout << "vorkii stopped" << std::endl;
  return 0;
}
