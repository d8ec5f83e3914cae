/*
 * Maps the telescope's automation members onto the mount core and answers each one either at once
 * or on the apartment. One static table ties each member's type-library entry to flags and to a
 * state getter, an apartment getter or a setter. FindMember indexes that table by name, and
 * AnsweredAtOnce tells which reads can be served from the published state. Invoke runs one call:
 * it traces it, checks the connection and turns core exceptions into automation error codes.
 * Connect and Disconnect post their work to the apartment and leave the outcome in shared globals,
 * which Connected and Connecting read.
 */
#include "driver/telescope.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <numbers>
#include <optional>
#include <unordered_map>

#include "core/connection.h"
#include "core/core_error.h"
#include "core/driver_state.h"
#include "core/link_loss.h"
#include "core/motion.h"
#include "core/mount_state.h"
#include "core/number_text.h"
#include "core/park.h"
#include "core/pointing.h"
#include "core/position.h"
#include "core/pulse_guiding.h"
#include "core/slew.h"
#include "driver/automation_error.h"
#include "driver/type_library.h"
#include "platform/apartment.h"
#include "platform/clock.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"

namespace vorkii::driver {

using core::Drv;
using core::MountState;
using nlohmann::json;
constexpr double kPi = std::numbers::pi;

namespace {

// The reading ticket of the call being run on this thread (read by the
// coordinate getters before anything waits).
thread_local core::ReadingTicket g_callTicket = 0;

// An asynchronous connection (Connect, Disconnect): under way, and the
// error of the last one that failed, answered by the next read of Connected
// or Connecting. g_connectionMutex (read on the network thread).
std::atomic<bool> g_connecting{false};
std::mutex g_connectionMutex;
std::string g_connectionError;

void StartConnection(bool connect) {
  // exchange returns the previous flag, so a second Connect or Disconnect made while one is queued
  // or running returns without posting anything, and the first call's direction wins.
  if (g_connecting.exchange(true)) return;  // the one under way decides
  // The work runs later on the apartment. This call returns as soon as the task is queued, which
  // is what makes Connect and Disconnect non-blocking.
  const bool posted = platform::Apartment::current()->post([connect] {
    std::string error;
    try {
      core::Set_Connected_Core(connect);
    } catch (const std::exception& e) {
      error = e.what();
    }
    {
      std::lock_guard lock(g_connectionMutex);
      // Stored even when empty, so a successful connection clears an older failure that nobody has
      // read yet.
      g_connectionError = error;
    }
    core::PublishMountState();  // Connected is read as it now is once Connecting is false
    g_connecting = false;
  });
  // When the apartment refuses the task, the flag is cleared so that later attempts are not
  // blocked, and the caller gets kUnexpected.
  if (!posted) {
    g_connecting = false;
    throw AutomationError(kUnexpected, "the driver is stopping");
  }
}

// Raises the error of the last asynchronous connection, once.
void RaiseConnectionError() {
  std::string error;
  {
    std::lock_guard lock(g_connectionMutex);
    // Swapping with the empty local reads and clears the stored error under the lock, so only the
    // first of the Connected or Connecting reads that follow raises it.
    error.swap(g_connectionError);
  }
  if (!error.empty()) throw AutomationError(kUnexpected, error);
}

std::string RateText(double bound) {
  char buf[48];
  // %f gives six decimals, so a bound of 0.5 is traced as "rate 0.500000".
  std::snprintf(buf, sizeof buf, "rate %f", bound);
  return buf;
}

// The first bound of an axis's first rate (0 when it has none).
double FirstBound(const MountState& s, int axis) {
  const auto& rates = s.axisRates[static_cast<std::size_t>(axis)];
  // Each rate is a (minimum, maximum) pair, and the minimum of the first pair is taken.
  return rates.empty() ? 0.0 : rates.front().first;
}

// The twelve bounds of the three rate objects of axes 0 and 1.
void TraceRateBounds(const MountState& s) {
  bool first = true;
  // Always traces 2 axes × 3 rates × 2 bounds = 12 values, with 0 for a rate an axis lacks. The
  // first value opens an entry line and the rest are plain log lines.
  for (std::size_t axis = 0; axis < 2; ++axis) {
    const auto& rates = s.axisRates[axis];
    for (std::size_t i = 0; i < 3; ++i) {
      for (const bool maximum : {false, true}) {
        const double v = i < rates.size() ? (maximum ? rates[i].second : rates[i].first) : 0.0;
        if (first) support::LogEnter(RateText(v));
        else support::WriteLogLine(RateText(v));
        first = false;
      }
    }
  }
}

// Why a MoveAxis rate is not one the axis runs: 0, or within one of its
// rates (the fast one within kFastRateTolerance, the others within 1 %);
// nullopt when it is.
std::optional<std::string> RateOutsideAxisRates(int axis, double rate) {
  // The rates are read from the core now, not from the published state.
  const auto rates = core::AxisRatesNow()[static_cast<std::size_t>(axis)];
  const double r = std::fabs(rate);
  // A rate of 0 stops the axis and is accepted in either sign.
  if (r == 0) return std::nullopt;
  std::string list = "0";
  for (std::size_t i = 0; i < rates.size(); ++i) {
    const auto [lo, hi] = rates[i];
    // The last, fast rate is widened by kFastRateTolerance and the others by 1 % of their maximum.
    // For a fixed rate of 0.5 the window is 0.495 to 0.505, so 0.504 passes and 0.506 does not.
    const double tolerance = i + 1 == rates.size() ? core::kFastRateTolerance : 0.01 * hi;
    if (r >= lo - tolerance && r <= hi + tolerance) return std::nullopt;
    char buf[64];
    // Builds the accepted list for the message: a fixed rate as one number, a range as "lo to hi".
    std::snprintf(buf, sizeof buf, lo == hi ? ", %.6g" : ", %.6g to %.6g", lo, hi);
    list += buf;
  }
  char buf[80];
  std::snprintf(buf, sizeof buf, "Rate %g°/s is not a rate of axis %d: ", rate, axis);
  // The rate is printed with its sign as given, while the list holds magnitudes, hence "either
  // way".
  return buf + list + " °/s either way";
}

// Parked, or on the way to the park position.
void RefuseWhenParked() {
  // ParkedOrParking also covers a park under way, unlike the Drv.AtPark test that AbortSlew makes.
  if (core::ParkedOrParking()) throw AutomationError(kInvalidWhileParked, "Telescope is parked");
}

// at throws std::out_of_range when the argument is absent, and std::get throws
// std::bad_variant_access when it holds another type; Invoke turns both into kUnexpected.
double ArgDouble(const Args& a, const char* name) { return std::get<double>(a.at(name)); }
int ArgInt(const Args& a, const char* name) { return std::get<int>(a.at(name)); }
bool ArgBool(const Args& a, const char* name) { return std::get<bool>(a.at(name)); }

[[noreturn]] void NotImplemented() { throw AutomationError(kNotImplemented, "not implemented"); }

void CheckAxis(int axis) {
  // Axis 2 passes this check. CanMoveAxis answers false for it, and MoveAxis refuses it
  // separately.
  if (axis < 0 || axis > 2) throw AutomationError(kInvalidValue, "Axis " + std::to_string(axis) + " outside 0..2");
}

void CheckRange(const char* name, double v, double lo, double hi) {
  // Written as a negated conjunction so that NaN, which fails every comparison, is refused too.
  if (!(v >= lo && v <= hi))
    throw AutomationError(kInvalidValue, std::string(name) + " " + core::GeneralFloat(v) + " outside " +
                                             core::GeneralFloat(lo) + ".." + core::GeneralFloat(hi));
}

std::string IsoUtcNow() {
  const auto now = platform::clock().utcNow();
  // The time is split into whole seconds for strftime and a remainder in milliseconds, so for a
  // time of 12:00:00.4567 the text ends in "T12:00:00.456Z".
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
  // PECLock keeps the counter, its reference and the accumulator consistent with the other holders
  // of the lock, such as RawAlpha and the PECCodeur action.
  std::lock_guard lock(core::PECLock);
  core::PEC.PECCodeurPrevious = core::PEC.PECCodeur;
  // Seeds the accumulator with the fractional part of PECCodeur/25600, scaled by
  // 360/ReducAlpha×3600. A counter of 12800 gives half that scale. The function itself answers
  // 0.0, not the seeded value.
  const double f = core::PEC.PECCodeur / 25600.0;
  core::PEC.RawAlphaArcsec = (f - std::trunc(f)) * (360.0 / Drv.SpeedIntVORK.ReducAlpha * 3600);
  return 0.0;
}

double RawAlpha() {
  std::lock_guard lock(core::PECLock);
  int c = core::PEC.PECCodeur;
  support::LogTagged("RawPositionAlpha_arcsecCodeurs fcodeur", std::to_string(c));
  // A counter below the last reading is taken as having wrapped. With a previous reading of 25000
  // and a new one of 200, c becomes 25800 and the step is 800/25600 = 0.03125 of the scale.
  if (c < core::PEC.PECCodeurPrevious) c += 25600;
  const double f = (c - core::PEC.PECCodeurPrevious) / 25600.0;
  // Only the fractional part of the step counts, so a step of 25600 or more adds only its
  // remainder.
  const double increment = (f - std::trunc(f)) * (360.0 / Drv.SpeedIntVORK.ReducAlpha * 3600);
  support::LogTagged("RawPositionAlpha_arcsecCodeurs temp", std::to_string(increment));
  core::PEC.RawAlphaArcsec += increment;
  // The reference moves to the counter read now, so the next call adds only what came since.
  core::PEC.PECCodeurPrevious = core::PEC.PECCodeur;
  support::LogTagged("RawPositionAlpha_arcsecCodeurs result", std::to_string(core::PEC.RawAlphaArcsec));
  return core::PEC.RawAlphaArcsec;
}

void SetTracking(bool value) {
  if (value && !Drv.Tracking) {
    Drv.Tracking = true;  // set even when the card did not answer; the failure is reported
    core::StartTracking();
  } else if (!value && Drv.Tracking) {
    // Off first: a rate update that runs inside the stop's exchanges must
    // not start the drive again.
    Drv.Tracking = false;
    core::StopTracking();
  }
}

// The rates of an axis as a collection, traced with its identity (the
// collection's address, as the automation object's was).
json Rates(const MountState& s, int axis) {
  // The axis is checked before the state's axisRates array is indexed with it.
  CheckAxis(axis);
  std::vector<std::shared_ptr<TRate>> list;
  for (const auto& [lo, hi] : s.axisRates[static_cast<std::size_t>(axis)]) {
    auto r = std::make_shared<TRate>();
    r->SetMinimum(lo);
    r->SetMaximum(hi);
    list.push_back(std::move(r));
  }
  // A TAxisRates is built only to trace its address and read its rates back. The answer is a JSON
  // array of Minimum/Maximum objects in the state's order.
  const TAxisRates rates(axis, std::move(list));
  char buf[64];
  std::snprintf(buf, sizeof buf, "adresse axe %d=%d", axis,
                static_cast<int>(reinterpret_cast<std::uintptr_t>(&rates) & 0x7FFFFFFF));
  support::LogTagged("AxisRates", buf);
  support::LogTagged("AxisRates", RateText(FirstBound(s, axis)));
  json out = json::array();
  for (const auto& r : rates.rates()) out.push_back({{"Minimum", r->Minimum()}, {"Maximum", r->Maximum()}});
  return out;
}

json RunAction(const std::string& name, const std::string& parameters) {
  // The operator's "flip on next slew": "true" or "false" sets it, "" reads it.
  if (name == "FlipOnNextSlew") {
    // Any other non-empty text is refused. In each accepted case the current value comes back as
    // the string "true" or "false".
    if (parameters == "true" || parameters == "false") core::FlipOnNextSlew = parameters == "true";
    else if (!parameters.empty())
      throw AutomationError(kInvalidValue, "FlipOnNextSlew takes \"true\", \"false\" or \"\" (to read it)");
    return core::FlipOnNextSlew ? "true" : "false";
  }
  if (name == "PECCodeur") {  // Action runs on the apartment: the counter as it is, not as last published
    std::lock_guard lock(core::PECLock);
    return std::to_string(core::PEC.PECCodeur);
  }
  char buf[32];
  // %.10g keeps ten significant digits, so an accumulator of 1234.5678901 is answered as
  // "1234.56789".
  auto text = [&](double v) {
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return std::string(buf);
  };
  if (name == "RawPositionAlphaInit_arcsecCodeurs") return text(RawAlphaInit());
  if (name == "RawPositionAlpha_arcsecCodeurs") return text(RawAlpha());
  // The declination counterparts always answer "0".
  if (name == "RawPositionDeltaInit_arcsecCodeurs" || name == "RawPositionDelta_arcsecCodeurs") return text(0.0);
  throw AutomationError(0x8004040C, "Action " + name + " is not supported");
}

// The operational state in one answer, each value read as its own member
// reads it (the position from one reading), with the time it was taken.
json DeviceState() {
  json state = json::array();
  auto add = [&](const char* name, json value) { state.push_back({{"Name", name}, {"Value", std::move(value)}}); };
  // One ticket serves the altitude/azimuth, declination and right ascension reads, so all three
  // come from one reading. The other values come from one snapshot of the mount state.
  const core::ReadingTicket ticket = g_callTicket;
  const auto altAz = core::Get_AltAz_Core(ticket);
  const MountState now = core::CurrentMountState();
  add("Altitude", altAz.altitude);
  // AtHome is false here, as the AtHome member always answers.
  add("AtHome", false);
  add("AtPark", core::Get_AtPark_Core(now));
  add("Azimuth", altAz.azimuth);
  add("Declination", core::Get_Declination_Core(ticket));
  add("IsPulseGuiding", core::Get_IsPulseGuiding_Core());
  add("RightAscension", core::Get_RightAscension_Core(ticket));
  add("SideOfPier", now.tubeWest ? 1 : 0);
  add("SiderealTime", core::Get_SiderealTime_Core(now));
  add("Slewing", core::Get_Slewing_Core());
  add("Tracking", core::Get_Tracking_Core(now));
  // UTCDate and TimeStamp are each formatted by their own call, so they can differ by the time
  // between the two calls.
  add("UTCDate", IsoUtcNow());
  add("TimeStamp", IsoUtcNow());
  return state;
}

// What the driver knows of each member, in one place: its entry in the type
// library, where it is answered, its tracing, and its getter and setter.
// A getter of the published state is answered at once, on the network
// thread, never behind a serial exchange; the others run on the apartment.
enum Flags : unsigned {
  kGetNeedsController = 1,  // refused with NotConnected while not connected
  kPutNeedsController = 2,
  kOnApartment = 4,         // answered on the apartment (actions, commands, state it changes)
  kUntraced = 8,            // no entry and exit lines
  kValueInTag = 16,         // the written value in the entry line
  kValueInExit = 32,        // the value (read or written) in the exit line
};
using StateGetter = json (*)(const MountState&, const Args&);
using Getter = json (*)(const Args&);
using Setter = void (*)(const Args&);

struct TelescopeMember {
  Member member;
  unsigned flags = 0;
  StateGetter fromState = nullptr;  // answered from the published state
  Getter get = nullptr;             // answered on the apartment
  Setter set = nullptr;             // the setter, or the method
};

using K = MemberKind;
using T = ParamType;
// Methods run through the setter path of Invoke, so kPutNeedsController is what makes a moving
// command require a connection.
constexpr unsigned kMoves = kPutNeedsController;

const std::vector<TelescopeMember>& Members() {
  const std::vector<Param> raDec = {{"RightAscension", T::Double}, {"Declination", T::Double}};
  const std::vector<Param> altAz = {{"Azimuth", T::Double}, {"Altitude", T::Double}};
  const std::vector<Param> command = {{"Command", T::String}, {"Raw", T::Bool}};
  // Built on the first call only. The parameter lists above serve that first initialization, and
  // every later call returns the same vector, whose row addresses FindMember keeps.
  static const std::vector<TelescopeMember> members = {
      {{1, "AbortSlew", K::Method, {}}, kMoves, nullptr, nullptr,
       [](const Args&) {
         // Refused when parked; a park on its way is aborted.
         if (Drv.AtPark) throw AutomationError(kInvalidWhileParked, "Telescope is parked");
         core::AbortSlew_Core();
       }},
      {{2, "AxisRates", K::GetWithArgs, {{"Axis", T::Int}}}, 0,
       [](const MountState& s, const Args& a) { return Rates(s, ArgInt(a, "Axis")); }},
      {{3, "CanMoveAxis", K::GetWithArgs, {{"Axis", T::Int}}}, 0,
       [](const MountState&, const Args& a) {
         const int axis = ArgInt(a, "Axis");
         CheckAxis(axis);
         // Axes 0 and 1 can be moved; axis 2 answers false.
         return json(axis != 2);
       }},
      {{4, "CommandBlind", K::Method, command}, 0, nullptr, nullptr, [](const Args&) { NotImplemented(); }},
      {{5, "CommandBool", K::Method, command}, 0, nullptr, nullptr, [](const Args&) { NotImplemented(); }},
      {{6, "CommandString", K::Method, command}, 0, nullptr, nullptr, [](const Args&) { NotImplemented(); }},
      {{8, "FindHome", K::Method, {}}, 0, nullptr, nullptr, [](const Args&) { NotImplemented(); }},
      {{9, "MoveAxis", K::Method, {{"Axis", T::Int}, {"Rate", T::Double}}}, kMoves, nullptr, nullptr,
       [](const Args& a) {
         const int axis = ArgInt(a, "Axis");
         const double rate = ArgDouble(a, "Rate");
         char buf[64];
         std::snprintf(buf, sizeof buf, "Axe=%d Rate=%6.4f", axis, rate);
         // Traced before any check, so refused calls also appear in the log and the trace window.
         support::LogTagged("MoveAxis", buf);
         support::TraceToWindow(std::string("MoveAxis ") + buf);
         // The checks run in this order: axis range, axis 2, the rate, parking, then a slew still
         // moving. The first failure is the one reported.
         if (axis < 0 || axis > 2) throw AutomationError(kInvalidValue, "Axis " + std::to_string(axis) + " outside 0..2");
         if (axis == 2) throw AutomationError(kInvalidValue, "Axis 2 does not move (CanMoveAxis is false)");
         if (auto why = RateOutsideAxisRates(axis, rate)) throw AutomationError(kInvalidValue, *why);
         RefuseWhenParked();
         // A slew's step moves are not interrupted by a rate: AbortSlew first.
         if (core::SlewStillMoving())
           throw AutomationError(kInvalidOperation, "Slewing: no MoveAxis until the slew has ended or been aborted");
         core::MoveAxis_Core(axis, rate);
       }},
      {{10, "Park", K::Method, {}}, kMoves, nullptr, nullptr,
       [](const Args&) {
         // Returns once the sequence has started, as clients expect: Slewing
         // while it runs, AtPark when the mount is parked. A sequence that
         // cannot start is a failure of the mount (1279), not a member the
         // driver lacks.
         try {
           core::Park_Core();
         } catch (const core::DriverRefusal& e) {
           // Only a refusal whose text is exactly "Park failed" becomes kUnexpected. Other
           // refusals are rethrown, and Invoke maps them.
           if (std::string(e.what()) == "Park failed") throw AutomationError(kUnexpected, e.what());
           throw;
         }
       }},
      {{11, "PulseGuide", K::Method, {{"Direction", T::Int}, {"Duration", T::Int}}}, kMoves, nullptr, nullptr,
       [](const Args& a) {
         // Parking is checked first, so a parked mount refuses even a malformed pulse.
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
         // North and south pass the duration as the last argument, east and west as the third. The
         // second flag marks south and the first marks west.
         switch (direction) {
           case 0: core::PulseGuide_Core(false, false, 0, duration); break;  // north
           case 1: core::PulseGuide_Core(false, true, 0, duration); break;   // south
           case 2: core::PulseGuide_Core(false, false, duration, 0); break;  // east
           default: core::PulseGuide_Core(true, false, duration, 0); break;  // west
         }
       }},
      {{12, "SetPark", K::Method, {}}, kMoves, nullptr, nullptr, [](const Args&) { core::SetPark_Core(); }},
      {{13, "SetupDialog", K::Method, {}}},
      // No slew or sync by altitude and azimuth (CanSlewAltAz, CanSyncAltAz
      // are false): refused, never a success that did nothing.
      {{14, "SlewToAltAz", K::Method, altAz}, 0, nullptr, nullptr, [](const Args&) { NotImplemented(); }},
      {{15, "SlewToAltAzAsync", K::Method, altAz}, 0, nullptr, nullptr, [](const Args&) { NotImplemented(); }},
      {{16, "SlewToCoordinates", K::Method, raDec}, kMoves, nullptr, nullptr,
       [](const Args& a) { core::SlewToCoordinates_Core(ArgDouble(a, "RightAscension"), ArgDouble(a, "Declination")); }},
      {{17, "SlewToCoordinatesAsync", K::Method, raDec}, kMoves, nullptr, nullptr,
       [](const Args& a) {
         core::SlewToCoordinatesAsync_Core(ArgDouble(a, "RightAscension"), ArgDouble(a, "Declination"));
       }},
      {{18, "SlewToTarget", K::Method, {}}, kMoves, nullptr, nullptr, [](const Args&) { core::SlewToTarget_Core(); }},
      {{19, "SlewToTargetAsync", K::Method, {}}, kMoves, nullptr, nullptr,
       [](const Args&) { core::SlewToTargetAsync_Core(); }},
      {{20, "SyncToAltAz", K::Method, altAz}, 0, nullptr, nullptr, [](const Args&) { NotImplemented(); }},
      {{21, "SyncToCoordinates", K::Method, raDec}, kMoves, nullptr, nullptr,
       [](const Args& a) { core::SyncToCoordinates_Core(ArgDouble(a, "RightAscension"), ArgDouble(a, "Declination")); }},
      {{22, "SyncToTarget", K::Method, {}}, kMoves, nullptr, nullptr, [](const Args&) { core::SyncToTarget_Core(); }},
      {{23, "Unpark", K::Method, {}}, kMoves, nullptr, nullptr, [](const Args&) { core::Unpark_Core(); }},
      {{24, "AlignmentMode", K::Get, {}}, 0, [](const MountState& s, const Args&) { return json(s.german ? 2 : 1); }},
      {{25, "Altitude", K::Get, {}}, kGetNeedsController, nullptr,
       [](const Args&) { return json(core::Get_AltAz_Core(g_callTicket).altitude); }},
      {{26, "ApertureArea", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(0.0); }},
      {{27, "ApertureDiameter", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(0.0); }},
      {{28, "AtHome", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(false); }},
      {{29, "AtPark", K::Get, {}}, 0, [](const MountState& s, const Args&) { return json(core::Get_AtPark_Core(s)); }},
      {{30, "Azimuth", K::Get, {}}, kGetNeedsController, nullptr,
       [](const Args&) { return json(core::Get_AltAz_Core(g_callTicket).azimuth); }},
      {{31, "CanFindHome", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(false); }},
      {{32, "CanPark", K::Get, {}}, 0,
       [](const MountState& s, const Args&) {
         // Reading CanPark also traces the twelve rate bounds.
         TraceRateBounds(s);
         return json(core::Get_CanPark_Core());
       }},
      {{33, "CanPulseGuide", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(true); }},
      {{34, "CanSetDeclinationRate", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(true); }},
      {{35, "CanSetGuideRates", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(false); }},
      {{36, "CanSetPark", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(core::Get_CanSetPark_Core()); }},
      {{37, "CanSetPierSide", K::Get, {}}, 0,
       [](const MountState& s, const Args&) { return json(s.german || s.horseshoe); }},
      {{38, "CanSetRightAscensionRate", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(true); }},
      {{39, "CanSetTracking", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(true); }},
      {{40, "CanSlew", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(true); }},
      {{41, "CanSlewAltAz", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(false); }},
      {{42, "CanSlewAltAzAsync", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(false); }},
      {{43, "CanSlewAsync", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(true); }},
      {{44, "CanSync", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(true); }},
      {{45, "CanSyncAltAz", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(false); }},
      {{46, "CanUnpark", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(true); }},
      {{48, "Declination", K::Get, {}}, kGetNeedsController | kValueInExit, nullptr,
       [](const Args&) { return json(core::Get_Declination_Core(g_callTicket)); }},
      {{50, "DeclinationRate", K::GetPut, {}, T::Double}, kPutNeedsController | kValueInTag,
       [](const MountState& s, const Args&) { return json(s.declinationRate); }, nullptr,
       [](const Args& a) { core::SetDeclinationRate(ArgDouble(a, "DeclinationRate")); }},
      {{51, "Description", K::Get, {}}, 0,
       [](const MountState&, const Args&) {
         return json("VORKII: system based on PIC 16F877 cards to managed microsteps motors of a telescope");
       }},
      {{52, "DoesRefraction", K::GetPut, {}, T::Bool}, 0, [](const MountState&, const Args&) { return json(false); },
       nullptr, [](const Args&) {}},
      {{53, "DriverInfo", K::Get, {}}, 0,
       [](const MountState& s, const Args&) { return json("Driver ASCOM for " + s.productName); }},
      {{54, "DriverVersion", K::Get, {}}, 0, [](const MountState&, const Args&) { return json("3.0"); }},
      {{55, "EquatorialSystem", K::Get, {}}, 0,
       [](const MountState& s, const Args&) {
         // Reading EquatorialSystem traces the first bound of axis 0; the answer is always 1.
         support::LogTagged("Get_EquatorialSystem", RateText(FirstBound(s, 0)));
         return json(1);
       }},
      {{56, "FocalLength", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(0.0); }},
      {{57, "GuideRateDeclination", K::GetPut, {}, T::Double}, 0,
       [](const MountState& s, const Args&) { return json(s.guideRateDeclination); }, nullptr,
       [](const Args&) { NotImplemented(); }},
      {{58, "GuideRateRightAscension", K::GetPut, {}, T::Double}, 0,
       [](const MountState& s, const Args&) { return json(s.guideRateRightAscension); }, nullptr,
       [](const Args&) { NotImplemented(); }},
      {{59, "InterfaceVersion", K::Get, {}}, 0, [](const MountState&, const Args&) { return json(4); }},
      {{60, "IsPulseGuiding", K::Get, {}}, 0,
       [](const MountState&, const Args&) { return json(core::Get_IsPulseGuiding_Core()); }},
      {{61, "Name", K::Get, {}}, 0, [](const MountState& s, const Args&) { return json(s.productName); }},
      {{62, "RightAscension", K::Get, {}}, kGetNeedsController, nullptr,
       [](const Args&) { return json(core::Get_RightAscension_Core(g_callTicket)); }},
      {{63, "RightAscensionRate", K::GetPut, {}, T::Double}, kPutNeedsController | kValueInTag | kValueInExit,
       [](const MountState& s, const Args&) { return json(s.rightAscensionRate); }, nullptr,
       [](const Args& a) { core::SetRightAscensionRate(ArgDouble(a, "RightAscensionRate")); }},
      {{64, "SideOfPier", K::GetPut, {}, T::Int}, 0,
       [](const MountState& s, const Args&) { return json(s.tubeWest ? 1 : 0); }, nullptr,
       [](const Args& a) {
         // A flip on order, waited for; a fork has no other side to go to.
         if (!core::Get_CanSetPierSide_Core())
           throw AutomationError(kNotImplemented, "SideOfPier cannot be set on a fork mount (CanSetPierSide is false)");
         // The connection is tested here rather than by a flag, so a fork mount answers
         // NotImplemented even when disconnected.
         if (!Drv.Connected) throw AutomationError(kNotConnected, core::NotConnectedMessage());
         core::Set_SideOfPier_Core(ArgInt(a, "SideOfPier"));
       }},
      {{65, "SiderealTime", K::Get, {}}, 0,
       [](const MountState& s, const Args&) { return json(core::Get_SiderealTime_Core(s)); }},
      {{66, "SiteElevation", K::GetPut, {}, T::Double}, kValueInTag,
       [](const MountState& s, const Args&) { return json(s.elevation); }, nullptr,
       [](const Args& a) {
         const double v = ArgDouble(a, "SiteElevation");
         // Out-of-range values are refused before Drv.Altitude changes; SiteElevation is stored in
         // Drv.Altitude.
         CheckRange("SiteElevation", v, -300, 10000);
         Drv.Altitude = v;
       }},
      {{67, "SiteLatitude", K::GetPut, {}, T::Double}, kValueInTag,
       [](const MountState& s, const Args&) { return json(s.latitude * 180 / kPi); }, nullptr,
       [](const Args& a) {
         const double v = ArgDouble(a, "SiteLatitude");
         CheckRange("SiteLatitude", v, -90, 90);
         // Latitude is kept in radians, so 45 is stored as about 0.7854.
         Drv.Latitude = v * kPi / 180;
       }},
      {{68, "SiteLongitude", K::GetPut, {}, T::Double}, kValueInTag,
       [](const MountState& s, const Args&) { return json(-s.longitude * 180 / kPi); }, nullptr,
       [](const Args& a) {
         const double v = ArgDouble(a, "SiteLongitude");
         CheckRange("SiteLongitude", v, -180, 180);
         // Longitude is stored negated and in radians, so a SiteLongitude of 2 is kept as about
         // -0.0349, and the getter negates it back.
         Drv.Longitude = -v * kPi / 180;
       }},
      {{69, "Slewing", K::Get, {}}, kGetNeedsController, nullptr,
       [](const Args&) { return json(core::Get_Slewing_Core()); }},
      {{70, "SlewSettleTime", K::GetPut, {}, T::Int}, 0,
       [](const MountState& s, const Args&) { return json(s.slewSettleTime); }, nullptr,
       [](const Args& a) {
         const int v = ArgInt(a, "SlewSettleTime");
         // Whole seconds from 0 to 32767; anything else is refused before Drv.SlewSettleTime
         // changes.
         if (v < 0 || v > 32767)
           throw AutomationError(kInvalidValue, "SlewSettleTime " + std::to_string(v) + " s outside 0..32767");
         Drv.SlewSettleTime = v;
       }},
      {{71, "TargetDeclination", K::GetPut, {}, T::Double}, kValueInExit,
       [](const MountState& s, const Args&) {
         // Reading a target before it has been written gives kValueNotSet, never a stale value.
         if (!s.targetDeclinationSet) throw AutomationError(kValueNotSet, "TargetDeclination has not been set");
         return json(core::Get_TargetDeclination_Core(s));
       },
       nullptr, [](const Args& a) { core::Set_TargetDeclination_Core(ArgDouble(a, "TargetDeclination")); }},
      {{72, "TargetRightAscension", K::GetPut, {}, T::Double}, kValueInExit,
       [](const MountState& s, const Args&) {
         if (!s.targetRightAscensionSet)
           throw AutomationError(kValueNotSet, "TargetRightAscension has not been set");
         return json(core::Get_TargetRightAscension_Core(s));
       },
       nullptr, [](const Args& a) { core::Set_TargetRightAscension_Core(ArgDouble(a, "TargetRightAscension")); }},
      {{73, "Tracking", K::GetPut, {}, T::Bool}, kPutNeedsController,
       [](const MountState& s, const Args&) { return json(core::Get_Tracking_Core(s)); }, nullptr,
       [](const Args& a) { SetTracking(ArgBool(a, "Tracking")); }},
      {{74, "TrackingRate", K::GetPut, {}, T::Int}, 0,
       [](const MountState& s, const Args&) { return json(s.trackingRate); }, nullptr,
       [](const Args& a) {
         const int v = ArgInt(a, "TrackingRate");
         if (v < 0 || v > 3)
           throw AutomationError(kInvalidValue,
                                 "TrackingRate " + std::to_string(v) + " outside 0..3 (sidereal, lunar, solar, King)");
         core::SetTrackingRateKind(v);
       }},
      {{75, "TrackingRates", K::Get, {}}, 0,
       [](const MountState&, const Args&) { return json(TTrackingRatesCol().All()); }},
      {{76, "UTCDate", K::GetPut, {}, T::String}, 0, [](const MountState&, const Args&) { return json(IsoUtcNow()); },
       nullptr, [](const Args&) {}},
      {{77, "Connected", K::GetPut, {}, T::Bool}, 0,
       [](const MountState& s, const Args&) {
         // A failure left by an asynchronous connection is raised here, once, before the state is
         // read.
         RaiseConnectionError();
         return json(core::Get_Connected_Core(s));
       },
       nullptr, [](const Args& a) { core::Set_Connected_Core(ArgBool(a, "Connected")); }},
      {{78, "SupportedActions", K::Get, {}}, kUntraced,
       [](const MountState&, const Args&) { return json(SupportedActionsList()); }},
      {{79, "PECCodeur", K::Get, {}}, kUntraced, [](const MountState& s, const Args&) { return json(s.pecCodeur); }},
      {{80, "RawPositionAlphaInit_arcsecCodeurs", K::Get, {}}, kUntraced | kOnApartment, nullptr,
       [](const Args&) { return json(RawAlphaInit()); }},
      {{81, "RawPositionDeltaInit_arcsecCodeurs", K::Get, {}}, kUntraced,
       [](const MountState&, const Args&) { return json(0.0); }},
      {{82, "RawPositionAlpha_arcsecCodeurs", K::Get, {}}, kOnApartment, nullptr,
       [](const Args&) { return json(RawAlpha()); }},
      {{83, "RawPositionDelta_arcsecCodeurs", K::Get, {}}, kUntraced,
       [](const MountState&, const Args&) { return json(0.0); }},
      {{84, "DestinationSideOfPier", K::GetWithArgs, raDec}, kUntraced | kOnApartment, nullptr,
       [](const Args& a) {
         const double ra = ArgDouble(a, "RightAscension");
         const double dec = ArgDouble(a, "Declination");
         if (!(ra >= 0 && ra < 24) || !(dec >= -90 && dec <= 90))
           throw AutomationError(kInvalidValue, "RightAscension " + core::GeneralFloat(ra) + ", Declination " +
                                                    core::GeneralFloat(dec) +
                                                    ": right ascension in 0..24 hours, declination in -90..90 degrees");
         return json(core::DestinationSideOfPier_Core(ra, dec));
       }},
      // Interface 4: connection without blocking, and the operational state
      // in one call.
      {{85, "Connect", K::Method, {}}, 0, nullptr, nullptr, [](const Args&) { StartConnection(true); }},
      {{86, "Disconnect", K::Method, {}}, 0, nullptr, nullptr, [](const Args&) { StartConnection(false); }},
      {{87, "Connecting", K::Get, {}}, 0,
       [](const MountState&, const Args&) {
         RaiseConnectionError();
         return json(g_connecting.load());
       }},
      {{88, "DeviceState", K::Get, {}}, kGetNeedsController, nullptr, [](const Args&) { return DeviceState(); }},
      // Every Alpaca device has it; not in the automation interface.
      {{0, "Action", K::Method, {{"Action", T::String}, {"Parameters", T::String}}}, kUntraced | kOnApartment, nullptr,
       nullptr, nullptr},
  };
  return members;
}

const TelescopeMember* FindMember(const std::string& name) {
  static const std::unordered_map<std::string, const TelescopeMember*> byName = [] {
    std::unordered_map<std::string, const TelescopeMember*> m;
    // Pointers into the static member table stay valid because that vector never changes after it
    // is built. If a name repeated, emplace would keep the first row.
    for (const TelescopeMember& row : Members()) m.emplace(row.member.name, &row);
    return m;
  }();
  const auto it = byName.find(name);
  return it == byName.end() ? nullptr : it->second;
}

std::string Tag(const Member& m, bool get) {
  // Methods are traced by their bare name, properties with a Get_ or Set_ prefix, for example
  // "Get_Declination".
  if (m.kind == MemberKind::Method) return m.name;
  return (get ? "Get_" : "Set_") + m.name;
}

std::string ValueText(const ArgValue& v) {
  if (const double* d = std::get_if<double>(&v)) return core::GeneralFloat(*d);
  if (const int* i = std::get_if<int>(&v)) return std::to_string(*i);
  // Values of any other type, such as bool or string, are traced as empty text.
  return "";
}

// The exit line: the value read, or written, when the member shows it.
std::string ExitText(const TelescopeMember& row, const std::string& tag, bool get, const Args& args,
                     const json& value) {
  if (!(row.flags & kValueInExit)) return tag;
  // A numeric read goes through GeneralFloat; any other value, such as a bool or an array, is
  // dumped as JSON text.
  if (get) return tag + " " + (value.is_number() ? core::GeneralFloat(value.get<double>()) : value.dump());
  // For a property write, the first entry of args is the written value.
  return row.member.kind == MemberKind::GetPut ? tag + " " + ValueText(args.begin()->second) : tag;
}

}  // namespace

const std::vector<Member>& TelescopeMemberList() {
  // Copied once from the member table, in row order, with the Action row included.
  static const std::vector<Member> list = [] {
    std::vector<Member> out;
    for (const TelescopeMember& row : Members()) out.push_back(row.member);
    return out;
  }();
  return list;
}

const std::vector<std::string>& SupportedActionsList() {
  // The same names that RunAction handles.
  static const std::vector<std::string> names = {"FlipOnNextSlew", "PECCodeur", "RawPositionAlphaInit_arcsecCodeurs",
                                                 "RawPositionDeltaInit_arcsecCodeurs", "RawPositionAlpha_arcsecCodeurs",
                                                 "RawPositionDelta_arcsecCodeurs"};
  return names;
}

void TTelescope::AfterConstruction() {
  // Skipped when already connected, so a live mount's speeds and targets are not reset.
  if (Drv.Connected) return;
  core::SetTrackingRateKind(core::kSidereal);
  bool freeSpeed = false;
  // StoredRateSpeeds returns the speeds and reports through freeSpeed, which is then copied into
  // Drv.FreeSpeed.
  Drv.SpeedIntVORK = core::StoredRateSpeeds(Drv.SpeedIntVORK, freeSpeed);
  Drv.FreeSpeed = freeSpeed;
  core::FillMoveAxisSpeeds();
  // Both targets are marked available, but no declination is recorded as written.
  core::TargetRightAscensionAvailable = core::TargetDeclinationAvailable = true;
  core::TargetDeclinationWritten = false;
  // What the network thread answers is published after every task.
  core::PublishMountState();
  // From here on, every apartment task ends by publishing the state that network-thread reads
  // answer from. With no current apartment, only the publication just above takes place.
  if (platform::Apartment* apartment = platform::Apartment::current()) apartment->setAfterTask(core::PublishMountState);
}

bool TTelescope::AnsweredAtOnce(const std::string& member, bool get) {
  const TelescopeMember* row = FindMember(member);
  // True only for reads that have a state getter and lack kOnApartment. Those can be answered from
  // the published state without waiting for the apartment.
  return row && get && row->fromState && !(row->flags & kOnApartment);
}

json TTelescope::Invoke(const std::string& name, bool get, const Args& args, core::ReadingTicket ticket) {
  const TelescopeMember* row = FindMember(name);
  if (!row) throw AutomationError(kNotImplemented, "unknown member " + name);
  // Action skips tracing, the connection check and the exception mapping below, so its errors
  // reach the caller as RunAction throws them.
  if (row->member.name == "Action") return RunAction(std::get<std::string>(args.at("Action")), std::get<std::string>(args.at("Parameters")));
  const bool traced = !(row->flags & kUntraced);
  const std::string tag = Tag(row->member, get);
  // With kValueInTag, a write puts the text of the written value directly after the tag, with no
  // space between them.
  if (traced) support::LogEnter(!get && (row->flags & kValueInTag) ? tag + ValueText(args.begin()->second) : tag);
  try {
    const bool needs = row->flags & (get ? kGetNeedsController : kPutNeedsController);
    // The check comes after the entry line, so refusals are traced, but a refused call gets no
    // exit line.
    if (needs && !Drv.Connected) throw AutomationError(kNotConnected, core::NotConnectedMessage());
    json value;
    if (get) {
      // A ticket of 0 means the caller brought none, so a new one is drawn. The coordinate getters
      // read g_callTicket on this thread.
      g_callTicket = ticket ? ticket : core::NextReadingTicket();
      if (row->fromState) {
        // Off the apartment the published state; on it, the state as it is.
        if (platform::Apartment::current()) value = row->fromState(core::CurrentMountState(), args);
        else value = row->fromState(*core::PublishedMountState(), args);
      }
      else if (row->get) value = row->get(args);
      else NotImplemented();
    } else {
      // Members with no setter, such as SetupDialog, and reads with no getter answer
      // kNotImplemented.
      if (!row->set) NotImplemented();
      row->set(args);
    }
    // The exit line is written only on success; a throw leaves the entry line without an exit
    // line.
    if (traced) support::LogExit(ExitText(*row, tag, get, args, value));
    return value;
  } catch (const AutomationError&) {
    // AutomationError derives from std::runtime_error, so it is rethrown first to keep the last
    // catch from replacing its code with kUnexpected.
    throw;
  } catch (const core::SlewAbandoned& e) {
    throw AutomationError(kInvalidOperation, e.what());
  } catch (const core::ParkedRefusal& e) {
    throw AutomationError(kInvalidWhileParked, e.what());
  } catch (const core::DriverRefusal& e) {
    throw AutomationError(kInvalidValue, e.what());
  } catch (const std::exception& e) {
    // Anything else, including failed argument lookups, becomes kUnexpected with the exception's
    // text.
    throw AutomationError(kUnexpected, e.what());
  }
}

}  // namespace vorkii::driver
