// vorkii-sim: the simulated VORK II controller on a pseudo-terminal.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "platform/stop_signals.h"
#include "sim/control.h"
#include "sim/simulator.h"

namespace {

namespace fs = std::filesystem;
using vorkii::sim::RunControlCommand;
using vorkii::sim::Simulator;
using vorkii::sim::SimulatorOptions;

constexpr const char* kUsage =
    "usage: vorkii-sim [options]\n"
    "       vorkii-sim --ctl SOCKET COMMAND...\n"
    "  --link PATH         make PATH a symbolic link to the pseudo-terminal\n"
    "  --state FILE        parameter memory and parked flags (default: state folder)\n"
    "  --control SOCKET    accept control commands on a Unix socket\n"
    "  --no-pacing         answer at once instead of at 19200 baud\n"
    "  --old-firmware      cards that time no guide pulses (VORK2 V2.7.12)\n"
    "  --version-ra TEXT   version text of the RA card (13 characters)\n"
    "  --version-dec TEXT  version text of the DEC card\n"
    "  --seed N            seed of the fault dice\n"
    "control commands: angles | corrections | silent AXIS on|off | busy AXIS on|off | reset AXIS |\n"
    "  drop P | corrupt P | delay P MS | pacing on|off | close | unplug | replug |\n  wirelog | wiretake\n";

// Paths that would not fit with their terminating NUL are rejected, so the copy never cuts a path
// short.
sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("socket path too long: " + path);
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  return addr;
}

// Joins the arguments from `first` on with single spaces into one command line and prints the
// server's answer.
int Client(const std::string& path, int argc, char** argv, int first) {
  std::string line;
  for (int i = first; i < argc; ++i) line += (line.empty() ? "" : " ") + std::string(argv[i]);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un addr = SocketAddress(path);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    std::cerr << "vorkii-sim: cannot reach " << path << ": " << std::strerror(errno) << "\n";
    return 1;
  }
  line += "\n";
  if (::write(fd, line.data(), line.size()) < 0) return 1;
  ::shutdown(fd, SHUT_WR);
  char buf[4096];
  std::string answer;
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  std::cout << answer << (answer.ends_with("\n") ? "" : "\n");
  // Exit status 1 for an "error:" answer, as for an unreachable socket or a failed write.
  return answer.starts_with("error:") ? 1 : 0;
}

// Serves one command per connection until the listening socket is shut.
void ServeControl(Simulator& sim, int listener) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    // accept fails once main shuts the listener down, which ends this thread.
    if (fd < 0) return;
    std::string line;
    char c;
    while (line.size() < 1024 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
    const std::string answer = RunControlCommand(sim, line) + "\n";
    (void)!::write(fd, answer.data(), answer.size());
    ::close(fd);
  }
}

}  // namespace

// Options are read left to right, so a later one overrides an earlier one (e.g. --version-ra after
// --old-firmware). --ctl stops parsing and sends the remaining arguments as the command, ignoring
// any server options before it.
int main(int argc, char** argv) {
  SimulatorOptions options;
  options.stateFile = vorkii::platform::StateDir() / "vorkii-sim.state";
  std::string link, control;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Consumes the next argument as this option's value and exits with status 2 when there is
    // none.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "vorkii-sim: " << arg << " needs a value\n" << kUsage;
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    } else if (arg == "--ctl") {
      const std::string path = value();
      return Client(path, argc, argv, i + 1);
    } else if (arg == "--link") {
      link = value();
    } else if (arg == "--state") {
      options.stateFile = value();
    } else if (arg == "--control") {
      control = value();
    } else if (arg == "--no-pacing") {
      options.pacing = false;
    } else if (arg == "--old-firmware") {
      options.versionRa = options.versionDec = vorkii::sim::kOldVersion;
    } else if (arg == "--version-ra") {
      options.versionRa = value();
    } else if (arg == "--version-dec") {
      options.versionDec = value();
    } else if (arg == "--seed") {
      const std::string v = value();
      unsigned seed = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), seed);
      // Rejects an empty value, a sign, trailing characters and numbers too large for unsigned.
      if (v.empty() || ec != std::errc{} || end != v.data() + v.size()) {
        std::cerr << "vorkii-sim: --seed " << v << ": not a number 0..4294967295\n";
        return 2;
      }
      options.seed = seed;
    } else {
      std::cerr << "vorkii-sim: unknown option " << arg << "\n" << kUsage;
      return 2;
    }
  }

  std::mutex mutex;
  std::condition_variable stopped;
  bool stop = false;
  // Built before the simulator and the control thread start, so those threads inherit the blocked
  // stop signals. The handler only sets the flag under the mutex and wakes main, which does the
  // shutdown.
  vorkii::platform::StopSignals signals([&](int) {
    std::lock_guard lock(mutex);
    stop = true;
    stopped.notify_all();
  });

  std::error_code ec;
  // The state folder is created if missing; a failure here is ignored.
  fs::create_directories(options.stateFile->parent_path(), ec);
  if (!link.empty()) options.linkPath = link;
  Simulator sim(options);
  if (!link.empty()) {
    // Any old link is removed first because create_symlink fails on an existing path; only the
    // symlink's own error is reported.
    fs::remove(link, ec);
    fs::create_symlink(sim.slavePath(), link, ec);
    if (ec) {
      std::cerr << "vorkii-sim: cannot link " << link << ": " << ec.message() << "\n";
      return 1;
    }
  }
  int listener = -1;
  std::thread controlThread;
  if (!control.empty()) {
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = SocketAddress(control);
    ::unlink(control.c_str());
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listener, 4) != 0) {
      std::cerr << "vorkii-sim: cannot listen on " << control << ": " << std::strerror(errno) << "\n";
      return 1;
    }
    // The thread holds `sim` by reference; it is joined below before `sim` leaves scope.
    controlThread = std::thread(ServeControl, std::ref(sim), listener);
  }
  std::cout << "vorkii-sim: controller on " << sim.slavePath() << (link.empty() ? "" : " (linked as " + link + ")")
            << (control.empty() ? "" : ", control on " + control) << std::endl;

  std::unique_lock lock(mutex);
  // The predicate guards against spurious wake-ups and against a stop signalled before the wait
  // began.
  stopped.wait(lock, [&] { return stop; });
  if (listener >= 0) {
    ::shutdown(listener, SHUT_RDWR);
    controlThread.join();
    ::close(listener);
    ::unlink(control.c_str());
  }
  if (!link.empty()) fs::remove(link, ec);
  std::cout << "vorkii-sim: stopped" << std::endl;
  return 0;
}
