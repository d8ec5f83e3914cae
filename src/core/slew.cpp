/*
 * Computes and starts a slew to a sky position. It takes a fresh reading, picks the mechanical
 * target (through the pointing decision on German and horseshoe mounts, from right ascension alone
 * on a fork), works out each axis's travel, and may stage it so that one axis starts first and a
 * one-second timer starts the other once the first passes a trigger. A backlash overshoot may
 * lengthen the moves before they start. Supersession is detected through MotionGeneration
 * snapshots: an abort or a newer slew makes a waiting step throw. Get_Slewing_Core reports motion
 * plus a settling time, and the blocking variants poll it until it ends.
 */
#include "core/slew.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <numbers>

#include "astro/angles.h"
#include "astro/sidereal_time.h"
#include "core/connection.h"
#include "core/core_error.h"
#include "core/core_timers.h"
#include "core/driver_state.h"
#include "core/number_text.h"
#include "core/motion.h"
#include "core/mount_state.h"
#include "core/operator_panel.h"
#include "core/park.h"
#include "core/position.h"
#include "core/pulse_guiding.h"
#include "core/settings_access.h"
#include "link/command_set.h"
#include "platform/clock.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"
#include "support/user_notice.h"

namespace vorkii::core {

// The staging of the current slew: which axis starts first, the trigger on its coordinate, both
// directions, and the steps that the waiting axis gets once the trigger is passed.
TRetardateur Retardateur;
// Which axes the last started slew overshot; the backlash timer is armed whenever either flag is
// set.
TBacklashFlags BacklashFlags;
bool BacklashDecNegative = false;
// One request serves one slew: InitTelescopeSeeker_DLL exchanges it back to false first thing, and
// DestinationSideOfPier_Core only loads it.
std::atomic<bool> FlipOnNextSlew{false};
// While set, Get_Slewing_Core reports slewing and FlipRequestOf drops any flip request.
bool ParkEnCours{false};
// Expected seconds of the last slew: StepMoveSeconds plus 10, set before the axes start; 600 until
// a first slew.
double SlewSecondsBound = 600;
// True from a fully started slew until Get_Slewing_Core first sees the axes idle, which then
// starts the settling time.
bool SlewUnderway = false;

namespace {
// The end of the settling time of the last slew (monotonic), once its axes
// have been seen stopped.
platform::Clock::Nanos SettleEnd{0};
}  // namespace

platform::Clock::Nanos DeadlineIn(double seconds) {
  return platform::clock().monotonic() +
         std::chrono::duration_cast<platform::Clock::Nanos>(std::chrono::duration<double>(seconds));
}
// Hour angle of the target of the slew being computed, in radians.
double AngleHoraireCible = 0;
// Hour angle of the last slew that started. A fork with Passage_Interdit uses its sign to unwrap
// the current hour angle.
long double AngleHoraireDernierPointage = 0;
// The flip request of the current slew: the operator's request where flips are allowed, ORed with
// any flip the decision itself asks for.
bool Demande_de_Retournement = false;
// Target in hours and degrees. The Available flags are set by a slew to coordinates and by the
// setters; the Written flags only by the setters.
double TargetRightAscension{0};
double TargetDeclination{0};
bool TargetRightAscensionAvailable{false};
bool TargetDeclinationAvailable{false};
bool TargetRightAscensionWritten = false;
bool TargetDeclinationWritten = false;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kHalfPi = kPi / 2;
constexpr char kTag[] = "InitTelescopeSeeker_DLL";

void Log(const std::string& text) { support::LogTagged(kTag, text); }

// -1, 0 or 1; 0 for zero (and NaN).
int Sign(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }

// Right ascension first, declination waits for the trigger. Each call clears the other flag, so
// when several staging rules apply the last one wins.
void StageAlpha(TRetardateur& st, double trigger) {
  st.DabordAlpha = true;
  st.DabordDelta = false;
  st.Declanchement = trigger;
}

void StageDelta(TRetardateur& st, double trigger) {
  st.DabordDelta = true;
  st.DabordAlpha = false;
  st.Declanchement = trigger;
}

// Ticks of the delayed start that failed in a row.
int RetardateurFailures = 0;

void RetardateurStep();

// The delayed-start tick: starts the waiting axis once the first has passed
// the trigger. A tick that cannot read the position or start the axis waits
// for the next; after three in a row the slew ends where the mount is (the
// waiting axis never starts blind), and the user is told.
void RetardateurTick() {
  // A stopped apartment passes through uncounted; any other failure counts toward the three in a
  // row.
  try {
    RetardateurStep();
    RetardateurFailures = 0;
  } catch (const platform::ApartmentStopped&) {
    throw;
  } catch (const std::exception& e) {
    support::LogTagged("TTimerRetardateur", e.what());
    // The first two failures return and wait for the next one-second tick; the third resets the
    // count before aborting.
    if (++RetardateurFailures < 3) return;
    RetardateurFailures = 0;
    support::NotifyUser(std::string("Slew failed: ") + e.what());
    AbortSlew_Core();  // stops the timer first, then the axes
  }
}

// The trigger test (coordinate < trigger) != increasing fires once the coordinate has crossed the
// trigger in the first axis's direction. With trigger 1.0 and increasing travel, 0.9 gives true !=
// true, so not yet; 1.1 gives false != true, so due.
void RetardateurStep() {
  CalculePositionMonture();
  const MountType mount = CurrentMountType();
  const TRetardateur& st = Retardateur;
  const double Lc = LongitudeHorairePointage;
  bool due = false;
  if (st.DabordAlpha) {
    // On a German mount the waiting axis also holds until the hour-angle coordinate lies between
    // the two low-position boundaries, critical East − π/2 and critical West + π/2.
    if (mount == MountType::German) {
      due = (Lc < st.Declanchement) != st.AlphaCroissant && Lc < Drv.Angle_horaire_critique_Ouest + kHalfPi &&
            Lc > Drv.Angle_horaire_critique_Est - kHalfPi;
    } else if (mount == MountType::Horseshoe) {
      due = (Lc < st.Declanchement) != st.AlphaCroissant;
    } else {
      // A fork compares the stored hour angle instead of the mechanical longitude.
      due = (static_cast<double>(AngleHorairePointage) < st.Declanchement) != st.AlphaCroissant;
    }
    // Axis 1 is declination here, as in InitTelescopeSeeker_DLL.
    if (due) TelescopeMoveAxe(st.MoveSteps, 1);
  } else if (st.DabordDelta && (AnglePolairePointage < st.Declanchement) != st.DeltaCroissant) {
    due = true;
    TelescopeMoveAxe(st.MoveSteps, 0);
  }
  // The timer stops once the waiting axis has started, so a staged slew starts that axis only
  // once.
  if (due)
    if (CoreTimers* t = Timers()) t->TTimerRetardateur->SetEnabled(false);
}

// Until the slew has ended, bounded by its expected duration; an abort or a
// newer slew ends the wait with an error.
void WaitForEndOfSlew(const char* tag) {
  // Bounded at twice the expected time plus 30 s plus settling: SlewSecondsBound 100 and a 5 s
  // settle give 235 s. Get_Slewing_Core includes the settling time.
  const std::uint32_t generation = MotionGeneration.load();
  const auto deadline = DeadlineIn(2 * SlewSecondsBound + 30 + Drv.SlewSettleTime);
  while (Get_Slewing_Core()) {
    if (MotionGeneration.load() != generation) throw DriverRefusal("Slew aborted");
    if (platform::clock().monotonic() > deadline) throw CoreError("Le pointage ne s'est pas terminé à temps");
    support::LogWait(tag);
  }
}

// Parking is checked before tracking, so a parked mount always gets ParkedRefusal.
void CheckParkedAndTracking(const std::string& name) {
  if (ParkedOrParking()) {
    support::TraceToWindow(name + " error telescope is parked");
    throw ParkedRefusal();
  }
  if (!Drv.Tracking) {
    support::TraceToWindow(name + " error telescope is not tracking");
    throw DriverRefusal("Telescope is not tracking");
  }
}

// Asks the questions of a decision in order; raises SlewAbandoned with the
// answer's log line when one gives up (nothing has moved yet).
void AskQuestions(const std::vector<Question>& questions) {
  // Each question is logged, then asked with the decision delay. The first refusal throws before
  // any later question, and nothing has moved yet.
  for (Question q : questions) {
    switch (q) {
      case Question::RedFlipOnOrder: Log("Feu rouge pour le retournement sur ordre"); break;
      case Question::GreenFlipOnOrder: Log("Feu vert pour le retournement sur ordre"); break;
      case Question::RedFork: support::NotifyUser("Le régla de la déclinaison a-t-il été fait???"); break;
      case Question::RedTooLowUnderPole: break;  // logged by the decision
    }
    const bool goOn = Operator().AskSlewQuestion(q, Drv.Delai_Decision);
    std::string answer;  // the log line of the answer (none for the fork)
    switch (q) {
      case Question::RedFlipOnOrder:
        answer = goOn ? "Retournement sur ordre : \"perseverare diabolicum\"" : "Retournement sur ordre : sage renoncement";
        break;
      case Question::GreenFlipOnOrder:
        answer = goOn ? "Confirmation du retournement sur ordre" : "Annulation du retournement sur ordre";
        break;
      case Question::RedTooLowUnderPole:
        answer = goOn ? "Pointage trop bas sous le pôle : \"perseverarer diabolicum\""
                      : "Pointage trop bas sous le pôle : sage renoncement";
        break;
      case Question::RedFork: break;
    }
    // RedFork has no answer line, so its refusal message names the polar declination limit
    // instead.
    if (!answer.empty()) Log(answer);
    if (!goOn)
      throw SlewAbandoned("Slew abandoned: " +
                          (answer.empty() ? std::string("déclinaison au-delà de la limite polaire") : answer));
  }
}

// The chosen mechanical target must be the target on the sky: a decision that
// would land elsewhere is refused before anything moves.
void CheckLandsOnTarget(const Mechanical& target, int s, double Ht, double delta) {
  // The mechanical target is converted back to the sky and compared with the requested hour angle
  // and declination; a distance over 1e-6 rad refuses the slew, reported in degrees.
  const SkyPosition sky = SkyOfMechanical(target, s);
  const double miss = PointingDistance(-sky.hourAngle, sky.declination, -Ht, delta);
  if (miss > 1e-6) {
    Log("Pointage incohérent, écart " + GeneralFloat(miss));
    throw CoreError("Pointage incohérent : la position mécanique choisie est à " + GeneralFloat(miss * 180 / kPi) +
                    "° de la cible");
  }
}

}  // namespace

