#include "core/connection.h"
#include "core/mount_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>

#include "astro/sidereal_time.h"
#include "core/connection_fixture.h"
#include "ui/operator_dialogs.h"

namespace vorkii::core {
namespace {

using vorkii::testing::ConnectionTest;

TEST_F(ConnectionTest, FirstConnectionWritesTheDefaultsAndTakesTheControllersValues) {
  ASSERT_EQ(connect(), "");  // no Port stored: the search runs and finds port 1
  EXPECT_TRUE(Drv.Connected);
  EXPECT_TRUE(Get_Connected_Core(CurrentMountState()));
  EXPECT_TRUE(link::PortOpen());
  auto& s = settings();
  EXPECT_EQ(s.readInteger("Port"), 1);
  EXPECT_EQ(s.readInteger("Resol_AD"), 9216000);
  EXPECT_EQ(s.readInteger("ReducAlpha"), 360);
  EXPECT_EQ(s.readFloat("Backlash"), 20.0);
  EXPECT_EQ(s.readFloat("Declinaison_Polaire_Limite"), std::numbers::pi / 2);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.readInteger("Ordre" + std::to_string(i)), i + 1);
  EXPECT_TRUE(s.readBool("Tracking"));
  EXPECT_FALSE(s.readBool("Monture_Allemande"));
  for (const char* absent : {"Longitude", "Latitude", "Altitude", "TelescopeZenithOuest", "TimeOutMs_ConnectionsRead",
                             "TimeOutMs_ConnectionsWrite", "LogEnabled", "TraceEnabled"})
    EXPECT_FALSE(s.valueExists(absent)) << absent;
  // The stored 101.0 gave way to the card's tracking speed, written back.
  const double cardTracking = 625000.0 / (5843 + 0.4);
  EXPECT_NEAR(Drv.SpeedIntVORK.V_Guidage_AD, cardTracking, 1e-9);
  EXPECT_NEAR(s.readFloat("V_Guidage_AD"), cardTracking, 1e-9);
  EXPECT_EQ(Drv.SpeedIntVORK.V_Guidage_AD_Nominal, 101.0);  // from the stored value
  EXPECT_NEAR(s.readFloat("V_Point_R_AD") / 32, Drv.SpeedIntVORK.V_Point_R_AD, 1e-9);
  EXPECT_TRUE(Drv.FirmwareNew);  // VORK2 V2.7.21 on both cards

