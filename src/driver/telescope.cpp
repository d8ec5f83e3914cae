#include "driver/telescope.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <array>
#include <functional>
#include <mutex>
#include <numbers>
#include <set>

#include "core/connection.h"
#include "core/core_error.h"
#include "core/driver_state.h"
#include "core/motion.h"
#include "core/number_text.h"
#include "core/park.h"
#include "core/pulse_guiding.h"
#include "core/pointing.h"
#include "core/slew.h"
#include "core/position.h"
#include "core/settings_access.h"
#include "driver/automation_error.h"
#include "driver/type_library.h"
#include "link/command_set.h"
#include "link/frame_codec.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"
#include "support/user_settings.h"

namespace vorkii::driver {

using core::Drv;
using nlohmann::json;
constexpr double kPi = std::numbers::pi;

namespace {

// The rate collections of the three axes, rebuilt whenever a client asks for
// them; g_ratesMutex (clients are answered on more than one thread).
using RateSet = std::array<std::shared_ptr<TAxisRates>, 3>;
std::mutex g_ratesMutex;
RateSet g_axisRates;

RateSet CurrentRates() {
  std::lock_guard lock(g_ratesMutex);
  return g_axisRates;
}
bool TargetDeclinationSet = false;
bool TargetRightAscensionSet = false;
// The reading ticket of the call being run on this thread (read by the
// coordinate getters before anything waits).
thread_local core::ReadingTicket g_callTicket = 0;

// The members that talk to the controller.
bool NeedsController(const std::string& m, bool get) {
  static const std::set<std::string> getters = {"RightAscension", "Declination", "Altitude", "Azimuth", "Slewing"};
  static const std::set<std::string> others = {
      "Tracking",   "SlewToCoordinates", "SlewToCoordinatesAsync", "SlewToTarget", "SlewToTargetAsync",
      "SyncToCoordinates", "SyncToTarget", "Park", "Unpark", "SetPark", "PulseGuide", "MoveAxis", "AbortSlew",
      "DeclinationRate", "RightAscensionRate"};
  return (get ? getters : others).count(m) > 0;
}

std::string RateText(double bound) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "rate %f", bound);
  return buf;
}

// The first bound of an axis's first rate (0 when it has none).
double FirstBound(int axis) {
  const auto& rates = CurrentRates()[static_cast<std::size_t>(axis)]->rates();
  return rates.empty() ? 0.0 : rates.front()->Minimum();
}

// The twelve bounds of the three rate objects of axes 0 and 1.
void TraceRateBounds() {
  bool first = true;
  const RateSet set = CurrentRates();
  for (std::size_t axis = 0; axis < 2; ++axis) {
    const auto& rates = set[axis]->rates();
    for (std::size_t i = 0; i < 3; ++i) {
      for (const bool maximum : {false, true}) {
        const double v = i < rates.size() ? (maximum ? rates[i]->Maximum() : rates[i]->Minimum()) : 0.0;
        if (first) support::LogEnter(RateText(v));
        else support::WriteLogLine(RateText(v));
        first = false;
      }
    }
  }
}

// Parked, or on the way to the park position.
void RefuseWhenParked() {
  if (core::ParkedOrParking()) throw AutomationError(kInvalidValue, "Telescope is parked");
}

double ArgDouble(const Args& a, const char* name) { return std::get<double>(a.at(name)); }
int ArgInt(const Args& a, const char* name) { return std::get<int>(a.at(name)); }
bool ArgBool(const Args& a, const char* name) { return std::get<bool>(a.at(name)); }

[[noreturn]] void NotImplemented(std::uint32_t code = kInvalidValue) { throw AutomationError(code, "not implemented"); }

double ReadSetting(const char* name, double fallback) {
  return core::ReadStoredValue<double>(name).value_or(fallback);
}

std::string IsoUtcNow() {
  const auto now = platform::clock().utcNow();
  const auto secs = std::chrono::floor<std::chrono::seconds>(now);
  const std::time_t t = std::chrono::system_clock::to_time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char frac[16];
  std::snprintf(frac, sizeof frac, ".%03dZ",
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now - secs).count()));
  return std::string(buf) + frac;
}

