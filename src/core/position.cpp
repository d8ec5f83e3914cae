#include "core/position.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "astro/angles.h"
#include "astro/apparent_toolkit.h"
#include "astro/sidereal_time.h"
#include "core/core_error.h"
#include "core/core_timers.h"
#include "core/driver_state.h"
#include "core/mount_state.h"
#include "core/motion.h"
#include "core/number_text.h"
#include "core/settings_access.h"
#include "link/command_set.h"
#include "link/serial_link.h"
#include "platform/apartment.h"
#include "platform/clock.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"

namespace vorkii::core {

using astro::kPi;
using astro::kTwoPi;
using support::LogTagged;

TPositionBookkeeping Position;
TRateState Rate;
TPECState PEC;

namespace {

constexpr double kRateUpdateEveryDays = 9.259e-6;  // 0.8 s
constexpr double kLunarFactor = 0.976331;
constexpr double kSolarFactor = 0.997274;
constexpr char kTag[] = "RetrieveDataAlphaDelta_Internal";

// The fractional part, keeping the sign of x.
double Frac(double x) { return x - std::trunc(x); }

std::string Format(const char* pattern, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, v);
  return buf;
}

bool GermanOrHorseshoe() { return Drv.Monture_Allemande || Drv.Monture_FerACheval; }

void SendSpeedPeriod(double period) {
  const link::Params p = link::SpeedParams(period);
  link::SendFrame({link::CMD_SET_SPEED, p[0], p[1], p[2], p[3]}, 0, 0);
  RateOffsetEnded(0);
}

// Steps 9 to 11: motor position, rate kind and the corrected RA speed.
void UpdateRate(double L_Delta) {
  auto& s = Drv.SpeedIntVORK;
  LogTagged(kTag, "No Slewing...");
  const std::string park = link::SendFrame({link::CMD_READ_PARK, 0, 0, 0, 0}, link::kReadParkBytes, 0);
  if (park.size() == static_cast<std::size_t>(link::kReadParkBytes) && (park[0] != 0 || park[1] != 0)) {
    std::lock_guard lock(PECLock);
    int g = static_cast<unsigned char>(park[4]) * 256 + static_cast<unsigned char>(park[5]);
    if (!s.DIR_AD) g = 25600 - g;
    PEC.PECCodeur = g;
    int advance = g - PEC.PECCodeurPrevious;
    if (advance < 0) advance += s.Micropas_Tour_AD;
    PEC.RawAlphaArcsec += Frac(static_cast<double>(advance) / s.Micropas_Tour_AD) * (360.0 / s.ReducAlpha * 3600.0);
    PEC.PECCodeurPrevious = g;
  }
  // Tracking off is a zero running speed: a rate sent now would start the
  // drive again. The rate waits for tracking.
  if (!Drv.Tracking) {
    Rate.SpeedRatio = 1;
    return;
  }
  if (Rate.RequestedRateKind != Rate.AppliedRateKind) {
    Rate.AppliedRateKind = Drv.TrackingRateKind = Rate.RequestedRateKind;
    if (Drv.TrackingRateKind == kSidereal) SendSpeedPeriod(625000.0 / Rate.SpeedFactor);
  }
  if (!(Drv.King_Activated || Drv.External_PEC || Drv.TrackingRateKind != kSidereal)) {
    Rate.SpeedRatio = 1;
    return;
  }
  if (link::AxisBusy(0)) {
    Rate.SpeedRatio = 1;
    return;
  }
  const platform::DateTime now = platform::UtcNowDateTime();
  if (now - Rate.RateUpdateTime <= kRateUpdateEveryDays) return;
  if (Drv.TrackingRateKind == kLunar) Rate.SpeedFactor *= kLunarFactor;
  if (Drv.TrackingRateKind == kSolar) Rate.SpeedFactor *= kSolarFactor;
  Rate.RateUpdateTime = now;
  if (Drv.King_Activated) {
    Rate.SpeedFactor /= astro::KingRateFactor(Drv.Latitude, L_Delta, 0);
    support::WriteDebugFileLine(Format("FactVitesse2:%5.4f", Rate.SpeedFactor));
    LogTagged(kTag, Format("King Update : %1.10f", Rate.SpeedFactor));
  }
  if (Drv.External_PEC) {
    std::lock_guard lock(PECLock);
    const double x = Frac(PEC.PECCodeur / static_cast<double>(s.Micropas_Tour_DEC)) * Drv.SpeedFactorBase;
    const double w = kTwoPi / Drv.SpeedFactorBase;
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
      if (Drv.PEC_Amplitude[i] == 0) continue;
      const double n = Drv.PEC_Ordre[i];
      sum += std::sin(n * w * (x + Drv.PEC_Phase[i])) * w * Drv.PEC_Amplitude[i] * n;
    }
    Rate.SpeedFactor *= 1 - sum;
    support::WriteDebugFileLine(Format("FactVitesse3:%5.4f", Rate.SpeedFactor));
    support::WriteDebugFileLine(Format("fFactVitesse3:%5.4f", Rate.SpeedRatio));
  }
  Rate.SpeedRatio = s.V_Guidage_AD / Rate.SpeedFactor;
  support::WriteDebugFileLine(Format("FactVitesse4:%5.4f", Rate.SpeedFactor));
  support::WriteDebugFileLine(Format("fFactVitesse4:%5.4f", Rate.SpeedRatio));
  support::WriteDebugFileLine(Format("SpeedIntVORK.V_Guidage_AD:%1.4f", s.V_Guidage_AD));
  const double period = 625000.0 / Rate.SpeedFactor;
  Rate.SpeedFactor = period;
  SendSpeedPeriod(period);
}

