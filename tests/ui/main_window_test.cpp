// The hand pad's model: its texts and formats, the window's own behaviour,
// and its handlers on a connected simulated mount.
#include "ui/main_window.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/connection_fixture.h"
#include "core/core_timers.h"
#include "core/motion.h"
#include "core/park.h"
#include "core/position.h"
#include "core/slew.h"

namespace vorkii::ui {
namespace {

// Used to turn degrees and hours into radians and back in the cases below.
constexpr double kPi = std::numbers::pi;

TEST(MainWindowText, PositionFormats) {
  const struct {
    double value;
    bool ra;
    const char* text;
  } cases[] = {
      {5.5, true, "RA: 5h30m0.00s"},  // the hour field is two wide
      {0, true, "RA: 0h 0m0.00s"},
      {12.345678, true, "RA:12h20m44.44s"},
      {24.0 - 1e-9, true, "RA: 0h 0m0.00s"},  // rounds to 24 h: the next day's 0 h
      {24.0 - 0.01 / 3600, true, "RA:23h59m59.99s"},
      {-12.5, false, "DEC:-12°-30m0.00s"},  // every field carries the sign
      {-12.504, false, "DEC:-12°-30m-14.40s"},
      {45.25, false, "DEC:45°15m0.00s"},
      {-0.5, false, "DEC: 0°-30m0.00s"},  // no "-0" field
      // A hair off a whole minute, as a value back from radians is: no
      // "-29m-60.00s".
      {-12.5 * kPi / 180 * 180 / kPi, false, "DEC:-12°-30m0.00s"},
      {30.0 - 1e-9, false, "DEC:30° 0m0.00s"},
  };
  // For example, 12.345678 h gives 0.345678·60 = 20.74 m, and 0.74068·60 = 44.44 s. Values within
  // rounding of 24 h wrap to 0 h. A negative DEC signs every non-zero field.
  for (const auto& c : cases)
    EXPECT_EQ(c.ra ? RightAscensionText(c.value) : DeclinationText(c.value), c.text) << c.value;
}

TEST(MainWindowText, SkyMapPoints) {
  const struct {
    double az, alt;
    SkyPoint p;
  } cases[] = {
      {0, 90, {100, 100}},   // the zenith in the centre
      {0, 0, {100, 10}},     // north at the top
      {90, 0, {10, 100}},    // east on the left
      {180, 0, {100, 190}},  // south at the bottom
      {270, 45, {145, 100}},
      {45, 30, {58, 58}},  // 60·sin 45° = 42.43
  };
  // The map is centred at (100,100) with r = 90 − alt. x = 100 − r·sin az and y = 100 − r·cos az,
  // rounded. So az 45, alt 30 gives r = 60 and 100 − 42.43 ≈ 58 for both.
  for (const auto& c : cases) EXPECT_EQ(SkyMapPoint(c.az, c.alt), c.p) << c.az << " " << c.alt;
}

// The base fixture supplies settings(), connect(), the simulated mount sim and the fake clock.
class MainWindowTest : public vorkii::testing::ConnectionTest {};

TEST_F(MainWindowTest, CreatedCollapsedWithTheStoredParkChoice) {
  for (bool choix : {false, true}) {
    // A stored true selects the manual park position and enables its entry fields.
    settings().writeBool("ChoixPark", choix);
    TForm2 f("1.2.3");
    EXPECT_EQ(f.Caption, "V1.2.3");
    EXPECT_EQ(f.RadioButtonParkPositionManuelle.Checked, choix);
    EXPECT_EQ(f.RadioButtonParkPositionPresente.Checked, !choix);
    EXPECT_EQ(f.SpinEditParkAHh.Enabled, choix);
    EXPECT_EQ(f.Label7.Enabled, choix);
    EXPECT_FALSE(f.ButtonParkUnpark.Enabled);  // until a connection
    EXPECT_EQ(f.ButtonParkUnpark.Caption, "Park");
    EXPECT_EQ(f.TrackBarSpeed.Position, 1);
    EXPECT_TRUE(f.RadioButtonSideral.Checked);
    EXPECT_TRUE(f.CheckBoxScroll.Checked);
    // The collapsed size is 246 by 456.
    EXPECT_EQ(f.Width, 246);
    EXPECT_EQ(f.Height, 456);
  }
  // An empty version string gets the fallback text, still prefixed with V.
  EXPECT_EQ(TForm2("").Caption, "VVersion inconnue !");
}

TEST_F(MainWindowTest, ExtensionsWidenAndLengthenInTurn) {
  TForm2 f("1");
  EXPECT_FALSE(f.ButtonExtensionBasse.Enabled);
  f.ButtonExtensionBasse.Click();  // disabled: nothing
  EXPECT_EQ(f.Height, 456);
  // The lower extension opens only after widening. While the window is lengthened, it cannot be
  // narrowed.
  f.ButtonExtensionDroite.Click();
  f.ButtonExtensionBasse.Click();
  EXPECT_EQ(f.Width, 558);
  EXPECT_EQ(f.Height, 715);
  EXPECT_EQ(f.ButtonExtensionBasse.Caption, "▲");
  EXPECT_EQ(f.ButtonExtensionDroite.Caption, "◄");
  EXPECT_FALSE(f.ButtonExtensionDroite.Enabled);
  f.ButtonExtensionBasse.Click();
  EXPECT_EQ(f.Height, 456);
  EXPECT_TRUE(f.ButtonExtensionDroite.Enabled);
  f.ButtonExtensionDroite.Click();
  EXPECT_EQ(f.Width, 246);
  EXPECT_EQ(f.ButtonExtensionDroite.Caption, "►");
  EXPECT_FALSE(f.ButtonExtensionBasse.Enabled);
}

TEST_F(MainWindowTest, ChoosingTheParkPositionIsStoredAndOpensTheEntry) {
  TForm2 f("1");
  EXPECT_FALSE(f.SpinEditParkDECm.Enabled);
  f.RadioButtonParkPositionManuelle.OnClick();
  EXPECT_TRUE(settings().readBool("ChoixPark"));
  EXPECT_TRUE(f.SpinEditParkDECm.Enabled);
  EXPECT_TRUE(f.Label2.Enabled);
  EXPECT_FALSE(f.RadioButtonParkPositionPresente.Checked);
  f.SpinEditParkAHh.SetText("15");  // limited to −11..11
  EXPECT_EQ(f.SpinEditParkAHh.Value, 11);
  f.SpinEditParkAHh.SetText("x");  // not an integer: refused, the value stays
  EXPECT_EQ(f.SpinEditParkAHh.Value, 11);
  EXPECT_FALSE(f.SpinEditParkAHh.Error.empty());
  // Switching back stores false and disables the entry again.
  f.RadioButtonParkPositionPresente.OnClick();
  EXPECT_FALSE(settings().readBool("ChoixPark"));
  EXPECT_FALSE(f.SpinEditParkAHm.Enabled);
}

// Connected to the simulated mount.
class ConnectedWindowTest : public vorkii::testing::ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    // Stored in radians: −1.5 h·π/12 and −20.25°·π/180.
    settings().writeFloat("Park_AH", -1.5 * kPi / 12);
    settings().writeFloat("Park_Dec", -20.25 * kPi / 180);
    settings().writeInteger("TimeOutMs_ConnectionsRead", 300);  // a silent card fails soon
    // connect() returns an empty string on success.
    ASSERT_EQ(connect(), "");
    form = std::make_unique<TForm2>("1");
    // Pulls the driver's state, such as connection and park, into the form.
    form->SyncWithDriver();
  }
  void TearDown() override {
    // The form goes before the base fixture disconnects. FlipOnNextSlew is global, so it is
    // cleared for later tests.
    form.reset();
    core::FlipOnNextSlew = false;
    ConnectionTest::TearDown();
  }
  std::unique_ptr<TForm2> form;
};

