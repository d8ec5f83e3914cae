/*
 * Checks the table of stored values from several sides: names are unique and found whatever their
 * case, every default has its row's kind and lies in its row's range, a first connection writes
 * back only some defaults and keeps the rest in memory, and hand-edited entries are either
 * converted or refused with a problem text. Rows come from StoredValues() or FindStoredValue, and
 * an entry is passed to StoredValueOf only once StoredValueProblem has returned an empty text for
 * it.
 */
#include "core/settings_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <set>

namespace vorkii::core {
namespace {

TEST(SettingsTable, NamesAreUniqueWithoutCaseAndFoundWithoutCase) {
  std::set<std::string> lowered;
  for (const StoredValue& v : StoredValues()) {
    std::string l = v.name;
    // The cast to unsigned char keeps std::tolower defined for bytes above 127.
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // insert returns false for a name that equals an earlier one once lowered, such as "Port"
    // after "port", so the failure names the later row.
    EXPECT_TRUE(lowered.insert(l).second) << v.name;
    // A row has up to three defaults (at connection, in the setup, on the telescope object);
    // absent ones are skipped, and each present one must hold the row's kind.
    for (const auto* d : {&v.atConnection, &v.atSetup, &v.atTelescopeObject})
      if (*d) {
        EXPECT_EQ(KindOf((*d)->value), v.kind) << v.name;
      }
  }
  // Spellings that the setup and the connection use for the same values.
  for (const char* name : {"Declinaison_critique_Est", "Angle_Horaire_Retournement",
                           "Angle_Horaire_Critique_Est", "Angle_Horaire_Limite_Est_FerACheval",
                           "Declinaison_limite_FerACheval", "Retournement_autorise"})
    EXPECT_NE(FindStoredValue(name), nullptr) << name;
  // An unknown name gives null, not an exception.
  EXPECT_EQ(FindStoredValue("NoSuchValue"), nullptr);
}

// What a first connection with an empty store writes back, and what it keeps
// in memory only.
TEST(SettingsTable, FirstConnectionDefaults) {
  std::map<std::string, SettingValue> written;
  std::set<std::string> memoryOnly;
  for (const StoredValue& v : StoredValues()) {
    if (!v.atConnection) continue;
    // Only defaults marked as written reach the store on a first connection; the others stay in
    // memory.
    if (v.atConnection->written) {
      written[v.name] = v.atConnection->value;
    } else {
      memoryOnly.insert(v.name);
    }
  }
  // A written value missing from this map must be a zero: 0, 0.0 or false.
  const std::map<std::string, SettingValue> expectedNonZero = {
      {"Port", 1},
      {"Resol_AD", 9216000},
      {"Resol_DEC", 9216000},
      {"ReducAlpha", 360},
      {"V_Guidage_AD", 101.0},
      {"V_Corr_P_AD", 1.0},
      {"V_Corr_P_DEC", 1.0},
      {"V_Corr_M_AD", 1.0},
      {"V_Corr_M_DEC", 1.0},
      {"V_Point_L_AD", 1.0},
      {"V_Point_L_DEC", 1.0},
      {"V_Point_R_AD", 1.0},
      {"V_Point_R_DEC", 1.0},
      {"Backlash", 20.0},
      {"Declinaison_Polaire_Limite", std::numbers::pi / 2},
      {"Ordre0", 1},
      {"Ordre1", 2},
      {"Ordre2", 3},
      {"Ordre3", 4},
      {"Tracking", true},
  };
  for (const auto& [name, value] : written) {
    const auto it = expectedNonZero.find(name);
    if (it != expectedNonZero.end()) {
      EXPECT_EQ(value, it->second) << name;
    } else {
      EXPECT_TRUE(value == SettingValue(0) || value == SettingValue(0.0) ||
                  value == SettingValue(false))
          << name;
    }
  }
  // The reverse check: every expected non-zero value must actually have been written.
  for (const auto& [name, value] : expectedNonZero) EXPECT_TRUE(written.count(name)) << name;
  // Site, tube side, line time-outs and logging switches are never written on a first connection,
  // only kept in memory.
  for (const char* name : {"Longitude", "Latitude", "Altitude", "TelescopeZenithOuest",
                           "TimeOutMs_ConnectionsRead", "TimeOutMs_ConnectionsWrite", "LogEnabled",
                           "TraceEnabled"}) {
    EXPECT_FALSE(written.count(name)) << name;
    EXPECT_TRUE(memoryOnly.count(name)) << name;
  }
}

}  // namespace
}  // namespace vorkii::core

