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

  // --- Port group and buttons (below the pages) ---
  GroupBox GroupBox_Port;
  Label Label_NumCOM;
  ComboBox ComboBoxNumCOM;
  CheckBox CheckBoxAutoCOM;
  Edit NbreEditPortSerieForced;
  CheckBox CheckBoxLogFile, CheckBoxTrace;
  Button Button1, Button2;  // "&OK", "&Annuler"

  PageControl PageControl1;
  TabSheet TabSheet_Parametres, TabSheet_Calcul, TabSheet_Pointage, TabSheet_Aide, TabSheet_Observatoire,
      TabSheet_Jeux_mecaniques, TabSheet_Port_COM, TabSheet_King_et_PEC;

  // --- "Paramètres" ---
  GroupBox GroupBox_AD, GroupBox_DEC;
  Edit Edit_V_Guidage_AD, Edit_V_Corr_P_AD, Edit_V_Corr_M_AD, Edit_V_Point_L_AD, Edit_V_Point_R_AD;
  Edit Edit_V_Guidage_DEC, Edit_V_Corr_P_DEC, Edit_V_Corr_M_DEC, Edit_V_Point_L_DEC, Edit_V_Point_R_DEC;
  Panel Panel_V_Guidage_AD, Pane_V_Corr_P_AD, Panel_V_Corr_M_AD, Pane_V_Point_L_AD, Panel_V_Point_R_AD;
  Panel Panel_V_Guidage_DEC, Pane_V_Corr_P_DEC, Panel_V_Corr_M_DEC, Pane_V_Point_L_DEC, Panel_V_Point_R_DEC;
  ComboBox ComboBox_Accel_AD, ComboBox_Accel_DEC;
  CheckBox CheckBox_DIR_AD, CheckBox_DIR_DEC;
  Edit Edit_Reduc_AD, Edit_Reduc_DEC, Edit_Resol_AD, Edit_Resol_DEC;
  SpinEdit SpinEdit_A_Guidage_AD, SpinEdit_A_Lent_AD, SpinEdit_A_Rapide_AD;
  SpinEdit SpinEdit_A_Guidage_DEC, SpinEdit_A_Lent_DEC, SpinEdit_A_Rapide_DEC;
  CheckBox CheckBoxFreeSpeed;
  GroupBox GroupBox_EEPROM;
  Button Button_Lire, Button_Ecrire;
  RadioGroup RadioGroup_Raq_Can, RadioGroup_Monture;

  // --- "Calcul" ---
  Label Label_Calcul_Message;
  Button Button_Utiliser, Button_Actuel, Button_Retour_Defaut;
  Edit Edit_V_Guidage_AD_Calc, Edit_V_Corr_P_AD_Calc, Edit_V_Corr_M_AD_Calc, Edit_V_Point_L_AD_Calc,
      Edit_V_Point_R_AD_Calc, Edit_Reduc_AD_Calc;
  Edit Edit_V_Guidage_DEC_Calc, Edit_V_Corr_P_DEC_Calc, Edit_V_Corr_M_DEC_Calc, Edit_V_Point_L_DEC_Calc,
      Edit_V_Point_R_DEC_Calc, Edit_Reduc_DEC_Calc;
  Edit Edit_Resultats_Guidage_AD, Edit_Resultats_Corr_P_AD, Edit_Resultats_Corr_M_AD, Edit_Resultats_Point_L_AD,
      Edit_Resultats_Point_R_AD, Edit_Resol_AD_Calc;
  Edit Edit_Resultats_Guidage_DEC, Edit_Resultats_Corr_P_DEC, Edit_Resultats_Corr_M_DEC,
      Edit_Resultats_Point_L_DEC, Edit_Resultats_Point_R_DEC, Edit_Resol_DEC_Calc;
  Edit Edit_Defaut_Guidage_AD, Edit_Defaut_Corr_P_AD, Edit_Defaut_Corr_M_AD, Edit_Defaut_Point_L_AD,
      Edit_Defaut_Point_R_AD;
  Edit Edit_Defaut_Guidage_DEC, Edit_Defaut_Corr_P_DEC, Edit_Defaut_Corr_M_DEC, Edit_Defaut_Point_L_DEC,
      Edit_Defaut_Point_R_DEC;

  // --- "Pointage": German ---
  GroupBox GroupBox_Pointage_Allemande;
  RadioGroup RadioGroup_Etat_Telescope_Allemande;
  Image Image_Telescope_Retourne_Allemande, Image_Telescope_NonRetourne_Allemande, Image_Pied_Allemande,
      Image_Pied_HemisphereSud_Allemande;
  Label Label_Tube_Est_Allemande, Label_Tube_Ouest_Allemande;
  SpinEdit SpinEdit_Angle_horaire_critique_Est_Allemande, SpinEdit_Angle_horaire_critique_Ouest_Allemande,
      SpinEdit_Declinaison_critique_Est_Allemande, SpinEdit_Declinaison_critique_Ouest_Allemande,
      SpinEdit_Angle_Horaire_Retournement_Allemande, SpinEdit_Rayon_Minimal_Allemande,
      SpinEdit_Delai_Decision_Allemande;
  CheckBox CheckBox_Optimiser_Poursuite_Allemande, CheckBox_Retournement_Allemande;
  Label Label_Temps_de_Poursuite_Horaire_Minimal_Allemande, Label_Consigne_Retournement_Allemande;
  // --- "Pointage": horseshoe ---
  GroupBox GroupBox_Pointage_FerACheval;
  RadioGroup RadioGroup_Etat_Telescope_FerACheval;
  Image Image_Telescope_Retourne_FerACheval, Image_Telescope_NonRetourne_FerACheval, Image_Pied_FerACheval,
      Image_Pied_HemisphereSud_FerACheval;
  Label Label_Telescope_NonRetourne_FerACheval, Label_Telescope_Retourne_FerACheval;
  SpinEdit SpinEdit_AngleHoraireLimiteEst_FerACheval, SpinEdit_AngleHoraireLimiteOuest_FerACheval,
      SpinEdit_DeclinaisonLimite_FerACheval, SpinEdit_Anticipation_Retournement_FerACheval,
      SpinEdit_Rayon_Minimal_FerACheval, SpinEdit_Delai_Decision_FerACheval;
  CheckBox CheckBox_Optimiser_Poursuite_FerACheval, CheckBox_Retournement_FerACheval;
  Label Label_Temps_de_Poursuite_Horaire_Minimal_FerACheval, Label_Consigne_Retournement_FerACheval;
  // --- "Pointage": fork ---
  GroupBox GroupBox_Pointage_Fourche;
  RadioGroup RadioGroup_Algorithme_Pointage_Fourche;
  GroupBox GroupBox_Pointage_Rapide_Fourche, GroupBox_Pointage_Prudent_Fourche, GroupBox_Delai_Decision_Fourche;
  SpinEdit SpinEdit_Declinaison_Polaire_Limite_Fourche, SpinEdit_Delai_Decision_Fourche;

  // --- "Aide" ---
  GroupBox GroupBox_aide_fourche_Parametres, GroupBox_aide_fourche_Pointage, GroupBox_aide_allemande_Parametres,
      GroupBox_aide_allemande_Pointage, GroupBox_aide_FerACheval_Parametres, GroupBox_aide_FerACheval_Pointage;
  Label Label_Delai_Decision1, Label_Delai_Decision2, Label_Delai_Decision3;

  // --- "Observatoire" ---
  Edit NbreEditLongDeg, NbreEditLongMin, NbreEditLongSec, NbreEditLongSec100;
  CheckBox CheckBoxEast;
  Edit NbreEditLatDeg, NbreEditLatMin, NbreEditLatSec, NbreEditLatSec100;
  CheckBox CheckBoxSouth;
  Edit NbreEditAltitude;
  Button Button_Appliquer_LatLong;

  // --- "Jeux mécaniques" ---
  CheckBox CheckBoxActivateBacklash;
  GroupBox GroupBox_Parametres_Correction_Jeux;
  Edit NbreEditBacklash;
  ComboBox ComboBoxPauseBacklash;
  RadioGroup RadioGroup_Mode_Correction_Delta;

  // --- "Port COM (avancé)" ---
  CheckBox CheckBoxPurgCOMM;
  Edit NumberEditWriteTimeOutms, NumberEditReadTimeoutMs;

  // --- "King et PEC" ---
  CheckBox CheckBoxActivateKing, CheckBoxActivatePEC;
  Label LabelPeriodeFondamentale;
  std::array<Label, 4> Label_Titre_PEC, LabelPeriode_PEC;
  std::array<SpinEdit, 4> SpinEditOrdre_PEC;
  std::array<Edit, 4> NbreEditPhase_PEC, NbreEditAmplitude_PEC;
  Label Label_Periode_PEC, Label_Phase_PEC, Label_Amplitude_PEC;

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
  void Build();
  void Register();
  template <class T>
  void Add(const std::string& name, T& control);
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
