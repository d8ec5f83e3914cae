#include "core/motion.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>
#include <string>

#include "core/core_error.h"
#include "core/core_timers.h"
#include "core/driver_state.h"
#include "core/mount_state.h"
#include "link/command_set.h"
#include "platform/clock.h"
#include "link/serial_link.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"

namespace vorkii::core {

TMotionModes MotionModes;
std::atomic<std::int32_t> PendingStops{0};
std::atomic<std::uint32_t> MotionGeneration{0};
std::atomic<bool> ContinuousRunning[2] = {false, false};
TDirectionLamps DirectionLamps;

namespace {

// The commands of the three classes, direction A then B.
constexpr std::uint8_t kCommands[3][2] = {{link::CMD_FAST_A, link::CMD_FAST_B},
                                          {link::CMD_SLOW_A, link::CMD_SLOW_B},
                                          {link::CMD_CORR_A, link::CMD_CORR_B}};

// A command that puts a card back on its own speed (track on, track off,
// end of correction, a running speed of its own) ends a client's rate
// offset on that axis.
void Send(std::uint8_t command, int axis) {
  link::SendFrame({command, 0, 0, 0, 0}, 0, axis);
  if (command == link::CMD_TRACK_ON || command == link::CMD_TRACK_OFF || command == link::CMD_END_CORRECTION ||
      command == link::CMD_SET_SPEED)
    RateOffsetEnded(axis);
}

// Every wait for an idle axis is bounded; a wait before a start also ends when
// the motion it waits to start is cancelled (AbortSlew, a newer slew): the
// start would come after the client was told the mount had stopped.
enum class Waiting { ToStop, ToStart };

void WaitIdle(int axis, const char* tag, bool (*busy)(int), Waiting why = Waiting::ToStart) {
  const std::uint32_t generation = MotionGeneration.load();
  const auto deadline = platform::clock().monotonic() + kIdleWaitLimit;
  const auto cancelled = [&] { return why == Waiting::ToStart && MotionGeneration.load() != generation; };
  const auto refuse = [] { throw DriverRefusal("Motion cancelled: the mount was stopped or sent elsewhere meanwhile"); };
  while (busy(axis)) {
    if (cancelled()) refuse();
    if (platform::clock().monotonic() > deadline)
      throw CoreError("L'axe " + std::to_string(axis) + " est encore en mouvement après " +
                      std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kIdleWaitLimit).count()) +
                      " s (" + tag + ")");
    support::LogWait(tag);
    if (cancelled()) refuse();  // also when the axis has just become idle
  }
}

bool Moving(int axis) { return link::IsAxisMoving(axis); }
bool Busy(int axis) { return link::AxisBusy(axis); }

TMotionModes ReadModes() {
  std::lock_guard lock(MotionLock);
  return MotionModes;
}

void WriteModes(const TMotionModes& m) {
  std::lock_guard lock(MotionLock);
  MotionModes = m;
}

void Lamps(int axis, bool directionB) {
  if (axis == 0) {
    (directionB ? DirectionLamps.West : DirectionLamps.East) = true;
  } else {
    (directionB ? DirectionLamps.North : DirectionLamps.South) = true;
  }
}

void LampsGrey(int axis) {
  if (axis == 0) {
    DirectionLamps.East = DirectionLamps.West = false;
  } else {
    DirectionLamps.North = DirectionLamps.South = false;
  }
}

// Stops one axis by the means its class needs.
void StopAxis(int axis, std::uint8_t mode) {
  ContinuousRunning[axis] = false;
  if (mode == kCorrection) {
    // The end of a correction puts the card back on its own speed: a
    // client's rate offset is sent again.
    const double offset = axis == 0 ? Drv.RightAscensionRate : Drv.DeclinationRate;
    Send(link::CMD_END_CORRECTION, axis);
    LampsGrey(axis);
    if (offset != 0) (axis == 0 ? SetRightAscensionRate : SetDeclinationRate)(offset);
  } else if (Busy(axis)) {
    link::StopSlewing(axis);
    WaitIdle(axis, "STOPTelescope", Busy, Waiting::ToStop);
    LampsGrey(axis);
  }
}

