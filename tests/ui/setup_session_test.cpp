/*
 * Drives whole setup sessions against the simulator on port 1. Start either reads the cards on a
 * port given by hand, runs the search window, asks whether to go on when nothing is found, or
 * works through an already open connection. Ok validates the dialog and saves to the settings
 * file, while Cancel closes without writing. The search's outcome only shows after the apartment
 * is pumped, so tests wait with waitPast before reading the phase.
 */
#include "ui/setup_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <numbers>

#include "core/connection_fixture.h"
#include "core/core_timers.h"
#include "link/controller_discovery.h"
#include "link/parameter_memory.h"
#include "link/serial_link.h"
#include "sim/sim_protocol.h"

namespace vorkii::ui {
namespace {

constexpr double kPi = std::numbers::pi;
using vorkii::testing::ReadFile;
using vorkii::testing::WriteFile;

// Sessions against the simulator on port 1, on the test's apartment.
class SetupSessionTest : public vorkii::testing::ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    // Session notices are kept in order so tests can compare them exactly.
    session.Notify = [this](const std::string& m) { messages.push_back(m); };
  }
  void TearDown() override {
    // Cancelling here leaves no session open for the next test, since only one may run at a time.
    session.Cancel();
    ConnectionTest::TearDown();
  }
  // Runs the apartment until the session leaves `phase` (bounded).
  bool waitPast(TSetupSession::Phase phase) {
    // At most 2000 rounds of 5 ms, about 10 s; the apartment is pumped each round so queued work
    // can move the session on.
    for (int i = 0; i < 2000 && session.phase() == phase; ++i) {
      apartment.processPending();
      platform::PauseThread(std::chrono::milliseconds{5});
    }
    return session.phase() != phase;
  }
  std::string file() { return ReadFile(dir / "VORKIIASCOM.toml"); }
  // std::get throws if the named control is not an edit.
  Edit& edit(const char* name) { return *std::get<Edit*>(*session.Dialog()->Find(name)); }

  TSetupSession session;
  std::vector<std::string> messages;
};

TEST_F(SetupSessionTest, APortGivenByHandIsReadIntoTheDialogAndCancellingChangesNothing) {
  // A port given by hand skips the search, so Start opens the dialog at once.
  WriteFile(dir / "VORKIIASCOM.toml", "Port = 1\nFindAutoPort = false\nV_Guidage_AD = 101.0\n");
  const std::string before = file();
  ASSERT_TRUE(session.Start());
  ASSERT_EQ(session.phase(), TSetupSession::Phase::Open);
  TSetupTelescope& d = *session.Dialog();
  EXPECT_EQ(d.Caption, "VORKII configuration, version : " VORKII_VERSION);
  EXPECT_EQ(d.GroupBox_AD.Caption, "Axe ALPHA, Firmware 2.7.21");
  EXPECT_EQ(d.GroupBox_DEC.Caption, "Axe DELTA, Firmware 2.7.21");
  EXPECT_TRUE(d.NbreEditPortSerieForced.Visible);
  EXPECT_EQ(d.NbreEditPortSerieForced.Text(), "1");
  // The cards' memory replaced the stored speeds.
  const link::AxisMemory card = link::MemoryFromBlock(sim::DefaultBlock(true));
  EXPECT_EQ(d.Edit_V_Guidage_AD.Text(), link::SpeedText(card.V_Guidage, true));
  EXPECT_EQ(d.Edit_Reduc_AD.Text(), "360");
  EXPECT_EQ(d.SpinEdit_A_Rapide_AD.Value, 100);
  EXPECT_TRUE(messages.empty());
  // Reading the cards left the port closed again.
  EXPECT_FALSE(link::PortOpen());

  // One session at a time.
  TSetupSession other;
  EXPECT_FALSE(other.Start());
  session.Cancel();
  EXPECT_EQ(session.phase(), TSetupSession::Phase::Closed);
  // Cancel left the settings file byte for byte unchanged.
  EXPECT_EQ(file(), before);
  // Once the first session is closed, a second one may start.
  EXPECT_TRUE(other.Start());
  other.Cancel();
}