// Counters and the time they were read: `at` when the reading ended, `from`
// when it began (each counter was latched somewhere in between).
struct TimedCounts {
  link::EncoderCounts counts;
  platform::DateTime at = 0;
  platform::DateTime from = 0;
};

TimedCounts ReadTimedCounts() {
  TimedCounts t;
  t.from = platform::UtcNowDateTime();
  t.counts = link::ReadAlphaDeltaEncoder();
  // The time of the counters is when they have been read, as Calibrate takes
  // it: ten exchanges may take long on a busy line or machine, and a
  // tracking axis turns meanwhile.
  t.at = platform::UtcNowDateTime();
  return t;
}

constexpr double kCountSlack = 12;  // micro-steps: reading time, rounding; a corrupted byte moves 38 or more

// The counters agree with the last accepted ones and with what the driver
// knows moves the axes when idle: the RA axis turns at its tracking speed
// (within 5 %: lunar and solar rates, corrections), the DEC axis stands still.
bool Plausible(const TimedCounts& t, std::int32_t alphaRef, std::int32_t deltaRef, platform::DateTime refTime) {
  const auto& s = Drv.SpeedIntVORK;
  const double dtS = std::max(0.0, (t.at - refTime) * 86400);
  const double track = Drv.Tracking && !Drv.AtPark ? s.V_Guidage_AD : 0.0;
  const double expected = (s.DIR_AD ? 1 : -1) * track * dtS;
  const double dAlpha = static_cast<double>(static_cast<long long>(t.counts.alpha) - alphaRef);
  const double dDelta = static_cast<double>(static_cast<long long>(t.counts.delta) - deltaRef);
  return std::fabs(dAlpha - expected) <= kCountSlack + 0.05 * track * dtS && std::fabs(dDelta) <= kCountSlack;
}

// Two readings close in time agree when neither axis moved faster than it
// can in the longest time that may have passed between the latching of the
// counters (from the start of the first reading to the end of the second:
// on a busy line or machine, a reading takes much longer than its wire).
bool Agree(const TimedCounts& a, const TimedCounts& b) {
  const auto& s = Drv.SpeedIntVORK;
  const double dtS = std::fabs(b.at - a.from) * 86400 + 0.01;
  const auto fastest = [](double fast) { return fast > 0 ? 1.2 * fast : 200000.0; };
  const double maxAlpha = fastest(s.V_Point_R_AD * 32) + s.V_Guidage_AD, maxDelta = fastest(s.V_Point_R_DEC * 32);
  return std::fabs(static_cast<double>(static_cast<long long>(b.counts.alpha) - a.counts.alpha)) <= maxAlpha * dtS + kCountSlack &&
         std::fabs(static_cast<double>(static_cast<long long>(b.counts.delta) - a.counts.delta)) <= maxDelta * dtS + kCountSlack;
}