  Set_Connected_Core(false);
  EXPECT_FALSE(Drv.Connected);
  EXPECT_FALSE(link::PortOpen());
  EXPECT_TRUE(s.valueExists("LastAlpha"));
  EXPECT_FALSE(s.readBool("TelescopeZenithOuest"));
  Set_Connected_Core(false);  // again: nothing happens
}

TEST_F(ConnectionTest, FailuresRaiseTheirMessageAndLeaveThePortClosed) {
  settings().writeInteger("Port", 7);  // nothing there
  settings().writeBool("FindAutoPort", false);
  const std::string missing = "Le programme n'a pas pu détecter VORKII sur le port COM 7 fixé par l'utilisateur! "
                              "(COM7: /dev/ttyS6: cannot open (No such file or directory))";
  EXPECT_EQ(connect(), "Erreur d'initialisation de VORKII -> " + missing);
  EXPECT_FALSE(Drv.Connected);
  EXPECT_EQ(notices.back(), missing);
  // Why the configured port failed reaches the client, whatever the cause.
  testing::WriteFile(dir / "plain", "not a port");
  enum class Card { Absent, Silent, Busy };
  const struct {
    std::string device;
    Card card;
    std::string reason;
  } ports[] = {
      {dir.path().string(), Card::Absent, "COM7: " + dir.path().string()},
      {(dir / "plain").string(), Card::Absent, "COM7: " + (dir / "plain").string()},
      {sim.slavePath(), Card::Silent, "COM7: opened, but the card 0 does not answer its probe"},
      // Still slewing after a disconnection: said so, not taken for absent.
      {sim.slavePath(), Card::Busy, "COM7: opened; the card 0 answers but is busy (a move still running?)"},
  };
  for (const auto& p : ports) {
    settings().writeString("COM7", p.device);
    sim.setSilent(0, p.card == Card::Silent);
    sim.setStuckBusy(0, p.card == Card::Busy);
    settings().writeInteger("TimeOutMs_ConnectionsRead", 100);
    EXPECT_NE(connect().find(p.reason), std::string::npos) << p.device << ": " << notices.back();
  }
  sim.setSilent(0, false);
  sim.setStuckBusy(0, false);

  settings().writeInteger("Port", 1);
  {
    std::lock_guard lock(sim.mutex());
    sim.card(1).version = "VORK2 V3.0.5";  // 0 < 7: refused
  }
  EXPECT_EQ(connect(), "Erreur d'initialisation de VORKII -> Erreur Fatale, La version firmware de VORKII n'est pas "
                       "la bonne pour cette DLL, mettre à jour le firmware de VORK !");
  EXPECT_FALSE(Drv.Connected);
  EXPECT_FALSE(link::PortOpen());

  // A search the user cancelled.
  struct Cancelling : OperatorPanel {
    int AskTelescopeOrientation(double, bool, bool, int p, int) override { return p; }
    SearchOutcome SearchController(const std::vector<int>&) override { return {false, 0, true}; }
    void ShowStatus(const std::string&) override {}
  } cancelling;
  SetOperatorPanel(&cancelling);
  settings().writeBool("FindAutoPort", true);
  EXPECT_EQ(connect(), "Erreur d'initialisation de VORKII -> La détection VORKII a été stoppée par l'utilisateur !");

  // Accepted again: last numbers 19 and 25 pass, without card-timed pulses.
  SetOperatorPanel(nullptr);
  {
    std::lock_guard lock(sim.mutex());
    sim.card(0).version = "VORK2 V2.7.19";
    sim.card(1).version = "VORK2 V2.7.25";
  }
  ASSERT_EQ(connect(), "");
  EXPECT_FALSE(Drv.FirmwareNew);
}

TEST_F(ConnectionTest, ACardWithAZeroPeriodSetsThatSpeedToZeroWithoutWritingIt) {
  {
    std::lock_guard lock(sim.mutex());
    sim::Block b = sim.card(1).block();
    b[9] = b[10] = 0;  // DEC fast slew period 0
    b[3] = 0x10;       // DEC correction plus: 10000
    b[4] = 0x27;
    sim.card(1).setBlock(b);
  }
  ASSERT_EQ(connect(), "");
  EXPECT_EQ(Drv.SpeedIntVORK.V_Point_R_DEC, 0.0);
  EXPECT_EQ(settings().readFloat("V_Point_R_DEC"), 1.0);  // the default, untouched
  EXPECT_DOUBLE_EQ(Drv.SpeedIntVORK.V_Corr_P_DEC, 62.5);
  EXPECT_DOUBLE_EQ(settings().readFloat("V_Corr_P_DEC"), 62.5);
}

TEST_F(ConnectionTest, ParkedAtConnectionTheRightAscensionIsTheSiderealTimeAndNothingIsAsked) {
  struct Recording : OperatorPanel {
    int asked = 0;
    int AskTelescopeOrientation(double, bool, bool, int p, int) override {
      ++asked;
      return p;
    }
    SearchOutcome SearchController(const std::vector<int>&) override { return {true, 1, false}; }
    void ShowStatus(const std::string&) override {}
  } recording;
  SetOperatorPanel(&recording);
  settings().writeBool("Monture_Allemande", true);
  settings().writeFloat("Longitude", 0.1);
  {
    std::lock_guard lock(sim.mutex());
    sim.card(0).setParked(true);
  }
  ASSERT_EQ(connect(), "");
  EXPECT_TRUE(Drv.AtPark);
  EXPECT_EQ(recording.asked, 0);
  // Computed after the status box's wait: the sidereal time of now.
  EXPECT_NEAR(Drv.LastAlpha, astro::LocalSiderealTime(0.1, platform::UtcNowDateTime()), 1e-6);
}

TEST_F(ConnectionTest, TheOrientationQuestionIsAnsweredOrTakesTheStoredOrientation) {
  ui::DialogOperatorPanel dialogs;
  SetOperatorPanel(&dialogs);
  settings().writeBool("Monture_Allemande", true);
  settings().writeInteger("Delai_Decision", 20);
  settings().writeFloat("Latitude", 0.8);
  // The operator answers "Non retourné" (tube west) and presses OK, once the
  // question is on screen.
  std::function<void()> answer;
  answer = [&] {
    if (!dialogs.orientationDialog) {
      apartment.post(answer);
      return;
    }
    EXPECT_EQ(dialogs.orientationDialog->RadioGroupEtatTelescope.ItemIndex, 0);
    dialogs.orientationDialog->RadioGroupEtatTelescope.SetItemIndex(1);
    dialogs.orientationDialog->validation.Click();
  };
  apartment.post(answer);
  ASSERT_EQ(connect(), "");
  EXPECT_TRUE(settings().readBool("TelescopeZenithOuest"));
  Set_Connected_Core(false);

  // Nobody answers: with a delay of 0 the stored orientation stands at once.
  settings().writeInteger("Delai_Decision", 0);
  ASSERT_EQ(connect(), "");
  {
    std::lock_guard lock(OrientationLock);
    EXPECT_TRUE(Drv.TelescopeZenithOuest);
  }
}

}  // namespace
}  // namespace vorkii::core
