// The setup dialog: eight pages of controls (parameters of both axis cards,
// speed calculator, pointing limits of the mount type, help, site, backlash,
// serial port, King and PEC), the port group below them, and the handlers
// that keep the controls consistent while the user edits.
//
// Unlike a desktop dialog, bad input never raises: each numeric field is
// checked after every change and, when its text cannot be used, says why in
// its Error (empty text, not a number, out of bounds); "&OK" and "&Ecrire"
// do nothing but list the fields at fault until every field is valid. The
// dialog changes no driver variable: what it edits reaches the driver
// through the session's save.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/controller.h"
#include "core/setup_session.h"
#include "ui/controls.h"
#include "ui/setup_dialog_controls.h"

namespace vorkii::ui {

using ControlRef = std::variant<Control*, Button*, CheckBox*, Edit*, ComboBox*, SpinEdit*, RadioGroup*>;
struct NamedControl {
  std::string name;
  ControlRef control;
};

// A field that cannot be used, and why.
struct FieldError {
  std::string control;
  std::string reason;
  bool operator==(const FieldError&) const = default;
};

// A question with "OK" and "Annuler" that the dialog waits an answer for.
struct Confirmation {
  std::string text;
  std::function<void(bool ok)> answer;
};

// The speed calculator's figures: fixed(d) of a value rounded to 8
// significant digits first.
std::string Fixed(double value, int decimals);

// Four sexagesimal fields (degrees, minutes, seconds, hundredths) joined, in
// degrees; a field that is not a number counts as 0 (its check reports it).
double JoinSexagesimalOf(const Edit& d, const Edit& m, const Edit& s, const Edit& c);

class TSetupTelescope : public Form {
 public:
  // `latitude` (radians) chooses the hemisphere pictures.
  explicit TSetupTelescope(double latitude);
  TSetupTelescope(const TSetupTelescope&) = delete;
  TSetupTelescope& operator=(const TSetupTelescope&) = delete;

  // Every control by its name, for the pages and the tests.
  const std::vector<NamedControl>& Controls() const { return controls_; }
  ControlRef* Find(const std::string& name);

  // The values into the controls (their change handlers run), and back. A
  // control text that cannot be used makes Collect return nullopt, with the
  // faults in `errors`.
  void Fill(const core::SetupValues& values);
  std::optional<core::SetupValues> Collect(std::vector<FieldError>& errors);
  // Every field's fault, as shown beside the fields.
  std::vector<FieldError> CheckFields();
  // The port of the port group ("Rechercher port série automatiquement":
  // the combo box's, else the forced one), or nullopt when not a port.
  std::optional<int> Return_PortCOM() const;

  // One axis card's values from the "Paramètres" controls, or the faults.
  std::optional<core::AxisMemory> AxisMemoryOf(int axis, std::vector<FieldError>& errors);
  // The controls of one axis from a card's block.
  void ShowAxisMemory(int axis, const core::AxisMemory& memory);

  // Messages for the user (information boxes).
  std::function<void(const std::string&)> Notify = [](const std::string&) {};
  // The question waiting for an answer (the log-file confirmation).
  std::optional<Confirmation> Question;
  void AnswerQuestion(bool ok);
  // The limit box of a guiding speed ("V_Guidage_Max = …"), shown 2 s;
  // LimitCount counts the times it was shown.
  std::string LimitNotice;
  int LimitCount = 0;
  // True while a client is connected: "&Ecrire" is refused then.
  std::function<bool()> Connected = [] { return false; };

  double Flatitude;
  bool creating = true;
  bool freeSpeed = false;  // the free-speed mode that the box toggles
  double SpeedFactorBase = 1;
  // Per axis (0 AD, 1 DEC): reduction, resolution and sidereal step rate of
  // the speed calculator.
  std::array<int, 2> Reduction{360, 360};
  std::array<long long, 2> Resolution{9216000, 9216000};
  std::array<double, 2> SiderealRate{9216000 / 86164.09, 9216000 / 86164.09};

