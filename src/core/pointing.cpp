/*
 * Turns sky positions (hour angle and declination, in radians) into the mechanical pair L, P in
 * the two configurations, non-retourné and retourné, and tests those pairs against the German and
 * horseshoe forbidden zones. DecidePointing picks the target configuration for a slew and the red
 * or green questions to ask. DefaultAnswer and QuestionGivingUp say what happens when nobody
 * answers, and DestinationSideOfPier turns the outcome into a side of pier. The hemisphere sign s
 * mirrors every declination term for the south. The functions at the end gather these inputs from
 * Drv, the position copies under PositionLock and the clock.
 */
#include "core/pointing.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "astro/sidereal_time.h"
#include "core/driver_state.h"
#include "core/motion.h"
#include "core/position.h"
#include "platform/clock.h"
#include "support/trace_log.h"

namespace vorkii::core {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2;

// The two mechanical positions of a sky position.
Mechanical NonRetourne(double H, double delta, int s, MountType mount) {
  // L = H + π/2 and P = s·π/2 − δ. On a German mount an L above π wraps back one turn, so H = 3
  // gives 4.571 − 2π = −1.712. H = 0, δ = 0, s = 1 gives (π/2, π/2).
  double M = H + kHalfPi;
  if (mount == MountType::German && M > kPi) M -= 2 * kPi;
  return {M, s * kHalfPi - delta};
}

// L = H − π/2 and P = δ − s·π/2. A German L below −π, or a horseshoe L below −π/2, wraps one turn
// up. H = 0, δ = 0, s = 1 gives (−π/2, −π/2).
Mechanical Retourne(double H, double delta, int s, MountType mount) {
  double M = H - kHalfPi;
  if (mount == MountType::German && M < -kPi) M += 2 * kPi;
  if (mount == MountType::Horseshoe && M < -kHalfPi) M += 2 * kPi;
  return {M, delta - s * kHalfPi};
}

// The other configuration of the same sky position.
Mechanical Flipped(Mechanical m, MountType mount) {
  // L turns half a turn, P changes sign, and Retourne's wraps apply. So (π/2, π/2) becomes (−π/2,
  // −π/2), the Retourne of the same sky point.
  m.L -= kPi;
  if (mount == MountType::German && m.L < -kPi) m.L += 2 * kPi;
  if (mount == MountType::Horseshoe && m.L < -kHalfPi) m.L += 2 * kPi;
  m.P = -m.P;
  return m;
}

Decision German(const DecisionInput& in, const PointingLimits& lim) {
  Decision d;
  const int s = in.s;
  // A flip on order targets the current position turned half a turn, with no wrap, and returns at
  // once: no proximity test, only a red or green question.
  if (in.flipRequest) {
    d.log.push_back("tentative de retournement sur ordre");
    d.Demande_de_Retournement = true;
    d.target = {in.zenithOuest ? in.current.L - kPi : in.current.L + kPi, -in.current.P};
    const double E = lim.Angle_horaire_critique_Est - kHalfPi, W = lim.Angle_horaire_critique_Ouest + kHalfPi;
    const double G = d.target.P, M = d.target.L;
    // danger is the GermanForbidden test written out for the flip target.
    const bool danger = (s * G > s * lim.Declinaison_Critique_Est - kHalfPi && M < E) ||
                        (s * G < kHalfPi - s * lim.Declinaison_Critique_Ouest && M > W);
    d.questions.push_back(danger ? Question::RedFlipOnOrder : Question::GreenFlipOnOrder);
    return d;
  }
  bool nonRetourne;
  // A far target takes its configuration from its hour angle against Angle_horaire_Retournement. A
  // near one, within Rayon_minimal, keeps the current configuration. Either way, a forbidden
  // target is then flipped.
  if (in.distance > lim.Rayon_minimal) {
    nonRetourne = in.targetHourAngle < lim.Angle_horaire_Retournement;
    d.log.push_back(nonRetourne ? "Pointage dans l'état non retourné" : "Pointage dans l'état retourné");
  } else {
    nonRetourne = in.zenithOuest;
  }
  d.target = nonRetourne ? NonRetourne(in.targetHourAngle, in.targetDeclination, s, MountType::German)
                         : Retourne(in.targetHourAngle, in.targetDeclination, s, MountType::German);
  if (GermanForbidden(d.target, lim, s)) {
    d.log.push_back("Echec du pointage de proximité -> retournement");
    d.target = Flipped(d.target, MountType::German);
  } else {
    d.log.push_back("Pointage de proximité réussi sans retournement");
  }
  return d;
}

Decision Horseshoe(const DecisionInput& in, const PointingLimits& lim) {
  Decision d;
  const int s = in.s;
  const double ahr = lim.Angle_horaire_Retournement;
  if (in.flipRequest) {
    d.log.push_back("tentative de retournement sur ordre");
    d.Demande_de_Retournement = true;
    d.target = {in.current.L < kHalfPi ? in.current.L + kPi : in.current.L - kPi, -in.current.P};
    // The forbidden test on the flip target decides between the red and green question.
    d.questions.push_back(HorseshoeForbidden(d.target, lim, s) ? Question::RedFlipOnOrder : Question::GreenFlipOnOrder);
  } else if (in.distance > lim.Rayon_minimal) {
    // Non-retourné holds only inside the open window (ahr − π, ahr): with ahr = 0, H = −1 is
    // non-retourné, while H = 0 and H = 1 are retourné.
    const bool nonRetourne = ahr - kPi < in.targetHourAngle && in.targetHourAngle < ahr;
    d.log.push_back(nonRetourne ? "Pointage dans l'état non retourné" : "Pointage dans l'état retourné");
    d.target = nonRetourne ? NonRetourne(in.targetHourAngle, in.targetDeclination, s, MountType::Horseshoe)
                           : Retourne(in.targetHourAngle, in.targetDeclination, s, MountType::Horseshoe);
  } else {
    d.target = in.zenithOuest ? NonRetourne(in.targetHourAngle, in.targetDeclination, s, MountType::Horseshoe)
                              : Retourne(in.targetHourAngle, in.targetDeclination, s, MountType::Horseshoe);
    if (HorseshoeForbidden(d.target, lim, s)) {
      d.log.push_back("Echec du pointage de proximité -> retournement");
      d.target = Flipped(d.target, MountType::Horseshoe);
      // Unlike the German rule, a flip forced by a forbidden zone is flagged as a flip request
      // here.
      d.Demande_de_Retournement = true;
    } else {
      d.log.push_back("Pointage de proximité réussi sans retournement");
    }
  }
  // This test is HorseshoeForbidden's declination term, and it applies to every outcome, a flip on
  // order included.
  if (s * d.target.P < s * (lim.Declinaison_Limite_FerACheval - s * kHalfPi)) {
    d.log.push_back("Feu rouge : trop bas sous le pôle");
    d.questions.push_back(Question::RedTooLowUnderPole);
  }
  return d;
}

}  // namespace

