#include "core/setup_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>

#include "common/test_env.h"
#include "core/driver_state.h"
#include "core/settings_access.h"
#include "core/slew.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"
#include "support/user_notice.h"
#include "support/user_settings.h"

namespace vorkii::core {
namespace {

constexpr double kPi = std::numbers::pi;
using vorkii::testing::ReadFile;
using vorkii::testing::TempDir;
using vorkii::testing::WriteFile;

TEST(SetupConversions, MinutesOfTimeDegreesAndSexagesimal) {
  EXPECT_DOUBLE_EQ(MinutesOfTimeToRad(30), kPi / 24);
  EXPECT_DOUBLE_EQ(MinutesOfTimeToRad(-360), -kPi / 2);
  struct Minutes {
    double rad;
    int minutes;
  };
  for (const Minutes& c : {Minutes{kPi / 24, 30}, Minutes{-kPi / 2, -360}, Minutes{2.5 * kPi / 720, 2},
                           Minutes{3.5 * kPi / 720, 4}, Minutes{kPi / 2 + 30 * kPi / 720, 390}})
    EXPECT_EQ(RadToMinutesOfTime(c.rad), c.minutes) << c.rad;  // halves to even
  EXPECT_EQ(RadToWholeDegrees(kPi / 2), 90);
  EXPECT_EQ(RadToWholeDegrees(-0.8), -46);

  struct Split {
    double degrees;
    Sexagesimal parts;
  };
  const Split splits[] = {
      {0.8 * 180 / kPi, {45, 50, 11, 84}},  // 45.83662°
      {45.5, {45, 30, 0, 0}},
      {(2 + 20.0 / 60) * kPi / 180 * 180 / kPi, {2, 20, 0, 0}},  // through radians and back
      {45.8366237, {45, 50, 11, 85}},  // to the nearest hundredth
      {0, {0, 0, 0, 0}},
      {179.99999, {179, 59, 59, 96}},
  };
  for (const Split& s : splits) EXPECT_EQ(SplitSexagesimal(s.degrees), s.parts) << s.degrees;
  // Saving −0.8 rad without a change stores −0.79999998 (the split keeps
  // hundredths of an arc-second).
  EXPECT_NEAR(-JoinSexagesimal(45, 50, 11, 84) * kPi / 180, -0.79999998, 5e-9);
  EXPECT_DOUBLE_EQ(JoinSexagesimal(45, 30, 0, 0), 45.5);
}

class SetupStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::UseSettingsFile(file);
    support::SetNoticeSink([this](const std::string& m) { notices.push_back(m); });
    ResetDriverState();
  }
  void TearDown() override { support::SetNoticeSink({}); }
  TempDir dir;
  std::filesystem::path file = dir / "VORKIIASCOM.toml";
  std::vector<std::string> notices;
};

TEST_F(SetupStoreTest, OpeningWritesNothingAndTakesTheSessionsDefaults) {
  const SetupValues v = LoadSetupValues();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(v.Port, 1);
  EXPECT_TRUE(v.FindAutoPort);
  EXPECT_EQ(v.AD.V_Guidage, 1.0);
  EXPECT_EQ(v.AD.Reduc, 360);
  EXPECT_EQ(v.Delai_Decision, 25);
  EXPECT_EQ(v.Ordre, (std::array<std::int32_t, 4>{1, 1, 1, 1}));
  EXPECT_DOUBLE_EQ(v.Declinaison_Polaire_Limite, kPi / 2);
  EXPECT_DOUBLE_EQ(v.Angle_horaire_limite_Ouest_FerACheval, 2 * kPi / 720);
  EXPECT_TRUE(v.Optimiser_Allemande);

  // Stored values, also under other spellings; one that cannot be used is
  // reported and its default taken; a horseshoe without a flip hour angle
  // gets an anticipation of 0.
  WriteFile(file,
            "Port = 3\nFindAutoPort = false\nReducAlpha = 0\nV_Guidage_AD = 106.96\nMonture_FerACheval = true\n"
            "declinaison_critique_est = 0.25\nLatitude = 45.5\nBacklash_Pause = 3000\n");
  const SetupValues s = LoadSetupValues();
  EXPECT_EQ(s.Port, 3);
  EXPECT_FALSE(s.FindAutoPort);
  EXPECT_EQ(s.AD.Reduc, 360);
  EXPECT_EQ(s.AD.V_Guidage, 106.96);
  EXPECT_EQ(s.Mount, MountType::Horseshoe);
  EXPECT_DOUBLE_EQ(s.Angle_horaire_Retournement, kPi / 2);
  EXPECT_EQ(s.Declinaison_Critique_Est, 0.25);
  EXPECT_EQ(s.Latitude, 0);
  EXPECT_EQ(s.Backlash_Pause, 3000);
  ASSERT_EQ(notices.size(), 2u);  // ReducAlpha and Latitude
}

