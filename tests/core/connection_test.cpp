#include "core/connection.h"
#include "core/mount_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>

#include "astro/sidereal_time.h"
#include "core/connection_fixture.h"
#include "core/link_loss.h"
#include "link/command_set.h"
#include "sim/sim_client.h"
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

// The adapter pulled out while connected: the reading that meets the dead
// line names the cause, the next publication disconnects (position saved,
// the user told), members that need the controller say why; plugged back
// at the same path, the connection stops what the lost link left running
// and takes up the calibration, so that a move made meanwhile is seen.
TEST_F(ConnectionTest, ALostLinkDisconnectsWithItsCauseAndTheSameAdapterResumesWhereTheMountIs) {
  namespace fs = std::filesystem;
  const fs::path device = dir / "vork";
  fs::create_symlink(sim.slavePath(), device);
  platform::BindPortDevice(1, device.string());
  ASSERT_EQ(connect(), "");
  ASSERT_TRUE(core::RetrieveDataAlphaDelta_Internal());
  const double delta = core::Drv.LastDelta;
  const std::int32_t counter = sim.counter(1);

  sim.unplug();
  fs::remove(device);
  try {
    core::RetrieveDataAlphaDelta_Internal();
    ADD_FAILURE() << "a reading on a dead line";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Serial link lost: COM1 (" + device.string()), std::string::npos) << e.what();
  }
  EXPECT_TRUE(core::Drv.Connected);  // until the state is published
  core::PublishMountState();
  EXPECT_FALSE(core::PublishedMountState()->connected);
  EXPECT_NE(core::NotConnectedMessage().find("serial link lost (COM1 (" + device.string()), std::string::npos);
  ASSERT_FALSE(notices.empty());
  EXPECT_NE(notices.back().find("serial link lost"), std::string::npos);
  EXPECT_EQ(settings().readFloat("LastDelta"), delta);
  EXPECT_NE(connect(), "");  // the adapter is still out

  sim.replug();
  fs::create_symlink(sim.slavePath(), device);
  {
    // Meanwhile the declination card was sent 1° north and left moving
    // (a pulse or a hand-pad move whose stop never came).
    vorkii::testing::SimClient other(device.string());
    const link::Params p = link::StepParams(25600);
    EXPECT_EQ(other.frame(0xE1, {link::CMD_MOVE_STEPS, p[0], p[1], p[2], p[3]}, 1), std::vector<std::uint8_t>{6});
    for (int i = 0; i < 600 && other.probe(0xE1) != 1; ++i) fake.advance(std::chrono::milliseconds{50});
    EXPECT_EQ(other.frame(0xE1, {link::CMD_SLOW_B, 0, 0, 0, 0}, 1), std::vector<std::uint8_t>{6});
  }
  ASSERT_EQ(connect(), "");
  EXPECT_EQ(core::NotConnectedMessage(), "Not connected: set Connected to true first");
  EXPECT_FALSE(sim.moving(1));
  ASSERT_TRUE(core::RetrieveDataAlphaDelta_Internal());
  const double movedDeg = (core::Drv.LastDelta - delta) * 180 / std::numbers::pi;
  EXPECT_GT(movedDeg, 1.0);  // the step move, and the slow move until the connection stopped it
  const double countedDeg = std::fabs(static_cast<double>(sim.counter(1)) - counter) / 25600;  // reduction 360
  EXPECT_NEAR(movedDeg, countedDeg, 1e-3);
}

}  // namespace
}  // namespace vorkii::core