TEST_F(ConnectedWindowTest, AtConnectionTheParkButtonOpensAndTheEntryShowsTheStoredPosition) {
  EXPECT_TRUE(form->ButtonParkUnpark.Enabled);
  EXPECT_EQ(form->ButtonParkUnpark.Caption, "Park");
  // −1.5 h splits into hour −1 and 30 unsigned minutes. −20.25° splits the same way into −20 and
  // 15.
  EXPECT_EQ(form->SpinEditParkAHh.Value, -1);
  EXPECT_EQ(form->SpinEditParkAHm.Value, 30);
  EXPECT_EQ(form->SpinEditParkDECd.Value, -20);
  EXPECT_EQ(form->SpinEditParkDECm.Value, 15);
}

TEST_F(ConnectedWindowTest, TheDirectionPadMovesWhileHeldAtTheSelectedSpeed) {
  const auto& s = core::Drv.SpeedIntVORK;
  const struct {
    Button TForm2::*button;
    int axis;
    int position;
    double rate;  // degrees per second, as MoveAxis takes it
  } cases[] = {
      {&TForm2::ButtonEast, 0, 1, s.V_Point_L_AD * 8 / s.Resol_AD * 360},
      {&TForm2::ButtonWest, 0, 2, -s.V_Point_R_AD * 32 / s.Resol_AD * 360},
      {&TForm2::ButtonNorth, 1, 1, s.V_Point_L_DEC * 8 / s.Resol_DEC * 360},
      {&TForm2::ButtonSouth, 1, 0, -s.V_Corr_P_DEC / s.Resol_DEC * 360},
  };
  for (const auto& c : cases) {
    // Only the sign of rate is checked: it picks the lamp and the expected direction of travel.
    form->TrackBarSpeed.SetPosition(c.position);
    const long double before = sim.angleSteps(c.axis);
    (form.get()->*c.button).MouseDown();
    EXPECT_TRUE(sim.moving(c.axis)) << c.axis << " " << c.rate;
    form->RefreshLamps();
    const TLED& lamp = c.axis == 0 ? (c.rate > 0 ? form->LED_Est : form->LED_Ouest)
                                   : (c.rate > 0 ? form->LED_Nord : form->LED_Sud);
    EXPECT_EQ(lamp.Inner, TLED::kGreen);
    // 500 ms of fake time lets the simulated axis move.
    fake.advance(std::chrono::milliseconds{500});
    const long double moved = sim.angleSteps(c.axis) - before;
    // Direction on the axis: east and north turn it the "A"/"B" ways of the
    // cards (east lowers the RA axis angle, north raises the DEC one).
    EXPECT_EQ(moved > 0, c.axis == 0 ? c.rate < 0 : c.rate > 0) << c.axis << " " << static_cast<double>(moved);
    (form.get()->*c.button).MouseUp();
    fake.advance(std::chrono::milliseconds{500});  // a correction ends at once, a slew brakes first
    EXPECT_FALSE(sim.moving(c.axis)) << c.axis << " " << c.rate;
    EXPECT_EQ(lamp.Inner, TLED::kGrey);
  }
}