// The counter bytes carry no check, and a counter read byte by byte while
// its axis slews may tear at a carry (its high bytes from before, its low
// bytes from after: the link mends a carry out of the lowest byte at the
// speeds of tracking and guiding, not at slewing speed). A reading that the
// driver cannot explain is read again before it is believed, at most five
// readings in all: it is believed when it
// and two earlier readings agree as the last accepted reading would explain
// them (the axes moved before the call, by a guide pulse or a slew, and now
// rest or track); failing that, after the fifth, the latest reading that
// agrees with two earlier ones within what the axes can move at their slewing
// speed (they still move). The looser test comes last: a corrupted byte fits
// within it. Otherwise it is an error, never a position. An explained reading
// costs nothing more on the wire.
TimedCounts ReadCheckedCounts() {
  std::int32_t alphaRef, deltaRef;
  platform::DateTime refTime;
  {
    std::lock_guard lock(PositionLock);
    alphaRef = Position.L_AlphaRawRef;
    deltaRef = Position.L_DeltaRawRef;
    refTime = Position.L_RawRefTime;
  }
  std::vector<TimedCounts> reads;
  // The later reading is what the earlier one explains: at rest or tracking.
  const auto follows = [](const TimedCounts& earlier, const TimedCounts& later) {
    return Plausible(later, earlier.counts.alpha, earlier.counts.delta, earlier.at);
  };
  // Reading k and two earlier ones agree, in their order: `follows`, or
  // `Agree` (within what the axes can move).
  const auto confirmed = [&reads](std::size_t k, auto agree) {
    for (std::size_t j = 1; j < k; ++j)
      for (std::size_t i = 0; i < j; ++i)
        if (agree(reads[i], reads[j]) && agree(reads[j], reads[k])) return true;
    return false;
  };
  constexpr std::size_t kMostReads = 5;
  for (std::size_t n = 0; n < kMostReads; ++n) {
    reads.push_back(ReadTimedCounts());
    const TimedCounts& t = reads.back();
    if (t.counts.result != 0 || Plausible(t, alphaRef, deltaRef, refTime)) return t;
    if (confirmed(n, follows)) return t;
  }
  for (std::size_t k = kMostReads; k-- > 2;)
    if (confirmed(k, Agree)) return reads[k];
  std::string text = "Lecture incohérente des codeurs : RA " + std::to_string(alphaRef) + " puis";
  for (std::size_t n = 0; n < reads.size(); ++n) text += (n ? ", " : " ") + std::to_string(reads[n].counts.alpha);
  text += " ; DEC " + std::to_string(deltaRef) + " puis";
  for (std::size_t n = 0; n < reads.size(); ++n) text += (n ? ", " : " ") + std::to_string(reads[n].counts.delta);
  throw CoreError(text);
}

// Steps 7 to 11: the motor position and the corrected RA speed, while the RA
// axis is idle; they need the declination just read, not the clients that
// asked for the position.
void RateCorrections(double L_Delta) {
  Rate.SpeedFactor = Drv.SpeedIntVORK.V_Guidage_AD;
  support::WriteDebugFileLine(Format("FactVitesse1:%5.4f", Rate.SpeedFactor));
  support::WriteDebugFileLine(Format("fFactVitesse1:%5.4f", Rate.SpeedRatio));
  if (!link::AxisBusy(0)) UpdateRate(L_Delta);
}

// A reading made for coordinate getters answers them once the position is
// known: the rate corrections follow as a task of their own on the
// apartment, one pending at a time (with the declination of the latest
// reading), so that the getters that share the reading need not wait for
// three more exchanges. Without an apartment, at once.
bool g_ratePending = false;  // apartment
double g_rateDelta = 0;

void FollowWithRateCorrections(double L_Delta) {
  g_rateDelta = L_Delta;
  platform::Apartment* apartment = platform::Apartment::current();
  if (!apartment) return RateCorrections(L_Delta);
  if (g_ratePending) return;
  g_ratePending = apartment->post([] {
    if (!g_ratePending) return;  // reset meanwhile
    g_ratePending = false;
    if (!Drv.Connected) return;
    try {
      RateCorrections(g_rateDelta);
    } catch (const std::exception& e) {
      LogTagged(kTag, std::string("Correction de vitesse impossible : ") + e.what());
    }
  });
}

