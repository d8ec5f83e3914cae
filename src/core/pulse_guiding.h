// Pulse guiding (timed by the cards on recent firmware, else by the
// driver's high-resolution timers) and the backlash correction after slews.
#pragma once

#include <cstdint>

namespace vorkii::core {

// A guide pulse: `west`/`south` pick the direction on each axis, durations
// in milliseconds (0: no pulse on that axis). Raises CoreError when the pulse
// could not be given.
int PulseGuide_Core(bool west, bool south, int raDurationMs, int decDurationMs);
// True while a pulse runs on either axis, card-timed pulses included.
bool Get_IsPulseGuiding_Core();
// True while the axis's busy answer belongs to a guide pulse (running, or
// stopping just now): a pulse is not a slew.
bool PulseOwnsAxis(int axis);
// The backlash timer's tick (installed by the slew that arms it).
void BacklashTick();
// Resets the pulse state (connection, tests).
void ResetPulseState();

}  // namespace vorkii::core
