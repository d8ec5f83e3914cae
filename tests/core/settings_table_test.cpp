#include "core/settings_table.h"

#include <gtest/gtest.h>

#include <map>
#include <numbers>
#include <set>

namespace vorkii::core {
namespace {

TEST(SettingsTable, NamesAreUniqueWithoutCaseAndFoundWithoutCase) {
  std::set<std::string> lowered;
  for (const StoredValue& v : StoredValues()) {
    std::string l = v.name;
    for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(lowered.insert(l).second) << v.name;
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
  EXPECT_EQ(FindStoredValue("NoSuchValue"), nullptr);
}

// What a first connection with an empty store writes back, and what it keeps
// in memory only.
TEST(SettingsTable, FirstConnectionDefaults) {
  std::map<std::string, SettingValue> written;
  std::set<std::string> memoryOnly;
  for (const StoredValue& v : StoredValues()) {
    if (!v.atConnection) continue;
    if (v.atConnection->written) {
      written[v.name] = v.atConnection->value;
    } else {
      memoryOnly.insert(v.name);
    }
  }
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
  for (const auto& [name, value] : expectedNonZero) EXPECT_TRUE(written.count(name)) << name;
  for (const char* name : {"Longitude", "Latitude", "Altitude", "TelescopeZenithOuest",
                           "TimeOutMs_ConnectionsRead", "TimeOutMs_ConnectionsWrite", "LogEnabled",
                           "TraceEnabled"}) {
    EXPECT_FALSE(written.count(name)) << name;
    EXPECT_TRUE(memoryOnly.count(name)) << name;
  }
}

}  // namespace
}  // namespace vorkii::core