TEST_F(ConnectedWindowTest, TheRateChoiceAndTheClientsTrackingRateAreOneState) {
  const struct {
    RadioButton TForm2::*radio;
    std::int32_t kind;
  } cases[] = {{&TForm2::RadioButtonSolaire, core::kSolar},
               {&TForm2::RadioButtonLunaire, core::kLunar},
               {&TForm2::RadioButtonSideral, core::kSidereal}};
  for (const auto& c : cases) {
    (form.get()->*c.radio).OnMouseUp();
    // Each radio button sets the requested rate kind and stays checked.
    EXPECT_EQ(core::Rate.RequestedRateKind, c.kind);
    EXPECT_TRUE((form.get()->*c.radio).Checked);
  }
  core::SetTrackingRateKind(core::kLunar);  // as a client's TrackingRate
  form->SyncWithDriver();
  EXPECT_TRUE(form->RadioButtonLunaire.Checked);
  EXPECT_FALSE(form->RadioButtonSideral.Checked);
}

TEST_F(ConnectedWindowTest, ParkTakesTheChosenPositionAndTheButtonSaysWhatItWillDo) {
  core::Drv.Tracking = true;
  form->RadioButtonParkPositionManuelle.OnClick();
  const struct {
    int h, m, d, dm;
    double hourAngle, declination;
  } cases[] = {
      {-1, 30, 40, 0, -1.5, 40},
      {0, 30, -5, 15, 0.5, -5.25},  // hour 0 carries no sign
      {3, 0, 0, 45, 3, 0.75},
  };
  for (const auto& c : cases) {
    // Hour −1 with 30 minutes gives −1.5, while hour 0 with 30 gives +0.5, since only the hour
    // carries a sign. DEC −5 and 15 give −5.25.
    form->SpinEditParkAHh.SetValue(c.h);
    form->SpinEditParkAHm.SetValue(c.m);
    form->SpinEditParkDECd.SetValue(c.d);
    form->SpinEditParkDECm.SetValue(c.dm);
    form->ButtonParkUnpark.Click();
    EXPECT_DOUBLE_EQ(core::ParkTargetHourAngle, c.hourAngle);
    EXPECT_DOUBLE_EQ(core::ParkTargetDeclination, c.declination);
    EXPECT_EQ(form->ButtonParkUnpark.Caption, "Unpark");
    EXPECT_TRUE(core::ParkedOrParking());
    // On its way: the button ends the park sequence where the mount is.
    form->ButtonParkUnpark.Click();
    EXPECT_EQ(form->ButtonParkUnpark.Caption, "Park");
    EXPECT_FALSE(core::ParkedOrParking());
  }
  // Parked by a client: the button offers Unpark.
  core::Drv.AtPark = true;
  form->SyncWithDriver();
  EXPECT_EQ(form->ButtonParkUnpark.Caption, "Unpark");
  core::Drv.AtPark = false;
}