// Resolution is steps per full turn, and the angle is rounded to whole steps: 1,000,000 steps and
// π/2 give 250,000. A non-finite count or one outside the int32 range is refused.
std::int32_t StepCount(std::int32_t resolution, double angle) {
  const double steps = std::nearbyint(static_cast<double>(resolution) * angle / (2 * kPi));
  if (!std::isfinite(steps) || std::fabs(steps) > 2147483647.0) throw DriverRefusal("Slew : déplacement impossible");
  return static_cast<std::int32_t>(steps);
}

// w is hour-angle travel and u polar-angle travel; N is u signed by hemisphere. E and W bound the
// low positions at the critical hour angles ∓ π/2. T turns a polar distance to DE or DW into the
// hour angle that right ascension covers meanwhile (distance / rho). Up to five rules stage the
// slew, and the last that applies wins.
Travel GermanTravel(const Mechanical& c, const Mechanical& t, int s, double rho, const PointingLimits& lim, bool west) {
  Travel tr;
  tr.w = t.L - c.L;
  tr.u = t.P - c.P;
  const double N = s * tr.u;
  const double E = lim.Angle_horaire_critique_Est - kHalfPi, W = lim.Angle_horaire_critique_Ouest + kHalfPi;
  const double DE = lim.Declinaison_Critique_Est - s * kHalfPi, DW = s * kHalfPi - lim.Declinaison_Critique_Ouest;
  auto& st = tr.staging;
  double T = std::fabs(c.P) > std::fabs(DE) ? std::fabs(DE - c.P) / rho : 0;
  // Leaving the East low positions: right ascension runs first and declination waits until E − T.
  if (E - T > c.L && t.L > E) {
    tr.log.push_back("Pointage précédé d'une sortie des positions basses Est");
    StageAlpha(st, E - T);
  }
  T = std::fabs(t.P) > std::fabs(DE) ? std::fabs(DE - t.P) / rho : 0;
  if (c.L > E && E - T > t.L && N < 0) {
    tr.log.push_back("Pointage pénétrant dans la zone des positions basses Est");
    // Entering them with N < 0: declination starts first when right ascension's way to the
    // boundary is shorter than the declination travel; otherwise right ascension goes first with
    // an earlier trigger.
    if (c.L - E + T < -N / rho) {
      StageDelta(st, t.P + s * rho * (c.L - E + T));
    } else {
      StageAlpha(st, E - (N + T) / rho);
    }
  }
  T = std::fabs(c.P) > std::fabs(DW) ? std::fabs(DW - c.P) / rho : 0;
  // The same two rules, mirrored on the West side.
  if (W + T < c.L && t.L < W) {
    tr.log.push_back("Pointage précédé d'une sortie des positions basses Ouest");
    StageAlpha(st, W + T);
  }
  T = std::fabs(t.P) > std::fabs(DW) ? std::fabs(DW - t.P) / rho : 0;
  if (c.L < W && W + T < t.L && N > 0) {
    tr.log.push_back("Pointage pénétrant dans la zone des positions basses Ouest");
    if (W - c.L + T < N / rho) {
      StageDelta(st, t.P - s * rho * (W - c.L + T));
    } else {
      StageAlpha(st, W - (N - T) / rho);
    }
  }
  // When the tube's side disagrees with the polar direction and declination needs less time than
  // right ascension, declination starts as late as possible. With w = 1.0, u = 0.2 and rho = 0.5,
  // 0.4 < 1.0 gives trigger t.L − 0.4.
  if (west != (N < 0) && std::fabs(tr.u) / rho < std::fabs(tr.w)) {
    tr.log.push_back("Pointage avec retardement maximal du mouvement en déclinaison");
    StageAlpha(st, t.L - Sign(tr.w) * std::fabs(tr.u) / rho);
  }
  return tr;
}

