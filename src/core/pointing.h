// Pointing geometry of German, horseshoe and fork mounts: mechanical
// coordinates, forbidden zones, the pointing distance, and the decision of
// the state a slew ends in. Pure functions of their inputs; angles in
// radians.
#pragma once

#include <string>
#include <vector>

namespace vorkii::core {

enum class MountType { Fork, German, Horseshoe };

// The pointing and flip settings (the driver's state of the same names).
struct PointingLimits {
  double Angle_horaire_Retournement = 0;  // AHR
  double Rayon_minimal = 0;
  double Angle_horaire_critique_Est = 0, Angle_horaire_critique_Ouest = 0;
  double Declinaison_Critique_Est = 0, Declinaison_Critique_Ouest = 0;
  double Angle_horaire_limite_Est_FerACheval = 0, Angle_horaire_limite_Ouest_FerACheval = 0;
  double Declinaison_Limite_FerACheval = 0;
  double Declinaison_Polaire_Limite = 0;
};

// Mechanical position: L the angle of the RA axis, P the signed polar angle
// of the DEC axis (0 at the pole).
struct Mechanical {
  double L = 0, P = 0;
};

// The hemisphere of the site: +1 north, −1 south. The equator is a real
// place and takes the northern rule (a sign of 0 would collapse the two
// mechanical states into one and land slews half a turn away).
int HemisphereSign(double latitude);

// The mechanical position of hour angle H and declination δ in the current
// tube state (`zenithOuest`: non retourné): L in −π..π on a German mount,
// −π/2..3π/2 on a horseshoe mount.
Mechanical MechanicalPosition(double hourAngle, double declination, bool zenithOuest, int s, MountType mount);

// The sky position of a mechanical position, in the tube state that the sign
// of P gives (s·P > 0: non retourné): the inverse of MechanicalPosition.
struct SkyPosition {
  double hourAngle = 0, declination = 0;
};
SkyPosition SkyOfMechanical(const Mechanical& m, int s);

// Strict comparisons, as the limits are defined.
bool GermanForbidden(const Mechanical& m, const PointingLimits& lim, int s);
bool HorseshoeForbidden(const Mechanical& m, const PointingLimits& lim, int s);

// Angular distance between the current and the target position, 0..π.
double PointingDistance(double alphaCurrent, double deltaCurrent, double alphaTarget, double deltaTarget);

// A question the operator must answer before the slew goes on.
enum class Question {
  RedFlipOnOrder,    // default and "Renoncer": give up
  GreenFlipOnOrder,  // default and "Confirmer": go on
  RedTooLowUnderPole,
  RedFork,           // after the message "Le régla de la déclinaison a-t-il été fait???"
};

struct Decision {
  Mechanical target;                 // M, G (German and horseshoe)
  bool Demande_de_Retournement = false;
  std::vector<Question> questions;   // asked in order; giving up at one ends the slew
  std::vector<std::string> log;      // lines for the "InitTelescopeSeeker_DLL" tag
};

struct DecisionInput {
  MountType mount = MountType::Fork;
  int s = 1;
  double targetHourAngle = 0;    // H_t
  double targetDeclination = 0;  // δ_t
  double distance = 0;
  Mechanical current;            // L_c, P_c
  bool zenithOuest = false;      // the current state
  bool flipRequest = false;      // CONTROL held, flips allowed, no park running
};

Decision DecidePointing(const DecisionInput& in, const PointingLimits& lim);

// The side of the pier after a slew to hour angle H: 0 east, 1 west, −1
// unknown (fork).
int DestinationSideOfPier(MountType mount, double hourAngle, const PointingLimits& lim);


// The mount type and the limits held by the driver's state.
MountType CurrentMountType();
PointingLimits CurrentPointingLimits();

// The current mechanical position, refreshed by CalculePositionMonture.
extern double LongitudeHorairePointage;
extern double AnglePolairePointage;
extern long double AngleHorairePointage;

// Reads the position and refreshes the three values above.
void CalculePositionMonture();

// The pier side a slew to (right ascension in hours, declination in degrees,
// unused) would end on: 0 east, 1 west, −1 unknown.
int DestinationSideOfPier_Core(double raHours, double decDegrees);

}  // namespace vorkii::core
