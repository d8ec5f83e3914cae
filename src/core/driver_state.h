// The driver's shared state: one record of controller and axis parameters and
// the process-wide variables that the mount core, the controller link, the
// telescope object and the windows share. Most variables mirror a stored
// setting of the same name (see settings_table.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace vorkii::core {

// Controller and axis parameters. Speeds are in controller speed units
// (625000 / period).
struct TSpeedIntVORK {
  double V_Guidage_AD = 0;          // RA tracking speed
  double V_Guidage_AD_Nominal = 0;  // V_Guidage_AD as loaded from the settings
  double V_Corr_P_AD = 0;           // RA correction speed plus (faster than tracking)
  double V_Corr_M_AD = 0;           // RA correction speed minus (slower than tracking)
  double V_Point_L_AD = 0;          // RA slow slewing speed (stored value / 8)
  double V_Point_R_AD = 0;          // RA fast slewing speed (stored value / 32)
  std::int32_t Accel_AD = 0;        // RA acceleration index
  double V_Guidage_DEC = 0;
  double V_Corr_P_DEC = 0;
  double V_Corr_M_DEC = 0;
  double V_Point_L_DEC = 0;
  double V_Point_R_DEC = 0;
  std::int32_t Accel_DEC = 0;
  std::int32_t Resol_AD = 0;   // micro-steps per RA axis turn; never 0 once connected
  std::int32_t Resol_DEC = 0;  // micro-steps per DEC axis turn
  std::int32_t ReducAlpha = 0;  // motor turns per RA axis turn
  std::int32_t ReducDelta = 0;
  std::uint16_t Micropas_AD = 128;  // micro-steps per motor step
  std::uint16_t Pas_Moteur_AD = 200;  // motor steps per motor turn
  std::uint16_t Micropas_DEC = 128;
  std::uint16_t Pas_Moteur_DEC = 200;
  std::int32_t Micropas_Tour_AD = 25600;  // micro-steps per motor turn
  std::int32_t Micropas_Tour_DEC = 25600;
  bool DIR_AD = false;  // RA counting direction reversed
  bool DIR_DEC = false;
  // Hours to add to local time to obtain universal time. Exact and current
  // (refreshed from the clock), not whole hours taken once.
  double UTOffsetHours = 0;
};

// A variable of the driver that a high-resolution timer's thread reads (the
// end of a driver-timed guide pulse) while the apartment writes it: each
// load and store is a relaxed atomic one, so a reader gets the old value or
// the new one, whole. Copies copy the value. Everything else is the
// apartment's alone; other threads read the published MountState.
template <class T>
class Shared {
 public:
  constexpr explicit Shared(T v = T{}) noexcept : v_(v) {}
  Shared(const Shared& other) noexcept : v_(other.load()) {}
  Shared& operator=(const Shared& other) noexcept {
    store(other.load());
    return *this;
  }
  Shared& operator=(T v) noexcept {
    store(v);
    return *this;
  }
  operator T() const noexcept { return load(); }  // NOLINT(google-explicit-constructor)
  T load() const noexcept { return v_.load(std::memory_order_relaxed); }
  void store(T v) noexcept { v_.store(v, std::memory_order_relaxed); }

 private:
  std::atomic<T> v_;
};

enum TrackingRateKinds : std::int32_t { kSidereal = 0, kLunar = 1, kSolar = 2 };

// The process-wide variables, at their initial values. The trace switches
// LogEnabled and TraceEnabled live with the trace log (support/); the axis
// base address, the serial time-outs, the purge method and ProductName with
// the serial link (link::Link).
struct DriverState {
  TSpeedIntVORK SpeedIntVORK;

  bool ChoixPark{false};  // park position: false present position, true manual entry
  bool Connected{false};
  Shared<bool> Tracking{false};
  Shared<bool> AtPark{false};
  bool TelescopeZenithOuest{false};  // tube orientation; OrientationLock

  // Mount type: both false is a fork mount.
  Shared<bool> Monture_Allemande{false};
  Shared<bool> Monture_FerACheval{false};