// Hour-angle travel is wrapped into [−π, π], so a difference of 4 becomes 4 − 2π ≈ −2.28. A flip
// replaces it with a half turn, −π for a target below π/2 and +π otherwise. Staging applies only
// when right ascension takes longer than declination (T).
Travel HorseshoeTravel(const Mechanical& c, const Mechanical& t, int s, double rho, bool flip) {
  Travel tr;
  tr.w = t.L - c.L;
  if (tr.w > kPi) tr.w -= 2 * kPi;
  if (tr.w < -kPi) tr.w += 2 * kPi;
  if (flip) tr.w = t.L < kHalfPi ? -kPi : kPi;
  tr.u = t.P - c.P;
  const double N = s * tr.u, T = std::fabs(tr.u) / rho;
  if (std::fabs(tr.w) > T) {
    if (s * t.P < 0 && N < 0) {
      tr.log.push_back("Pointage retourné se rapprochant de l'horizon");
      StageAlpha(tr.staging, tr.w > 0 ? t.L - T : t.L + T);
    }
    if (s * c.P > 0 && N > 0) {
      tr.log.push_back("Pointage non retourné se rapprochant de l'horizon");
      StageAlpha(tr.staging, t.L > c.L ? t.L - T : t.L + T);
    }
  }
  return tr;
}