TEST_F(SetupSessionTest, TheSearchFindsTheControllerAndOkSavesEverything) {
  ASSERT_TRUE(session.Start());  // nothing stored: the search runs
  ASSERT_EQ(session.phase(), TSetupSession::Phase::Searching);
  ASSERT_NE(session.SearchWindow(), nullptr);
  EXPECT_EQ(session.SearchWindow()->Caption, "Recherche de VORK");
  ASSERT_TRUE(waitPast(TSetupSession::Phase::Searching));
  ASSERT_EQ(session.phase(), TSetupSession::Phase::Open);
  TSetupTelescope& d = *session.Dialog();
  EXPECT_EQ(d.ComboBoxNumCOM.Caption, "1");
  ASSERT_GE(d.ComboBoxNumCOM.ItemIndex, 0);
  EXPECT_EQ(d.ComboBoxNumCOM.Items[static_cast<std::size_t>(d.ComboBoxNumCOM.ItemIndex)], "1");
  // With AutoCOM checked, the found port is shown but cannot be changed.
  EXPECT_FALSE(d.ComboBoxNumCOM.Enabled);
  EXPECT_TRUE(d.CheckBoxAutoCOM.Checked);
  EXPECT_FALSE(std::filesystem::exists(dir / "VORKIIASCOM.toml"));  // opening wrote nothing

  // The site: 45°30′ N, 2°20′ E, 152 m.
  d.NbreEditLatDeg.SetText("45");
  d.NbreEditLatMin.SetText("30");
  d.NbreEditLongDeg.SetText("2");
  d.NbreEditLongMin.SetText("20");
  d.CheckBoxEast.Click();
  d.NbreEditAltitude.SetText("152");
  d.RadioGroup_Monture.SetItemIndex(1);  // German
  // A field at fault blocks OK and names itself.
  d.Edit_Reduc_DEC.SetText("zero");
  // Ok fails and writes nothing while a field is at fault; Faults lists that field.
  EXPECT_FALSE(session.Ok());
  EXPECT_EQ(session.Faults(), (std::vector<FieldError>{{"Edit_Reduc_DEC", "nombre entier attendu"}}));
  EXPECT_FALSE(std::filesystem::exists(dir / "VORKIIASCOM.toml"));
  d.Edit_Reduc_DEC.SetText("180");
  ASSERT_TRUE(session.Ok());
  // A successful Ok closes the session.
  EXPECT_EQ(session.phase(), TSetupSession::Phase::Closed);

  auto& s = settings();
  EXPECT_EQ(s.readInteger("Port"), 1);
  EXPECT_TRUE(s.readBool("FindAutoPort"));
  EXPECT_NEAR(s.readFloat("Latitude"), 45.5 * kPi / 180, 1e-12);
  EXPECT_NEAR(s.readFloat("Longitude"), -(2 + 20.0 / 60) * kPi / 180, 1e-12);  // east is negative
  EXPECT_EQ(s.readFloat("Altitude"), 152);
  EXPECT_TRUE(s.readBool("Monture_Allemande"));
  // Resol_DEC is saved as the reduction times 25600.
  EXPECT_EQ(s.readInteger("Resol_DEC"), 180 * 25600);

  // The next connection takes that site.
  ASSERT_EQ(connect(), "");
  EXPECT_NEAR(core::Drv.Latitude, 45.5 * kPi / 180, 1e-12);
  EXPECT_NEAR(core::Drv.Longitude, -(2 + 20.0 / 60) * kPi / 180, 1e-12);
  EXPECT_EQ(core::Drv.Altitude, 152);
  EXPECT_TRUE(core::Drv.Monture_Allemande);
}

TEST_F(SetupSessionTest, NotFoundAsksWhetherToGoOnAndNoEndsTheSession) {
  sim.setStuckBusy(0, true);  // answers the probe, but not with "ready"
  std::string list;
  // Every listed port appears in the question, prefixed with COM and joined with commas.
  for (int p : link::ListComPorts()) list += (list.empty() ? "" : ", ") + std::string("COM ") + std::to_string(p);
  // No closes the session; yes opens the dialog anyway, and it stays open for the checks below.
  for (bool yes : {false, true}) {
    ASSERT_TRUE(session.Start());
    ASSERT_TRUE(waitPast(TSetupSession::Phase::Searching));
    ASSERT_EQ(session.phase(), TSetupSession::Phase::Asking);
    EXPECT_EQ(session.Question(), "Le programme n'a pas pu détecter VORKII sur " + list +
                                      " ! Voulez-vous poursuivre quand même ?");
    session.Answer(yes);
    EXPECT_EQ(session.phase(), yes ? TSetupSession::Phase::Open : TSetupSession::Phase::Closed);
  }
  // With no port found, the port list is editable and starts at its first item.
  EXPECT_TRUE(session.Dialog()->ComboBoxNumCOM.Enabled);
  EXPECT_EQ(session.Dialog()->ComboBoxNumCOM.ItemIndex, 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "VORKIIASCOM.toml"));
}