// Under the PEC lock: the arc accumulator of the RA motor.
double RawAlphaInit() {
  std::lock_guard lock(core::PECLock);
  core::PEC.PECCodeurPrevious = core::PEC.PECCodeur;
  const double f = core::PEC.PECCodeur / 25600.0;
  core::PEC.RawAlphaArcsec = (f - std::trunc(f)) * (360.0 / Drv.SpeedIntVORK.ReducAlpha * 3600);
  return 0.0;
}

double RawAlpha() {
  std::lock_guard lock(core::PECLock);
  int c = core::PEC.PECCodeur;
  support::LogTagged("RawPositionAlpha_arcsecCodeurs fcodeur", std::to_string(c));
  if (c < core::PEC.PECCodeurPrevious) c += 25600;
  const double f = (c - core::PEC.PECCodeurPrevious) / 25600.0;
  const double increment = (f - std::trunc(f)) * (360.0 / Drv.SpeedIntVORK.ReducAlpha * 3600);
  support::LogTagged("RawPositionAlpha_arcsecCodeurs temp", std::to_string(increment));
  core::PEC.RawAlphaArcsec += increment;
  core::PEC.PECCodeurPrevious = core::PEC.PECCodeur;
  support::LogTagged("RawPositionAlpha_arcsecCodeurs result", std::to_string(core::PEC.RawAlphaArcsec));
  return core::PEC.RawAlphaArcsec;
}

void SetTracking(bool value) {
  if (value && !Drv.Tracking) {
    Drv.Tracking = true;  // set even when the card did not answer; the failure is reported
    core::StartTracking();
  } else if (!value && Drv.Tracking) {
    core::StopTracking();
    Drv.Tracking = false;
  }
}

// The speeds behind the axis rates as the settings store them, over `s`.
core::TSpeedIntVORK StoredRateSpeeds(core::TSpeedIntVORK s, bool& freeSpeed) {
  s.Resol_AD = core::ReadStoredValue<std::int32_t>("Resol_AD").value_or(4608000);
  s.Resol_DEC = core::ReadStoredValue<std::int32_t>("Resol_DEC").value_or(4608000);
  s.V_Guidage_AD = ReadSetting("V_Guidage_AD", 0);
  s.V_Corr_P_AD = ReadSetting("V_Corr_P_AD", 1);
  s.V_Corr_P_DEC = ReadSetting("V_Corr_P_DEC", 1);
  s.V_Point_L_AD = ReadSetting("V_Point_L_AD", 1) / 8;
  s.V_Point_L_DEC = ReadSetting("V_Point_L_DEC", 1) / 8;
  s.V_Point_R_AD = ReadSetting("V_Point_R_AD", 1) / 32;
  s.V_Point_R_DEC = ReadSetting("V_Point_R_DEC", 1) / 32;
  freeSpeed = core::ReadStoredValue<bool>("FreeSpeed").value_or(false);
  return s;
}

// The axis rates of the speeds they come from: the stored settings while not
// connected (they may have changed since the last look), the speeds
// reconciled with the cards while connected. Changes no driver state.
RateSet RefreshAxisRates() {
  core::TSpeedIntVORK s;
  bool freeSpeed = false;
  core::AxisSpeedTable speeds{};
  if (Drv.Connected) {
    s = Drv.SpeedIntVORK;
    freeSpeed = Drv.FreeSpeed;
    speeds = Drv.MoveAxisSpeeds;
  } else {
    s = StoredRateSpeeds(s, freeSpeed);
    speeds = core::MoveAxisSpeedsOf(s, freeSpeed, {});
  }
  RateSet set;
  for (std::size_t axis = 0; axis < 2; ++axis) {
    const bool ra = axis == 0;
    std::vector<std::shared_ptr<TRate>> rates;
    auto rate = [&](double lo, double hi) {
      auto r = std::make_shared<TRate>();
      r->SetMinimum(lo);
      r->SetMaximum(hi);
      rates.push_back(r);
    };
    if (!freeSpeed) {
      for (double v : speeds[axis]) rate(v, v);
    } else {
      const double resol = ra ? s.Resol_AD : s.Resol_DEC;
      rate(0, resol > 0 ? (ra ? s.V_Point_R_AD : s.V_Point_R_DEC) * 360.0 / resol : 0.0);
    }
    set[axis] = std::make_shared<TAxisRates>(static_cast<int>(axis), std::move(rates));
  }
  set[2] = std::make_shared<TAxisRates>(2);
  std::lock_guard lock(g_ratesMutex);
  g_axisRates = set;
  return set;
}

