/*
 * Syncs the controller to given or target coordinates through Calibrate, and runs the park as a
 * timer-driven sequence. GotoParkPosition saves and turns off backlash compensation, stores the
 * park position, points once and arms a one-second timer. On each tick, ParkTick waits until both
 * axes are idle, then runs a nudge pass and later a final pass that stops the drives and sets
 * AtPark. ParkEnCours, ParkTimerState and ParkDeadline hold the sequence's state, and every end
 * goes through EndParkSequence, which restores backlash. Unpark_Core either aborts a running
 * sequence or resumes tracking from the stored park position.
 */
#include "core/park.h"

#include <algorithm>
#include <numbers>
#include <string>

#include "astro/angles.h"
#include "astro/sidereal_time.h"
#include "core/connection.h"
#include "core/core_error.h"
#include "core/core_timers.h"
#include "core/driver_state.h"
#include "core/mount_state.h"
#include "core/number_text.h"
#include "core/motion.h"
#include "core/position.h"
#include "core/settings_access.h"
#include "core/slew.h"
#include "link/command_set.h"
#include "platform/clock.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"
#include "support/user_notice.h"
#include "support/user_settings.h"

namespace vorkii::core {

double ParkTargetHourAngle = 0;
double ParkTargetDeclination = 0;
TParkTimerState ParkTimerState;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNudge = 0.002;  // radians, about 6.9 arc-minutes
// A park sequence that has not ended by then ends with an error: three
// pointings and their settling (set when the sequence starts).
platform::Clock::Nanos ParkDeadline{0};

// The CoreError thrown here is caught by ParkTick, also when it comes from inside FinalPass's
// wait, and ends the sequence through EndParkOnFailure.
void CheckParkDeadline() {
  if (platform::clock().monotonic() > ParkDeadline) throw CoreError("the park position was not reached in time");
}

// Universal time from the clock at each use.
double SiderealNow() { return astro::LocalSiderealTime(Drv.Longitude, platform::UtcNowDateTime()); }

void Point(double alpha, double delta) { InitTelescopeSeeker_DLL(alpha, delta, Drv.Latitude, Drv.Longitude); }

// Ends a park sequence without parking: the timer stops, backlash
// compensation comes back.
void EndParkSequence() {
  // With no timers, only the flag and the backlash setting are restored.
  if (CoreTimers* t = Timers()) t->TTimerPark->SetEnabled(false);
  ParkEnCours = false;
  Drv.Backlash_Activated = Drv.BacklashActivatedSaved;
}

void FinalPass() {
  TParkTimerState& st = ParkTimerState;
  // The right ascension is recomputed from the sidereal time now, so the mount lands on the park
  // hour angle at the moment of this final pointing.
  double alpha = SiderealNow() - st.AngleHour;
  astro::NormalizeAngle(alpha);
  // The timer stops before the wait below, so it starts no further pass while this one runs.
  if (CoreTimers* t = Timers()) t->TTimerPark->SetEnabled(false);
  Point(alpha, st.Delta);
  // Bounded: the busy test raises when the controller stops answering, and
  // a card that never ends its move is given up at the sequence's deadline.
  while (link::AxisBusy(0) || link::AxisBusy(1)) {
    CheckParkDeadline();
    support::LogWait("TTimerPark.TimerEvent");
    if (!ParkEnCours) return;  // aborted or unparked during the wait
  }
  STOP_ALL_Telescope();
  // Parked only now, on the park position with tracking off; AtPark turns
  // true before the sequence ends, so that Slewing never reads false while
  // AtPark still does.
  Drv.AtPark = true;
  EndParkSequence();
  PositionSavePending = false;
  SavePosition(RetrieveDataAlphaDelta_Internal(), false);
}

void ParkTick() {
  if (!ParkEnCours) return;
  try {
    CheckParkDeadline();
    // Busy axes only skip this tick, and the next tick a second later tries again; only the
    // deadline bounds the retries.
    if (link::AxisBusy(0) || link::AxisBusy(1)) return;
    TParkTimerState& st = ParkTimerState;
    if (st.Flag == 1) {
      double alpha = SiderealNow() - st.AngleHour;
      double delta = st.Delta;
      // The nudge pass aims 0.002 rad past the park position in RA, and in declination toward the
      // side BacklashDecNegative picks, clamped at the poles. Declination 1.57 with
      // BacklashDecNegative gives min(1.572, π/2) = 1.5708. Without saved backlash, this pass
      // points at the park position itself.
      if (Drv.BacklashActivatedSaved) {
        alpha += kNudge;
        delta = BacklashDecNegative ? std::min(delta + kNudge, kPi / 2) : std::max(delta - kNudge, -kPi / 2);
      }
      astro::NormalizeAngle(alpha);
      Point(alpha, delta);
      // The next idle tick runs the final pass. With a flag other than 0 or 1, a tick only checks
      // the deadline and the axes.
      st.Flag = 0;
    } else if (st.Flag == 0) {
      FinalPass();
    }
  } catch (const std::exception& e) {
    EndParkOnFailure(e.what());
  }
}

}  // namespace

