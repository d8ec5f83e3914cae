// Slew execution: the pointing routine that turns a target into relative
// step moves of both axes, staged so that the tube never sweeps through the
// low positions of German and horseshoe mounts; the delayed start of the
// second axis, the backlash overshoot, the entry points, Slewing, AbortSlew
// and the targets.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/driver_state.h"
#include "core/pointing.h"
#include "platform/clock.h"

namespace vorkii::core {

// The delayed-start timer's staging.
struct TRetardateur {
  double Declanchement = 0;
  bool DabordAlpha = false;
  bool DabordDelta = false;
  bool AlphaCroissant = false;
  bool DeltaCroissant = false;
  std::int32_t MoveSteps = 0;
};
extern TRetardateur Retardateur;

// The backlash timer's flags (its correction belongs to pulse guiding).
struct TBacklashFlags {
  bool Alpha = false;
  bool Delta = false;
  int Flag = 0;
};
extern TBacklashFlags BacklashFlags;
extern bool BacklashDecNegative;

// The operator's "flip on next slew" (the hand pad's stand-in for the
// CONTROL key): read and cleared when the next slew starts, so that it asks
// for one flip, not for every later slew.
extern std::atomic<bool> FlipOnNextSlew;

// True while a park sequence runs (a flip request is ignored then).
extern bool ParkEnCours;
// Seconds the last slew's step moves should take at most (from its step
// counts and the fast slewing speeds): the bound of the waits for its end.
extern double SlewSecondsBound;
// True from a slew's start until Slewing has seen its axes stop (or an abort).
extern bool SlewUnderway;
// The monotonic time `seconds` from now: the deadline of a bounded wait.
platform::Clock::Nanos DeadlineIn(double seconds);
extern double AngleHoraireCible;
extern long double AngleHoraireDernierPointage;
extern bool Demande_de_Retournement;
extern double TargetRightAscension;  // hours
extern double TargetDeclination;     // degrees
extern bool TargetRightAscensionAvailable;
extern bool TargetDeclinationAvailable;
// Written by a client (a slew's target alone does not make them readable).
extern bool TargetRightAscensionWritten;
extern bool TargetDeclinationWritten;

// Travel and staging, pure.
struct Travel {
  double w = 0;  // right ascension, radians
  double u = 0;  // declination, radians
  TRetardateur staging;
  std::vector<std::string> log;
};
Travel GermanTravel(const Mechanical& current, const Mechanical& target, int s, double rho, const PointingLimits& lim,
                    bool zenithOuest);
Travel HorseshoeTravel(const Mechanical& current, const Mechanical& target, int s, double rho, bool flip);
// `alphaTarget` may gain 2π (the shortest way round).
Travel ForkTravel(double alphaCurrent, double deltaCurrent, double& alphaTarget, double deltaTarget, double Ht,
                  double rho, bool passageInterdit, double hourAngleCurrent);

// round(resolution × angle / 2π), halves to even.
std::int32_t StepCount(std::int32_t resolution, double angle);

// The backlash overshoot of a slew's step counts (flags and counts updated).
struct Overshoot {
  std::int32_t stepsAD, stepsDEC;
  bool alpha = false, delta = false, decNegative = false;
};
Overshoot BacklashOvershoot(std::int32_t stepsAD, std::int32_t stepsDEC, double Ht, double deltaTarget,
                            double deltaCurrent, double latitude, double G);

bool InitTelescopeSeeker_DLL(double& alpha, double delta, double latitude, double longitude);

void SlewToCoordinatesAsync_Core(double raHours, double decDegrees);
void SlewToCoordinates_Core(double raHours, double decDegrees);
void SlewToTargetAsync_Core();
void SlewToTarget_Core();

// The side of the pier (0 east, 1 west, −1 unknown) that a slew to (right
// ascension in hours, declination in degrees) started now would end on, by
// the slew's own decision with every question at its default answer, from
// the last position reading. Reads shared state only (any thread).
int DestinationSideOfPier_Core(double raHours, double decDegrees);
// German and horseshoe mounts can flip on order; a fork cannot.
bool Get_CanSetPierSide_Core();
// Puts the tube on `side` (0 east, 1 west) of the pier: nothing when it is
// there already, else a flip on order at the present position (the slew's
// rules, its question included), waited for as a synchronous slew. Refused
// (DriverRefusal) for another value, when parked or not tracking; refused
// (SlewAbandoned, with the reason) when flips are not allowed, a slew still
// moves, or the slew's rules give the flip up at this position.
void Set_SideOfPier_Core(int side);
// A slew's axes still move (asks the cards); false once Slewing has seen
// them stop, after an abort, and for motions other than slews.
bool SlewStillMoving();
bool Get_Slewing_Core();
void AbortSlew_Core();
struct MountState;
// Written targets as a client reads them (DriverRefusal when never written).
double Get_TargetRightAscension_Core(const MountState& s);
void Set_TargetRightAscension_Core(double hours);
double Get_TargetDeclination_Core(const MountState& s);
void Set_TargetDeclination_Core(double degrees);

}  // namespace vorkii::core