std::string G(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

bool IsAxisMoving(int axis) { return link::IsAxisMoving(axis); }
bool StopSlewing(int axis) { return link::StopSlewing(axis); }

void CancelWaitingMotion() {
  ++MotionGeneration;
  ContinuousRunning[0] = ContinuousRunning[1] = false;
}

void ResetMotionState() {
  WriteModes({});
  PendingStops = 0;
  ContinuousRunning[0] = ContinuousRunning[1] = false;
  DirectionLamps = {};
}

bool ReadTelescopeZenithOuest() {
  std::lock_guard lock(OrientationLock);
  return Drv.TelescopeZenithOuest;
}

void TelescopeMoveAxe(std::int32_t steps, int axis) {
  support::LogEnter("TelescopeMoveAxe");
  char buf[64];
  std::snprintf(buf, sizeof buf, "Axe=%d Step=%d", axis, steps);
  support::LogTagged("TelescopeMoveAxe", buf);
  if (steps == 0) return;
  WaitIdle(axis, "TelescopeMoveAxe", Moving);
  ContinuousRunning[axis] = false;
  const link::Params p = link::StepParams(steps);
  link::SendFrame({link::CMD_MOVE_STEPS, p[0], p[1], p[2], p[3]}, 0, axis);
  support::LogExit("TelescopeMoveAxe");
}

bool TelescopeMoveAxes(std::int32_t alphaSteps, std::int32_t deltaSteps) {
  TelescopeMoveAxe(deltaSteps, 1);
  TelescopeMoveAxe(alphaSteps, 0);
  return true;
}

void AwaitPendingStops(const std::string& what) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds{1};
  while (PendingStops != 0 && std::chrono::steady_clock::now() < giveUp)
    platform::PauseThread(std::chrono::milliseconds{1});
  if (PendingStops != 0) throw DriverRefusal(what + " : un arrêt est en cours");
}

bool STOPTelescope(bool alpha, bool delta) {
  ++PendingStops;
  struct Done {
    ~Done() {
      --PendingStops;
      support::LogExit("STOPTelescope");
    }
  } done;
  const TMotionModes modes = ReadModes();
  if (CoreTimers* t = Timers()) {
    t->TTimerBacklash->SetEnabled(false);
    t->TTimerRetardateur->SetEnabled(false);
  }
  support::LogEnter(alpha && delta ? "STOPTelescope Alpha et Delta" : alpha ? "STOPTelescope Alpha" : "STOPTelescope Delta");
  if (alpha) StopAxis(0, modes.MotionMode_AD);
  if (delta) StopAxis(1, modes.MotionMode_DEC);
  return true;
}

bool STOP_ALL_Telescope() {
  support::TraceToWindow("Stop All");
  WaitIdle(0, "STOP_ALL_Telescope", Busy, Waiting::ToStop);
  Send(link::CMD_TRACK_OFF, 0);
  WaitIdle(1, "STOP_ALL_Telescope", Busy, Waiting::ToStop);
  Send(link::CMD_SET_SPEED, 1);
  return true;
}

bool ReturnToSideralSpeed() {
  WaitIdle(0, "ReturnToSideralSpeed", Busy);
  Send(link::CMD_TRACK_ON, 0);
  WaitIdle(0, "ReturnToSideralSpeed", Busy);
  Send(link::CMD_END_CORRECTION, 0);
  WaitIdle(1, "ReturnToSideralSpeed", Busy);
  Send(link::CMD_END_CORRECTION, 1);
  Drv.SpeedIntVORK.V_Guidage_AD = Drv.SpeedIntVORK.V_Guidage_AD_Nominal;
  return true;
}

void MoveAxis_Core(int axis, double rate) {
  support::LogEnter("MoveAxis_Core");
  if (ParkedOrParking()) {
    support::TraceToWindow("MoveAxis error telescope parked");
    throw ParkedRefusal();
  }
  // A stop asked while another is under way has nothing left to do.
  if (PendingStops != 0 && rate == 0) return;
  AwaitPendingStops("Move Axis impossible");
  TMotionModes modes = ReadModes();
  if (Drv.Monture_Allemande && ReadTelescopeZenithOuest() && axis == 0) rate = -rate;
  std::string text;
  if (rate == 0) {
    if (!STOPTelescope(axis == 0, axis == 1)) {
      support::TraceToWindow("MoveAxis error Stop impossible");
      throw DriverRefusal("Stop Axis impossible");
    }
  } else {
    const int a = axis == 0 ? 0 : 1;
    const auto& speeds = Drv.MoveAxisSpeeds[static_cast<std::size_t>(a)];
    const double r = std::fabs(rate);
    const std::uint8_t cls = std::fabs(r - speeds[2]) < kFastRateTolerance ? kFast : std::fabs(r - speeds[1]) < 0.01 ? kSlow : kCorrection;
    // RA: a negative rate runs west (B); DEC: a positive rate runs north (B).
    const bool directionB = a == 0 ? rate < 0 : rate > 0;
    text = a == 0 ? "MoveAxis RightAscension" : "MoveAxis Declination";
    (a == 0 ? modes.MotionMode_AD : modes.MotionMode_DEC) = cls;
    try {
      // A new rate for an axis that runs a continuous move: stop that move
      // first (a client may change the rate while the axis moves).
      if (ContinuousRunning[a] && Busy(a)) STOPTelescope(a == 0, a == 1);
      WaitIdle(a, "MoveAxis_Core", Busy);
      Send(kCommands[cls][directionB ? 1 : 0], a);
      ContinuousRunning[a] = true;
    } catch (const std::exception& e) {
      support::TraceToWindow("MoveAxis error move impossible");
      throw DriverRefusal(std::string("Move Axis impossible: ") + e.what());
    }
    Lamps(a, directionB);
  }
  support::TraceToWindow(text + " " + G(rate) + "°/s");
  WriteModes(modes);
  support::LogExit("MoveAxis_Core");
}