json Rates(int axis) {
  if (axis < 0 || axis > 2) throw AutomationError(kInvalidValue, "Axis " + std::to_string(axis) + " outside 0..2");
  const RateSet set = RefreshAxisRates();
  auto& rates = *set[static_cast<std::size_t>(axis)];
  // The collection's identity: its address, as the automation object's was.
  char buf[64];
  std::snprintf(buf, sizeof buf, "adresse axe %d=%d", axis,
                static_cast<int>(reinterpret_cast<std::uintptr_t>(&rates) & 0x7FFFFFFF));
  support::LogTagged("AxisRates", buf);
  support::LogTagged("AxisRates", RateText(FirstBound(axis)));
  json out = json::array();
  for (const auto& r : rates.rates()) out.push_back({{"Minimum", r->Minimum()}, {"Maximum", r->Maximum()}});
  return out;
}

json RunAction(const std::string& name) {
  if (name == "PECCodeur") {
    std::lock_guard lock(core::PECLock);
    return std::to_string(core::PEC.PECCodeur);
  }
  char buf[32];
  auto text = [&](double v) {
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return std::string(buf);
  };
  if (name == "RawPositionAlphaInit_arcsecCodeurs") return text(RawAlphaInit());
  if (name == "RawPositionAlpha_arcsecCodeurs") return text(RawAlpha());
  if (name == "RawPositionDeltaInit_arcsecCodeurs" || name == "RawPositionDelta_arcsecCodeurs") return text(0.0);
  throw AutomationError(0x8004040C, "Action " + name + " is not supported");
}

// Members not traced by their entry and exit lines.
bool Untraced(const std::string& m) {
  return m == "SupportedActions" || m == "PECCodeur" || m == "RawPositionAlphaInit_arcsecCodeurs" ||
         m == "RawPositionDeltaInit_arcsecCodeurs" || m == "RawPositionDelta_arcsecCodeurs" ||
         m == "DestinationSideOfPier";
}

using Getter = std::function<json(const Args&)>;
using Setter = std::function<void(const Args&)>;