  // --- The controls, each named once in setup_dialog_controls.h ---
#define VORKII_DECLARE(Kind, Name, ...) Kind Name;
#define VORKII_DECLARE_FOUR(Kind, Name, ...) std::array<Kind, 4> Name;
  VORKII_SETUP_PORT_CONTROLS(VORKII_DECLARE)
  VORKII_SETUP_PAGES(VORKII_DECLARE)
  VORKII_SETUP_AXIS_CONTROLS(VORKII_DECLARE, _AD, 0)
  VORKII_SETUP_AXIS_CONTROLS(VORKII_DECLARE, _DEC, 1)
  VORKII_SETUP_PAGE_CONTROLS(VORKII_DECLARE)
  VORKII_SETUP_PEC_CONTROLS(VORKII_DECLARE_FOUR, 0)
#undef VORKII_DECLARE
#undef VORKII_DECLARE_FOUR
  // The pages, in the order of VORKII_SETUP_PAGES.
  PageControl PageControl1;

  // --- Handlers ---
  void FormShow();
  void Button_ActuelClick();
  void Evaluer_Resultats();
  void Button_UtiliserClick();
  void Button_Retour_DefautClick();
  void OnChange_Edit_V_Guidage(int axis);
  void OnChange_Edit_V_Guidage_Calc(int axis);
  void Edit_Reduc_ADChange();
  void CheckBoxFreeSpeedClick();
  void ApplyFreeSpeedLook();
  void CheckBoxAutoCOMClick();
  void CheckBoxLogFileClick();
  void CheckBoxActivateBacklashClick();
  void CheckBoxActivatePECClick();
  void SpinEditOrdre_PECChange(int i);
  void RadioGroup_MontureClick();
  void RadioGroup_Algorithme_Pointage_FourcheClick();
  void RadioGroup_Etat_Telescope_AllemandeClick();
  void RadioGroup_Etat_Telescope_FerAChevalClick();
  void Button_Appliquer_LatLongClick();
  void Visibilite_Delai_Decision_Fourche();
  void Modification_angle_horaire_critique_Est_Allemande();
  void Modification_angle_horaire_critique_Ouest_Allemande();
  void UpdateTrackingLabel_Allemande();
  void CheckBox_Optimiser_Poursuite_AllemandeClick();
  void Modification_angle_horaire_limite_Est_FerACheval();
  void Modification_angle_horaire_limite_Ouest_FerACheval();
  void UpdateTrackingLabel_FerACheval();
  void CheckBox_Optimiser_Poursuite_FerAChevalClick();
  void Button_LireClick();
  void Button_EcrireClick();

 private:
  struct AxisEdits {
    Edit *guidage, *corrP, *corrM, *pointL, *pointR, *reduc, *resol;
    ComboBox* accel;
    CheckBox* dir;
    SpinEdit *aGuidage, *aLent, *aRapide;
    Edit *calcGuidage, *calcCorrP, *calcCorrM, *calcPointL, *calcPointR, *calcReduc, *calcResol;
    Edit *resGuidage, *resCorrP, *resCorrM, *resPointL, *resPointR;
    Edit *defGuidage, *defCorrP, *defCorrM, *defPointL, *defPointR;
  };
  AxisEdits Axis(int axis);
  // Makes and registers every control (setup_dialog_controls.h).
  void Build();
  struct ControlSpec;
  template <class T>
  void Make(std::string name, T& control, ControlSpec spec);
  // The field's fault, or "" (also stored in its Error).
  std::string Check(Edit& edit);

  core::SetupValues filled_;  // what Fill showed: the values of the pages not in use
  std::vector<NamedControl> controls_;
  struct Rule {
    bool integer = false;
    double min = 0, max = 0;
    std::function<bool()> applies;  // empty: always
  };
  std::vector<std::pair<Edit*, Rule>> rules_;
};

}  // namespace vorkii::ui