namespace vorkii::core {
namespace {

using platform::StoredEntry;

// Only the value matters to the checks below; the row is found by the case's own name, not by "x".
StoredEntry Entry(std::variant<std::int64_t, bool, double, std::string> v) {
  StoredEntry e;
  e.name = "x";
  e.line = 1;
  e.value = std::move(v);
  return e;
}

TEST(SettingsTable, WhatAHandEditedValueMayHold) {
  struct Case {
    const char* name;
    StoredEntry entry;
    std::string problem;  // "" when usable
    SettingValue value;
  };
  // Its value is the integer 0, yet the Altitude case expects "is not a number", so the text in
  // other is what decides.
  StoredEntry table = Entry(std::int64_t{0});
  table.other = "{ name = 'garden' }";
  const Case cases[] = {
      {"V_Corr_P_AD", Entry(std::int64_t{133}), "", 133.0},  // an integer for a float
      {"Resol_DEC", Entry(9216000.0), "", std::int32_t{9216000}},  // a whole float for an integer
      {"Resol_AD", Entry(std::string("abc")), "is not a number", {}},
      {"Resol_AD", Entry(std::int64_t{99999999999}), "is beyond 32-bit integers", {}},
      {"Resol_AD", Entry(std::int64_t{-5}), "is outside 0 .. 1677696000", {}},
      {"Resol_AD", Entry(9216000.5), "is not a whole number", {}},
      {"FreeSpeed", Entry(std::int64_t{1}), "is not true or false", {}},
      {"FreeSpeed", Entry(true), "", true},
      {"Latitude", Entry(NAN), "is not a finite number", {}},
      {"LastDelta", Entry(-INFINITY), "is not a finite number", {}},
      {"Latitude", Entry(45.5), "is outside -1.570796327 .. 1.570796327", {}},  // degrees for radians
      {"Latitude", Entry(0.79), "", 0.79},
      {"Port", Entry(std::int64_t{256}), "is outside 1 .. 255", {}},
      {"Ordre2", Entry(std::int64_t{0}), "is outside 1 .. 15", {}},
      {"Courant_Lent_DEC", Entry(std::int64_t{100}), "", std::int32_t{100}},
      {"FirmwareFile", Entry(std::int64_t{3}), "is not a text in quotes", {}},
      {"Altitude", table, "is not a number", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " = " + StoredValueText(c.entry));
    const StoredValue* row = FindStoredValue(c.name);
    ASSERT_NE(row, nullptr);
    // With an empty problem the converted value is compared: integer 133 for V_Corr_P_AD becomes
    // 133.0, and 9216000.0 for Resol_DEC becomes the 32-bit integer 9216000.
    EXPECT_EQ(StoredValueProblem(*row, c.entry), c.problem);
    if (c.problem.empty()) {
      EXPECT_EQ(StoredValueOf(*row, c.entry), c.value);
    }
  }
}

// Every number of the table has a range, and every default lies in it.
TEST(SettingsTable, EveryNumberHasARangeThatHoldsItsDefaults) {
  for (const StoredValue& v : StoredValues()) {
    if (v.kind != SettingKind::Integer && v.kind != SettingKind::Float) continue;
    ASSERT_TRUE(v.range) << v.name;
    for (const auto* d : {&v.atConnection, &v.atSetup, &v.atTelescopeObject}) {
      if (!*d) continue;
      // Integer rows hold int32 and Float rows hold double; both are widened to double so that one
      // range test serves both kinds.
      const double x = v.kind == SettingKind::Integer ? std::get<std::int32_t>((*d)->value) : std::get<double>((*d)->value);
      EXPECT_TRUE(x >= v.range->min && x <= v.range->max) << v.name << " " << x;
    }
  }
}

}  // namespace
}  // namespace vorkii::core