TEST_F(ConnectedWindowTest, TheCoordinateDisplayShowsTheTimersReadingAndAFailureStopsIt) {
  // The ticket is taken before the reading, and the timer then shows the reading tied to it.
  const core::ReadingTicket first = core::NextReadingTicket();
  ASSERT_TRUE(core::RetrieveDataAlphaDelta_Internal());
  form->TimerCoordTimer(first);
  EXPECT_EQ(form->LabelRA.Caption, RightAscensionText(core::Rate.ReportedRightAscension));
  EXPECT_EQ(form->LabelDEC.Caption, DeclinationText(core::Rate.ReportedDeclination));
  EXPECT_EQ(form->LabelAzimuth.Caption.rfind("Az:", 0), 0u);
  EXPECT_EQ(form->LabelRA2000.Caption.rfind("RA:", 0), 0u);
  EXPECT_EQ(form->LabelFactVitesse.Caption, "Fact:1.000000");
  EXPECT_EQ(form->Track.size(), 1u);  // the first reading places the pen
  form->TimerCoordTimer(first);        // the same point adds nothing
  EXPECT_EQ(form->Track.size(), 1u);

  const std::string shown = form->LabelRA.Caption;
  // Silencing card 0 makes reads time out after the 300 ms set up earlier. Both the retrieval and
  // the timer throw, and the label keeps its last text.
  sim.setSilent(0, true);
  const core::ReadingTicket failed = core::NextReadingTicket();
  EXPECT_ANY_THROW(core::RetrieveDataAlphaDelta_Internal());
  EXPECT_ANY_THROW(form->TimerCoordTimer(failed));
  EXPECT_EQ(form->LabelRA.Caption, shown);
  sim.setSilent(0, false);
}

TEST_F(ConnectedWindowTest, TheFlipRequestServesOneSlew) {
  // The checkbox sets the global flag, and the next slew consumes it.
  form->CheckBoxRetournement.Click();
  EXPECT_TRUE(core::FlipOnNextSlew);
  core::Drv.Tracking = true;
  // Slews to the current right ascension at declination 10, which uses up the flip request.
  core::SlewToCoordinatesAsync_Core(core::Get_RightAscension_Core(), 10);
  EXPECT_FALSE(core::FlipOnNextSlew);
  form->SyncWithDriver();
  // After syncing, the checkbox follows the cleared flag.
  EXPECT_FALSE(form->CheckBoxRetournement.Checked);
  // Stops the slew so it does not run on into teardown.
  core::AbortSlew_Core();
}

}  // namespace
}  // namespace vorkii::ui