TEST_F(SetupSessionTest, WriteThenReadTheCardsFromTheDialog) {
  WriteFile(dir / "VORKIIASCOM.toml", "Port = 1\nFindAutoPort = false\n");
  ASSERT_TRUE(session.Start());
  TSetupTelescope& d = *session.Dialog();
  // The edits cover a speed, a reduction, a radio choice and a current, each stored on a card.
  d.Edit_V_Point_R_AD.SetText("5000");
  d.Edit_V_Corr_M_DEC.SetText("62.5");
  d.Edit_Reduc_DEC.SetText("180");
  d.RadioGroup_Raq_Can.SetItemIndex(1);
  d.SpinEdit_A_Lent_DEC.SetValue(50);
  d.Button_Ecrire.Click();
  ASSERT_EQ(messages, std::vector<std::string>{"Paramètres écrits et relus dans les deux cartes de VORKII."});
  {
    // The simulator's cards are read under its mutex.
    std::lock_guard lock(sim.mutex());
    const link::AxisMemory dec = link::MemoryFromBlock(sim.card(1).block());
    EXPECT_EQ(dec.Reduc, 180);
    EXPECT_EQ(dec.Courant_Lent, 50);
    EXPECT_EQ(link::MemoryFromBlock(sim.card(0).block()).V_Point_R, 5000);
  }
  // These values are spoiled first so that Lire must restore them from the cards.
  d.Edit_V_Point_R_AD.SetText("1");
  d.Edit_Reduc_DEC.SetText("7");
  d.Button_Lire.Click();
  // Speeds come back with two decimals; Resol_DEC is 180 × 25600 = 4608000.
  EXPECT_EQ(d.Edit_V_Point_R_AD.Text(), "5000.00");
  EXPECT_EQ(d.Edit_V_Corr_M_DEC.Text(), "62.50");
  EXPECT_EQ(d.Edit_Reduc_DEC.Text(), "180");
  EXPECT_EQ(d.Edit_Resol_DEC.Text(), "4608000");
  EXPECT_EQ(d.RadioGroup_Raq_Can.ItemIndex, 1);

  // A value that a card cannot hold is refused before anything is sent.
  messages.clear();
  d.Edit_V_Point_L_AD.SetText("70");
  d.Button_Ecrire.Click();
  ASSERT_EQ(messages.size(), 1u);
  // The single notice names the refused field, and the edit carries its error.
  EXPECT_NE(messages[0].find("Rien n'a été écrit : Edit_V_Point_L_AD"), std::string::npos) << messages[0];
  EXPECT_FALSE(d.Edit_V_Point_L_AD.Error.empty());
}

TEST_F(SetupSessionTest, WhileConnectedTheSessionWorksThroughTheConnectionAndWritesNoCard) {
  WriteFile(dir / "VORKIIASCOM.toml", "Port = 1\nFindAutoPort = false\n");
  ASSERT_EQ(connect(), "");
  // The coordinate timer runs while connected.
  ASSERT_TRUE(core::Timers()->CoordinateTimer->Enabled());
  ASSERT_TRUE(session.Start());
  ASSERT_EQ(session.phase(), TSetupSession::Phase::Open);
  EXPECT_FALSE(core::Timers()->CoordinateTimer->Enabled());  // paused
  TSetupTelescope& d = *session.Dialog();
  EXPECT_EQ(d.GroupBox_AD.Caption, "Axe ALPHA, Firmware 2.7.21");
  EXPECT_TRUE(link::PortOpen());  // the connection's port, still open
  // Writing the cards is refused while connected, with a single notice.
  d.Button_Ecrire.Click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find("Déconnecter VORKII avant d'écrire"), std::string::npos);
  d.NbreEditAltitude.SetText("800");
  // Ok restarts the timer and saves the altitude, and the connection stays up.
  ASSERT_TRUE(session.Ok());
  EXPECT_TRUE(core::Timers()->CoordinateTimer->Enabled());  // running again
  EXPECT_EQ(settings().readFloat("Altitude"), 800);
  EXPECT_TRUE(core::Drv.Connected);
}

}  // namespace
}  // namespace vorkii::ui
