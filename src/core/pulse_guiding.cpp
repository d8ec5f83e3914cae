#include "core/pulse_guiding.h"

#include <algorithm>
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
#include "link/serial_link.h"
#include "platform/clock.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"

namespace vorkii::core {

namespace {

using Nanos = platform::Clock::Nanos;

// A card takes a frame into account when its last byte has arrived. A
// pulse's start and stop are both 8-byte frames, so the card moves for the
// time between their writes.
//
// A correction move stops within a few milliseconds of its stop command: for
// that long, the card's busy answer is still the pulse's.
constexpr Nanos kStopSettle = std::chrono::milliseconds{20};

// A driver-timed pulse in progress, per axis (set on the apartment, cleared
// by the timer's worker).
std::atomic<bool> IsPulse[2] = {false, false};
// Per axis, on the monotonic clock: when the card ends its current pulse
// (card-timed), and until when its busy answer belongs to a pulse.
std::atomic<std::int64_t> CardPulseEndNs[2] = {0, 0};
std::atomic<std::int64_t> PulseBusyUntilNs[2] = {0, 0};
// Per axis, the line booked for a driver-timed pulse's stop.
std::atomic<link::WireBooking> StopBooking[2] = {0, 0};

Nanos Now() { return platform::clock().monotonic(); }

void PulseTimerTick(int axis) {
  CoreTimers* t = Timers();
  if (t) t->TTimerPulse[axis]->SetEnabled(false);  // once per pulse
  try {
    link::PriorityExchanges onTime;
    STOPTelescope(axis == 0, axis == 1);
  } catch (const std::exception& e) {
    support::LogTagged("TTimerPulse", std::string("arrêt impossible : ") + e.what());
  }
  link::ReleaseWire(StopBooking[axis].exchange(0));
  PulseBusyUntilNs[axis] = (Now() + kStopSettle).count();
  IsPulse[axis] = false;  // whatever the stop did: the pulse is over
}

void CardPulse(int axis, bool flag, int durationMs) {
  const link::Params p = link::GuidePulseParams(flag, durationMs);
  const std::string reply = link::SendFrame({link::CMD_GUIDE_PULSE, p[0], p[1], p[2], p[3]}, 0, axis);
  if (reply != "6") throw CoreError("Impulsion de guidage refusée par la carte " + std::to_string(axis) + " (" + reply + ")");
  // The card started one reply byte ago; counting from the reply ends the
  // pulse no earlier than the card does.
  const Nanos end = Now() + std::chrono::milliseconds{durationMs};
  CardPulseEndNs[axis] = end.count();
  PulseBusyUntilNs[axis] = (end + kStopSettle).count();
}

void DriverPulse(int axis, int direction, int durationMs) {
  CoreTimers* t = Timers();
  if (!t) throw CoreError("Impulsion de guidage impossible : non connecté");
  AwaitPendingStops("Impulsion de guidage impossible");
  const Nanos asked = Now();
  MoveTelescope(direction, kCorrection, false);
  IsPulse[axis] = true;
  // The pulse runs from the write of its start to the write of its stop;
  // when no start was written (a stop in progress), from now.
  const Nanos written = link::LastWriteTime();
  const Nanos due = (written >= asked ? written : Now()) + std::chrono::milliseconds{durationMs};
  auto& timer = *t->TTimerPulse[axis];
  timer.SetOnTimer([axis] { PulseTimerTick(axis); });
  timer.SetEnabled(false);  // a tick under way ends first
  link::ReleaseWire(StopBooking[axis].exchange(0));
  // The line is kept free for the stop: no exchange starts that would still
  // be on the wire when it must go.
  StopBooking[axis] = link::BookWire(due);
  const auto intervalUs = std::chrono::duration_cast<std::chrono::microseconds>(due - Now()).count();
  timer.SetIntervalUs(std::max<std::int64_t>(intervalUs, 1));
  timer.SetEnabled(true);
}

}  // namespace

void ResetPulseState() {
  for (int axis = 0; axis < 2; ++axis) {
    IsPulse[axis] = false;
    link::ReleaseWire(StopBooking[axis].exchange(0));
    CardPulseEndNs[axis] = 0;
    PulseBusyUntilNs[axis] = 0;
  }
}

int PulseGuide_Core(bool west, bool south, int raMs, int decMs) {
  for (int ms : {raMs, decMs})
    if (ms < 0 || ms > 65535) throw CoreError("Durée d'impulsion hors limites : " + std::to_string(ms) + " ms");
  // Pulse directions are on the sky: with the tube on the west side of the
  // pier the declination axis runs the other way round.
  if ((Drv.Monture_Allemande || Drv.Monture_FerACheval) && ReadTelescopeZenithOuest()) south = !south;
  if (Drv.FirmwareNew) {
    if (raMs > 0) CardPulse(0, !west, raMs);    // 0x80: east
    if (decMs > 0) CardPulse(1, !south, decMs);  // 0x80: north
  } else {
    if (raMs > 0) DriverPulse(0, west ? kWest : kEast, raMs);
    if (decMs > 0) DriverPulse(1, south ? kSouth : kNorth, decMs);
  }
  return 1;
}

bool PulseOwnsAxis(int axis) { return IsPulse[axis] || Now().count() < PulseBusyUntilNs[axis]; }

bool Get_IsPulseGuiding_Core() {
  support::LogEnter("Get_IsPulseGuiding_Core");
  const std::int64_t now = Now().count();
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