enum class RateSteps { Now, Follow };

bool RetrieveInner(RateSteps rateSteps) {
  const auto& s = Drv.SpeedIntVORK;
  std::int32_t alphaRef, deltaRef;
  double alphaInit, alphaCodeurInit, deltaInit, deltaCodeurInit, deltaTime;
  const TimedCounts timed = ReadCheckedCounts();
  const link::EncoderCounts& counts = timed.counts;
  platform::DateTime refTime;
  {
    std::lock_guard lock(PositionLock);
    refTime = Position.L_RawRefTime;
    Position.LastReadTime = timed.at;
    alphaRef = Position.L_AlphaRawRef;
    deltaRef = Position.L_DeltaRawRef;
    alphaInit = Position.L_AlphaInit;
    alphaCodeurInit = Position.L_AlphaCodeurInit;
    deltaInit = Position.L_DeltaInit;
    deltaCodeurInit = Position.L_DeltaCodeurInit;
    deltaTime = (Position.LastReadTime - Position.CalibrationTime) * astro::kSiderealRadPerDay;
  }
  if (counts.result != 0) {
    DisableCoreTimers();
    throw CoreError("Le port COM ne répond plus, pas de communication avec VORK....");
  }
  const std::int32_t alphaRaw = counts.alpha, deltaRaw = counts.delta;
  const auto jump = [](std::int32_t a, std::int32_t b) { return std::llabs(static_cast<long long>(a) - b); };
  // A jump is what the axis cannot have moved since the last accepted
  // reading: a tenth of a turn, or more when its fast slewing speed covers
  // more in the time gone (a fast mount slews a tenth of a turn between two
  // readings, and the readings after it must not be refused for good).
  const double sinceS = std::max(0.0, (timed.at - refTime) * 86400);
  const auto limit = [&](std::int32_t resol, double fastPerS) {
    return std::max(static_cast<double>(resol) / 10, 1.2 * fastPerS * sinceS + s.V_Guidage_AD * sinceS);
  };
  if (static_cast<double>(jump(alphaRaw, alphaRef)) > limit(s.Resol_AD, 32 * s.V_Point_R_AD) ||
      static_cast<double>(jump(deltaRaw, deltaRef)) > limit(s.Resol_DEC, 32 * s.V_Point_R_DEC)) {
    if (Rate.BadReadCount > 5) {
      DisableCoreTimers();
      char buf[96];
      std::snprintf(buf, sizeof buf, ":  RAi=%d,RAf=%d <-> DECi=%d,DECf=%d", alphaRef, alphaRaw, deltaRef, deltaRaw);
      throw CoreError("Erreur critique de lecture des codeurs " + link::Link.ProductName +
                      ", la différence entre 5 lectures consécutives est trop importante " + buf);
    }
    ++Rate.BadReadCount;
    return true;
  }
  Rate.BadReadCount = 0;

  const double alphaTemp = Frac(static_cast<double>(alphaRaw) / s.Resol_AD) * kTwoPi;
  double L_Alpha = s.DIR_AD ? Frac((alphaInit - alphaTemp + alphaCodeurInit + deltaTime) / kTwoPi) * kTwoPi
                            : Frac((alphaInit + alphaTemp - alphaCodeurInit + deltaTime) / kTwoPi) * kTwoPi;
  while (L_Alpha >= kTwoPi) L_Alpha -= kTwoPi;
  const double deltaTemp = Frac(static_cast<double>(deltaRaw) / s.Resol_DEC) * kTwoPi;
  double L_Delta;
  if (s.DIR_DEC) {
    L_Delta = deltaInit + deltaTemp - deltaCodeurInit;
    LogTagged(kTag, "GDelta1 " + GeneralFloat(deltaInit) + " " + GeneralFloat(deltaTemp) + " " + GeneralFloat(deltaCodeurInit));
  } else {
    L_Delta = deltaInit - deltaTemp + deltaCodeurInit;
    LogTagged(kTag, "GDelta2 " + GeneralFloat(deltaInit) + " " + GeneralFloat(deltaTemp) + " " + GeneralFloat(deltaCodeurInit));
  }
  if (!std::isfinite(L_Alpha) || !std::isfinite(L_Delta)) {
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "Erreur de calcul : L_AlphaRaw=%d, SpeedIntVORK.Resol_AD=%d, AlphaTemp=%1.5f, L_AlphaInit=%1.5f, "
                  "L_AlphaCodeurInit=%1.5f, delta_time=%1.5f, L_Alpha=%1.5f, L_DeltaRaw=%d, "
                  "SpeedIntVORK.Resol_DEC=%d, DeltaTemp=%1.5f, Exception=%s",
                  alphaRaw, s.Resol_AD, alphaTemp, alphaInit, alphaCodeurInit, deltaTime, L_Alpha, deltaRaw,
                  s.Resol_DEC, deltaTemp, "résultat non fini");
    throw CoreError(buf);
  }

  // Pier side: past the pole, the tube is on the west side.
  L_Delta = Frac(L_Delta / kTwoPi) * kTwoPi;
  astro::NormalizeAngle(L_Delta);
  const double h = L_Delta;
  bool tubeWest = false;
  if (h > kPi / 2 && h <= 3 * kPi / 2) {
    tubeWest = GermanOrHorseshoe();
    L_Delta = kPi - h;
    L_Alpha += kPi;
  } else {
    if (h >= 3 * kPi / 2) L_Delta = h - kTwoPi;
    if (GermanOrHorseshoe()) LogTagged(kTag, "Met à est");
  }
  if (GermanOrHorseshoe()) WriteSettingBool("TelescopeZenithOuest", tubeWest);
  {
    std::lock_guard lock(OrientationLock);
    Drv.TelescopeZenithOuest = GermanOrHorseshoe() && tubeWest;
  }
  astro::NormalizeAngle(L_Alpha);

  {
    std::lock_guard lock(PositionLock);
    Drv.LastDelta = L_Delta;
    Drv.LastAlpha = L_Alpha;
    Position.LastAlphaCopy = L_Alpha;
    Position.LastDeltaCopy = L_Delta;
    Position.LastRawAlpha = alphaRaw;
    Position.LastRawDelta = deltaRaw;
    Position.L_AlphaRawRef = alphaRaw;
    Position.L_DeltaRawRef = deltaRaw;
    Position.L_RawRefTime = timed.at;
  }
  if (rateSteps == RateSteps::Now) {
    RateCorrections(L_Delta);
  } else {
    FollowWithRateCorrections(L_Delta);
  }
  return true;
}

}  // namespace

