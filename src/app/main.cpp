// vorkii: the telescope-mount driver daemon.
#include <sys/resource.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "app/port_report.h"
#include "app/program_options.h"
#include "app/server.h"
#include "app/service_registration.h"
#include "core/connection.h"
#include "core/driver_state.h"
#include "core/operator_panel.h"
#include "core/settings_access.h"
#include "driver/alpaca_server.h"
#include "driver/telescope.h"
#include "driver/type_library.h"
#include "platform/apartment.h"
#include "platform/paths.h"
#include "platform/port_map.h"
#include "platform/service_notify.h"
#include "platform/settings_store.h"
#include "platform/stop_signals.h"
#include "sim/simulator.h"
#include "support/log_settings.h"
#include "support/operational_log.h"
#include "support/trace_log.h"
#include "support/user_notice.h"
#include "support/user_settings.h"
#include "ui/main_window.h"
#include "ui/message_boxes.h"
#include "ui/operator_dialogs.h"
#include "ui/web/hand_pad_view.h"
#include "ui/web/mount_status_view.h"
#include "ui/web/page_hub.h"
#include "ui/web/question_api.h"
#include "ui/web/setup_view.h"

namespace {

using namespace vorkii;
using support::Report;
using support::Severity;

// Every open connection is a descriptor: allow as many as the hard limit.
void RaiseDescriptorLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_TIME, "");
  RaiseDescriptorLimit();
  app::ProgramOptions options;
  try {
    options = app::ParseProgramOptions(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const app::UsageError& e) {
    std::cerr << "vorkii: " << e.what() << "\n(vorkii --help lists the options)\n";
    return 2;
  }
  using Action = app::ProgramOptions::Action;
  switch (options.action) {
    case Action::Help: std::cout << app::kUsage; return 0;
    case Action::Version: std::cout << "vorkii " << VORKII_VERSION << "\n"; return 0;
    case Action::Typelib: std::cout << driver::TypeLibraryJson() << "\n"; return 0;
    case Action::Registration: return app::RunRegistration(options.registration, options.root, std::cout);
    case Action::Ports:
    case Action::Serve: break;
  }
  if (options.settingsFile) support::UseSettingsFile(*options.settingsFile);

  // First, so that every thread started later leaves the stop signals to
  // the watcher.
  platform::Apartment apartment;
  platform::StopSignals stop(
      [&apartment](int sig) {
        Report(Severity::Info, std::string("stopping on signal ") + strsignal(sig) + " (a second one ends at once)");
        platform::NotifyServiceManager("STOPPING=1");
        apartment.post([&apartment, sig] {
          support::WriteLogLine(std::string("stopping on signal ") + strsignal(sig));
          apartment.quit();
        });
      },
      [](int sig) { Report(Severity::Warning, std::string("second signal (") + strsignal(sig) + "): ending at once"); });
  ui::DialogOperatorPanel operatorPanel;
  core::SetOperatorPanel(&operatorPanel);
  std::unique_ptr<sim::Simulator> simulator;
  if (options.sim) {
    sim::SimulatorOptions simOptions;
    simOptions.stateFile = platform::StateDir() / "vorkii-sim.state";
    std::error_code ec;
    std::filesystem::create_directories(simOptions.stateFile->parent_path(), ec);
    simulator = std::make_unique<sim::Simulator>(simOptions);
    platform::BindPortDevice(1, simulator->slavePath());
  }
  if (options.action == Action::Ports) {
    std::cout << app::PortReport(support::Settings());
    return 0;
  }

  support::TraceLogStart();
  support::ApplyLogSettings(support::Settings());
  // A hand-edited value that cannot be used is reported now, by name, file
  // and line; its default stands in for it.
  core::CheckStoredSettings();
  support::WriteLogLine("vorkii " VORKII_VERSION " started");
  driver::TTelescope telescope;
  telescope.AfterConstruction();
  const app::ServerOptions& server = options.server;
  // The hand pad and the operator's questions, served as pages beside Alpaca.
  ui::TForm2 mainWindow(VORKII_VERSION);
  ui::MessageBoxes messageBoxes;
  ui::web::PageHub pages(apartment);
  pages.addPage("/", "/hand_pad.html");
  pages.addPage("/favicon.ico", "/favicon.svg");
  ui::web::HandPadView handPad(pages, mainWindow, operatorPanel, messageBoxes);
  ui::web::MountStatusView mountStatus(pages, mainWindow);
  // The setup: the server's page and the setup dialog with its session.
  ui::TSetupSession setupSession([&pages] { pages.Changed(); });
  ui::web::SetupView setupView(pages, setupSession);
  driver::AlpacaServer alpaca(apartment, telescope);
  alpaca.setAfterCall([&pages] { pages.Changed(); });
  // Both on one HTTP server (app/server.h has its routes), with discovery.
  // The operator's questions for programs, beside the pages' dialogs.
  ui::web::QuestionApi questions(apartment, operatorPanel, pages);
  app::Server network(server, alpaca, pages, questions);
  // The server refuses an address that another program (perhaps another
  // vorkii) listens on, with the system's reason.
  try {
    network.start();
  } catch (const std::exception& e) {
    Report(Severity::Error, e.what());
    support::TraceLogEnd();
    return 1;
  }
  const std::string address = server.listen.text(network.port());
  if (!server.listen.loopback() && server.allow.networks.empty()) {
    const std::string warning = "warning: listening on " + address +
                                " without --allow: any host that reaches it may move the mount, and discovery "
                                "answers everyone";
    Report(Severity::Warning, warning);
    support::WriteLogLine("(vorkii) " + warning);
  }
  Report(Severity::Info, "vorkii " VORKII_VERSION " running; Alpaca on http://" + address + "/api/v1/telescope/0/" +
                             "; hand pad on http://" + address + "/; setup on http://" + address + "/setup" +
                             (simulator ? "; simulated controller on port 1 (" + simulator->slavePath() + ")" : "") +
                             "; settings in " + support::Settings().file().string() +
                             "; logs in " + platform::StateDir().string());
  platform::NotifyServiceManager("READY=1\nSTATUS=Alpaca on " + address);
  // An error that escapes an event handler is shown, and the driver goes on.
  apartment.setUnhandledError([](const std::string& what) { support::NotifyUser(what); });
  apartment.run();

  network.stop();
  // A connected mount is disconnected as a client would: its last
  // coordinates are saved.
  try {
    core::Set_Connected_Core(false);
  } catch (const std::exception& e) {
    support::WriteLogLine(std::string("(vorkii) disconnection at the end failed: ") + e.what());
    Report(Severity::Error, std::string("disconnection at the end failed: ") + e.what());
  }
  core::SetOperatorPanel(nullptr);
  support::WriteLogLine("vorkii stopped");
  support::TraceLogEnd();
  Report(Severity::Info, "vorkii stopped");
  return 0;
}
