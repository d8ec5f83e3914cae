#include "core/pulse_guiding.h"

#include <atomic>
#include <chrono>
#include <string>

#include "core/core_error.h"
#include "core/core_timers.h"
#include "core/driver_state.h"
#include "core/motion.h"
#include "core/slew.h"
#include "link/command_set.h"
#include "link/frame_codec.h"
#include "platform/clock.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"

namespace vorkii::core {

namespace {

// A driver-timed pulse in progress, per axis (set on the apartment, cleared
// by the timer's worker).
std::atomic<bool> IsPulse[2] = {false, false};
// The end of the last card-timed pulse, per axis, on the monotonic clock.
std::atomic<std::int64_t> CardPulseEndNs[2] = {0, 0};

void PulseTimerTick(int axis) {
  CoreTimers* t = Timers();
  if (t) t->TTimerPulse[axis]->SetEnabled(false);  // once per pulse
  try {
    STOPTelescope(axis == 0, axis == 1);
  } catch (const std::exception& e) {
    support::LogTagged("TTimerPulse", std::string("arrêt impossible : ") + e.what());
  }
  IsPulse[axis] = false;  // whatever the stop did: the pulse is over
}

void CardPulse(int axis, bool flag, int durationMs) {
  const link::Params p = link::GuidePulseParams(flag, durationMs);
  const auto sentAt = platform::clock().monotonic();
  const std::string reply = link::SendFrame({link::CMD_GUIDE_PULSE, p[0], p[1], p[2], p[3]}, 0, axis);
  if (reply != "6") throw CoreError("Impulsion de guidage refusée par la carte " + std::to_string(axis) + " (" + reply + ")");
  CardPulseEndNs[axis] = (sentAt + std::chrono::milliseconds{durationMs}).count();
}

void DriverPulse(int axis, int direction, int durationMs) {
  CoreTimers* t = Timers();
  if (!t) throw CoreError("Impulsion de guidage impossible : non connecté");
  MoveTelescope(direction, kCorrection, false);
  auto& timer = *t->TTimerPulse[axis];
  timer.SetOnTimer([axis] { PulseTimerTick(axis); });
  timer.SetInterval(durationMs);
  timer.SetEnabled(true);
  IsPulse[axis] = true;
}

}  // namespace

void ResetPulseState() {
  for (int axis = 0; axis < 2; ++axis) {
    IsPulse[axis] = false;
    CardPulseEndNs[axis] = 0;
  }
}

int PulseGuide_Core(bool west, bool south, int raMs, int decMs) {
  for (int ms : {raMs, decMs})
    if (ms < 0 || ms > 65535) throw CoreError("Durée d'impulsion hors limites : " + std::to_string(ms) + " ms");
  if (Drv.FirmwareNew) {
    if (raMs > 0) CardPulse(0, !west, raMs);    // 0x80: east
    if (decMs > 0) CardPulse(1, !south, decMs);  // 0x80: north
  } else {
    if (raMs > 0) DriverPulse(0, west ? kWest : kEast, raMs);
    if (decMs > 0) DriverPulse(1, south ? kSouth : kNorth, decMs);
  }
  return 1;
}

bool Get_IsPulseGuiding_Core() {
  support::LogEnter("Get_IsPulseGuiding_Core");
  const std::int64_t now = platform::clock().monotonic().count();
  bool guiding = IsPulse[0] || IsPulse[1];
  for (const auto& end : CardPulseEndNs) guiding = guiding || now < end;
  support::LogExit("Get_IsPulseGuiding_Core");
  support::TraceToWindow(guiding ? "IsPulseGuiding=true" : "IsPulseGuiding=false");
  return guiding;
}

void BacklashTick() {
  TBacklashFlags& b = BacklashFlags;
  if (b.Flag != 0) {
    if (--b.Flag != 0) return;
  } else {
    if (link::IsAxisMoving(0) || link::IsAxisMoving(1)) return;
    b.Flag = Drv.Backlash_Pause / 1000;
    if (b.Flag != 0) return;
  }
  const std::int32_t ra = b.Alpha ? Drv.Backlash_Steps_AD : 0;
  const std::int32_t dec = b.Delta ? (BacklashDecNegative ? -Drv.Backlash_Steps_DEC : Drv.Backlash_Steps_DEC) : 0;
  if (CoreTimers* t = Timers()) t->TTimerBacklash->SetEnabled(false);
  TelescopeMoveAxes(ra, dec);
}

}  // namespace vorkii::core