// A latitude of exactly 0 counts as north.
int HemisphereSign(double latitude) { return latitude < 0 ? -1 : 1; }

// The configuration comes from zenithOuest. Unlike Retourne, the retourné case wraps an L below −π
// for every mount, fork included.
Mechanical MechanicalPosition(double H, double delta, bool zenithOuest, int s, MountType mount) {
  if (zenithOuest) return NonRetourne(H, delta, s, mount);
  Mechanical m{H - kHalfPi, delta - s * kHalfPi};
  if (m.L < -kPi) m.L += 2 * kPi;
  if (mount == MountType::Horseshoe && m.L < -kHalfPi) m.L += 2 * kPi;
  return m;
}

SkyPosition SkyOfMechanical(const Mechanical& m, int s) {
  // The inverse of the two placements, chosen by the sign of s·P, with 0 counted as retourné. For
  // s = 1, both (π/2, π/2) and (−π/2, −π/2) give H = 0, δ = 0.
  if (s * m.P > 0) return {m.L - kHalfPi, s * kHalfPi - m.P};
  return {m.L + kHalfPi, m.P + s * kHalfPi};
}

bool GermanForbidden(const Mechanical& m, const PointingLimits& lim, int s) {
  const double E = lim.Angle_horaire_critique_Est - kHalfPi, W = lim.Angle_horaire_critique_Ouest + kHalfPi;
  const double DE = lim.Declinaison_Critique_Est - s * kHalfPi, DW = s * kHalfPi - lim.Declinaison_Critique_Ouest;
  // There are two zones: west of W with s·P below DW, and east of E with s·P above DE. The
  // comparisons are strict, so a boundary is allowed.
  return (m.L > W && s * m.P < s * DW) || (m.L < E && s * m.P > s * DE);
}

