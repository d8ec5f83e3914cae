/*
 * Exercises the dialogs' countdown wait, the orientation dialog and the small controls, plus the
 * main window's lamps, on a fake clock with this thread's apartment. Attente_Decision pumps the
 * apartment while it waits. The fixture's at helper therefore posts a step that keeps reposting
 * itself until enough fake time has passed, then acts like a user during the wait. The decision
 * flags live in the shared Flags object, which the tests read after each wait.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>

#include "platform/apartment.h"
#include "platform/clock.h"
#include "support/user_notice.h"

namespace vorkii::ui {
namespace {

using namespace std::chrono_literals;

class DialogTest : public ::testing::Test {
 protected:
  platform::FakeClock fake;
  platform::ScopedClock scoped{fake};
  platform::Apartment apartment;  // this thread's: the waits pump it
  // Posts `action` to run on the apartment once `after` of clock time has
  // passed since now.
  void at(std::chrono::milliseconds after, std::function<void()> action) {
    // The deadline is measured on the fake monotonic clock, the same one the waits advance.
    const auto when = fake.monotonic() + after;
    // The step lives in steps_ so the address captured below stays valid, since a std::list never
    // moves its elements.
    auto* step = &steps_.emplace_back();
    *step = [this, when, action, step] {
      if (fake.monotonic() >= when) {
        action();
      } else {
        // Not yet due: a copy goes back on the apartment, so each pump repeats the check until the
        // clock reaches when.
        apartment.post(*step);
      }
    };
    apartment.post(*step);
  }

 private:
  std::list<std::function<void()>> steps_;  // outlive their posted copies
};

TEST_F(DialogTest, RedAndGreenDefaultsAtTheDeadlineEvenOverALastMinuteClick) {
  TForm_FeuRouge red;
  red.validationCreate();
  Attente_Decision(red.Label_CompteARebours, 0, 500, &red.Image_FeuRouge,
                   {&Flags.RenoncerPressed, &Flags.PersevererPressed}, &Flags.RenoncerPressed);
  EXPECT_TRUE(Flags.RenoncerPressed);  // delay 0: at once, the default
  EXPECT_EQ(red.Label_CompteARebours.Caption, "0");

  red.validationCreate();
  // A click at 600 ms falls in the second 500 ms cycle. The deadline still sets the default flag,
  // so both flags end up true.
  at(600ms, [&] { red.Button_Perseverer.Click(); });  // in the last cycle before 1 s
  Attente_Decision(red.Label_CompteARebours, 1, 500, &red.Image_FeuRouge,
                   {&Flags.RenoncerPressed, &Flags.PersevererPressed}, &Flags.RenoncerPressed);
  EXPECT_TRUE(Flags.PersevererPressed);
  EXPECT_TRUE(Flags.RenoncerPressed);  // Renoncer wins

  TForm_FeuVert green;
  green.validationCreate();
  std::string first;
  at(100ms, [&] {  // well before the deadline, before the first poll cycle has ended
    first = green.Label_CompteARebours.Caption;
    green.Button_Annuler.Click();
  });
  Attente_Decision(green.Label_CompteARebours, 10, 500, &green.Image_FeuVert,
                   {&Flags.ConfirmerPressed, &Flags.AnnulerPressed}, &Flags.ConfirmerPressed);
  EXPECT_TRUE(Flags.AnnulerPressed);
  EXPECT_FALSE(Flags.ConfirmerPressed);
  EXPECT_EQ(green.Label_CompteARebours.Caption, "10");  // one cycle: 10 − trunc(0.5)
  EXPECT_FALSE(green.Image_FeuVert.Visible);           // blinked once
  EXPECT_EQ(first, "10");  // the countdown starts at its delay, not at the design text
}

TEST_F(DialogTest, CountdownRunsDownAndTheOrientationStandsWithoutAnAnswer) {
  // Latitude 0.8 is northern; the mount is German, not horseshoe.
  TForm_Etat_Telescope dialog(0.8, true, false);
  dialog.RadioGroupEtatTelescope.SetItemIndex(1);
  Flags.OrientationValidated = false;
  // With no image to blink and no default flag, the countdown runs down to 0 in 100 ms cycles and
  // sets nothing.
  Attente_Decision(dialog.Label_CompteARebours, 3, 100, nullptr, {&Flags.OrientationValidated}, nullptr);
  EXPECT_EQ(dialog.Label_CompteARebours.Caption, "0");
  EXPECT_EQ(dialog.RadioGroupEtatTelescope.ItemIndex, 1);
  EXPECT_FALSE(Flags.OrientationValidated);
}

TEST(OrientationDialog, VisibilityFollowsMountItemAndHemisphere) {
  struct Case {
    double latitude;
    bool german, horseshoe;
    int item;
    const char* shownLabel;
  };
  const Case cases[] = {
      {0.8, true, false, 1, "(Tube à l'Ouest)"},
      {0.8, true, false, 0, "(Tube à l'Est)"},
      {0.8, false, true, 1, "(Pointage \"normal\")"},
      {-0.5, false, true, 0, "(Pointage sous le pôle)"},
  };
  // In each case exactly one of the four labels is visible, and the foot image follows mount kind
  // and hemisphere.
  for (const Case& c : cases) {
    TForm_Etat_Telescope d(c.latitude, c.german, c.horseshoe);
    d.RadioGroupEtatTelescope.SetItemIndex(c.item);
    std::vector<std::string> shown;
    for (const Control* l : {&d.Label_Tube_Est_Allemande, &d.Label_Tube_Ouest_Allemande,
                             &d.Label_Tube_Sous_Le_Pole_FerACheval, &d.Label_Pointage_Normal_FerACheval})
      if (l->Visible) shown.push_back(l->Caption);
    EXPECT_EQ(shown, std::vector<std::string>{c.shownLabel});
    // Only a latitude above 0 counts as northern, so 0 gets the southern image.
    const bool north = c.latitude > 0;
    EXPECT_EQ((c.german ? d.Image_Pied_Allemande : d.Image_Pied_FerACheval).Visible, north);
    EXPECT_EQ((c.german ? d.Image_Pied_HemisphereSud_Allemande : d.Image_Pied_HemisphereSud_FerACheval).Visible, !north);
  }
  TForm_Etat_Telescope equator(0.0, true, false);
  equator.RadioGroupEtatTelescope.SetItemIndex(0);
  EXPECT_TRUE(equator.Image_Pied_HemisphereSud_Allemande.Visible);  // 0 counts as southern
  EXPECT_FALSE(equator.Image_Pied_Allemande.Visible);
}

TEST(SmallControls, NumericEditChecksAndLampsKeepTheirFrame) {
  std::vector<std::string> notices;
  support::SetNoticeSink([&](const std::string& m) { notices.push_back(m); });
  NbreEdit real;
  real.TypeData = 2;
  real.ValMin = -90;
  real.ValMax = 90;
  int changes = 0;
  real.OnChange = [&] { ++changes; };
  real.SetText("45.5");
  // With TypeData 2 and the range −90..90, the partial entries "-", "12." and the empty text raise
  // no notice.
  for (const char* incomplete : {"-", "12.", ""}) real.UserTypes(incomplete);
  EXPECT_TRUE(notices.empty());
  real.SetText("10");
  // Each bad entry brings its own notice, and Text goes back to the last good value, "10".
  real.UserTypes("1x");
  real.UserTypes("91");
  real.UserTypes("-91");
  EXPECT_EQ(notices, (std::vector<std::string>{"Entrée incorrecte !", "Nombre trop élevé !", "Nombre trop faible !"}));
  EXPECT_EQ(real.Text(), "10");
  // 8 = two SetText calls + three partial entries + three rejected ones.
  EXPECT_EQ(changes, 8);  // OnChange runs in every case
  NbreEdit integer;
  integer.TypeData = 1;
  integer.ValMax = 255;
  integer.ValMin = 1;
  notices.clear();
  // With TypeData 1 and ValMin 1, a lone "-" is refused, unlike in the real-valued edit.
  integer.UserTypes("-");
  EXPECT_EQ(notices, std::vector<std::string>{"Entrée incorrecte !"});
  support::SetNoticeSink({});

  TLED led(10, 20);
  led.Red();
  EXPECT_EQ(led.Inner, TLED::kRed);
  led.Grey();
  EXPECT_EQ(led.Inner, 0x808080u);
  // Changing the inner colour leaves Frame white.
  EXPECT_EQ(led.Frame, 0xFFFFFFu);
  led.Green();
  EXPECT_EQ(led.Inner, 0x90EE90u);
}

}  // namespace
}  // namespace vorkii::ui

#include "core/motion.h"
#include "ui/main_window.h"

namespace vorkii::ui {
namespace {

TEST(MainWindow, LampsFollowTheMotion) {
  // Clears DirectionLamps and the other shared motion state left by earlier tests.
  core::ResetMotionState();
  TForm2 window("1");
  core::DirectionLamps.West = true;
  // RefreshLamps reads core::DirectionLamps: West lights LED_Ouest green and leaves the others
  // grey.
  window.RefreshLamps();
  EXPECT_EQ(window.LED_Ouest.Inner, TLED::kGreen);
  EXPECT_EQ(window.LED_Est.Inner, TLED::kGrey);
  core::ResetMotionState();
  window.RefreshLamps();
  EXPECT_EQ(window.LED_Ouest.Inner, TLED::kGrey);
}

}  // namespace
}  // namespace vorkii::ui