const std::map<std::string, Getter>& Getters() {
  static const std::map<std::string, Getter> g = {
      {"AxisRates", [](const Args& a) { return Rates(ArgInt(a, "Axis")); }},
      {"CanMoveAxis",
       [](const Args& a) {
         const int axis = ArgInt(a, "Axis");
         if (axis < 0 || axis > 2) throw AutomationError(kInvalidValue, "Axis " + std::to_string(axis) + " outside 0..2");
         return json(axis != 2);
       }},
      {"AlignmentMode", [](const Args&) { return json(Drv.Monture_Allemande ? 2 : 1); }},
      {"Altitude", [](const Args&) { return json(core::Get_AltAz_Core(g_callTicket).altitude); }},
      {"ApertureArea", [](const Args&) { return json(0.0); }},
      {"ApertureDiameter", [](const Args&) { return json(0.0); }},
      {"AtHome", [](const Args&) { return json(false); }},
      {"Azimuth", [](const Args&) { return json(core::Get_AltAz_Core(g_callTicket).azimuth); }},
      {"CanFindHome", [](const Args&) { return json(false); }},
      {"CanPulseGuide", [](const Args&) { return json(true); }},
      {"CanSetDeclinationRate", [](const Args&) { return json(false); }},
      {"CanSetGuideRates", [](const Args&) { return json(false); }},
      {"CanSetRightAscensionRate", [](const Args&) { return json(false); }},
      {"CanSetPierSide", [](const Args&) { return json(core::Get_CanSetPierSide_Core()); }},
      {"CanSetTracking", [](const Args&) { return json(true); }},
      {"CanSlew", [](const Args&) { return json(true); }},
      {"CanSlewAsync", [](const Args&) { return json(true); }},
      {"CanSync", [](const Args&) { return json(true); }},
      {"CanUnpark", [](const Args&) { return json(true); }},
      {"CanSlewAltAz", [](const Args&) { return json(false); }},
      {"CanSlewAltAzAsync", [](const Args&) { return json(false); }},
      {"CanSyncAltAz", [](const Args&) { return json(false); }},
      {"Declination", [](const Args&) { return json(core::Get_Declination_Core(g_callTicket)); }},
      {"DeclinationRate", [](const Args&) { return json(Drv.DeclinationRate.load()); }},
      {"Description",
       [](const Args&) { return json("VORKII: system based on PIC 16F877 cards to managed microsteps motors of a telescope"); }},
      {"DoesRefraction", [](const Args&) { return json(false); }},
      {"DriverInfo", [](const Args&) { return json("Driver ASCOM for " + link::Link.ProductName); }},
      {"DriverVersion", [](const Args&) { return json("3.0"); }},
      {"EquatorialSystem",
       [](const Args&) {
         support::LogTagged("Get_EquatorialSystem", RateText(FirstBound(0)));
         return json(1);
       }},
      {"FocalLength", [](const Args&) { return json(0.0); }},
      {"GuideRateDeclination",
       [](const Args&) {
         const auto& s = Drv.SpeedIntVORK;
         return json(s.Resol_DEC ? s.V_Corr_P_DEC / s.Resol_DEC * 360 : 0.0);
       }},
      {"GuideRateRightAscension",
       [](const Args&) {
         const auto& s = Drv.SpeedIntVORK;
         return json(s.Resol_AD ? (s.V_Corr_P_AD - s.V_Guidage_AD) / s.Resol_AD * 360 : 0.0);
       }},
      {"InterfaceVersion", [](const Args&) { return json(3); }},
      {"Name", [](const Args&) { return json(link::Link.ProductName); }},
      {"RightAscension", [](const Args&) { return json(core::Get_RightAscension_Core(g_callTicket)); }},
      {"RightAscensionRate", [](const Args&) { return json(Drv.RightAscensionRate.load()); }},
      {"SideOfPier",
       [](const Args&) {
         std::lock_guard lock(core::OrientationLock);
         return json(Drv.TelescopeZenithOuest ? 1 : 0);
       }},
      {"SiderealTime", [](const Args&) { return json(core::Get_SiderealTime_Core()); }},
      {"SiteElevation", [](const Args&) { return json(Drv.Altitude.load()); }},
      {"SiteLatitude", [](const Args&) { return json(Drv.Latitude * 180 / kPi); }},
      {"SiteLongitude", [](const Args&) { return json(-Drv.Longitude * 180 / kPi); }},
      {"SlewSettleTime", [](const Args&) { return json(Drv.SlewSettleTime.load()); }},
      {"Tracking", [](const Args&) { return json(core::Get_Tracking_Core()); }},
      {"TrackingRate", [](const Args&) { return json(Drv.TrackingRateKind.load()); }},
      {"TrackingRates", [](const Args&) { return json(TTrackingRatesCol().All()); }},
      {"UTCDate", [](const Args&) { return json(IsoUtcNow()); }},
      {"Connected", [](const Args&) { return json(core::Get_Connected_Core()); }},
      {"SupportedActions", [](const Args&) { return json(SupportedActionsList()); }},
      {"PECCodeur", [](const Args&) { return json(std::stoi(RunAction("PECCodeur").get<std::string>())); }},
      {"RawPositionAlphaInit_arcsecCodeurs", [](const Args&) { return json(RawAlphaInit()); }},
      {"RawPositionDeltaInit_arcsecCodeurs", [](const Args&) { return json(0.0); }},
      {"RawPositionAlpha_arcsecCodeurs", [](const Args&) { return json(RawAlpha()); }},
      {"RawPositionDelta_arcsecCodeurs", [](const Args&) { return json(0.0); }},
      {"Slewing", [](const Args&) { return json(core::Get_Slewing_Core()); }},
      {"AtPark", [](const Args&) { return json(core::Get_AtPark_Core()); }},
      {"IsPulseGuiding", [](const Args&) { return json(core::Get_IsPulseGuiding_Core()); }},
      {"CanPark",
       [](const Args&) {
         TraceRateBounds();
         return json(core::Get_CanPark_Core());
       }},
      {"CanSetPark", [](const Args&) { return json(core::Get_CanSetPark_Core()); }},
      {"TargetDeclination",
       [](const Args&) {
         if (!TargetDeclinationSet) NotImplemented();
         return json(core::Get_TargetDeclination_Core());
       }},
      {"TargetRightAscension",
       [](const Args&) {
         if (!TargetRightAscensionSet) NotImplemented();
         return json(core::Get_TargetRightAscension_Core());
       }},
      {"DestinationSideOfPier",
       [](const Args& a) {
         const double ra = ArgDouble(a, "RightAscension");
         const double dec = ArgDouble(a, "Declination");
         if (!(ra >= 0 && ra < 24) || !(dec >= -90 && dec <= 90))
           throw AutomationError(kInvalidValue, "RightAscension " + core::GeneralFloat(ra) + ", Declination " +
                                                    core::GeneralFloat(dec) +
                                                    ": right ascension in 0..24 hours, declination in -90..90 degrees");
         return json(core::DestinationSideOfPier_Core(ra, dec));
       }},
  };
  return g;
}