// Refuses a parked or non-tracking mount, and coordinates outside 0..24 hours or -90..90 degrees
// (ends included). The reported and target coordinates are set before Calibrate, so they stay even
// when the sync fails. Hours and degrees become radians, so 6 h gives π/2.
void SyncToCoordinates_Core(double ra, double dec) {
  support::LogEnter("SyncToCoordinates_Core");
  if (Drv.AtPark) {
    support::TraceToWindow("SyncToCoordinates error telescope is parked");
    throw ParkedRefusal();
  }
  if (!Drv.Tracking) {
    support::TraceToWindow("SyncToCoordinates error telescope is not tracking");
    throw DriverRefusal("Telescope is not tracking");
  }
  if (dec > 90 || dec < -90 || ra > 24 || ra < 0) {
    support::TraceToWindow("SyncToCoordinates error coordinates not available");
    throw DriverRefusal("Coordinates not available");
  }
  Rate.ReportedDeclination = dec;
  Rate.ReportedRightAscension = ra;
  TargetDeclination = dec;
  TargetRightAscension = ra;
  if (!Calibrate(ra * kPi / 12, dec * kPi / 180)) {
    support::TraceToWindow("SyncToCoordinates error sync impossible");
    throw DriverRefusal("Sync impossible");
  }
  support::TraceToWindow("SyncToCoordinates " + GeneralFloat(ra) + " " + GeneralFloat(dec));
  support::LogExit("SyncToCoordinates_Core");
}

// Works like SyncToCoordinates_Core but on the stored target, which gets no range check here.
void SyncToTarget_Core() {
  support::LogEnter("SyncToTarget_Core");
  support::TraceToWindow("Sync To Target");
  if (Drv.AtPark) {
    support::TraceToWindow("SyncToTarget error telescope is parked");
    throw ParkedRefusal();
  }
  if (!Drv.Tracking) {
    support::TraceToWindow("SyncToTarget error telescope is not tracking");
    throw DriverRefusal("Telescope is not tracking");
  }
  Rate.ReportedDeclination = TargetDeclination;
  Rate.ReportedRightAscension = TargetRightAscension;
  if (!Calibrate(TargetRightAscension * kPi / 12, TargetDeclination * kPi / 180)) {
    support::TraceToWindow("SyncToTarget error sync impossible");
    throw DriverRefusal("Sync impossible");
  }
  support::TraceToWindow("SyncToTarget");
  support::LogExit("SyncToTarget_Core");
}

bool GotoParkPosition(double hourAngle, double declination) {
  ParkEnCours = true;
  ParkTimerState.AngleHour = hourAngle;
  ParkTimerState.Delta = declination;
  // Takes radians. Backlash compensation is saved and switched off before the first pointing, and
  // EndParkSequence brings it back however the sequence ends.
  Drv.BacklashActivatedSaved = Drv.Backlash_Activated;
  Drv.Backlash_Activated = false;
  double alpha = SiderealNow() - hourAngle;
  // The park position is stored in radians; Unpark_Core reads it back.
  support::Settings().writeFloat("Park_AH", hourAngle);
  support::Settings().writeFloat("Park_Dec", declination);
  bool result = false;
  try {
    result = InitTelescopeSeeker_DLL(alpha, declination, Drv.Latitude, Drv.Longitude);
  } catch (...) {
    EndParkSequence();
    throw;
  }
  if (!result) {
    // The passes would only repeat a pointing that could not start.
    EndParkSequence();
    return false;
  }
  ParkDeadline = DeadlineIn(3 * SlewSecondsBound + 60);
  if (CoreTimers* t = Timers()) {
    // Flag 1 makes the first idle tick the nudge pass.
    ParkTimerState.Flag = 1;
    t->TTimerPark->OnTimer = ParkTick;
    t->TTimerPark->SetInterval(1000);
    t->TTimerPark->SetEnabled(true);
  }
  return true;
}

bool ParkedOrParking() { return Drv.AtPark || ParkEnCours; }

