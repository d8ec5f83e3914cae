// The hand pad: the position of date, in J2000 and in altitude and azimuth,
// the diagnostics, the sky map with the telescope's track, the direction pad
// with its speed selector and stop, the four lamps, the tracking-speed
// choice, the flip on the next slew, the park panel, the trace pane's scroll
// box and the two extensions of the window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "astro/radec_transform.h"
#include "ui/dialogs.h"

namespace vorkii::ui {

// "RA:%2.0fh%2.0fm%4.2fs" of hours h, m, s; "DEC:%2.0f°%2.0fm%4.2fs" of
// degrees. The fields are those of the value rounded to the hundredth of a
// second, each carrying the sign of a negative value (5.5 h: "RA: 5h30m0.00s";
// −12.5°: "DEC:-12°-30m0.00s").
std::string RightAscensionText(double hours);
std::string DeclinationText(double degrees);

// The sky map: 200 × 200, the zenith in the centre, east on the left, north
// at the top, the horizon on the circle of radius 90.
struct SkyPoint {
  int x = 0, y = 0;
  bool operator==(const SkyPoint&) const = default;
};
SkyPoint SkyMapPoint(double azimuthDeg, double altitudeDeg);

class TForm2 : public Form {
 public:
  // FormCreate. `version`: the program's version ("" when unknown).
  explicit TForm2(const std::string& version);
  ~TForm2();
  TForm2(const TForm2&) = delete;
  TForm2& operator=(const TForm2&) = delete;

  // The position display, after a reading of the coordinate timer (its
  // ticket); raises the failure of the step that failed, the labels of the
  // later steps keep their text.
  void TimerCoordTimer(std::uint64_t ticket);
  void BitBtnStopClick();
  void ButtonParkUnparkClick();
  void RadioButtonParkPositionClick();
  void ButtonExtensionDroiteClick();
  void ButtonExtensionBasseClick();
  // Brings in what the driver changed elsewhere: the lamps, the park button
  // at connection and with the park state, the rate choice (one state with
  // the clients' TrackingRate) and the flip request.
  void SyncWithDriver();
  // Lights the lamps as the motion primitives left them.
  void RefreshLamps();

  Label LabelRA, LabelDEC, LabelRA2000, LabelDEC2000, LabelAzimuth, LabelHauteur;
  Label LabelCodeur_Arcsec, LabelCodeur, LabelFactVitesse, Label10;
  Image Ecran;
  Panel PanelRaquette;
  Button ButtonNorth, ButtonEast, ButtonWest, ButtonSouth, BitBtnStop;
  TrackBar TrackBarSpeed;
  TLED LED_Nord{94, 1}, LED_Sud{94, 157}, LED_Est{4, 80}, LED_Ouest{180, 80};
  Panel RadioGroup1;
  RadioButton RadioButtonSideral, RadioButtonSolaire, RadioButtonLunaire;
  // The flip on order: a request for the next slew (the CONTROL key of a
  // desktop).
  CheckBox CheckBoxRetournement;
  Panel PanelParkUnpark;
  RadioButton RadioButtonParkPositionPresente, RadioButtonParkPositionManuelle;
  SpinEdit SpinEditParkAHh, SpinEditParkAHm, SpinEditParkDECd, SpinEditParkDECm;
  Label Label2, Label3, Label4, Label5, Label6, Label7;
  Button ButtonParkUnpark;
  CheckBox CheckBoxScroll;
  Button ButtonExtensionDroite, ButtonExtensionBasse;

  // Window extensions (right: position and sky map; bottom: trace pane).
  bool ExtensionDroite = false, ExtensionBasse = false;
  // The track on the sky map, oldest first: one line from each point to the
  // next (a repeated point adds nothing). The first reading only places the
  // pen.
  std::vector<SkyPoint> Track;
  std::uint64_t TrackFirst = 0;  // the number of Track[0] among all points
  // Counts the pad's stops (a release, ■): the axes may still coast after
  // each while the cards decelerate.
  std::uint64_t MotionStops = 0;
  static constexpr std::size_t kTrackPoints = 50000;  // the oldest go beyond

 private:
  void PadDown(int axis, int sign);
  void PadUp(int axis, TLED& lamp);
  void ChooseRate(RadioButton& chosen, std::int32_t kind);
  void ParkRadio(RadioButton& chosen);
  void EnableParkEntry(bool enabled);
  void FillParkEntry();

  astro::TRADECtranfos radec_;
  bool wasConnected_ = false;
};

}  // namespace vorkii::ui
