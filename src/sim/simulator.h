// The simulated controller: two axis cards (0xE0 right ascension, 0xE1
// declination) on the master side of a pseudo-terminal, served by a thread of
// its own. The driver opens slavePath() like any serial port.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/pseudo_terminal.h"
#include "sim/axis_card.h"

namespace vorkii::sim {

struct WireEntry {
  double timeS;      // on the simulator's clock
  bool toController;  // true: from the driver
  std::vector<std::uint8_t> bytes;
};

struct SimulatorOptions {
  bool pacing = true;  // bytes take their time at 19200 baud
  std::string versionRa = kDefaultVersion;
  std::string versionDec = kDefaultVersion;
  std::optional<std::filesystem::path> stateFile;  // parameter memory and parked flag
  unsigned seed = 1;  // of the fault dice
  // A symbolic link to the pseudo-terminal, which unplug() removes and
  // replug() makes again to the new one (the caller makes it first).
  std::optional<std::filesystem::path> linkPath;
};

// Faults on the replies, each byte by itself.
struct LineFaults {
  double dropProbability = 0;
  double corruptProbability = 0;
  double delayProbability = 0;
  int delayMs = 0;
};

class Simulator {
 public:
  explicit Simulator(SimulatorOptions options = {}, platform::Clock* clock = nullptr);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // The pseudo-terminal's path (a new one after each replug()).
  std::string slavePath() const;

  // Observation.
  std::vector<WireEntry> wireLog() const;
  void clearWireLog();
  // The log so far, emptied in the same step: nothing written meanwhile is lost.
  std::vector<WireEntry> takeWireLog();
  // Mechanical angles in micro-steps, at the clock's now.
  long double angleSteps(int axis);
  std::int32_t counter(int axis);
  bool moving(int axis);
  // When the axis's last guide pulse or correction ended, on the clock's
  // monotonic time in seconds (0 before any).
  double correctionEndS(int axis);
  bool parked(int axis);
  // The card, for tests that need its inner state; lock with mutex().
  AxisCard& card(int axis) { return cards_[static_cast<std::size_t>(axis)]; }
  std::mutex& mutex() { return mutex_; }

  // Faults.
  void setSilent(int axis, bool on);
  void setStuckBusy(int axis, bool on);
  void setLineFaults(const LineFaults& faults);
  LineFaults lineFaults() const;
  void resetCounter(int axis);
  void closeLine();  // the line goes dead for the driver; returns once it is
  // The serial adapter pulled out: the pseudo-terminal goes away (the
  // driver's reads and writes fail) and so does the link to it; the cards
  // go on moving and counting. replug() puts a new pseudo-terminal at the
  // same link path. Both return once done.
  void unplug();
  void replug();
  void setPacing(bool on);

 private:
  void serve();
  void handleMessage(const std::vector<std::uint8_t>& message);
  void sendReply(std::vector<std::uint8_t> reply, platform::Clock::Nanos start);
  void paceUntil(platform::Clock::Nanos deadline);
  void wake();
  double nowS() const;
  void loadState();
  void saveState();

  SimulatorOptions options_;
  platform::Clock& clock_;
  mutable std::mutex mutex_;
  // Replaced by the serving thread only, under mutex_.
  std::unique_ptr<platform::PseudoTerminal> pty_;
  std::unique_ptr<platform::PseudoTerminal> nextPty_;  // replug(): handed to the serving thread
  std::atomic<bool> plugged_{true};  // the serving thread's pty_ is the one asked for
  std::vector<AxisCard> cards_;
  std::vector<WireEntry> wire_;
  LineFaults faults_;
  std::mt19937 dice_;
  std::atomic<bool> pacing_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> lineClosed_{false};  // asked for; lineDown_ once the master is closed
  std::atomic<bool> lineDown_{false};
  int wake_ = -1;  // eventfd: stop or line closed
  std::thread thread_;
};

}  // namespace vorkii::sim
