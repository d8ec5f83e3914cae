// The driver's timers, alive from connection to disconnection: two
// guide-pulse timers (high resolution; the first ends RA pulses, the second
// DEC pulses), the delayed-start timer, the backlash timer and the park timer
// (message timers on the apartment, each ticking every 1000 ms when enabled).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/apartment.h"
#include "support/hires_timer.h"

namespace vorkii::core {

struct CoreTimers {
  // Reads the position every 2000 ms while connected, as the hand pad's
  // display does: the jump filter of the position reading relies on
  // readings that follow the axes closely, even during long slews.
  std::unique_ptr<platform::MessageTimer> CoordinateTimer;
  std::unique_ptr<support::THiResTimer> TTimerPulse[2];
  std::unique_ptr<platform::MessageTimer> TTimerRetardateur;
  std::unique_ptr<platform::MessageTimer> TTimerBacklash;
  std::unique_ptr<platform::MessageTimer> TTimerPark;
};

// The timers, or null between connections.
CoreTimers* Timers();

// Creates the timers, all disabled, on the calling thread's apartment.
void CreateCoreTimers();
void FreeCoreTimers();
void DisableCoreTimers();

// The hand pad's display of the coordinate readings, installed by the user
// interface: runs on the apartment after each reading of CoordinateTimer
// with that reading's ticket (see position.h), so that the getters it calls
// answer from that reading, or raise its failure, without reading again.
void SetCoordinateDisplay(std::function<void(std::uint64_t ticket)> display);

}  // namespace vorkii::core
