/*
 * Builds the table of stored settings on first use and answers the questions the readers ask about
 * a file entry. Build adds one row per value with its three loader defaults, then attaches numeric
 * ranges from Ranges by name or prefix. StoredValueProblem checks an entry's kind, finiteness,
 * whole-ness and range against a row; StoredValueOf converts only an entry it has accepted, since
 * it uses std::get and dereferences NumberOf unchecked. StoredValueText renders an entry for
 * messages; KindOf maps a SettingValue's alternative to its kind.
 */
#include "core/settings_table.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace vorkii::core {

namespace {

using K = SettingKind;

// W builds a default the loader writes back to the store when it takes it; M builds one kept in
// memory only.
SettingDefault W(SettingValue v) { return {std::move(v), true}; }   // written
SettingDefault M(SettingValue v) { return {std::move(v), false}; }  // in memory only
// kNone marks a loader that does not read the value at all.
const std::optional<SettingDefault> kNone;

std::int32_t I(std::int32_t v) { return v; }

// Two minutes of time, in radians.
const double kTwoMinutesOfTime = 2.0 * std::numbers::pi / 720.0;

constexpr double kPi = std::numbers::pi;
// The int32 upper bound as a double, used for ranges and by StoredValueProblem, where -kInt32Max -
// 1 gives the lower bound -2147483648.
constexpr double kInt32Max = 2147483647.0;

// What each number may hold: what the setup lets one enter, what the cards
// can run, or what makes sense for an angle. A trailing * stands for a
// family of names.
std::vector<std::pair<std::string, SettingRange>> Ranges() {
  // Resol_*'s upper bound, 65535 × 25600 = 1677696000, is what the largest reduction gives in
  // AxisWrites and still fits in 32 bits. "Backlash" has no star, so it does not reach
  // Backlash_Pause or Backlash_Delta_Mode, which have their own entries.
  return {
      {"Port", {1, 255}},
      {"TimeOutMs_Connections*", {0, kInt32Max}},  // clamped to 100..5000 when used
      {"Type_Monture", {0, 2}},
      {"Resol_*", {0, 65535.0 * 25600}},  // 0 stops the connection with its own message
      {"Reduc*", {1, 65535}},
      {"V_Guidage_*", {-100000, 100000}},
      {"V_Corr_*", {0, 625000}},  // micro-steps per second: the cards' fastest
      {"V_Point_*", {0, 625000}},
      {"Accel_*", {0, 3}},
      {"Courant_*", {25, 100}},
      {"Backlash", {0, 60}},
      {"Backlash_Delta_Mode", {0, 4}},
      {"Backlash_Pause", {0, 5000}},
      {"Park_AH", {-2 * kPi, 2 * kPi}},
      {"Park_Dec", {-kPi / 2, kPi / 2}},
      {"Delai_Decision", {0, 300}},
      {"Declinaison_*", {-kPi / 2, kPi / 2}},
      {"Angle_horaire_*", {-kPi, kPi}},
      {"Rayon_minimal", {0, 2 * kPi}},
      {"Longitude", {-kPi, kPi}},
      {"Latitude", {-kPi / 2, kPi / 2}},
      {"Altitude", {-300, 10000}},  // as clients may set it
      {"Ordre*", {1, 15}},
      {"Periode*", {0, 1e9}},
      {"Phase*", {-1e9, 1e9}},
      {"Amplitude*", {-1e9, 1e9}},
      {"LastAlpha", {-2 * kPi, 2 * kPi}},
      {"LastDelta", {-kPi / 2, kPi / 2}},
      {"LastPositionTime", {0, 1e7}},
  };
}

// Rows go in the order the connection loads them; each takes its name, kind, connection, setup and
// telescope-object defaults and its meaning.
std::vector<StoredValue> Build() {
  std::vector<StoredValue> t;
  // The range starts as nullopt and is filled by the loop at the end of Build.
  auto add = [&t](std::string name, K kind, std::optional<SettingDefault> conn,
                  std::optional<SettingDefault> setup, std::optional<SettingDefault> object,
                  std::string meaning) {
    t.push_back({std::move(name), kind, std::move(conn), std::move(setup), std::move(object),
                 std::move(meaning), std::nullopt});
  };
  add("Port", K::Integer, W(I(1)), W(I(1)), kNone, "serial port number 1..255");
  add("FindAutoPort", K::Bool, M(true), M(true), kNone,
      "search all ports for the controller (read only when Port exists; unreadable counts as true)");
  add("TimeOutMs_ConnectionsRead", K::Integer, M(I(4000)), M(I(4000)), kNone,
      "read time-out, ms, clamped to 100..5000");
  add("TimeOutMs_ConnectionsWrite", K::Integer, M(I(500)), M(I(500)), kNone,
      "write time-out, ms, clamped to 100..5000");
  add("PurgeCommMethod", K::Bool, M(false), M(false), kNone,
      "true: purge the port, false: flush the port before each exchange");
  add("LogEnabled", K::Bool, M(false), M(false), kNone, "trace log file on");
  add("TraceEnabled", K::Bool, M(false), M(false), kNone, "trace pane on");
  add("FirmwareFile", K::String, kNone, kNone, kNone, "last firmware file chosen in the setup");
  add("Type_Monture", K::Integer, kNone, kNone, kNone, "item index of the setup's mount-type choice");
  add("Raq_Can", K::Bool, kNone, W(false), kNone, "hand-pad type, true = second entry");
  // Both resolutions default to 9216000 = 360 × 25600, the default ReducAlpha of 360 times the
  // factor AxisWrites uses; the telescope object's in-memory default is half of that.
  for (const char* axis : {"AD", "DEC"}) {
    add(std::string("Resol_") + axis, K::Integer, W(I(9216000)), W(I(9216000)), M(I(4608000)),
        "micro-steps per axis turn");
  }
  add("ReducAlpha", K::Integer, W(I(360)), W(I(360)), kNone, "RA reduction (motor turns per axis turn)");
  add("ReducDelta", K::Integer, kNone, W(I(360)), kNone, "DEC reduction (motor turns per axis turn)");
  add("DIR_AD", K::Bool, W(false), W(false), kNone, "RA direction reversed");
  add("DIR_DEC", K::Bool, W(false), W(false), kNone, "DEC direction reversed");
  // The defaults differ by loader: a file without V_Guidage_AD gets 101.0 written at connection,
  // but the setup reads 1.0 for it without writing.
  add("V_Guidage_AD", K::Float, W(101.0), W(1.0), kNone, "RA tracking speed, controller units");
  add("V_Guidage_DEC", K::Float, W(0.0), W(1.0), kNone, "DEC guide speed, controller units");
  for (const char* name : {"V_Corr_P_AD", "V_Corr_P_DEC"})
    add(name, K::Float, W(1.0), W(1.0), M(1.0), "correction speed plus, controller units");
  for (const char* name : {"V_Corr_M_AD", "V_Corr_M_DEC"})
    add(name, K::Float, W(1.0), W(1.0), kNone, "correction speed minus, controller units");
  for (const char* name : {"V_Point_L_AD", "V_Point_L_DEC"})
    add(name, K::Float, W(1.0), W(1.0), M(1.0), "slow slewing speed; divided by 8 on loading");
  for (const char* name : {"V_Point_R_AD", "V_Point_R_DEC"})
    add(name, K::Float, W(1.0), W(1.0), M(1.0), "fast slewing speed; divided by 32 on loading");
  add("Accel_AD", K::Integer, W(I(0)), W(I(0)), kNone, "RA acceleration index");
  add("Accel_DEC", K::Integer, W(I(0)), W(I(0)), kNone, "DEC acceleration index");
  for (const char* name : {"Courant_Guidage_AD", "Courant_Lent_AD", "Courant_Rapide_AD",
                           "Courant_Guidage_DEC", "Courant_Lent_DEC", "Courant_Rapide_DEC"})
    add(name, K::Integer, kNone, W(I(25)), kNone, "motor current level");
  add("FreeSpeed", K::Bool, kNone, M(false), M(false),
      "free-speed mode: one continuous range of axis rates");
  // Only the connection reads Tracking; the setup never loads nor writes it.
  add("Tracking", K::Bool, W(true), kNone, kNone, "tracking on at connection");
  add("Backlash_Activated", K::Bool, W(false), W(false), kNone, "backlash compensation on");
  add("Backlash", K::Float, W(20.0), W(20.0), kNone, "backlash, arc-minutes");
  add("Backlash_Delta_Mode", K::Integer, W(I(0)), W(I(0)), kNone,
      "axis and mode of the compensation (item index)");
  add("Backlash_Pause", K::Integer, W(I(0)), W(I(0)), kNone, "pause before compensation, ms");
  add("Park_AH", K::Float, W(0.0), kNone, kNone, "park hour angle, radians");
  add("Park_Dec", K::Float, W(0.0), kNone, kNone, "park declination, radians");
  add("ChoixPark", K::Bool, kNone, kNone, kNone, "park position choice of the main window");
  // An absent delay is 0 at connection and 25 in the setup; the setup then writes whatever it
  // holds on save.
  add("Delai_Decision", K::Integer, W(I(0)), W(I(25)), kNone,
      "decision delay of the flip confirmation, seconds");
  add("Declinaison_Polaire_Limite", K::Float, W(std::numbers::pi / 2), W(std::numbers::pi / 2),
      kNone, "polar declination limit, radians");
  add("Passage_Interdit", K::Bool, W(false), W(false), kNone, "forbidden passage (fork mount)");
  add("Monture_Allemande", K::Bool, W(false), W(false), kNone, "German equatorial mount");
  add("Monture_FerACheval", K::Bool, W(false), W(false), kNone, "horseshoe mount");
  add("Angle_horaire_critique_Est", K::Float, W(0.0), W(0.0), kNone, "critical hour angle east, radians");
  add("Angle_horaire_critique_Ouest", K::Float, W(0.0), W(0.0), kNone, "critical hour angle west, radians");
  add("Angle_horaire_Retournement", K::Float, W(0.0), W(0.0), kNone, "flip hour angle, radians");
  add("Rayon_minimal", K::Float, W(0.0), W(0.0), kNone, "minimum radius, radians");
  add("Retournement_Autorise", K::Bool, W(false), W(false), kNone, "meridian flip allowed");
  add("Declinaison_Critique_Est", K::Float, W(0.0), W(0.0), kNone, "critical declination east, radians");
  add("Declinaison_Critique_Ouest", K::Float, W(0.0), W(0.0), kNone, "critical declination west, radians");
  add("Optimiser_Allemande", K::Bool, kNone, W(true), kNone, "optimise pointing side, German mount");
  add("Optimiser_FerACheval", K::Bool, kNone, W(true), kNone, "optimise pointing side, horseshoe mount");
  add("TelescopeZenithOuest", K::Bool, M(false), M(false), kNone, "tube orientation");
  // The setup's defaults are ±2 minutes of time (≈ ±0.00873 rad), the connection's 0, for the same
  // absent value.
  add("Angle_horaire_limite_Est_FerACheval", K::Float, W(0.0), W(-kTwoMinutesOfTime), kNone,
      "horseshoe hour-angle limit east, radians");
  add("Angle_horaire_limite_Ouest_FerACheval", K::Float, W(0.0), W(kTwoMinutesOfTime), kNone,
      "horseshoe hour-angle limit west, radians");
  add("Declinaison_Limite_FerACheval", K::Float, W(0.0), W(0.0), kNone,
      "horseshoe declination limit, radians");
  add("Longitude", K::Float, M(0.0), M(0.0), kNone, "site longitude, radians, positive west");
  add("Latitude", K::Float, M(0.0), M(0.0), kNone, "site latitude, radians, positive north");
  add("Altitude", K::Float, M(0.0), M(0.0), kNone, "site altitude, metres");
  add("King_Activated", K::Bool, W(false), W(false), kNone, "King-rate correction on");
  add("External_PEC", K::Bool, W(false), W(false), kNone, "periodic-error correction on");
  // At connection the four orders default to 1, 2, 3 and 4; in the setup all four default to 1.
  for (int i = 0; i < 4; ++i)
    add("Ordre" + std::to_string(i), K::Integer, W(I(i + 1)), W(I(1)), kNone,
        "harmonic order of PEC term " + std::to_string(i));
  // Periods start at 1, so a Periode0 in the file has no row: readers return nullopt for it and
  // the start-up check skips it.
  for (int i = 1; i < 4; ++i)
    add("Periode" + std::to_string(i), K::Float, W(0.0), W(0.0), kNone, "PEC period");
  for (int i = 0; i < 4; ++i)
    add("Phase" + std::to_string(i), K::Float, W(0.0), W(0.0), kNone, "PEC phase");
  for (int i = 0; i < 4; ++i)
    add("Amplitude" + std::to_string(i), K::Float, W(0.0), W(0.0), kNone, "PEC amplitude");
  add("LastAlpha", K::Float, W(0.0), W(0.0), kNone, "last right ascension, radians");
  add("LastDelta", K::Float, W(0.0), W(0.0), kNone, "last declination, radians");
  // The range 0..1e7 days bounds this time; 0 is inside it and stands for unknown.
  add("LastPositionTime", K::Float, M(0.0), kNone, kNone,
      "when LastAlpha and LastDelta were saved, universal time in days since 1899-12-30 (0: unknown)");
  add("LastTracking", K::Bool, M(true), kNone, kNone,
      "the RA card was tracking when the position was saved (false: the position holds in hour angle)");
  // Each pattern, in Ranges order, sets the range of every row it matches: the same name without
  // regard to case, or, for a pattern ending in *, a name starting with the text before the star
  // (a comparison that does heed case). "Reduc*" thus reaches ReducAlpha and ReducDelta, and a
  // later pattern matching the same row would replace an earlier one's range.
  for (const auto& [name, range] : Ranges())
    for (StoredValue& v : t)
      if (platform::SameSettingName(v.name, name) || (name.back() == '*' && v.name.starts_with(name.substr(0, name.size() - 1))))
        v.range = range;
  return t;
}

}  // namespace