int MoveTelescope(int direction, int speedClass, bool flipAware) {
  support::LogEnterMarked("MoveTelescope");
  if (PendingStops != 0) {
    support::LogTagged("MoveTelescope", "Exits because a stopping is still pending");
    support::LogExitMarked("MoveTelescope");
    return 1;
  }
  TMotionModes modes = ReadModes();
  support::LogTagged("MoveTelescope", "Move_Telescope start");
  if (Drv.Monture_Allemande && ReadTelescopeZenithOuest() && flipAware && (direction == kNorth || direction == kSouth))
    direction = direction == kNorth ? kSouth : kNorth;
  struct End {
    TMotionModes& modes;
    ~End() {
      support::LogTagged("MoveTelescope", "Move_Telescope end");
      WriteModes(modes);
      support::LogExitMarked("MoveTelescope");
    }
  } end{modes};
  if (speedClass < 0 || speedClass > 2 || direction < 0 || direction > 3) return 1;
  const int axis = direction == kNorth || direction == kSouth ? 1 : 0;
  const bool directionB = direction == kNorth || direction == kWest;
  WaitIdle(axis, "MoveTelescope", Busy);
  Send(kCommands[speedClass][directionB ? 1 : 0], axis);
  ContinuousRunning[axis] = true;
  (axis == 0 ? modes.MotionMode_AD : modes.MotionMode_DEC) = static_cast<std::uint8_t>(speedClass);
  Lamps(axis, directionB);
  return 1;
}

AxisSpeedTable MoveAxisSpeedsOf(const TSpeedIntVORK& s, bool freeSpeed, AxisSpeedTable speeds) {
  for (std::size_t axis = 0; axis < 2; ++axis) {
    const bool ra = axis == 0;
    const std::int32_t resol = ra ? s.Resol_AD : s.Resol_DEC;
    const double perStep = resol > 0 ? 360.0 / resol : 0.0;
    if (freeSpeed) {
      speeds[axis][0] = 0;
      continue;
    }
    // The RA card tracks underneath its moves: its correction speeds are
    // absolute, so the sky moves by their difference with tracking; the slew
    // speeds add to tracking.
    const double correction = ra ? s.V_Corr_P_AD - s.V_Guidage_AD : s.V_Corr_P_DEC;
    speeds[axis] = {correction * perStep, (ra ? s.V_Point_L_AD : s.V_Point_L_DEC) * 8 * perStep,
                    (ra ? s.V_Point_R_AD : s.V_Point_R_DEC) * 32 * perStep};
  }
  return speeds;
}

void FillMoveAxisSpeeds() { Drv.MoveAxisSpeeds = MoveAxisSpeedsOf(Drv.SpeedIntVORK, Drv.FreeSpeed, Drv.MoveAxisSpeeds); }

SpeedRange RunnableSpeeds(int axis) {
  const auto& s = Drv.SpeedIntVORK;
  const double fast = 32 * (axis == 0 ? s.V_Point_R_AD : s.V_Point_R_DEC);
  return {625000.0 / 65535.9, fast > 0 ? fast : 625000.0};
}

bool SetFreeSpeed(int axis, double rate) {
  if (rate == 0) return true;
  const double resol = axis == 0 ? Drv.SpeedIntVORK.Resol_AD : Drv.SpeedIntVORK.Resol_DEC;
  const double stepsPerSecond = rate / (2 * std::numbers::pi) * resol;
  const SpeedRange range = RunnableSpeeds(axis);
  if (!(std::fabs(stepsPerSecond) >= range.min && std::fabs(stepsPerSecond) <= range.max)) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "Speed %g micro-steps/s outside what the card runs (%g to %g)", stepsPerSecond,
                  range.min, range.max);
    throw DriverRefusal(buf);
  }
  // The card's time base counts 625 000 per second.
  const double period = 625000.0 / stepsPerSecond;
  const link::Params p = link::SpeedParams(period);  // refuses a period beyond 16 bits
  WaitIdle(axis, "SetFreeSpeed", Busy);
  link::SendFrame({link::CMD_SET_SPEED, p[0], p[1], p[2], p[3]}, 0, axis);
  return true;
}