void CheckRange(double v, double lo, double hi) {
  if (!(v >= lo && v <= hi)) NotImplemented();
}

const std::map<std::string, Setter>& Setters() {
  static const std::map<std::string, Setter> s = {
      {"CommandBlind", [](const Args&) { NotImplemented(); }},
      {"CommandBool", [](const Args&) { NotImplemented(); }},
      {"CommandString", [](const Args&) { NotImplemented(); }},
      {"FindHome", [](const Args&) { NotImplemented(); }},
      // No slew or sync by altitude and azimuth (CanSlewAltAz, CanSyncAltAz
      // are false): refused, never a success that did nothing.
      {"SlewToAltAz", [](const Args&) { NotImplemented(); }},
      {"SlewToAltAzAsync", [](const Args&) { NotImplemented(); }},
      {"SyncToAltAz", [](const Args&) { NotImplemented(); }},
      {"DoesRefraction", [](const Args&) {}},
      {"GuideRateDeclination", [](const Args&) { NotImplemented(kInvalidValue); }},
      {"GuideRateRightAscension", [](const Args&) { NotImplemented(kNotImplemented); }},
      {"SideOfPier",
       [](const Args& a) {
         // A flip on order, waited for; a fork has no other side to go to.
         if (!core::Get_CanSetPierSide_Core())
           throw AutomationError(kNotImplemented, "SideOfPier cannot be set on a fork mount (CanSetPierSide is false)");
         if (!Drv.Connected) throw AutomationError(kNotConnected, "Not connected: set Connected to true first");
         core::Set_SideOfPier_Core(ArgInt(a, "SideOfPier"));
       }},
      {"SiteElevation",
       [](const Args& a) {
         const double v = ArgDouble(a, "SiteElevation");
         CheckRange(v, -300, 10000);
         Drv.Altitude = v;
       }},
      {"SiteLatitude",
       [](const Args& a) {
         const double v = ArgDouble(a, "SiteLatitude");
         CheckRange(v, -90, 90);
         Drv.Latitude = v * kPi / 180;
       }},
      {"SiteLongitude",
       [](const Args& a) {
         const double v = ArgDouble(a, "SiteLongitude");
         CheckRange(v, -180, 180);
         Drv.Longitude = -v * kPi / 180;
       }},
      {"SlewSettleTime",
       [](const Args& a) {
         const int v = ArgInt(a, "SlewSettleTime");
         if (v < 0 || v > 32767)
           throw AutomationError(kInvalidValue, "SlewSettleTime " + std::to_string(v) + " s outside 0..32767");
         Drv.SlewSettleTime = v;
       }},
      {"Tracking", [](const Args& a) { SetTracking(ArgBool(a, "Tracking")); }},
      {"TrackingRate",
       [](const Args& a) {
         const int v = ArgInt(a, "TrackingRate");
         if (v < 0 || v > 3) throw AutomationError(kUnexpected, "InvalidValueException");
         core::SetTrackingRateKind(v);
       }},
      {"UTCDate", [](const Args&) {}},
      {"Connected", [](const Args& a) { core::Set_Connected_Core(ArgBool(a, "Connected")); }},
      {"SlewToCoordinates",
       [](const Args& a) { core::SlewToCoordinates_Core(ArgDouble(a, "RightAscension"), ArgDouble(a, "Declination")); }},
      {"SlewToCoordinatesAsync",
       [](const Args& a) { core::SlewToCoordinatesAsync_Core(ArgDouble(a, "RightAscension"), ArgDouble(a, "Declination")); }},
      {"SlewToTarget", [](const Args&) { core::SlewToTarget_Core(); }},
      {"SyncToCoordinates",
       [](const Args& a) { core::SyncToCoordinates_Core(ArgDouble(a, "RightAscension"), ArgDouble(a, "Declination")); }},
      {"SyncToTarget", [](const Args&) { core::SyncToTarget_Core(); }},
      {"Park",
       [](const Args&) {
         // Returns once the sequence has started, as clients expect: Slewing
         // while it runs, AtPark when the mount is parked.
         try {
           core::Park_Core();
         } catch (const core::DriverRefusal& e) {
           if (std::string(e.what()) == "Park failed") throw AutomationError(kNotImplemented, e.what());
           throw;
         }
       }},
      {"SetPark", [](const Args&) { core::SetPark_Core(); }},
      {"PulseGuide",
       [](const Args& a) {
         RefuseWhenParked();
         const int duration = ArgInt(a, "Duration");
         const int direction = ArgInt(a, "Direction");
         if (direction < 0 || direction > 3)
           throw AutomationError(kInvalidValue, "Direction " + std::to_string(direction) +
                                                    " outside 0..3 (north, south, east, west)");
         if (duration < 0 || duration > 65535)
           throw AutomationError(kInvalidValue, "Duration " + std::to_string(duration) + " ms outside 0..65535");
         // A pulse sent to a card that is slewing replaces its move: the
         // slew would end short of its target and be taken for arrived.
         if (core::Get_Slewing_Core())
           throw AutomationError(kInvalidOperation, "Slewing: no guide pulse until the mount has stopped");
         switch (direction) {
           case 0: core::PulseGuide_Core(false, false, 0, duration); break;  // north
           case 1: core::PulseGuide_Core(false, true, 0, duration); break;   // south
           case 2: core::PulseGuide_Core(false, false, duration, 0); break;  // east
           default: core::PulseGuide_Core(true, false, duration, 0); break;  // west
         }
       }},
      {"DeclinationRate", [](const Args& a) { core::SetDeclinationRate(ArgDouble(a, "DeclinationRate")); }},
      {"RightAscensionRate",
       [](const Args& a) { core::SetRightAscensionRate(ArgDouble(a, "RightAscensionRate")); }},
      {"Unpark", [](const Args&) { core::Unpark_Core(); }},
      {"SlewToTargetAsync", [](const Args&) { core::SlewToTargetAsync_Core(); }},
      {"AbortSlew",
       [](const Args&) {
         // Refused when parked; a park on its way is aborted.
         if (Drv.AtPark) throw AutomationError(kInvalidValue, "Telescope is parked");
         core::AbortSlew_Core();
       }},
      {"MoveAxis",
       [](const Args& a) {
         const int axis = ArgInt(a, "Axis");
         const double rate = ArgDouble(a, "Rate");
         char buf[64];
         std::snprintf(buf, sizeof buf, "Axe=%d Rate=%6.4f", axis, rate);
         support::LogTagged("MoveAxis", buf);
         support::TraceToWindow(std::string("MoveAxis ") + buf);
         if (axis == 2) NotImplemented();
         if (axis < 0 || axis > 2) throw AutomationError(kInvalidValue, "Axis " + std::to_string(axis) + " outside 0..2");
         RefuseWhenParked();
         // A slew's step moves are not interrupted by a rate: AbortSlew first.
         if (core::SlewStillMoving())
           throw AutomationError(kInvalidOperation, "Slewing: no MoveAxis until the slew has ended or been aborted");
         // The cards know three speeds: a rate between them moves at the
         // correction speed, one beyond the fast rate is refused.
         const double fast = Drv.MoveAxisSpeeds[static_cast<std::size_t>(axis)][2];
         if (std::fabs(rate) > fast + core::kFastRateTolerance) {
           std::snprintf(buf, sizeof buf, "Rate %g°/s beyond the axis's fast rate %.4f°/s", rate, fast);
           throw AutomationError(kInvalidValue, buf);
         }
         core::MoveAxis_Core(axis, rate);
       }},
      {"TargetDeclination",
       [](const Args& a) {
         TargetDeclinationSet = true;
         core::Set_TargetDeclination_Core(ArgDouble(a, "TargetDeclination"));
       }},
      {"TargetRightAscension",
       [](const Args& a) {
         TargetRightAscensionSet = true;
         core::Set_TargetRightAscension_Core(ArgDouble(a, "TargetRightAscension"));
       }},
  };
  return s;
}