// A function-local static: built once on the first call, with initialisation guarded by the
// language against concurrent first calls; the pointers FindStoredValue returns stay valid for the
// process.
const std::vector<StoredValue>& StoredValues() {
  static const std::vector<StoredValue> table = Build();
  return table;
}

// Linear search in table order; the first row whose name matches wins.
const StoredValue* FindStoredValue(std::string_view name) {
  for (const StoredValue& v : StoredValues())
    if (platform::SameSettingName(v.name, name)) return &v;
  return nullptr;
}

std::string StoredValueText(const platform::StoredEntry& e) {
  // When the entry carries other text, that text is shown unchanged.
  if (e.other) return *e.other;
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_same_v<V, std::string>) {
          return "\"" + v + "\"";
        } else if constexpr (std::is_same_v<V, double>) {
          // 40 bytes hold the shortest round-trip form of any double, at most 24 characters as in
          // -2.2250738585072014e-308; 0.5 prints as 0.5.
          char buf[40];
          const auto r = std::to_chars(buf, buf + sizeof buf, v);
          return std::string(buf, r.ptr);
        } else {
          return std::to_string(v);
        }
      },
      e.value);
}

namespace {

// 64-bit integers and doubles both become double; a bool or text is no number, so Port = true is
// reported as "is not a number".
std::optional<double> NumberOf(const platform::StoredEntry& e) {
  if (e.other) return std::nullopt;
  if (const auto* i = std::get_if<std::int64_t>(&e.value)) return static_cast<double>(*i);
  if (const auto* d = std::get_if<double>(&e.value)) return *d;
  return std::nullopt;
}

// Ten significant digits: -π/2 prints as -1.570796327 and 65535 × 25600 as 1677696000.
std::string RangeText(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace

std::string StoredValueProblem(const StoredValue& row, const platform::StoredEntry& e) {
  switch (row.kind) {
    case SettingKind::Bool:
      // Bool and String rows accept only their own kind and carry no range.
      return !e.other && std::holds_alternative<bool>(e.value) ? "" : "is not true or false";
    case SettingKind::String:
      return !e.other && std::holds_alternative<std::string>(e.value) ? "" : "is not a text in quotes";
    case SettingKind::Integer:
    case SettingKind::Float: break;
  }
  // From here the row is Integer or Float: an integer entry serves a Float row, and a double entry
  // serves an Integer row when whole, so Port = 3.0 passes and Port = 3.5 does not.
  const auto v = NumberOf(e);
  if (!v) return "is not a number";
  if (!std::isfinite(*v)) return "is not a finite number";
  if (row.kind == SettingKind::Integer) {
    if (std::trunc(*v) != *v) return "is not a whole number";
    // A 64-bit integer beyond 2^53 loses digits when made a double, but it is far past this bound
    // and is rejected here.
    if (*v < -kInt32Max - 1 || *v > kInt32Max) return "is beyond 32-bit integers";
  }
  // Both ends are included: Port = 255 passes, Port = 300 gives "is outside 1 .. 255".
  if (row.range && (*v < row.range->min || *v > row.range->max))
    return "is outside " + RangeText(row.range->min) + " .. " + RangeText(row.range->max);
  return "";
}

// Returns the row's kind, not the file's: Backlash = 20 in the file comes back as the double 20.0,
// and Port = 3.0 as the int32 3.
SettingValue StoredValueOf(const StoredValue& row, const platform::StoredEntry& e) {
  switch (row.kind) {
    case SettingKind::Bool: return std::get<bool>(e.value);
    case SettingKind::String: return std::get<std::string>(e.value);
    case SettingKind::Integer: return static_cast<std::int32_t>(*NumberOf(e));
    case SettingKind::Float: return *NumberOf(e);
  }
  // Reached for no kind the switch handles; yields the variant's first alternative, an int32 0.
  return {};
}

// Depends on SettingValue's alternative order int32_t, bool, double, string; reordering the
// variant changes every answer here.
SettingKind KindOf(const SettingValue& v) {
  switch (v.index()) {
    case 0: return SettingKind::Integer;
    case 1: return SettingKind::Bool;
    case 2: return SettingKind::Float;
    default: return SettingKind::String;
  }
}

}  // namespace vorkii::core