void ResetPositionState() {
  g_ratePending = false;
  {
    std::lock_guard lock(PositionLock);
    Position = {};
  }
  Rate = {};
  std::lock_guard lock(PECLock);  // one lock at a time
  PEC = {};
}

void SetTrackingRateKind(std::int32_t kind) { Rate.RequestedRateKind = Drv.TrackingRateKind = kind; }

bool Calibrate(double alpha, double delta) {
  if (link::AxisBusy(0)) return false;
  if (GermanOrHorseshoe()) {
    std::lock_guard lock(OrientationLock);
    if (Drv.TelescopeZenithOuest) {
      delta = kPi - delta;
      alpha += kPi;
    }
  }
  astro::NormalizeAngle(alpha);
  const link::EncoderCounts counts = link::ReadAlphaDeltaEncoder();
  if (counts.result != 0) return false;  // never calibrate on counters that were not read
  const auto& s = Drv.SpeedIntVORK;
  std::lock_guard lock(PositionLock);
  Position.L_AlphaRawRef = counts.alpha;
  Position.L_DeltaRawRef = counts.delta;
  Position.L_AlphaCodeurInit = Frac(static_cast<double>(counts.alpha) / s.Resol_AD) * kTwoPi;
  Position.L_DeltaCodeurInit = Frac(static_cast<double>(counts.delta) / s.Resol_DEC) * kTwoPi;
  Position.L_AlphaInit = alpha;
  Position.L_DeltaInit = delta < 0 ? delta + kTwoPi : delta;
  Drv.LastAlpha = alpha;
  Drv.LastDelta = delta;
  Position.CalibrationTime = Position.LastReadTime = Position.L_RawRefTime = platform::UtcNowDateTime();
  return true;
}