bool HorseshoeForbidden(const Mechanical& m, const PointingLimits& lim, int s) {
  const double EH = lim.Angle_horaire_limite_Est_FerACheval + kHalfPi;
  const double WH = lim.Angle_horaire_limite_Ouest_FerACheval + kHalfPi;
  const double DH = lim.Declinaison_Limite_FerACheval - s * kHalfPi;
  // A position is forbidden outside [EH, WH] or with s·P below DH; the boundaries are allowed.
  return m.L > WH || m.L < EH || s * m.P < s * DH;
}

double PointingDistance(double ac, double dc, double at, double dt) {
  if (ac - at > kPi) ac -= 2 * kPi;
  if (ac - at < -kPi) ac += 2 * kPi;
  const double c = std::sin(dt) * std::sin(dc) + std::cos(ac - at) * std::cos(dt) * std::cos(dc);
  // The spherical law of cosines. The clamp keeps rounding from pushing the acos argument outside
  // [−1, 1], which would give NaN. Equal points give c = 1 and a distance of 0.
  return std::acos(std::fmax(-1.0, std::fmin(1.0, c)));
}

Decision DecidePointing(const DecisionInput& in, const PointingLimits& lim) {
  switch (in.mount) {
    case MountType::German: return German(in, lim);
    case MountType::Horseshoe: return Horseshoe(in, lim);
    // A fork mount gets no target, only a red question when the target declination is above
    // Declinaison_Polaire_Limite.
    case MountType::Fork: {
      Decision d;
      if (in.targetDeclination > lim.Declinaison_Polaire_Limite) d.questions.push_back(Question::RedFork);
      return d;
    }
  }
  return {};
}

DecisionInput DecisionInputOf(const SlewSituation& sit) {
  DecisionInput in;
  in.mount = sit.mount;
  in.s = sit.s;
  in.targetHourAngle = sit.targetHourAngle;
  in.targetDeclination = sit.deltaTarget;
  // The distance is measured between sky positions. The current mechanical position, which a flip
  // on order starts from, uses the current hour angle and orientation.
  in.distance = PointingDistance(sit.alphaCurrent, sit.deltaCurrent, sit.alphaTarget, sit.deltaTarget);
  in.current = MechanicalPosition(sit.currentHourAngle, sit.deltaCurrent, sit.zenithOuest, sit.s, sit.mount);
  in.zenithOuest = sit.zenithOuest;
  in.flipRequest = sit.flipRequest;
  return in;
}

// Gives 1 for s·P > 0, the non-retourné side, and 0 otherwise, P = 0 included.
int SideOfPierOf(const Mechanical& m, int s) { return s * m.P > 0 ? 1 : 0; }

// Only a green flip on order goes on by default; every other question gives up.
bool DefaultAnswer(Question q) { return q == Question::GreenFlipOnOrder; }

// Returns the first question that would stop an unanswered slew, if any.
std::optional<Question> QuestionGivingUp(const Decision& d) {
  for (Question q : d.questions)
    if (!DefaultAnswer(q)) return q;
  return std::nullopt;
}

int DestinationSideOfPier(const SlewSituation& sit, const PointingLimits& lim) {
  // A fork mount reports −1. A slew that would give up stays on the current side, which for a
  // declination short of the pole matches SideOfPierOf of that position.
  if (sit.mount == MountType::Fork) return -1;
  const Decision d = DecidePointing(DecisionInputOf(sit), lim);
  if (QuestionGivingUp(d)) return sit.zenithOuest ? 1 : 0;  // nothing moves
  return SideOfPierOf(d.target, sit.s);
}


