// Sync, park and unpark.
#pragma once

#include <chrono>
#include <string>

namespace vorkii::core {

// The park position used by Park_Core: hour angle (hours) and declination
// (degrees); 0 at every start.
extern double ParkTargetHourAngle;
extern double ParkTargetDeclination;

void SyncToCoordinates_Core(double raHours, double decDegrees);
void SyncToTarget_Core();
// Starts the park sequence and returns: a pointing now, then the park timer's
// nudge and final passes; AtPark once the final pass has stopped tracking.
// Raises DriverRefusal "Park failed" when the sequence cannot start.
void Park_Core();
bool GotoParkPosition(double hourAngle, double declination);
// Ends a running park sequence where the mount is (AbortSlew, Unpark).
void AbortParkSequence();
// A park that cannot complete ends, not parked, and says why (a notice, the
// log, the trace pane). Nothing when no park sequence runs.
void EndParkOnFailure(const std::string& why);
// Waits, pumping the apartment, until a park sequence has ended; raises
// DriverRefusal "Park failed" after `limit` or when it ended not parked.
void WaitForParkEnd(std::chrono::seconds limit = std::chrono::seconds{900});
void SetPark_Core();
void Unpark_Core();
struct MountState;
bool Get_AtPark_Core(const MountState& s);
bool Get_CanPark_Core();
bool Get_CanSetPark_Core();

// The park timer's pass flag: 1 nudge pass due, 0 final pass due.
struct TParkTimerState {
  int Flag = 0;
  double AngleHour = 0;
  double Delta = 0;
};
extern TParkTimerState ParkTimerState;

}  // namespace vorkii::core