TEST_F(SetupStoreTest, AcceptingStoresTheSelectedMountTypesValuesAtOnce) {
  SetupValues v;
  v.Port = 4;
  v.FindAutoPort = false;
  v.AD.Reduc = 180;
  v.DEC.Reduc = 90;
  v.Mount = MountType::Horseshoe;
  v.Angle_horaire_Retournement = kPi / 2 + MinutesOfTimeToRad(30);
  v.Angle_horaire_limite_Est_FerACheval = MinutesOfTimeToRad(-420);
  v.Angle_horaire_critique_Est = 1;  // a German value: not stored for a horseshoe
  v.Latitude = DegreesToRad(45.5);
  v.Longitude = -DegreesToRad(2 + 20.0 / 60);  // east
  v.Altitude = 152;
  v.LogEnabled = true;
  SaveSetupValues(v, SetupValues{});

  platform::SettingsStore store(file);
  EXPECT_EQ(store.readInteger("Port"), 4);
  EXPECT_EQ(store.readInteger("ReducAlpha"), 180);
  EXPECT_EQ(store.readInteger("Resol_AD"), 4608000);
  EXPECT_EQ(store.readInteger("Resol_DEC"), 2304000);
  EXPECT_EQ(store.readInteger("Type_Monture"), 2);
  EXPECT_TRUE(store.readBool("Monture_FerACheval"));
  EXPECT_FALSE(store.readBool("Monture_Allemande"));
  EXPECT_DOUBLE_EQ(store.readFloat("Angle_horaire_Retournement"), kPi / 2 + 30 * kPi / 720);
  EXPECT_FALSE(store.valueExists("Angle_horaire_critique_Est"));
  EXPECT_NEAR(store.readFloat("Latitude"), 0.7941248, 1e-7);
  EXPECT_LT(store.readFloat("Longitude"), 0);
  EXPECT_EQ(store.readString("FirmwareFile"), "");
  EXPECT_TRUE(support::LogEnabled);
  // What was saved opens again as it was saved.
  EXPECT_EQ(LoadSetupValues().AD, v.AD);
  support::LogEnabled = false;
}

// The side of the pier that the driver stores while a session is open (a
// flip, a disconnection) stays, unless the person chose a side in the dialog.
TEST_F(SetupStoreTest, TheTubesSideIsStoredOnlyWhenThePersonChoseIt) {
  const struct {
    bool driverStores, personChooses, stored;
  } cases[] = {{true, false, true}, {true, true, true}, {false, true, true}, {false, false, false}};
  for (const auto& c : cases) {
    WriteFile(file, "Monture_Allemande = true\nTelescopeZenithOuest = false\n");
    const SetupValues opened = LoadSetupValues();
    WriteSettingBool("TelescopeZenithOuest", c.driverStores);
    SetupValues v = opened;
    v.TelescopeZenithOuest = c.personChooses;
    SaveSetupValues(v, opened);
    EXPECT_EQ(platform::SettingsStore(file).readBool("TelescopeZenithOuest"), c.stored)
        << c.driverStores << c.personChooses;
  }
}

// With a client connected, what can change under a running mount changes
// at once; the rest waits for the next connection, and the outcome says so.
TEST_F(SetupStoreTest, AConnectedMountTakesAtOnceWhatItCanAndTheRestWaits) {
  const DriverState saved = Drv;
  Drv.Connected = true;
  Drv.SpeedIntVORK.Resol_AD = Drv.SpeedIntVORK.Resol_DEC = 9216000;
  const SetupValues opened = LoadSetupValues();
  SetupValues v = opened;
  v.Latitude = DegreesToRad(45.5);
  v.Backlash_Activated = true;
  v.Backlash = 30;
  v.Delai_Decision = 40;
  v.Mount = MountType::German;
  v.Declinaison_Critique_Est = DegreesToRad(-20);
  v.Port = opened.Port + 1;
  v.AD.V_Point_R = opened.AD.V_Point_R + 100;

  SlewUnderway = true;  // the mount type waits while a slew runs
  SetupOutcome out = SaveSetupValues(v, opened);
  EXPECT_EQ(out.applied, (std::vector<std::string>{"site", "jeux mécaniques", "délai de décision",
                                                   "limites de pointage et retournements"}));
  ASSERT_EQ(out.later.size(), 3u);
  EXPECT_EQ(out.later[0], "type de monture et côté du tube (un pointage est en cours)");
  EXPECT_EQ(out.later[1], "port série");
  EXPECT_NE(out.later[2].find("vitesses"), std::string::npos);
  EXPECT_DOUBLE_EQ(Drv.Latitude, DegreesToRad(45.5));
  EXPECT_TRUE(Drv.Backlash_Activated);
  EXPECT_EQ(Drv.Backlash_Steps_AD, BacklashSteps(9216000, 30));
  EXPECT_GT(Drv.Backlash_Steps_AD, 0);
  EXPECT_EQ(Drv.Delai_Decision, 40);
  EXPECT_DOUBLE_EQ(Drv.Declinaison_Critique_Est, DegreesToRad(-20));
  EXPECT_FALSE(Drv.Monture_Allemande);

  SlewUnderway = false;  // the slew has ended: the same save now takes it
  out = SaveSetupValues(v, opened);
  EXPECT_EQ(out.applied.back(), "type de monture et côté du tube");
  EXPECT_TRUE(Drv.Monture_Allemande);
  Drv = saved;
}

TEST_F(SetupStoreTest, AFailedSaveChangesNoSetting) {
  WriteFile(file, "Port = 2\n");
  const std::string before = ReadFile(file);
  std::filesystem::path temp = file;
  temp += ".tmp";
  std::filesystem::create_directory(temp);  // the write cannot happen
  SetupValues v;
  v.Port = 9;
  v.TraceEnabled = true;
  EXPECT_THROW(SaveSetupValues(v, SetupValues{}), platform::SettingsError);
  EXPECT_EQ(ReadFile(file), before);
  EXPECT_FALSE(support::TraceEnabled);
}

TEST_F(SetupStoreTest, OneSessionAtATime) {
  ASSERT_TRUE(BeginSetupSession());
  EXPECT_TRUE(SetupSessionOpen());
  EXPECT_FALSE(BeginSetupSession());
  EndSetupSession();
  EXPECT_FALSE(SetupSessionOpen());
  EXPECT_TRUE(BeginSetupSession());
  EndSetupSession();
}

}  // namespace
}  // namespace vorkii::core