// `at` is the caller's target right ascension and may gain 2π, which the caller then stores as the
// last slew's alpha. Without Passage_Interdit the travel takes the short way: ac = 0.2 and at =
// 6.0 give w = 0.2 + 2π and travel ≈ 0.48. With it, the travel is the hour-angle difference,
// unwrapped.
Travel ForkTravel(double ac, double dc, double& at, double dt, double Ht, double rho, bool passageInterdit, double Hc) {
  Travel tr;
  tr.u = dt - dc;
  if (passageInterdit) {
    tr.w = Ht - Hc;
  } else {
    double w = ac;
    if (at - kPi > ac) {
      w = ac + 2 * kPi;
    } else if (ac - kPi > at) {
      at += 2 * kPi;
    }
    tr.w = w - at;
  }
  // A declination decrease shorter than the hour-angle travel delays declination, triggered
  // |u|/rho before the target hour angle.
  if (tr.u < 0 && std::fabs(tr.u) / rho < std::fabs(tr.w)) StageAlpha(tr.staging, tr.w > 0 ? Ht + tr.u / rho : Ht - tr.u / rho);
  return tr;
}

// With backlash on, a negative right-ascension move is lengthened by Backlash_Steps_AD.
// Declination follows Backlash_Delta_Mode: 1 lengthens positive moves unless the current
// declination is within B arc-minutes of +90°; 2 lengthens negative moves near −90° likewise; 3
// and 4 choose by X, cos(Ht)·tan(δ) > tan(latitude), inverted for a negative polar angle G.
// decNegative is true for the added steps.
Overshoot BacklashOvershoot(std::int32_t stepsAD, std::int32_t stepsDEC, double Ht, double dt, double dc, double latitude,
                            double G) {
  Overshoot o{stepsAD, stepsDEC};
  if (!Drv.Backlash_Activated) return o;
  if (o.stepsAD < 0) {
    o.alpha = true;
    o.stepsAD -= Drv.Backlash_Steps_AD;
  }
  const double B = Drv.Backlash;
  const bool X = (std::cos(Ht) * std::tan(dt) > std::tan(latitude)) != (G < 0);
  auto plus = [&] {
    o.delta = true;
    o.stepsDEC += Drv.Backlash_Steps_DEC;
    o.decNegative = true;
  };
  auto minus = [&] {
    o.delta = true;
    o.stepsDEC -= Drv.Backlash_Steps_DEC;
    o.decNegative = false;
  };
  switch (Drv.Backlash_Delta_Mode) {
    case 1:
      if (o.stepsDEC > 0 && dc < (90 - B / 60) * kPi / 180) plus();
      break;
    case 2:
      if (o.stepsDEC < 0 && dc > (B / 60 - 90) * kPi / 180) minus();
      break;
    case 3:
      if (o.stepsDEC > 0 && X) {
        plus();
      } else if (o.stepsDEC < 0 && !X) {
        minus();
      }
      break;
    case 4:
      if (o.stepsDEC > 0 && !X) {
        plus();
      } else if (o.stepsDEC < 0 && X) {
        minus();
      }
      break;
    default:
      break;
  }
  return o;
}

namespace {

// Seconds that step moves of these counts take at the fast slewing speeds,
// one axis after the other, with their ramps.
double StepMoveSeconds(std::int32_t stepsAD, std::int32_t stepsDEC) {
  // Each axis takes |steps| / (fast speed × 32) plus 5 s of ramps, 600 s when its speed is
  // unknown, and 0 when it does not move. 64,000 steps at 1000 take 7 s. The two are summed
  // because staged axes may run one after the other.
  const auto& sp = Drv.SpeedIntVORK;
  const auto seconds = [](std::int32_t steps, double fastPerS) {
    if (steps == 0) return 0.0;
    return fastPerS > 0 ? std::fabs(static_cast<double>(steps)) / fastPerS + 5 : 600.0;
  };
  return seconds(stepsAD, sp.V_Point_R_AD * 32) + seconds(stepsDEC, sp.V_Point_R_DEC * 32);
}

void CheckStillCurrent(std::uint32_t generation) {
  if (MotionGeneration.load() != generation)
    throw SlewAbandoned("Slew abandoned: the mount was stopped or sent elsewhere meanwhile");
}

// Waits until neither axis moves, at most `limitS` seconds.
void WaitAxesIdle(std::uint32_t generation, double limitS) {
  const auto deadline = DeadlineIn(limitS);
  while (link::IsAxisMoving(0) || link::IsAxisMoving(1)) {
    CheckStillCurrent(generation);
    if (platform::clock().monotonic() > deadline) throw CoreError("Les axes ne s'arrêtent pas : pointage impossible");
    support::LogWait(kTag);
  }
}

// The timers stop first so that neither starts an axis after the stop. Only moving axes are
// stopped, and the wait is bounded by kIdleWaitLimit.
void StopMotionForNewSlew() {
  if (CoreTimers* t = Timers()) {
    t->TTimerRetardateur->SetEnabled(false);
    t->TTimerBacklash->SetEnabled(false);
  }
  bool stopped = false;
  for (int axis = 0; axis < 2; ++axis) {
    if (!link::IsAxisMoving(axis)) continue;
    link::StopSlewing(axis);
    stopped = true;
  }
  if (!stopped) return;
  Log("Mouvement en cours arrêté avant le pointage");
  WaitAxesIdle(MotionGeneration.load(), std::chrono::duration<double>(kIdleWaitLimit).count());
}

// A flip asked for (the operator's "flip at next slew", a client's
// SideOfPier) is a flip on order only where flips are allowed; a park
// ignores it.
bool FlipOnOrder(bool asked) { return asked && Drv.Retournement_Autorise; }
// A park never carries a flip request.
bool FlipRequestOf(bool onOrder) { return onOrder && !ParkEnCours; }

}  // namespace