// Set by CalculePositionMonture: the mount's mechanical L and P, and the hour angle they were
// derived from.
double LongitudeHorairePointage = 0;
double AnglePolairePointage = 0;
long double AngleHorairePointage = 0;

MountType CurrentMountType() {
  if (Drv.Monture_Allemande) return MountType::German;  // German rules win when both are set
  if (Drv.Monture_FerACheval) return MountType::Horseshoe;
  return MountType::Fork;
}

// Copies the limits, so the deciding functions above read nothing from Drv.
PointingLimits CurrentPointingLimits() {
  PointingLimits l;
  l.Angle_horaire_Retournement = Drv.Angle_horaire_Retournement;
  l.Rayon_minimal = Drv.Rayon_minimal;
  l.Angle_horaire_critique_Est = Drv.Angle_horaire_critique_Est;
  l.Angle_horaire_critique_Ouest = Drv.Angle_horaire_critique_Ouest;
  l.Declinaison_Critique_Est = Drv.Declinaison_Critique_Est;
  l.Declinaison_Critique_Ouest = Drv.Declinaison_Critique_Ouest;
  l.Angle_horaire_limite_Est_FerACheval = Drv.Angle_horaire_limite_Est_FerACheval;
  l.Angle_horaire_limite_Ouest_FerACheval = Drv.Angle_horaire_limite_Ouest_FerACheval;
  l.Declinaison_Limite_FerACheval = Drv.Declinaison_Limite_FerACheval;
  l.Declinaison_Polaire_Limite = Drv.Declinaison_Polaire_Limite;
  return l;
}

void CalculePositionMonture() {
  // After RetrieveDataAlphaDelta_Internal, the position copies are read under PositionLock, and
  // the hour angle is taken from the clock now.
  RetrieveDataAlphaDelta_Internal();
  double alpha, delta;
  {
    std::lock_guard lock(PositionLock);
    alpha = Position.LastAlphaCopy;
    delta = Position.LastDeltaCopy;
  }
  // Universal time from the clock at each use.
  AngleHorairePointage = astro::HourAngleAt(platform::UtcNowDateTime(), Drv.Longitude, alpha);
  support::LogTagged("CalculePositionMonture", "AngleHorairePointage = " + std::to_string(static_cast<double>(AngleHorairePointage)));
  const Mechanical m = MechanicalPosition(static_cast<double>(AngleHorairePointage), delta, ReadTelescopeZenithOuest(),
                                          HemisphereSign(Drv.Latitude), CurrentMountType());
  LongitudeHorairePointage = m.L;
  AnglePolairePointage = m.P;
  support::LogTagged("CalculePositionMonture", "CalculePositionMonture->LongitudeHorairePointage=" + std::to_string(m.L));
  support::LogTagged("CalculePositionMonture", "CalculePositionMonture->AnglePolairePointage    =" + std::to_string(m.P));
}

// The current position comes from the last position copies, with no new reading, while the target
// hour angle Ht comes from the caller.
SlewSituation CurrentSlewSituation(double alpha, double delta, double Ht, double latitude, double longitude,
                                   bool flipRequest) {
  SlewSituation sit;
  sit.mount = CurrentMountType();
  sit.s = HemisphereSign(latitude);
  sit.alphaTarget = alpha;
  sit.deltaTarget = delta;
  sit.targetHourAngle = Ht;
  {
    std::lock_guard lock(PositionLock);
    sit.alphaCurrent = Position.LastAlphaCopy;
    sit.deltaCurrent = Position.LastDeltaCopy;
  }
  sit.currentHourAngle = astro::HourAngleAt(platform::UtcNowDateTime(), longitude, sit.alphaCurrent);
  sit.zenithOuest = ReadTelescopeZenithOuest();
  sit.flipRequest = flipRequest;
  return sit;
}

}  // namespace vorkii::core
