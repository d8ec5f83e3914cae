// The search for the controller on the machine's serial ports.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace vorkii::link {

// The serial ports worth trying, in number order: devices that exist and are
// real (USB adapters, and built-in ports whose UART the kernel knows; the
// legacy ttyS entries of an unknown UART are left out, each would cost
// seconds), plus any number that the settings or this process bind to an
// existing device.
std::vector<int> ListComPorts();

// Set when the user cancels a search.
extern std::atomic<bool> SearchCancelled;

// Probes the ports of TmpPorts for the right-ascension card, on a thread of
// its own: FNumCOM first (0 unless set: never opens), then each port in turn,
// until one answers the presence probe with 1 or Terminate() is called.
class TFinderComThread {
 public:
  explicit TFinderComThread(std::vector<int> ports);
  ~TFinderComThread();
  TFinderComThread(const TFinderComThread&) = delete;
  TFinderComThread& operator=(const TFinderComThread&) = delete;

  // Called on the worker with the port about to be tried.
  std::function<void(int port)> OnPortSearched;
  // Called on the worker when it ends.
  std::function<void()> OnTerminate;

  void Start();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  void WaitFor();

  std::atomic<int> FNumCOM{0};
  std::atomic<bool> Found_VORK{false};
  std::atomic<bool> HasFocus{false};
  std::atomic<int> ComFoundNum{0};
  const std::vector<int> TmpPorts;

 private:
  enum class Probe { NotOpened, Silent, Found };
  void Execute();
  Probe TryPort(int port);
  std::atomic<bool> terminated_{false};
  std::thread thread_;
};

}  // namespace vorkii::link