  // Pointing and flip limits (radians unless stated).
  bool Passage_Interdit{false};
  double Declinaison_Polaire_Limite{0};
  std::int32_t Delai_Decision{0};  // seconds
  double Angle_horaire_critique_Est{0};
  double Angle_horaire_critique_Ouest{0};
  double Angle_horaire_Retournement{0};
  double Rayon_minimal{0};
  bool Retournement_Autorise{false};
  double Declinaison_Critique_Est{0};
  double Declinaison_Critique_Ouest{0};
  double Angle_horaire_limite_Est_FerACheval{0};
  double Angle_horaire_limite_Ouest_FerACheval{0};
  double Declinaison_Limite_FerACheval{0};

  // Site: longitude positive west (radians), latitude positive north
  // (radians), altitude (metres).
  double Longitude{0};
  double Latitude{0};
  double Altitude{0};

  // Backlash compensation; Backlash in arc-minutes, Backlash_Pause in ms.
  bool Backlash_Activated{false};
  double Backlash{0};
  std::int32_t Backlash_Delta_Mode{0};
  std::int32_t Backlash_Pause{0};
  bool BacklashActivatedSaved{false};
  std::int32_t Backlash_Steps_AD{0};
  std::int32_t Backlash_Steps_DEC{0};

  bool King_Activated{false};
  bool External_PEC{false};
  std::array<double, 4> PEC_Amplitude{};
  std::array<double, 4> PEC_Phase{};
  std::array<double, 4> PEC_Periode{};  // entries 1..3 used
  std::array<std::int32_t, 4> PEC_Ordre{};

  bool FreeSpeed{false};
  // Speeds of MoveAxis for axes 0 and 1, degrees per second: correction,
  // slow, fast (filled with the axis rates).
  std::array<std::array<double, 3>, 2> MoveAxisSpeeds{};

  double LastAlpha{0};  // radians; PositionLock
  double LastDelta{0};  // radians; PositionLock

  Shared<std::int32_t> TrackingRateKind{kSidereal};
  // Offsets from the tracking rate that a client set and the cards run:
  // seconds of right ascension per sidereal second, arcseconds of
  // declination per second. 0 once the cards are back at their own speeds.
  Shared<double> RightAscensionRate{0};
  Shared<double> DeclinationRate{0};
  // Seconds the mount is still reported slewing after a slew's axes have
  // stopped, for the tube to settle (0..32767).
  std::int32_t SlewSettleTime{0};
  double SpeedFactorBase{0};
  bool FirmwareNew{false};
};

// The one instance, the apartment's: front-ends on other threads read the
// published MountState instead. The locks below guard what must change
// together.
extern DriverState Drv;

// Re-entrant state locks, held only around reads and writes of what they
// guard, never two at once.
extern std::recursive_mutex OrientationLock;  // TelescopeZenithOuest
extern std::recursive_mutex MotionLock;       // speed classes of the last continuous moves
extern std::recursive_mutex PositionLock;     // LastAlpha, LastDelta, position bookkeeping
extern std::recursive_mutex PECLock;          // motor-position counters

// Puts every variable back to its initial value (program start).
void ResetDriverState();

// round(resolution × backlash / 60 / 360), halves to even: the backlash in
// micro-steps for a backlash in arc-minutes.
std::int32_t BacklashSteps(std::int32_t resolution, double backlashArcMin);

// Micropas_Tour_DEC / V_Guidage_AD × 15.04, or 1.0 when V_Guidage_AD is 0.
double SpeedFactorBaseFor(const TSpeedIntVORK& speeds);

// Loads the RA tracking speed from the settings: sets V_Guidage_AD, its
// nominal copy and SpeedFactorBase.
void LoadV_Guidage_AD(DriverState& state, double value);

// True while the mount is parked or a park sequence runs: every other motion
// is refused then (defined with the park sequence).
bool ParkedOrParking();

}  // namespace vorkii::core