namespace {

std::atomic<ReadingTicket> g_readingsStarted{0};
// The last reading that ended (apartment): its number, result and failure.
ReadingTicket g_readingEnded = 0;
bool g_readingResult = false;
std::string g_readingFailure;

void ReadingEnded(ReadingTicket number, bool result, const std::string& failure) {
  if (number < g_readingEnded) return;
  g_readingEnded = number;
  g_readingResult = result;
  g_readingFailure = failure;
}

bool Reading(RateSteps rateSteps) {
  const ReadingTicket number = ++g_readingsStarted;
  try {
    const bool result = RetrieveInner(rateSteps);
    ReadingEnded(number, result, {});
    return result;
  } catch (const std::exception& e) {
    const std::string failure = "Erreur " + link::Link.ProductName + ", lecture périodique des codeurs -> " + e.what();
    ReadingEnded(number, false, failure);
    throw CoreError(failure);
  }
}

}  // namespace

ReadingTicket NextReadingTicket() { return g_readingsStarted.load() + 1; }

bool RetrieveDataAlphaDelta_Internal() { return Reading(RateSteps::Now); }

bool RetrieveDataAlphaDelta_For(ReadingTicket ticket) {
  if (g_readingEnded < ticket) return Reading(RateSteps::Follow);
  if (!g_readingFailure.empty()) throw CoreError(g_readingFailure);
  return g_readingResult;
}

namespace {

// A coordinate getter: a fresh reading, then `scale` × the value under the
// position lock, traced as the getter's tag with `name`.
double ReadCoordinate(ReadingTicket ticket, const char* tag, const char* name, const char* refusal, const double& value,
                      double scale, double& reported, bool valueInExit) {
  support::LogEnter(tag);
  if (!RetrieveDataAlphaDelta_For(ticket)) {
    support::TraceToWindow(std::string(name) + "-->Error");
    throw DriverRefusal(refusal);
  }
  double result;
  {
    std::lock_guard lock(PositionLock);
    result = value * scale;
  }
  reported = result;
  support::TraceToWindow(std::string(name) + "-->" + GeneralFloat(result));
  support::LogExit(valueInExit ? std::string(tag) + " " + GeneralFloat(result) : std::string(tag));
  return result;
}

}  // namespace

double Get_RightAscension_Core(ReadingTicket ticket) {
  return ReadCoordinate(ticket, "Get_RightAscension_Core", "RightAscension", "Can't get right ascension", Drv.LastAlpha,
                        12 / kPi, Rate.ReportedRightAscension, false);
}

AltAz Get_AltAz_Core(ReadingTicket ticket) {
  if (!RetrieveDataAlphaDelta_For(ticket)) throw DriverRefusal("Can't get altitude and azimuth");
  double alpha, delta;
  {
    std::lock_guard lock(PositionLock);
    alpha = Drv.LastAlpha;
    delta = Drv.LastDelta;
  }
  const astro::Horizontal h =
      astro::HorizontalCoordinates(platform::UtcNowDateTime(), Drv.Longitude, Drv.Latitude, delta, alpha);
  const double azimuth = std::fmod(astro::RadToDeg(static_cast<double>(h.azimuth)), 360.0);
  return {astro::RadToDeg(static_cast<double>(h.altitude)), azimuth < 0 ? azimuth + 360 : azimuth};
}

double Get_Declination_Core(ReadingTicket ticket) {
  return ReadCoordinate(ticket, "Get_Declination_Core", "Declination", "Can't get declination", Drv.LastDelta, 180 / kPi,
                        Rate.ReportedDeclination, true);
}

double Get_SiderealTime_Core() { return Get_SiderealTime_Core(Drv.Longitude); }
double Get_SiderealTime_Core(const MountState& s) { return Get_SiderealTime_Core(s.longitude); }

double Get_SiderealTime_Core(double longitude) {
  support::LogEnter("Get_SiderealTime_Core");
  // Universal time from the clock at each use.
  const double result = astro::LocalSiderealTime(longitude, platform::UtcNowDateTime()) * 12 / kPi;
  support::TraceToWindow("SiderealTime-->" + GeneralFloat(result));
  support::LogExit("Get_SiderealTime_Core");
  return result;
}

}  // namespace vorkii::core
