// Pointing geometry of German, horseshoe and fork mounts: mechanical
// coordinates, forbidden zones, the pointing distance, and the decision of
// the state a slew ends in. Pure functions of their inputs; angles in
// radians.
#pragma once

#include <optional>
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

// What a slew starts from: its target, where the mount points and in which
// tube state, and whether it is a flip on order.
struct SlewSituation {
  MountType mount = MountType::Fork;
  int s = 1;
  double alphaTarget = 0, deltaTarget = 0, targetHourAngle = 0;     // α_t, δ_t, H_t
  double alphaCurrent = 0, deltaCurrent = 0, currentHourAngle = 0;  // α_c, δ_c and its hour angle
  bool zenithOuest = false;  // the current state (pierWest)
  bool flipRequest = false;  // a flip on order asked for, flips allowed, no park running
};

// The decision's input in that situation: the pointing distance and the
// current mechanical position.
DecisionInput DecisionInputOf(const SlewSituation& situation);

// The side of the pier of a mechanical position: 1 (pierWest) when the tube
// is non retourné (s·P > 0), else 0 (pierEast).
int SideOfPierOf(const Mechanical& m, int s);

// The answer a question takes when nobody answers: true goes on (the green
// question), false gives the slew up (the red ones).
bool DefaultAnswer(Question question);
// The first question of a decision whose default answer gives the slew up.
std::optional<Question> QuestionGivingUp(const Decision& decision);

// The side of the pier that a slew in `situation` ends on, every question
// taking its default answer: the side of the decision's target, the current
// side when a default gives the slew up; −1 (unknown) on a fork.
int DestinationSideOfPier(const SlewSituation& situation, const PointingLimits& lim);


// The mount type and the limits held by the driver's state.
MountType CurrentMountType();
PointingLimits CurrentPointingLimits();

// A slew to (alpha, delta) with target hour angle `Ht`, from the last
// position reading (Position.LastAlphaCopy, LastDeltaCopy) and the current
// tube state, the hour angles at the clock's now.
SlewSituation CurrentSlewSituation(double alpha, double delta, double Ht, double latitude, double longitude,
                                   bool flipRequest);

// The current mechanical position, refreshed by CalculePositionMonture.
extern double LongitudeHorairePointage;
extern double AnglePolairePointage;
extern long double AngleHorairePointage;

// Reads the position and refreshes the three values above.
void CalculePositionMonture();

}  // namespace vorkii::core