void EndParkOnFailure(const std::string& why) {
  // Repeated failures are reported once, since the first call clears ParkEnCours.
  if (!ParkEnCours) return;
  EndParkSequence();
  support::LogTagged("TTimerPark.TimerEvent", "Park failed: " + why);
  support::TraceToWindow("Park error");
  support::NotifyUser("Park failed: " + why);
}

void AbortParkSequence() {
  if (ParkEnCours) {
    EndParkSequence();
    support::LogTagged("Park_Core", "park sequence aborted");
  }
}

void WaitForParkEnd(std::chrono::seconds limit) {
  const auto deadline = platform::clock().monotonic() + limit;
  // The loop also ends when there are no timers. A sequence that ended without parking, aborted or
  // failed, still raises.
  while (ParkEnCours && Timers()) {
    if (platform::clock().monotonic() > deadline) throw DriverRefusal("Park failed");
    support::LogWait("Park");
  }
  if (!Drv.AtPark) throw DriverRefusal("Park failed");
}

void Park_Core() {
  support::LogEnter("Park_Core");
  support::TraceToWindow("Park");
  // For a mount already parked or parking, nothing starts and the call succeeds.
  if (!ParkedOrParking()) {
    if (!Drv.Tracking) {
      ReturnToSideralSpeed();
      Drv.Tracking = true;
    }
    // Returns once the sequence has started: Slewing while it runs, AtPark
    // when the final pass has stopped tracking on the park position.
    bool started = false;
    std::string why;
    try {
      // Hours and degrees become radians, so a park hour angle of 3 h gives π/4.
      started = GotoParkPosition(ParkTargetHourAngle * kPi / 12, ParkTargetDeclination * kPi / 180);
    } catch (const std::exception& e) {
      why = e.what();
    }
    // A failure, thrown or returned, reaches the client as the same refusal; only the log keeps
    // the message.
    if (!started) {
      support::TraceToWindow("Park error");
      if (!why.empty()) support::LogTagged("Park_Core", "Park failed: " + why);
      throw DriverRefusal("Park failed");
    }
  }
  support::TraceToWindow("Park");
  support::LogExit("Park_Core");
}

void SetPark_Core() {
  support::LogEnter("SetPark_Core");
  if (Drv.Connected) {
    // The hour angle is sidereal time minus right ascension, with no wrap: 5 h and 3 h give 2 h,
    // and 1 h and 23 h give −22 h. A disconnected mount keeps the previous park position.
    ParkTargetHourAngle = Get_SiderealTime_Core() - Get_RightAscension_Core();
    ParkTargetDeclination = Get_Declination_Core();
  }
  support::LogExit("SetPark_Core");
  support::TraceToWindow("SetPark");
}

void Unpark_Core() {
  support::LogEnter("Unpark_Core");
  support::TraceToWindow("Unpark");
  if (ParkEnCours) {
    // Unparking a mount on its way to the park position ends the sequence
    // where the mount is; tracking still runs.
    AbortParkSequence();
    link::StopSlewing(0);
    link::StopSlewing(1);
  } else if (Drv.AtPark) {
    const double parkAH = ReadStoredValue<double>("Park_AH").value_or(0.0);
    const double parkDec = ReadStoredValue<double>("Park_Dec").value_or(0.0);
    link::SendFrame({link::CMD_TRACK_ON, 0, 0, 0, 0}, 0, 0);
    RateOffsetEnded(0);
    Drv.Backlash_Activated = Drv.BacklashActivatedSaved;
    double alpha = SiderealNow() - parkAH;
    astro::NormalizeAngle(alpha);
    Calibrate(alpha, parkDec);
    Drv.AtPark = false;
    Drv.Tracking = true;
  }
  support::LogExit("Unpark_Core");
}

// Answers from the published snapshot, not from Drv.
bool Get_AtPark_Core(const MountState& s) {
  support::LogEnter("Get_AtPark_Core");
  support::LogExit("Get_AtPark_Core");
  support::TraceToWindow(s.atPark ? "AtPark=true" : "AtPark=false");
  return s.atPark;
}

bool Get_CanPark_Core() {
  support::LogEnter("Get_CanPark_Core");
  support::LogExit("Get_CanPark_Core");
  support::TraceToWindow("CanPark=true");
  return true;
}

bool Get_CanSetPark_Core() {
  support::LogEnter("Get_CanSetPark_Core");
  support::LogExit("Get_CanSetPark_Core");
  support::TraceToWindow("CanSetPark=true");
  return true;
}

}  // namespace vorkii::core