void RateOffsetEnded(int axis) { (axis == 0 ? Drv.RightAscensionRate : Drv.DeclinationRate) = 0.0; }

void EndRateOffsets() {
  if (Drv.RightAscensionRate != 0 && Drv.Tracking && !Drv.AtPark) StartTracking();
  if (Drv.DeclinationRate != 0) Send(link::CMD_SET_SPEED, 1);
  RateOffsetEnded(0);
  RateOffsetEnded(1);
}

namespace {
void RefuseOffsetUnlessSidereal(const char* name, double rate) {
  if (rate != 0 && Drv.TrackingRateKind != kSidereal)
    throw DriverRefusal(std::string(name) + " is an offset from the sidereal rate: set TrackingRate to sidereal first");
}
}  // namespace

void SetRightAscensionRate(double secondsPerSiderealSecond) {
  const auto& sp = Drv.SpeedIntVORK;
  RefuseOffsetUnlessSidereal("RightAscensionRate", secondsPerSiderealSecond);
  if (secondsPerSiderealSecond == 0) {
    if (Drv.Tracking && !Drv.AtPark) StartTracking();
    RateOffsetEnded(0);
    return;
  }
  // The card runs at its tracking speed less the offset (westward tracking
  // lowers the right ascension it points at).
  const double stepsPerUnit = 15 / 0.9972695677 * sp.Resol_AD / 1296000.0;  // micro-steps/s per unit
  const double speed = sp.V_Guidage_AD - stepsPerUnit * secondsPerSiderealSecond;
  const SpeedRange range = RunnableSpeeds(0);
  if (!(std::fabs(speed) >= range.min && std::fabs(speed) <= range.max)) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "RightAscensionRate outside what the card runs: %.6g to %.6g seconds of right ascension per "
                  "sidereal second",
                  (sp.V_Guidage_AD - range.max) / stepsPerUnit, (sp.V_Guidage_AD + range.max) / stepsPerUnit);
    throw DriverRefusal(buf);
  }
  SetFreeSpeed(0, speed * 2 * std::numbers::pi / sp.Resol_AD);
  Drv.RightAscensionRate = secondsPerSiderealSecond;
}

void SetDeclinationRate(double arcsecPerSecond) {
  RefuseOffsetUnlessSidereal("DeclinationRate", arcsecPerSecond);
  const double resol = Drv.SpeedIntVORK.Resol_DEC;
  const SpeedRange range = RunnableSpeeds(1);
  const double steps = std::fabs(arcsecPerSecond) / 1296000.0 * resol;
  if (arcsecPerSecond != 0 && !(steps >= range.min && steps <= range.max)) {
    const double perStep = 1296000.0 / resol;
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "DeclinationRate outside what the card runs: 0, or %.4g to %.6g arcseconds per second either way",
                  range.min * perStep, range.max * perStep);
    throw DriverRefusal(buf);
  }
  if (arcsecPerSecond == 0) {
    Send(link::CMD_SET_SPEED, 1);  // the drive stops
  } else {
    // On the sky: with the tube west of the pier the axis turns the other way.
    const bool flipped = (Drv.Monture_Allemande || Drv.Monture_FerACheval) && ReadTelescopeZenithOuest();
    SetFreeSpeed(1, (flipped ? -arcsecPerSecond : arcsecPerSecond) / 3600 * std::numbers::pi / 180);
  }
  Drv.DeclinationRate = arcsecPerSecond;
}

void StartTracking() {
  RateOffsetEnded(0);
  // The command can be repeated: a lost acknowledgement is asked again once.
  for (int attempt = 0; attempt < 2; ++attempt)
    if (link::SendFrame({link::CMD_TRACK_ON, 0, 0, 0, 0}, 0, 0) == "6") return;
  throw CoreError("Tracking : pas de réponse de " + link::Link.ProductName);
}

void StopTracking() {
  // A zero running speed, not the track-off command: the card remembers
  // track-off as "parked", and the next connection would believe it.
  Send(link::CMD_SET_SPEED, 0);
  Send(link::CMD_SET_SPEED, 1);
}

bool Get_Tracking_Core(const MountState& s) {
  support::LogEnter("Get_Tracking_Core");
  support::TraceToWindow(s.tracking ? "Tracking=true" : "Tracking=false");
  support::LogExit("Get_Tracking_Core");
  return s.tracking;
}

}  // namespace vorkii::core