std::string Tag(const Member& m, bool get) {
  if (m.kind == MemberKind::Method) return m.name;
  return (get ? "Get_" : "Set_") + m.name;
}

std::string ValueText(const ArgValue& v) {
  if (const double* d = std::get_if<double>(&v)) return core::GeneralFloat(*d);
  if (const int* i = std::get_if<int>(&v)) return std::to_string(*i);
  return "";
}

// The exit line of a member that writes a value into it.
std::string ExitText(const std::string& tag, const std::string& member, bool get, const Args& args, const json& value) {
  if (get && member == "Declination") return "Get_Declination " + value.dump();
  if (get && member == "RightAscensionRate") return tag + " " + core::GeneralFloat(value.get<double>());
  if (!get && (member == "TargetDeclination" || member == "TargetRightAscension"))
    return tag + " " + ValueText(args.begin()->second);
  return tag;
}

}  // namespace

const std::vector<std::string>& SupportedActionsList() {
  static const std::vector<std::string> names = {"PECCodeur", "RawPositionAlphaInit_arcsecCodeurs",
                                                 "RawPositionDeltaInit_arcsecCodeurs", "RawPositionAlpha_arcsecCodeurs",
                                                 "RawPositionDelta_arcsecCodeurs"};
  return names;
}

std::shared_ptr<TAxisRates> TTelescope::axisRates(int axis) const { return CurrentRates()[static_cast<std::size_t>(axis)]; }

