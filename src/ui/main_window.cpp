/*
 * Builds the hand-pad window and keeps it in step with the driver. The constructor lays out the
 * controls, wires the pad buttons, rate radios and park panel to core calls, reads the stored park
 * choice and installs a coordinate-display callback with core. Each call of that callback, with
 * the ticket of its reading, first pulls driver state into the controls through SyncWithDriver,
 * then rewrites the position labels and the sky-map track through TimerCoordTimer, then notifies
 * the view. The destructor removes the callback again. Park targets flow both ways: FillParkEntry
 * copies them into the spin edits at connection, and ButtonParkUnparkClick writes them back before
 * parking.
 */
#include "ui/main_window.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "astro/angles.h"
#include "core/core_error.h"
#include "core/core_timers.h"
#include "core/driver_state.h"
#include "core/motion.h"
#include "core/park.h"
#include "core/position.h"
#include "core/slew.h"
#include "platform/clock.h"
#include "support/user_notice.h"
#include "support/user_settings.h"

namespace vorkii::ui {

namespace {

// The width is kNarrow or kWide as the right extension is closed or open; the height is kShort or
// kTall for the bottom one.
constexpr int kNarrow = 246, kWide = 558, kShort = 456, kTall = 715;

std::string Sexagesimal(const char* pattern, double value) {
  // Split after rounding to the hundredth of a second, so that a value a
  // hair below a whole minute never shows "60.00" seconds.
  const double sign = value < 0 ? -1 : 1;
  // Everything is counted in hundredths of a second of the unit, 360000 to one hour or degree: 5.5
  // h gives 1980000, then 5 whole, 30 minutes and 0 seconds; 1.9999999 h rounds to 720000 and
  // gives 2, 0, 0.
  const double total = std::nearbyint(std::fabs(value) * 360000);  // hundredths of a second
  const double whole = std::floor(total / 360000);
  const double minutes = std::floor((total - whole * 360000) / 6000);
  const double seconds = (total - whole * 360000 - minutes * 6000) / 100;
  char buf[64];
  // + 0.0: a zero field never prints as "-0".
  std::snprintf(buf, sizeof buf, pattern, sign * whole + 0.0, sign * minutes + 0.0, sign * seconds + 0.0);
  return buf;
}

std::string Format(const char* pattern, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, v);
  return buf;
}

Control Captioned(std::string caption, bool enabled = true) {
  Control c;
  c.Caption = std::move(caption);
  c.Enabled = enabled;
  return c;
}

// Only the Control part of `control` is replaced, so base fields set before Init go back to those
// of a default Control, while the derived type's own fields keep their values.
template <class T>
void Init(T& control, std::string caption, bool enabled = true) {
  static_cast<Control&>(control) = Captioned(std::move(caption), enabled);
}

// The park entry edits start disabled at 0; EnableParkEntry turns them on only with the manual
// choice.
void Spin(SpinEdit& s, int min, int max) {
  Init(s, "0", false);
  s.MinValue = min;
  s.MaxValue = max;
  s.SetValue(0);
}

// False when the setting is missing, stored with another kind, or when reading it throws a
// std::exception.
bool StoredChoixPark() {
  try {
    auto& store = support::Settings();
    return store.kindOf("ChoixPark") == platform::SettingKind::Bool && store.readBool("ChoixPark");
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

// Example: 23.9999999 h gives 8639999.964, which rounds to 8640000, so 24 is taken off and the
// tiny negative remainder prints as "RA: 0h 0m0.00s" with no minus sign.
std::string RightAscensionText(double hours) {
  // A right ascension that rounds to 24 h is 0 h: the clock goes round.
  if (std::nearbyint(hours * 360000) >= 24.0 * 360000) hours -= 24;
  return Sexagesimal("RA:%2.0fh%2.0fm%4.2fs", hours);
}
std::string DeclinationText(double degrees) { return Sexagesimal("DEC:%2.0f°%2.0fm%4.2fs", degrees); }

// r is the zenith distance in degrees, so the horizon lies at radius 90 around (100, 100).
// Example: azimuth 90, altitude 45 gives r 45 and the point (55, 100), left of centre; azimuth 0,
// altitude 0 gives (100, 10) at the top.
SkyPoint SkyMapPoint(double azimuthDeg, double altitudeDeg) {
  const double a = astro::DegToRad(azimuthDeg), r = 90 - altitudeDeg;
  return {100 - static_cast<int>(std::nearbyint(r * std::sin(a))), 100 - static_cast<int>(std::nearbyint(r * std::cos(a)))};
}

// The transform gets the driver's latitude, longitude and altitude as they stand when the window
// is built.
TForm2::TForm2(const std::string& version)
    : radec_(astro::TInitparamConstant_RADECtranfos{core::Drv.Latitude, core::Drv.Longitude, core::Drv.Altitude},
             astro::TInitparamVariables_RADECtranfos{15, 1013.25, 0.5, 0.55}) {
  Caption = "V" + (version.empty() ? std::string("Version inconnue !") : version);
  Init(LabelRA, "RA:");
  Init(LabelDEC, "DEC:");
  Init(LabelRA2000, "RA:");
  Init(LabelDEC2000, "DEC:");
  Init(LabelAzimuth, "Az:");
  Init(LabelHauteur, "Ht:");
  Init(LabelCodeur_Arcsec, "Cod:");
  Init(LabelCodeur, "Codeur:");
  Init(LabelFactVitesse, "Fact:");
  Init(Label10, "");
  Ecran.Width = Ecran.Height = 200;
  Init(PanelRaquette, "Raquette");
  // Buttons and lamps share one order, so each release greys the lamp of its own direction; axis 0
  // takes east (+1) and west (−1), axis 1 north (+1) and south (−1).
  const std::pair<Button*, std::pair<int, int>> pad[] = {
      {&ButtonEast, {0, +1}}, {&ButtonWest, {0, -1}}, {&ButtonNorth, {1, +1}}, {&ButtonSouth, {1, -1}}};
  TLED* lamps[] = {&LED_Est, &LED_Ouest, &LED_Nord, &LED_Sud};
  for (std::size_t i = 0; i < 4; ++i) {
    auto [button, move] = pad[i];
    auto [axis, sign] = move;
    TLED* lamp = lamps[i];
    button->OnMouseDown = [this, axis, sign] { PadDown(axis, sign); };
    button->OnMouseUp = [this, axis, lamp] { PadUp(axis, *lamp); };
  }
  BitBtnStop.OnClick = [this] { BitBtnStopClick(); };
  TrackBarSpeed.Min = 0;
  TrackBarSpeed.Max = 2;
  TrackBarSpeed.Position = 1;
  Init(RadioGroup1, "Vitesse");
  Init(RadioButtonSideral, "Sideral");
  Init(RadioButtonSolaire, "Solaire");
  Init(RadioButtonLunaire, "Lunaire");
  RadioButtonSideral.Checked = true;
  // The rates act on mouse release through ChooseRate, which also keeps the three buttons
  // exclusive.
  RadioButtonSideral.OnMouseUp = [this] { ChooseRate(RadioButtonSideral, core::kSidereal); };
  RadioButtonSolaire.OnMouseUp = [this] { ChooseRate(RadioButtonSolaire, core::kSolar); };
  RadioButtonLunaire.OnMouseUp = [this] { ChooseRate(RadioButtonLunaire, core::kLunar); };
  Init(CheckBoxRetournement, "Retournement au prochain pointage");
  // The request lives in core::FlipOnNextSlew; SyncWithDriver copies it back into the box on each
  // reading, so a change made elsewhere shows here too.
  CheckBoxRetournement.OnClick = [this] { core::FlipOnNextSlew = CheckBoxRetournement.Checked; };
  Init(RadioButtonParkPositionPresente, "Position présente");
  Init(RadioButtonParkPositionManuelle, "Choisir position");
  RadioButtonParkPositionPresente.OnClick = [this] { ParkRadio(RadioButtonParkPositionPresente); };
  RadioButtonParkPositionManuelle.OnClick = [this] { ParkRadio(RadioButtonParkPositionManuelle); };
  Spin(SpinEditParkAHh, -11, 11);
  Spin(SpinEditParkAHm, 0, 59);
  Spin(SpinEditParkDECd, -89, 89);
  Spin(SpinEditParkDECm, 0, 59);
  Init(Label2, "Angle horaire", false);
  Init(Label3, "Déclinaison", false);
  Init(Label4, "h", false);
  Init(Label5, "°", false);
  Init(Label6, "'", false);
  Init(Label7, "m", false);
  Init(ButtonParkUnpark, "Park", false);
  ButtonParkUnpark.OnClick = [this] { ButtonParkUnparkClick(); };
  Init(CheckBoxScroll, "Scrolls");
  CheckBoxScroll.Checked = true;

  // The stored choice sets both the driver and the radios before EnableParkEntry, so the manual
  // entry is enabled only when it was chosen last.
  const bool choixPark = StoredChoixPark();
  core::Drv.ChoixPark = choixPark;
  RadioButtonParkPositionManuelle.Checked = choixPark;
  RadioButtonParkPositionPresente.Checked = !choixPark;
  EnableParkEntry(choixPark);
  // These switches shape the J2000 conversion done on each reading in TimerCoordTimer.
  radec_.Precession_Active = radec_.Nutation_Active = radec_.Diurnal_Active = true;
  radec_.Refraction_Active = false;
  // Collapsed.
  Width = kNarrow;
  Height = kShort;
  Left = 10;
  Init(ButtonExtensionDroite, "►");
  Init(ButtonExtensionBasse, "▼", false);
  ButtonExtensionDroite.OnClick = [this] { ButtonExtensionDroiteClick(); };
  ButtonExtensionBasse.OnClick = [this] { ButtonExtensionBasseClick(); };
  // Controls are synced before the labels are rewritten, and NotifyChanged runs whether or not
  // TimerCoordTimer threw, so the view redraws whichever labels were updated.
  core::SetCoordinateDisplay([this](std::uint64_t ticket) {
    SyncWithDriver();
    try {
      TimerCoordTimer(ticket);
    } catch (const std::exception& e) {
      support::NotifyUser(e.what());  // the error box; the window goes on
    }
    NotifyChanged();
  });
}

// The callback captures this, so it is replaced by an empty one when the window goes.
TForm2::~TForm2() { core::SetCoordinateDisplay({}); }

void TForm2::TimerCoordTimer(std::uint64_t ticket) {
  using namespace astro;
  const double ra = core::Get_RightAscension_Core(ticket);
  LabelRA.Caption = RightAscensionText(ra);
  const double dec = core::Get_Declination_Core(ticket);
  LabelDEC.Caption = DeclinationText(dec);
  const core::AltAz h = core::Get_AltAz_Core(ticket);  // the same reading
  const double az = h.azimuth, alt = h.altitude;
  LabelAzimuth.Caption = Format("Az:%5.2f°", az);
  LabelHauteur.Caption = Format("Ht:%5.2f°", alt);
  const platform::DateTime ut = platform::UtcNowDateTime();
  long double ra2000 = 0, dec2000 = 0;
  // The observed position goes in as radians with the current UTC; the J2000 result comes back as
  // long double radians, turned into hours and degrees for the labels.
  radec_.ConvertRADECobs_to_RADEC2000(ut, HoursToRad(ra), DegToRad(dec), ra2000, dec2000);
  LabelRA2000.Caption = RightAscensionText(RadToHours(static_cast<double>(ra2000)));
  LabelDEC2000.Caption = DeclinationText(RadToDeg(static_cast<double>(dec2000)));
  LabelFactVitesse.Caption = Format("Fact:%1.6f", core::Rate.SpeedRatio);
  {
    // Both PEC values are read under PECLock so the two labels come from one state of core::PEC.
    std::lock_guard lock(core::PECLock);
    LabelCodeur.Caption = "Codeur:" + std::to_string(core::PEC.PECCodeur);
    LabelCodeur_Arcsec.Caption = Format("Cod:%6.2f", core::PEC.RawAlphaArcsec);
  }
  Label10.Caption = Format("Rate:%6.2f", core::Drv.MoveAxisSpeeds[1][2]);
  const SkyPoint p = SkyMapPoint(az, alt);
  // A point is added only when its pixel differs from the last. Past kTrackPoints the oldest tenth
  // is dropped and TrackFirst grows by the same count, so TrackFirst + i stays the overall number
  // of Track[i]: at 50001 points, 5000 go, 45001 remain and TrackFirst rises by 5000.
  if (Track.empty() || Track.back() != p) {
    Track.push_back(p);
    if (Track.size() > kTrackPoints) {
      Track.erase(Track.begin(), Track.begin() + kTrackPoints / 10);
      TrackFirst += kTrackPoints / 10;
    }
  }
  (void)core::IsAxisMoving(0);  // a silent card raises its error here
}

namespace {
constexpr char kNotConnected[] = "La monture n'est pas connectée : « Connecter », en haut de la page, la connecte.";
}

void TForm2::PadDown(int axis, int sign) {
  if (!core::Drv.Connected) throw core::CoreError(kNotConnected);
  const auto& s = core::Drv.SpeedIntVORK;
  const bool ra = axis == 0;
  double speed = 0;
  // Position 0 takes the V_Corr_P pair as it stands, 1 the V_Point_L pair times 8, 2 or beyond the
  // V_Point_R pair times 32.
  switch (TrackBarSpeed.Position) {
    case 0: speed = ra ? s.V_Corr_P_AD : s.V_Corr_P_DEC; break;
    case 1: speed = (ra ? s.V_Point_L_AD : s.V_Point_L_DEC) * 8; break;
    default: speed = (ra ? s.V_Point_R_AD : s.V_Point_R_DEC) * 32; break;
  }
  const int resol = ra ? s.Resol_AD : s.Resol_DEC;
  // A Resol of 0 or below gives rate 0. Example: speed 100 with Resol 36000 gives 100 / 36000 ×
  // 360 = 1.0, negated for west or south.
  core::MoveAxis_Core(axis, resol > 0 ? sign * speed / resol * 360 : 0.0);
}

void TForm2::PadUp(int axis, TLED& lamp) {
  // Nothing moves without a connection: a release then has nothing to stop.
  lamp.Grey();
  // Only a release while connected counts in MotionStops and sends a zero rate to its axis.
  if (!core::Drv.Connected) return;
  ++MotionStops;
  core::MoveAxis_Core(axis, 0);
  lamp.Grey();
}

void TForm2::BitBtnStopClick() {
  // Counted as one stop; axes 0 and 1 both get StopSlewing here whatever the connection state.
  ++MotionStops;
  core::StopSlewing(0);
  core::StopSlewing(1);
}

void TForm2::ButtonParkUnparkClick() {
  // A park sequence under way counts as parked: the button says "Unpark"
  // then, and ends it.
  if (core::ParkedOrParking()) {
    ButtonParkUnpark.Caption = "Park";
    core::Unpark_Core();
    return;
  }
  // The caption changes before Park_Core runs; SyncWithDriver rewrites it from ParkedOrParking on
  // each reading, so a park that never began shows "Park" again.
  ButtonParkUnpark.Caption = "Unpark";
  if (RadioButtonParkPositionPresente.Checked) {
    // The present position becomes the target: sidereal time minus right ascension for the hour
    // angle, and the current declination.
    core::ParkTargetHourAngle = core::Get_SiderealTime_Core() - core::Get_RightAscension_Core();
    core::ParkTargetDeclination = core::Get_Declination_Core();
  } else {
    // The sign comes from the whole part and the minutes add to its magnitude: −3 and 15 give −(3
    // + 15/60) = −3.25.
    auto value = [](const SpinEdit& whole, const SpinEdit& minutes) {
      const double v = std::abs(whole.Value) + minutes.Value / 60.0;
      return whole.Value < 0 ? -v : v;
    };
    core::ParkTargetHourAngle = value(SpinEditParkAHh, SpinEditParkAHm);
    core::ParkTargetDeclination = value(SpinEditParkDECd, SpinEditParkDECm);
  }
  core::Park_Core();
}

void TForm2::ParkRadio(RadioButton& chosen) {
  RadioButtonParkPositionPresente.Checked = &chosen == &RadioButtonParkPositionPresente;
  RadioButtonParkPositionManuelle.Checked = &chosen == &RadioButtonParkPositionManuelle;
  RadioButtonParkPositionClick();
}

void TForm2::RadioButtonParkPositionClick() {
  core::Drv.ChoixPark = RadioButtonParkPositionManuelle.Checked;
  // Written on each click, where StoredChoixPark finds it at the next construction.
  support::Settings().writeBool("ChoixPark", core::Drv.ChoixPark);
  EnableParkEntry(core::Drv.ChoixPark);
}

void TForm2::EnableParkEntry(bool enabled) {
  for (Control* c : {static_cast<Control*>(&SpinEditParkAHh), static_cast<Control*>(&SpinEditParkAHm),
                     static_cast<Control*>(&SpinEditParkDECd), static_cast<Control*>(&SpinEditParkDECm), &Label2,
                     &Label3, &Label4, &Label5, &Label6, &Label7})
    c->Enabled = enabled;
}

void TForm2::ChooseRate(RadioButton& chosen, std::int32_t kind) {
  for (RadioButton* r : {&RadioButtonSideral, &RadioButtonSolaire, &RadioButtonLunaire}) r->Checked = r == &chosen;
  core::SetTrackingRateKind(kind);  // the next reading applies it
}

// The bottom button is enabled only while the window is wide, and opening the bottom extension
// disables this one, so the window never grows tall while narrow nor narrows while tall.
void TForm2::ButtonExtensionDroiteClick() {
  Width = ExtensionDroite ? kNarrow : kWide;
  ButtonExtensionDroite.Caption = ExtensionDroite ? "►" : "◄";
  ButtonExtensionBasse.Enabled = !ExtensionDroite;
  ExtensionDroite = !ExtensionDroite;
}

void TForm2::ButtonExtensionBasseClick() {
  Height = ExtensionBasse ? kShort : kTall;
  ButtonExtensionBasse.Caption = ExtensionBasse ? "▼" : "▲";
  ButtonExtensionDroite.Enabled = ExtensionBasse;
  ExtensionBasse = !ExtensionBasse;
}

void TForm2::FillParkEntry() {
  auto fill = [](SpinEdit& whole, SpinEdit& minutes, double v) {
    // Truncation keeps the sign on the whole part; the minutes come from the rounded absolute
    // fraction: −3.25 gives −3 and 15.
    const double t = std::trunc(v);
    whole.SetValue(static_cast<int>(t));
    minutes.SetValue(static_cast<int>(std::nearbyint(std::fabs(v - t) * 60)));
  };
  fill(SpinEditParkAHh, SpinEditParkAHm, core::ParkTargetHourAngle);
  fill(SpinEditParkDECd, SpinEditParkDECm, core::ParkTargetDeclination);
}

void TForm2::SyncWithDriver() {
  RefreshLamps();
  // Only on the change from disconnected to connected is the park button enabled and the entry
  // filled from core's target, so later edits in the spin edits are not overwritten by each
  // reading.
  if (core::Drv.Connected && !wasConnected_) {
    ButtonParkUnpark.Enabled = true;
    FillParkEntry();
  }
  wasConnected_ = core::Drv.Connected;
  // The caption says what a click does, whoever parked or unparked.
  if (ButtonParkUnpark.Enabled) ButtonParkUnpark.Caption = core::ParkedOrParking() ? "Unpark" : "Park";
  // The radios follow core's RequestedRateKind on every reading, so a rate set by a client shows
  // as well as one chosen here.
  const std::int32_t kind = core::Rate.RequestedRateKind;
  RadioButtonSideral.Checked = kind == core::kSidereal;
  RadioButtonLunaire.Checked = kind == core::kLunar;
  RadioButtonSolaire.Checked = kind == core::kSolar;
  CheckBoxRetournement.Checked = core::FlipOnNextSlew;
}

void TForm2::RefreshLamps() {
  // One copy of core::DirectionLamps lights all four lamps, so they come from the same state.
  const core::TDirectionLamps lamps = core::DirectionLamps;
  const std::pair<TLED*, bool> all[] = {
      {&LED_Nord, lamps.North}, {&LED_Sud, lamps.South}, {&LED_Est, lamps.East}, {&LED_Ouest, lamps.West}};
  for (auto [led, lit] : all) {
    if (lit) {
      led->Green();
    } else {
      led->Grey();
    }
  }
}

}  // namespace vorkii::ui