// alpha is in and out, in radians (a fork may add 2π). It returns false only when the fresh
// reading fails, with nothing moved; other failures throw. Decisions and questions come before any
// motion, and the stored side and last slew position are updated only after the axes started.
bool InitTelescopeSeeker_DLL(double& alpha, double delta, double latitude, double longitude) {
  // Exchanged, so the request is consumed even if this slew fails.
  Demande_de_Retournement = FlipOnOrder(FlipOnNextSlew.exchange(false));
  Log(std::string("Demande_de_Retournement = ") + (Demande_de_Retournement ? "True" : "False"));
  support::LogEnterMarked(kTag);
  Log("Alpha = " + GeneralFloat(alpha) + " ; Delta = " + GeneralFloat(delta) + " ; Latitude = " + GeneralFloat(latitude) + " ; Longitude = " + GeneralFloat(longitude));
  // A new slew supersedes whatever still moves or waits to move: the mount
  // stops first, so that the travel is computed from where it then is.
  CancelWaitingMotion();
  SlewUnderway = false;
  SettleEnd = platform::Clock::Nanos{0};
  // Later checks against this snapshot detect an abort or another slew while questions are
  // pending.
  const std::uint32_t generation = MotionGeneration.load();
  StopMotionForNewSlew();
  EndRateOffsets();
  // The current position from a fresh reading (not the last periodic one,
  // which may be seconds old, or absent when no reading ran yet).
  if (!RetrieveDataAlphaDelta_Internal()) {
    Log("End Slew with error!");
    return false;
  }
  double ac, dc;
  {
    std::lock_guard lock(PositionLock);
    ac = Position.LastAlphaCopy;
    dc = Position.LastDeltaCopy;
  }
  const double Ht = astro::HourAngleAt(platform::UtcNowDateTime(), longitude, alpha);
  AngleHoraireCible = Ht;
  Log("Angle Horaire =" + GeneralFloat(Ht));
  Retardateur.DabordAlpha = Retardateur.DabordDelta = false;
  Retardateur.Declanchement = 0;
  const auto& sp = Drv.SpeedIntVORK;
  // Ratio of the angular fast speeds, declination over right ascension: 800/1,000,000 over
  // 500/1,000,000 gives 1.6.
  double rho = (sp.V_Point_R_DEC / sp.Resol_DEC) / (sp.V_Point_R_AD / sp.Resol_AD);
  if (!std::isfinite(rho) || rho <= 0) rho = 1;  // unknown speeds: assume equal
  const MountType mount = CurrentMountType();
  const int s = HemisphereSign(latitude);
  const PointingLimits lim = CurrentPointingLimits();
  Travel travel;
  // On a fork only P (the declination minus π/2) is used, as G in the backlash rule.
  Mechanical target{0, delta - kHalfPi};  // G alone on a fork (for the backlash rule)
  if (mount != MountType::Fork) {
    CalculePositionMonture();
    // The same decision as DestinationSideOfPier's, from this reading.
    const DecisionInput in = DecisionInputOf(
        CurrentSlewSituation(alpha, delta, Ht, latitude, longitude, FlipRequestOf(Demande_de_Retournement)));
    Log("Rayon de pointage = " + GeneralFloat(in.distance));
    const Decision d = DecidePointing(in, lim);
    for (const auto& line : d.log) Log(line);
    Demande_de_Retournement = Demande_de_Retournement || d.Demande_de_Retournement;
    AskQuestions(d.questions);
    CheckStillCurrent(generation);
    if (!in.flipRequest) CheckLandsOnTarget(d.target, s, Ht, delta);
    target = d.target;
    if (mount == MountType::German) {
      travel = GermanTravel(in.current, d.target, s, rho, lim, in.zenithOuest);
    } else {
      CalculePositionMonture();
      Mechanical current{LongitudeHorairePointage, AnglePolairePointage};
      // A horseshoe move from the extreme West to the extreme East with both polar angles below
      // −latitude first brings declination to P = −latitude, waits for it, and rereads before
      // computing the travel.
      if ((kHalfPi < current.L) != (kHalfPi < d.target.L) && s * current.P < -s * latitude && s * d.target.P < -s * latitude) {
        Log("Pointage de l'extrême Ouest à l'extrême Est");
        const std::int32_t steps = -StepCount(sp.Resol_DEC, current.P + latitude);
        TelescopeMoveAxe(steps, 1);
        WaitAxesIdle(generation, StepMoveSeconds(0, steps) + 30);
        CheckStillCurrent(generation);
        CalculePositionMonture();
        current = {LongitudeHorairePointage, AnglePolairePointage};
      }
      travel = HorseshoeTravel(current, d.target, s, rho, Demande_de_Retournement);
    }
  } else {
    // On a fork the decision serves only for its questions; its target is not used.
    AskQuestions(DecidePointing(DecisionInput{MountType::Fork, s, Ht, delta, 0, {}, false, false}, lim).questions);
    CheckStillCurrent(generation);
    double Hc = astro::HourAngleAt(platform::UtcNowDateTime(), longitude, ac);
    if (Drv.Passage_Interdit) {
      // Keeps the current hour angle on the last slew's side of the wrap, so Ht − Hc does not
      // cross it.
      if (AngleHoraireDernierPointage > 0 && Hc < 0) Hc += 2 * kPi;
      AngleHorairePointage = Hc;
    }
    travel = ForkTravel(ac, dc, alpha, delta, Ht, rho, Drv.Passage_Interdit, Hc);
  }
  for (const auto& line : travel.log) Log(line);
  Retardateur.DabordAlpha = travel.staging.DabordAlpha;
  Retardateur.DabordDelta = travel.staging.DabordDelta;
  Retardateur.Declanchement = travel.staging.Declanchement;
  std::int32_t stepsDEC = StepCount(sp.Resol_DEC, travel.u);
  std::int32_t stepsAD = StepCount(sp.Resol_AD, travel.w);
  Log("Movesteps " + std::to_string(stepsAD) + " " + GeneralFloat(stepsDEC));
  // Staged axes may run one after the other: the bound covers both.
  SlewSecondsBound = StepMoveSeconds(stepsAD, stepsDEC) + 10;
  PositionSavePending = true;

  BacklashFlags.Alpha = BacklashFlags.Delta = false;
  // A failure is held so the backlash timer is still armed for any overshoot already flagged; then
  // it is rethrown, and nothing of the slew is stored.
  std::exception_ptr failure;
  try {
    const Overshoot o = BacklashOvershoot(stepsAD, stepsDEC, Ht, delta, dc, latitude, target.P);
    stepsAD = o.stepsAD;
    stepsDEC = o.stepsDEC;
    BacklashFlags.Alpha = o.alpha;
    BacklashFlags.Delta = o.delta;
    if (o.delta) BacklashDecNegative = o.decNegative;
    CoreTimers* timers = Timers();
    // Staged: the first axis moves now, and the other axis's steps wait for the one-second timer.
    // The directions let the tick tell when the trigger is crossed.
    if (Retardateur.DabordAlpha || Retardateur.DabordDelta) {
      Retardateur.AlphaCroissant = travel.w > 0;
      Retardateur.DeltaCroissant = s * travel.u > 0;
      if (Retardateur.DabordDelta) {
        TelescopeMoveAxe(stepsDEC, 1);
        Retardateur.MoveSteps = stepsAD;
      } else {
        TelescopeMoveAxe(stepsAD, 0);
        Retardateur.MoveSteps = stepsDEC;
      }
      if (timers) {
        RetardateurFailures = 0;
        timers->TTimerRetardateur->OnTimer = RetardateurTick;
        timers->TTimerRetardateur->SetInterval(1000);
        timers->TTimerRetardateur->SetEnabled(true);
      }
    } else {
      TelescopeMoveAxes(stepsAD, stepsDEC);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (BacklashFlags.Alpha || BacklashFlags.Delta) {
    BacklashFlags.Flag = 0;
    if (CoreTimers* t = Timers()) {
      t->TTimerBacklash->OnTimer = BacklashTick;
      t->TTimerBacklash->SetInterval(1000);
      t->TTimerBacklash->SetEnabled(true);
    }
    Log("Backslash enabled");
  }
  if (failure) std::rethrow_exception(failure);
  {
    std::lock_guard lock(PositionLock);
    // The target alpha as possibly shifted by ForkTravel.
    Position.LastSlewAlpha = alpha;
    Position.LastSlewDelta = delta;
  }
  AngleHoraireDernierPointage = Ht;
  if (mount != MountType::Fork) {
    {
      std::lock_guard lock(OrientationLock);
      // The side comes from the chosen target, set under the orientation lock, then stored in the
      // settings.
      Drv.TelescopeZenithOuest = SideOfPierOf(target, s) == 1;
    }
    WriteSettingBool("TelescopeZenithOuest", ReadTelescopeZenithOuest());
  }
  // Set only after everything started, so settling begins only for a slew that fully started.
  SlewUnderway = true;
  Log("End Slewing");
  support::LogExitMarked(kTag);
  return true;
}

void SlewToCoordinatesAsync_Core(double ra, double dec) {
  support::LogEnter("SlewToCoordinatesAsync_Core");
  CheckParkedAndTracking("SlewToCoordinatesAsync");
  // Right ascension is stored before declination is checked, so a bad declination leaves the new
  // right ascension set.
  if (ra > 24 || ra < 0) {
    support::TraceToWindow("SlewToCoordinatesAsync error right ascension out of [0,24]");
    throw DriverRefusal("Right ascension out of [0,24]");
  }
  TargetRightAscension = ra;
  TargetRightAscensionAvailable = true;
  if (dec > 90 || dec < -90) {
    support::TraceToWindow("SlewToCoordinatesAsync error declination out of [-90,90]");
    throw DriverRefusal("Declination out of [-90,90]");
  }
  TargetDeclination = dec;
  TargetDeclinationAvailable = true;
  support::TraceToWindow("SlewToCoordinatesAsync " + GeneralFloat(ra) + " " + GeneralFloat(dec));
  // Hours to radians: 6 h gives π/2.
  double alpha = ra * kPi / 12;
  InitTelescopeSeeker_DLL(alpha, dec * kPi / 180, Drv.Latitude, Drv.Longitude);
  support::LogExit("SlewToCoordinatesAsync_Core");
}

void SlewToCoordinates_Core(double ra, double dec) {
  support::LogEnter("SlewToCoordinates_Core");
  CheckParkedAndTracking("SlewToCoordinates");
  support::TraceToWindow("SlewToCoordinates " + GeneralFloat(ra) + " " + GeneralFloat(dec));
  SlewToCoordinatesAsync_Core(ra, dec);
  WaitForEndOfSlew("SlewToCoordinates_Core");
  support::LogExit("SlewToCoordinates_Core");
}

void SlewToTargetAsync_Core() {
  support::LogEnter("SlewToTargetAsync_Core");
  CheckParkedAndTracking("SlewToTargetAsync");
  support::TraceToWindow("SlewToTargetAsync");
  // Uses the stored target as it stands, in hours and degrees.
  double alpha = TargetRightAscension * kPi / 12;
  InitTelescopeSeeker_DLL(alpha, TargetDeclination * kPi / 180, Drv.Latitude, Drv.Longitude);
  support::LogExit("SlewToTargetAsync_Core");
}

void SlewToTarget_Core() {
  support::LogEnter("SlewToTarget_Core");
  CheckParkedAndTracking("SlewToTarget");
  support::TraceToWindow("SlewToTarget");
  SlewToTargetAsync_Core();
  WaitForEndOfSlew("SlewToTarget_Core");
  support::LogExit("SlewToTarget_Core");
}

int DestinationSideOfPier_Core(double raHours, double decDegrees) {
  const double alpha = raHours * kPi / 12, delta = decDegrees * kPi / 180;
  const double Ht = astro::HourAngleAt(platform::UtcNowDateTime(), Drv.Longitude, alpha);
  // Loads without clearing, so asking for the destination leaves the operator's request for the
  // slew.
  const bool flipRequest = FlipRequestOf(FlipOnOrder(FlipOnNextSlew.load()));
  return DestinationSideOfPier(CurrentSlewSituation(alpha, delta, Ht, Drv.Latitude, Drv.Longitude, flipRequest),
                               CurrentPointingLimits());
}

bool Get_CanSetPierSide_Core() { return CurrentMountType() != MountType::Fork; }

namespace {

// Why the slew's rules give a flip on order up at the present position.
std::string FlipRefusal(Question q) {
  switch (q) {
    case Question::RedFlipOnOrder:
      return "the other side of the pier is beyond the critical hour angle and declination at this position";
    case Question::RedTooLowUnderPole: return "on the other side the tube would point too low under the pole";
    default: return "the flip is given up at this position";
  }
}

}  // namespace

// Only 0 or 1 is accepted, and asking for the present side does nothing. A flip needs flips
// allowed and no slew still moving. It is decided from a fresh reading, slews to the present
// position with a flip request, waits for the end, and checks the side the counters give.
void Set_SideOfPier_Core(int side) {
  support::LogEnter("Set_SideOfPier_Core");
  if (side != 0 && side != 1)
    throw DriverRefusal("SideOfPier " + std::to_string(side) + ": pierEast (0) or pierWest (1)");
  CheckParkedAndTracking("SideOfPier");
  if ((side == 1) == ReadTelescopeZenithOuest()) {  // there already: nothing to do
    support::LogExit("Set_SideOfPier_Core");
    return;
  }
  const char* sideName = side == 1 ? "pierWest" : "pierEast";
  if (!Drv.Retournement_Autorise)
    throw SlewAbandoned(std::string("SideOfPier ") + sideName + " refused: flips on order are not allowed (setup)");
  if (SlewStillMoving())
    throw SlewAbandoned(std::string("SideOfPier ") + sideName +
                        " refused: Slewing, no flip until the slew has ended or been aborted");
  // A flip on order at the present position, decided by the slew's rules
  // from a fresh reading; a flip that its question's default gives up is
  // refused here, nobody asked.
  CalculePositionMonture();
  double alpha, delta;
  {
    std::lock_guard lock(PositionLock);
    alpha = Position.LastAlphaCopy;
    delta = Position.LastDeltaCopy;
  }
  const SlewSituation here = CurrentSlewSituation(alpha, delta, static_cast<double>(AngleHorairePointage),
                                                  Drv.Latitude, Drv.Longitude, true);
  // A flip whose question would give up by default is refused here without asking anyone.
  if (const auto q = QuestionGivingUp(DecidePointing(DecisionInputOf(here), CurrentPointingLimits())))
    throw SlewAbandoned(std::string("SideOfPier ") + sideName + " refused: " + FlipRefusal(*q));
  support::TraceToWindow(std::string("SideOfPier ") + sideName);
  // Must be set just before the slew, which exchanges it back to false.
  FlipOnNextSlew = true;  // read and cleared by the slew's first step
  if (!InitTelescopeSeeker_DLL(alpha, delta, Drv.Latitude, Drv.Longitude))
    throw CoreError("SideOfPier: the position could not be read, nothing moved");
  WaitForEndOfSlew("Set_SideOfPier_Core");
  // The side the counters now give, not the one the slew aimed at.
  RetrieveDataAlphaDelta_Internal();
  if ((side == 1) != ReadTelescopeZenithOuest())
    throw CoreError(std::string("SideOfPier: the flip ended with the tube not ") + sideName);
  support::LogExit("Set_SideOfPier_Core");
}

// Moving means a park sequence, or either axis busy. An axis owned by a guide pulse counts only
// while the backlash timer runs. The first idle call after a slew starts SlewSettleTime: with 3 s,
// slewing stays true for 3 s after the stop.
bool Get_Slewing_Core() {
  support::LogEnter("Get_Slewing_Core");
  // A park sequence counts as a slew until its final pass has ended; a guide
  // pulse does not (only a pending backlash correction on its axis does).
  const auto busy = [](int axis) {
    if (!PulseOwnsAxis(axis)) return link::AxisBusy(axis);
    CoreTimers* t = Timers();
    return t != nullptr && t->TTimerBacklash->Enabled();
  };
  const bool moving = ParkEnCours || busy(0) || busy(1);
  const auto now = platform::clock().monotonic();
  if (!moving && SlewUnderway) {
    SlewUnderway = false;
    SettleEnd = now + std::chrono::seconds{Drv.SlewSettleTime};
  }
  const bool slewing = moving || now < SettleEnd;
  support::TraceToWindow(slewing ? "Slewing=true" : "Slewing=false");
  support::LogExit("Get_Slewing_Core");
  return slewing;
}

// False at once when no slew is underway; otherwise it lets Get_Slewing_Core see whether the axes
// have stopped.
bool SlewStillMoving() {
  if (!SlewUnderway) return false;
  Get_Slewing_Core();  // ends SlewUnderway once the axes are seen stopped
  return SlewUnderway;
}

// Pending motion is cancelled and the timers stopped before the axes, so no staged axis or
// backlash correction starts after the stop; the settling time is cleared too.
void AbortSlew_Core() {
  support::LogEnter("AbortSlew_Core");
  CancelWaitingMotion();  // nothing that waits to start may start after this
  SlewUnderway = false;
  SettleEnd = platform::Clock::Nanos{0};
  AbortParkSequence();    // a park on its way stops too, not parked
  if (CoreTimers* t = Timers()) {
    t->TTimerBacklash->SetEnabled(false);
    t->TTimerRetardateur->SetEnabled(false);
  }
  link::StopSlewing(0);
  link::StopSlewing(1);
  support::TraceToWindow("AbortSlew");
  support::LogExit("AbortSlew_Core");
}

// Reads the MountState given, not the globals the setters write.
double Get_TargetRightAscension_Core(const MountState& s) {
  support::LogEnter("Get_TargetRightAscension_Core");
  if (!s.targetRightAscensionSet) {
    support::TraceToWindow("TargetRightAscension-->Error");
    throw DriverRefusal("Target right ascension not available");
  }
  support::TraceToWindow("TargetRightAscension-->" + GeneralFloat(s.targetRightAscension));
  support::LogExit("Get_TargetRightAscension_Core");
  return s.targetRightAscension;
}

void Set_TargetRightAscension_Core(double value) {
  support::LogEnter("Set_TargetRightAscension_Core");
  // Refused values leave the target and its flags unchanged.
  if (value > 24 || value < 0) throw DriverRefusal("Right ascension out of [0,24]");
  TargetRightAscension = value;
  TargetRightAscensionAvailable = true;
  TargetRightAscensionWritten = true;
  support::LogExit("Set_TargetRightAscension_Core " + GeneralFloat(value));
  support::TraceToWindow("TargetRightAscension<-- " + GeneralFloat(value));
}

double Get_TargetDeclination_Core(const MountState& s) {
  support::LogEnter("Get_TargetDeclination_Core");
  if (!s.targetDeclinationSet) {
    support::TraceToWindow("TargetDeclination-->Error");
    throw DriverRefusal("Target declination not available");
  }
  support::TraceToWindow("TargetDeclination-->" + GeneralFloat(s.targetDeclination));
  support::LogExit("Get_TargetDeclination_Core");
  return s.targetDeclination;
}

void Set_TargetDeclination_Core(double value) {
  support::LogEnter("Set_TargetDeclination_Core");
  if (value > 90 || value < -90) throw DriverRefusal("Declination out of [-90,90]");
  TargetDeclination = value;
  TargetDeclinationAvailable = true;
  TargetDeclinationWritten = true;
  support::LogExit("Set_TargetDeclination_Core " + GeneralFloat(value));
  support::TraceToWindow("TargetDeclination<-- " + GeneralFloat(value));
}

}  // namespace vorkii::core