void TTelescope::AfterConstruction() {
  if (Drv.Connected) return;
  core::SetTrackingRateKind(core::kSidereal);
  bool freeSpeed = false;
  Drv.SpeedIntVORK = StoredRateSpeeds(Drv.SpeedIntVORK, freeSpeed);
  Drv.FreeSpeed = freeSpeed;
  core::FillMoveAxisSpeeds();
  RefreshAxisRates();
  core::TargetRightAscensionAvailable = core::TargetDeclinationAvailable = true;
  TargetDeclinationSet = false;
}

bool TTelescope::AnsweredAtOnce(const std::string& member, bool get) {
  if (member == "Action" || member == "CommandBlind" || member == "CommandBool" || member == "CommandString") return true;
  return get && !NeedsController(member, get);
}

json TTelescope::Invoke(const std::string& name, bool get, const Args& args, core::ReadingTicket ticket) {
  const Member* m = FindTelescopeMember(name);
  if (!m) throw AutomationError(kNotImplemented, "unknown member " + name);
  if (m->name == "Action") return RunAction(std::get<std::string>(args.at("Action")));
  const bool traced = !Untraced(m->name);
  const std::string tag = Tag(*m, get);
  if (traced) {
    const bool valueInTag = !get && (m->name == "SiteElevation" || m->name == "SiteLatitude" ||
                                     m->name == "SiteLongitude" || m->name == "DeclinationRate" ||
                                     m->name == "RightAscensionRate");
    support::LogEnter(valueInTag ? tag + ValueText(args.begin()->second) : tag);
  }
  try {
    if (NeedsController(m->name, get) && !Drv.Connected)
      throw AutomationError(kNotConnected, "Not connected: set Connected to true first");
    json value;
    if (get) {
      g_callTicket = ticket ? ticket : core::NextReadingTicket();
      const auto it = Getters().find(m->name);
      if (it == Getters().end()) throw AutomationError(kNotImplemented, "not implemented");
      value = it->second(args);
    } else {
      const auto it = Setters().find(m->name);
      if (it == Setters().end()) throw AutomationError(kNotImplemented, "not implemented");
      it->second(args);
    }
    if (traced) support::LogExit(ExitText(tag, m->name, get, args, value));
    return value;
  } catch (const AutomationError&) {
    throw;
  } catch (const core::SlewAbandoned& e) {
    throw AutomationError(kInvalidOperation, e.what());
  } catch (const core::DriverRefusal& e) {
    throw AutomationError(kInvalidValue, e.what());
  } catch (const std::exception& e) {
    throw AutomationError(kUnexpected, e.what());
  }
}

}  // namespace vorkii::driver
