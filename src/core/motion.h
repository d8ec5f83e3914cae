// Motion primitives: relative step moves, continuous moves at the three
// stored speeds, the stops that undo each kind of move, the return to the
// sidereal speed, and a free speed. Each waits (pumping the apartment) until
// its axis is idle before it sends.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "core/driver_state.h"

namespace vorkii::core {

// Speed classes of a continuous move; the class an axis was last started at
// decides how it is stopped.
enum SpeedClass : std::uint8_t { kFast = 0, kSlow = 1, kCorrection = 2 };
// A continuous move's rate within this of an axis's fast rate (°/s) runs at
// the fast speed.
inline constexpr double kFastRateTolerance = 0.1;

// The pair of classes of the last continuous moves; MotionLock.
struct TMotionModes {
  std::uint8_t MotionMode_AD = kFast;
  std::uint8_t MotionMode_DEC = kFast;
};
extern TMotionModes MotionModes;
// STOPTelescope calls in progress.
extern std::atomic<std::int32_t> PendingStops;
// A stop under way (a pulse ending on the timers' thread) makes a move do
// nothing: a client's move waits for it, at most a second, and one that
// cannot go is refused (DriverRefusal "<what> : un arrêt est en cours"),
// never answered as done.
void AwaitPendingStops(const std::string& what);
// The motion epoch: a start still waiting for its axis is dropped (with an
// error to its caller) when it changes. AbortSlew and every new slew change it.
extern std::atomic<std::uint32_t> MotionGeneration;
void CancelWaitingMotion();
// The longest wait for an axis to become idle before a start or after a stop.
inline constexpr std::chrono::seconds kIdleWaitLimit{30};

// The four direction lamps of the hand pad: true when lit (green).
struct TDirectionLamps {
  bool North = false, South = false, East = false, West = false;
};
extern TDirectionLamps DirectionLamps;

enum Direction { kNorth = 0, kSouth = 1, kEast = 2, kWest = 3 };

void TelescopeMoveAxe(std::int32_t steps, int axis);
bool TelescopeMoveAxes(std::int32_t alphaSteps, std::int32_t deltaSteps);
bool STOPTelescope(bool alpha, bool delta);
// The card of `axis` executes a move (its probe; a silent card raises
// LinkError).
bool IsAxisMoving(int axis);
// Sends the stop to the card of `axis` and nothing else: no wait, no change
// of state. True if the card answered.
bool StopSlewing(int axis);
bool STOP_ALL_Telescope();
bool ReturnToSideralSpeed();
// rate in degrees per second; 0 stops. Raises DriverRefusal "Telescope is
// parked", "Move Axis impossible", "Stop Axis impossible".
void MoveAxis_Core(int axis, double rate);
int MoveTelescope(int direction, int speedClass, bool flipAware);
// The running speeds a card can take on an axis, micro-steps per second: at
// least the slowest its 16-bit period can say, at most its fast slewing
// speed.
struct SpeedRange {
  double min = 0, max = 0;
};
SpeedRange RunnableSpeeds(int axis);
// rate in radians per second (0 sends nothing); a speed outside
// RunnableSpeeds is refused with DriverRefusal, never sent.
bool SetFreeSpeed(int axis, double rate);
// A client's offsets from the tracking rate, run by the cards and kept in
// Drv for reading back: seconds of right ascension per sidereal second (0
// returns to tracking), arcseconds of declination per second (0 stops the
// drive). A rate the card cannot run, or any offset while the tracking rate
// is not sidereal, is refused with DriverRefusal and the reason.
void SetRightAscensionRate(double secondsPerSiderealSecond);
void SetDeclinationRate(double arcsecPerSecond);
// The card of `axis` is back on a speed of its own: its offset is 0.
void RateOffsetEnded(int axis);
// Both cards back on their own speeds (a slew ends the offsets).
void EndRateOffsets();
// The MoveAxis speed table of the speeds `s`, as rates on the sky:
// correction, slow, fast in degrees per second for axes 0 and 1. With
// `freeSpeed` only the correction entries change (to 0); the others keep
// those of `previous`.
using AxisSpeedTable = std::array<std::array<double, 3>, 2>;
AxisSpeedTable MoveAxisSpeedsOf(const TSpeedIntVORK& s, bool freeSpeed, AxisSpeedTable previous);
// Drv.MoveAxisSpeeds from Drv.SpeedIntVORK.
void FillMoveAxisSpeeds();
// Tracking of the RA card on (raises CoreError when the card does not
// acknowledge) and off (both drives at a zero running speed; the card's
// parked flag stays for the park sequence alone).
void StartTracking();
void StopTracking();
struct MountState;
bool Get_Tracking_Core(const MountState& s);
bool ReadTelescopeZenithOuest();

// Puts the motion state back to its start (tests).
void ResetMotionState();

}  // namespace vorkii::core
