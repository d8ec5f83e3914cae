/*
 * Lists the serial ports worth probing and searches them for the controller on a worker thread.
 * Execute tries FNumCOM first, then each port of TmpPorts through TryPort. TryPort opens the port,
 * probes axis 0 with a 3000 ms read time-out, notes why a port that did not answer 1 was refused,
 * and closes it. The worker publishes its progress through the atomic fields and calls
 * OnPortSearched before each try and OnTerminate once at the end.
 */
#include "link/controller_discovery.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "link/command_set.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "platform/port_map.h"
#include "support/user_settings.h"

namespace vorkii::link {

std::atomic<bool> SearchCancelled{false};

namespace {

constexpr int kSearchReadTimeOutMs = 3000;

// A built-in port whose UART the kernel does not know is a placeholder.
bool RealDevice(const std::string& device) {
  std::error_code ec;
  // A missing device, or a filesystem error caught in ec, drops the port without throwing.
  if (!std::filesystem::exists(device, ec)) return false;
  const std::string name = std::filesystem::path(device).filename();
  if (!name.starts_with("ttyS")) return true;
  std::ifstream type("/sys/class/tty/" + name + "/type");
  int t = 0;
  // A sysfs type of 0, or a file that cannot be read, marks a ttyS placeholder; every other
  // existing device counts as real.
  return type >> t && t != 0;
}

}  // namespace

std::vector<int> ListComPorts() {
  std::vector<int> ports;
  for (const platform::PortMapEntry& e : platform::PortMap(support::Settings())) {
    const bool bound = platform::DefaultPortDevice(e.number) != e.device;  // settings or this process
    if (e.exists && (bound || RealDevice(e.device))) ports.push_back(e.number);
  }
  return ports;
}

TFinderComThread::TFinderComThread(std::vector<int> ports) : TmpPorts(std::move(ports)) {}

TFinderComThread::~TFinderComThread() {
  Terminate();
  WaitFor();
}

void TFinderComThread::Start() { thread_ = std::thread([this] { Execute(); }); }

void TFinderComThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

TFinderComThread::Probe TFinderComThread::TryPort(int port) {
  // A port that will not open returns before any probe, note or CloseCom.
  if (!Open_Cod_Eng(port)) return Probe::NotOpened;
  Probe result = Probe::Silent;
  int present = -1;
  try {
    if (!terminated_) {
      SetPortTimeouts(kSearchReadTimeOutMs, Link.TimeOutMs_ConnectionsWrite);
      present = AxisPresent(0);
      if (present == 1) result = Probe::Found;
    }
  } catch (...) {
    // A port that misbehaves is passed over.
  }
  // A busy (0) or silent (-1) card, or an exception, leaves the result Silent; ProbeRefusal turns
  // `present` into the note.
  if (result == Probe::Silent) NotePortFailure(port, ProbeRefusal(0, present));
  CloseCom();
  return result;
}

void TFinderComThread::Execute() {
  using namespace std::chrono_literals;
  const int first = FNumCOM;
  ComFoundNum = 0;
  auto announce = [this](int port) {
    if (OnPortSearched) OnPortSearched(port);
  };
  auto found = [this](int port) {
    Found_VORK = true;
    HasFocus = false;
    ComFoundNum = port;
  };
  announce(first);
  if (first != 0 && TryPort(first) == Probe::Found) found(first);  // 0: none given
  for (std::size_t i = 0; !Found_VORK && i < TmpPorts.size() && !terminated_; ++i) {
    const int port = TmpPorts[i];
    if (port == first) continue;
    FNumCOM = port;
    announce(port);
    const Probe p = TryPort(port);
    // A failed open costs an extra second before the next port, on top of the 100 ms pause after
    // each try.
    if (p == Probe::NotOpened) platform::clock().sleepFor(1000ms);
    if (p == Probe::Found) found(port);
    platform::clock().sleepFor(100ms);
  }
  HasFocus = false;
  if (OnTerminate) OnTerminate();
}

}  // namespace vorkii::link
