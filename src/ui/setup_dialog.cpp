#include "ui/setup_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/trace_log.h"
#include "ui/number_text.h"

namespace vorkii::ui {

namespace {

constexpr double kGuidingMax = 100000;  // micro-steps per second

void Set(Control& c, std::string caption, std::string hint = "") {
  c.Caption = std::move(caption);
  c.Hint = std::move(hint);
}

void Spin(SpinEdit& s, int min, int max, int increment, int value) {
  s.MinValue = min;
  s.MaxValue = max;
  s.Increment = increment;
  s.Value = value;
  s.Caption = std::to_string(value);
}

std::string Bound(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace

double JoinSexagesimalOf(const Edit& d, const Edit& m, const Edit& s, const Edit& c) {
  return core::JoinSexagesimal(Number(d.Text()).value_or(0), Number(m.Text()).value_or(0),
                               Number(s.Text()).value_or(0), Number(c.Text()).value_or(0));
}

std::string Fixed(double value, int decimals) {
  char rounded[40];
  std::snprintf(rounded, sizeof rounded, "%.7e", value);  // 8 significant digits
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::strtod(rounded, nullptr));
  return buf;
}

TSetupTelescope::TSetupTelescope(double latitude) : Flatitude(latitude) {
  Build();
  Register();
  // FormCreate.
  creating = true;
}

ControlRef* TSetupTelescope::Find(const std::string& name) {
  for (NamedControl& c : controls_)
    if (c.name == name) return &c.control;
  return nullptr;
}

TSetupTelescope::AxisEdits TSetupTelescope::Axis(int axis) {
  if (axis == 0)
    return {&Edit_V_Guidage_AD, &Edit_V_Corr_P_AD, &Edit_V_Corr_M_AD, &Edit_V_Point_L_AD, &Edit_V_Point_R_AD,
            &Edit_Reduc_AD, &Edit_Resol_AD, &ComboBox_Accel_AD, &CheckBox_DIR_AD, &SpinEdit_A_Guidage_AD,
            &SpinEdit_A_Lent_AD, &SpinEdit_A_Rapide_AD, &Edit_V_Guidage_AD_Calc, &Edit_V_Corr_P_AD_Calc,
            &Edit_V_Corr_M_AD_Calc, &Edit_V_Point_L_AD_Calc, &Edit_V_Point_R_AD_Calc, &Edit_Reduc_AD_Calc,
            &Edit_Resol_AD_Calc, &Edit_Resultats_Guidage_AD, &Edit_Resultats_Corr_P_AD, &Edit_Resultats_Corr_M_AD,
            &Edit_Resultats_Point_L_AD, &Edit_Resultats_Point_R_AD, &Edit_Defaut_Guidage_AD, &Edit_Defaut_Corr_P_AD,
            &Edit_Defaut_Corr_M_AD, &Edit_Defaut_Point_L_AD, &Edit_Defaut_Point_R_AD};
  return {&Edit_V_Guidage_DEC, &Edit_V_Corr_P_DEC, &Edit_V_Corr_M_DEC, &Edit_V_Point_L_DEC, &Edit_V_Point_R_DEC,
          &Edit_Reduc_DEC, &Edit_Resol_DEC, &ComboBox_Accel_DEC, &CheckBox_DIR_DEC, &SpinEdit_A_Guidage_DEC,
          &SpinEdit_A_Lent_DEC, &SpinEdit_A_Rapide_DEC, &Edit_V_Guidage_DEC_Calc, &Edit_V_Corr_P_DEC_Calc,
          &Edit_V_Corr_M_DEC_Calc, &Edit_V_Point_L_DEC_Calc, &Edit_V_Point_R_DEC_Calc, &Edit_Reduc_DEC_Calc,
          &Edit_Resol_DEC_Calc, &Edit_Resultats_Guidage_DEC, &Edit_Resultats_Corr_P_DEC, &Edit_Resultats_Corr_M_DEC,
          &Edit_Resultats_Point_L_DEC, &Edit_Resultats_Point_R_DEC, &Edit_Defaut_Guidage_DEC, &Edit_Defaut_Corr_P_DEC,
          &Edit_Defaut_Corr_M_DEC, &Edit_Defaut_Point_L_DEC, &Edit_Defaut_Point_R_DEC};
}

void TSetupTelescope::Build() {
  Set(*this, "Configuration de VORKII");
  ClientWidth = 558;
  ClientHeight = 464;
  Visible = false;

  Set(GroupBox_Port, "Port de communication série RS232");
  Set(Label_NumCOM, "Numéro du port Série RS232");
  Set(CheckBoxAutoCOM, "Rechercher port série automatiquement");
  CheckBoxAutoCOM.OnClick = [this] { CheckBoxAutoCOMClick(); };
  NbreEditPortSerieForced.Visible = false;
  Set(CheckBoxLogFile, "Activer le fichier journal de débug (LOG)",
      "Il sera dans ce répertoire : " + support::TraceLogFolder().string() + "/");
  CheckBoxLogFile.OnClick = [this] { CheckBoxLogFileClick(); };
  Set(CheckBoxTrace, "Activer la trace");
  Set(Button1, "&OK");
  Set(Button2, "&Annuler");

  PageControl1.Pages = {&TabSheet_Parametres, &TabSheet_Calcul, &TabSheet_Pointage, &TabSheet_Aide,
                        &TabSheet_Observatoire, &TabSheet_Jeux_mecaniques, &TabSheet_Port_COM, &TabSheet_King_et_PEC};
  Set(TabSheet_Parametres, "Paramètres");
  Set(TabSheet_Calcul, "Calcul");
  Set(TabSheet_Pointage, "Pointage");
  Set(TabSheet_Aide, "Aide");
  Set(TabSheet_Observatoire, "Observatoire");
  Set(TabSheet_Jeux_mecaniques, "Jeux mécaniques");
  Set(TabSheet_Port_COM, "Port COM (avancé)");
  Set(TabSheet_King_et_PEC, "King et PEC");
  // Showing "Paramètres" or "Calcul" refreshes the calculator.
  PageControl1.OnShowPage = [this](int page) {
    if (page == 0 || page == 1) Button_ActuelClick();
  };

  // "Paramètres".
  Set(GroupBox_AD, "Axe ALPHA");
  Set(GroupBox_DEC, "Axe DELTA");
  for (int axis = 0; axis < 2; ++axis) {
    const AxisEdits a = Axis(axis);
    Set(*a.guidage, axis == 0 ? "1" : "0", "µpas/s");
    for (Edit* e : {a.corrP, a.corrM, a.pointL, a.pointR}) e->Caption = "1";
    a.accel->Items = {"douce", "modérée", "forte", "brusque"};
    a.accel->ItemIndex = 1;
    a.accel->Caption = "modérée";
    Set(*a.dir, "Inverse",
            axis == 0 ? "Sélectionner en fonction du sens du guidage" : "Non retourné (Montures allemande ou Fer-à-cheval)");
    Set(*a.reduc, axis == 0 ? "360" : "360.1", "Facteur de réduction");
    Set(*a.resol, axis == 0 ? "9216000" : "9218560", "µpas/tour");
    a.resol->ReadOnly = true;
    for (SpinEdit* s : {a.aGuidage, a.aLent, a.aRapide}) {
      Spin(*s, 25, 100, 25, 25);
      s->Hint = "niveau de courant dans le moteur";
    }
  }
  Edit_V_Guidage_AD.OnChange = [this] { OnChange_Edit_V_Guidage(0); };
  Edit_V_Guidage_DEC.OnChange = [this] { OnChange_Edit_V_Guidage(1); };
  Edit_Reduc_AD.OnChange = [this] { Edit_Reduc_ADChange(); };
  for (Panel* p : {&Panel_V_Guidage_AD, &Panel_V_Guidage_DEC}) p->Caption = "Vit. guidage";
  for (Panel* p : {&Pane_V_Corr_P_AD, &Pane_V_Corr_P_DEC}) p->Caption = "Vit. Corr. +";
  for (Panel* p : {&Panel_V_Corr_M_AD, &Panel_V_Corr_M_DEC}) p->Caption = "Vit. Corr -";
  for (Panel* p : {&Pane_V_Point_L_AD, &Pane_V_Point_L_DEC}) p->Caption = "Vit. Lente";
  for (Panel* p : {&Panel_V_Point_R_AD, &Panel_V_Point_R_DEC}) p->Caption = "Vit. Rapide";
  Set(CheckBoxFreeSpeed, "Vitesse libre");
  CheckBoxFreeSpeed.OnClick = [this] { CheckBoxFreeSpeedClick(); };
  Set(GroupBox_EEPROM, "EEPROM Vork32");
  Set(Button_Lire, "&Lire", "Lire les paramètres dans VORK");
  Button_Lire.OnClick = [this] { Button_LireClick(); };
  Set(Button_Ecrire, "&Ecrire", "Ecrire les paramètres dans VORK");
  Button_Ecrire.OnClick = [this] { Button_EcrireClick(); };
  Set(RadioGroup_Raq_Can, "Type de raquette");
  RadioGroup_Raq_Can.Items = {"« Valméca »", "« Canadienne »"};
  RadioGroup_Raq_Can.ItemIndex = 0;
  Set(RadioGroup_Monture, "Type de monture");
  RadioGroup_Monture.Items = {"« À fourche »", "« Allemande » ", "« Fer à cheval »"};
  RadioGroup_Monture.OnClick = [this] { RadioGroup_MontureClick(); };

  // "Calcul".
  Set(Label_Calcul_Message,
          "Les valeurs calculées seront transposées dans l'onglet « Paramètres » et l'EEPROM de VORK reste inchangée. ");
  Set(Button_Utiliser, "&Utiliser", "Transférer les résultats dans la fenêtre des paramètres");
  Button_Utiliser.OnClick = [this] { Button_UtiliserClick(); };
  Set(Button_Actuel, "&Actuel");
  Button_Actuel.OnClick = [this] { Button_ActuelClick(); };
  Set(Button_Retour_Defaut, "Retour aux valeurs par défaut");
  Button_Retour_Defaut.OnClick = [this] { Button_Retour_DefautClick(); };
  for (int axis = 0; axis < 2; ++axis) {
    const AxisEdits a = Axis(axis);
    const bool ad = axis == 0;
    const std::string defaults[5] = {ad ? "1" : "0", ad ? "1.25" : "0.25", ad ? "0.75" : "0.25", "0.1", "2"};
    Edit* defs[5] = {a.defGuidage, a.defCorrP, a.defCorrM, a.defPointL, a.defPointR};
    Edit* inputs[5] = {a.calcGuidage, a.calcCorrP, a.calcCorrM, a.calcPointL, a.calcPointR};
    for (int i = 0; i < 5; ++i) {
      defs[i]->Caption = inputs[i]->Caption = defaults[i];
      defs[i]->ReadOnly = true;
      inputs[i]->Hint = i < 3 ? "* Vitesse sidérale" : "°/s";
    }
    for (Edit* e : {a.calcReduc, a.calcResol, a.resGuidage, a.resCorrP, a.resCorrM, a.resPointL, a.resPointR})
      e->ReadOnly = true;
    for (Edit* e : {a.calcCorrP, a.calcCorrM, a.calcPointL, a.calcPointR}) e->OnChange = [this] { Evaluer_Resultats(); };
  }
  Edit_V_Guidage_AD_Calc.OnChange = [this] { OnChange_Edit_V_Guidage_Calc(0); };
  Edit_V_Guidage_DEC_Calc.OnChange = [this] { OnChange_Edit_V_Guidage_Calc(1); };

  // "Pointage": German.
  Set(GroupBox_Pointage_Allemande, "Monture « allemande »");
  Set(RadioGroup_Etat_Telescope_Allemande, "État actuel du télescope");
  RadioGroup_Etat_Telescope_Allemande.Items = {" Retourné", " Non retourné"};
  RadioGroup_Etat_Telescope_Allemande.ItemIndex = 0;
  RadioGroup_Etat_Telescope_Allemande.OnClick = [this] { RadioGroup_Etat_Telescope_AllemandeClick(); };
  Set(Label_Tube_Est_Allemande, "(Tube à l'Est)");
  Set(Label_Tube_Ouest_Allemande, "(Tube à l'Ouest)");
  Spin(SpinEdit_Angle_horaire_critique_Est_Allemande, -360, 0, 5, -60);
  Spin(SpinEdit_Angle_horaire_critique_Ouest_Allemande, 0, 360, 5, 60);
  Spin(SpinEdit_Declinaison_critique_Est_Allemande, -90, 90, 5, 10);
  SpinEdit_Declinaison_critique_Est_Allemande.Hint = "Télescope à l'Est, contrepoids à l'Ouest";
  Spin(SpinEdit_Declinaison_critique_Ouest_Allemande, -90, 90, 5, 10);
  SpinEdit_Declinaison_critique_Ouest_Allemande.Hint = "Télescope à l'Ouest, contrepoids à l'Est";
  Spin(SpinEdit_Angle_Horaire_Retournement_Allemande, -60, 60, 5, -60);
  Spin(SpinEdit_Rayon_Minimal_Allemande, 0, 360, 5, 0);
  Spin(SpinEdit_Delai_Decision_Allemande, 0, 300, 5, 20);
  SpinEdit_Angle_horaire_critique_Est_Allemande.OnChange = [this] { Modification_angle_horaire_critique_Est_Allemande(); };
  SpinEdit_Angle_horaire_critique_Ouest_Allemande.OnChange = [this] { Modification_angle_horaire_critique_Ouest_Allemande(); };
  SpinEdit_Angle_Horaire_Retournement_Allemande.OnChange = [this] { UpdateTrackingLabel_Allemande(); };
  Set(CheckBox_Optimiser_Poursuite_Allemande, "Optimiser");
  CheckBox_Optimiser_Poursuite_Allemande.OnClick = [this] { CheckBox_Optimiser_Poursuite_AllemandeClick(); };
  Set(Label_Temps_de_Poursuite_Horaire_Minimal_Allemande, "120");
  Set(CheckBox_Retournement_Allemande, "Autoriser les retournements sur ordre");
  const std::string consigne =
      "Mode d'emploi : pour retourner (ou déretourner) le télescope, il suffit de renouveler l'ordre de pointage en "
      "maintenant simultanément appuyée la touche « CONTRÔLE ».";
  Set(Label_Consigne_Retournement_Allemande, consigne);
  Label_Consigne_Retournement_Allemande.Visible = false;
  CheckBox_Retournement_Allemande.OnClick = [this] {
    Label_Consigne_Retournement_Allemande.Visible = CheckBox_Retournement_Allemande.Checked;
  };

  // "Pointage": horseshoe.
  Set(GroupBox_Pointage_FerACheval, "Monture « fer à cheval »");
  Set(RadioGroup_Etat_Telescope_FerACheval, "État actuel du télescope");
  RadioGroup_Etat_Telescope_FerACheval.Items = {"Retourné", "Non retourné"};
  RadioGroup_Etat_Telescope_FerACheval.ItemIndex = 1;
  RadioGroup_Etat_Telescope_FerACheval.OnClick = [this] { RadioGroup_Etat_Telescope_FerAChevalClick(); };
  Set(Label_Telescope_NonRetourne_FerACheval, "(pointage «normal»)");
  Set(Label_Telescope_Retourne_FerACheval, "(pointage en dessous de l'orthoméridien)");
  Spin(SpinEdit_AngleHoraireLimiteEst_FerACheval, -540, -360, 5, -420);
  Spin(SpinEdit_AngleHoraireLimiteOuest_FerACheval, 360, 540, 5, 420);
  SpinEdit_AngleHoraireLimiteOuest_FerACheval.Hint = "Télescope à l'Ouest, contrepoids à l'Est";
  Spin(SpinEdit_DeclinaisonLimite_FerACheval, -90, 90, 5, -50);
  Spin(SpinEdit_Anticipation_Retournement_FerACheval, -60, 60, 5, -60);
  Spin(SpinEdit_Rayon_Minimal_FerACheval, 0, 360, 5, 0);
  Spin(SpinEdit_Delai_Decision_FerACheval, 0, 300, 5, 20);
  SpinEdit_AngleHoraireLimiteEst_FerACheval.OnChange = [this] { Modification_angle_horaire_limite_Est_FerACheval(); };
  SpinEdit_AngleHoraireLimiteOuest_FerACheval.OnChange = [this] { Modification_angle_horaire_limite_Ouest_FerACheval(); };
  SpinEdit_Anticipation_Retournement_FerACheval.OnChange = [this] { UpdateTrackingLabel_FerACheval(); };
  Set(CheckBox_Optimiser_Poursuite_FerACheval, "Optimiser");
  CheckBox_Optimiser_Poursuite_FerACheval.OnClick = [this] { CheckBox_Optimiser_Poursuite_FerAChevalClick(); };
  Set(Label_Temps_de_Poursuite_Horaire_Minimal_FerACheval, "120");
  Set(CheckBox_Retournement_FerACheval, "Autoriser les retournements sur ordre");
  Set(Label_Consigne_Retournement_FerACheval, consigne);
  Label_Consigne_Retournement_FerACheval.Visible = false;
  CheckBox_Retournement_FerACheval.OnClick = [this] {
    Label_Consigne_Retournement_FerACheval.Visible = CheckBox_Retournement_FerACheval.Checked;
  };

  // "Pointage": fork.
  Set(GroupBox_Pointage_Fourche, "Monture à fourche");
  Set(RadioGroup_Algorithme_Pointage_Fourche, "Choix de l'algorithme");
  RadioGroup_Algorithme_Pointage_Fourche.Items = {"Pointage rapide", "Pointage prudent"};
  RadioGroup_Algorithme_Pointage_Fourche.ItemIndex = 1;
  RadioGroup_Algorithme_Pointage_Fourche.OnClick = [this] { RadioGroup_Algorithme_Pointage_FourcheClick(); };
  Set(GroupBox_Pointage_Rapide_Fourche, "Algorithme de pointage rapide");
  GroupBox_Pointage_Rapide_Fourche.Visible = false;
  Set(GroupBox_Pointage_Prudent_Fourche, "Algorithme de pointage prudent");
  Spin(SpinEdit_Declinaison_Polaire_Limite_Fourche, 0, 90, 5, 90);
  SpinEdit_Declinaison_Polaire_Limite_Fourche.OnChange = [this] { Visibilite_Delai_Decision_Fourche(); };
  Set(GroupBox_Delai_Decision_Fourche, "Délai de décision");
  Spin(SpinEdit_Delai_Decision_Fourche, 0, 300, 5, 20);

  // "Aide".
  Set(GroupBox_aide_fourche_Parametres, "Paramètres d'une monture à fourche");
  Set(GroupBox_aide_fourche_Pointage, "Pointage d'une monture à fourche");
  Set(GroupBox_aide_allemande_Parametres, "Paramètres d'une monture allemande");
  Set(GroupBox_aide_allemande_Pointage, "Pointage d'une monture allemande");
  Set(GroupBox_aide_FerACheval_Parametres, "Paramètres d'une monture fer à cheval");
  Set(GroupBox_aide_FerACheval_Pointage, "Pointage d'une monture fer à cheval");
  Set(Label_Delai_Decision1, "Le délai de décision");
  Set(Label_Delai_Decision2, "est le temps au bout  duquel la décision (raisonnable) de renoncer sera prise ");
  Set(Label_Delai_Decision3, "automatiquement par défaut si l'on demande un pointage trop près du pôle.");
  for (Control* c : {&GroupBox_Delai_Decision_Fourche, &Label_Delai_Decision1, &Label_Delai_Decision2,
                     &Label_Delai_Decision3})
    c->Visible = false;  // the polar limit of 90° asks nothing

  // "Observatoire".
  Set(CheckBoxEast, "Est");
  Set(CheckBoxSouth, "Sud");
  for (Edit* e : {&NbreEditLongDeg, &NbreEditLongMin, &NbreEditLongSec, &NbreEditLongSec100, &NbreEditLatDeg,
                  &NbreEditLatMin, &NbreEditLatSec, &NbreEditLatSec100, &NbreEditAltitude})
    e->Caption = "0";
  Set(Button_Appliquer_LatLong, "Appliquer");
  Button_Appliquer_LatLong.OnClick = [this] { Button_Appliquer_LatLongClick(); };

  // "Jeux mécaniques".
  Set(CheckBoxActivateBacklash, "Activer la correction des jeux mécaniques");
  CheckBoxActivateBacklash.OnClick = [this] { CheckBoxActivateBacklashClick(); };
  Set(GroupBox_Parametres_Correction_Jeux, "Paramètres");
  GroupBox_Parametres_Correction_Jeux.Visible = false;
  NbreEditBacklash.Caption = "20";
  ComboBoxPauseBacklash.Items = {"0s", "1s", "2s", "3s", "4s", "5s"};
  ComboBoxPauseBacklash.Hint = "Pause avant une correction de jeu";
  ComboBoxPauseBacklash.SetItemIndex(0);
  Set(RadioGroup_Mode_Correction_Delta, "Mode de correction de jeu en déclinaison");
  RadioGroup_Mode_Correction_Delta.Items = {"Pas de correction de jeu en déclinaison",
                                            "Correction de jeu en déclinaison lors d'un déplacement vers le Nord",
                                            "Correction de jeu en déclinaison lors d'un déplacement vers le Sud",
                                            "Correction de jeu en déclinaison lors d'un déplacement vers le Zénith",
                                            "Correction de jeu en déclinaison lors d'un déplacement vers l'Horizon"};
  RadioGroup_Mode_Correction_Delta.ItemIndex = 0;

  // "Port COM (avancé)".
  Set(CheckBoxPurgCOMM,
          "Activer la fonction PURGECOMM au lieu de FLUSHFILEBUFFERS dans les communiciations sur le port série.");
  NumberEditWriteTimeOutms.Caption = "500";
  NumberEditReadTimeoutMs.Caption = "2000";

  // "King et PEC".
  Set(CheckBoxActivateKing, "Activation de la poursuite de King");
  Set(CheckBoxActivatePEC, "Activation du PEC");
  CheckBoxActivatePEC.OnClick = [this] { CheckBoxActivatePECClick(); };
  Set(LabelPeriodeFondamentale, "Période fondamentale:");
  for (int i = 0; i < 4; ++i) {
    Set(Label_Titre_PEC[i], "Période" + std::to_string(i + 1));
    Spin(SpinEditOrdre_PEC[i], 1, 15, 1, 1);
    SpinEditOrdre_PEC[i].OnChange = [this, i] { SpinEditOrdre_PECChange(i); };
    Set(LabelPeriode_PEC[i], "1000");
    NbreEditPhase_PEC[i].Caption = "0";
    NbreEditAmplitude_PEC[i].Caption = "0";
  }
  Set(Label_Periode_PEC, "Période    (\" d'arc)");
  Set(Label_Phase_PEC, "Phase      (\" d'arc)");
  Set(Label_Amplitude_PEC, "Amplitude (\" d'arc)");

  // What each field may hold.
  auto rule = [this](Edit& e, bool integer, double min, double max, std::function<bool()> applies = {}) {
    rules_.push_back({&e, {integer, min, max, std::move(applies)}});
  };
  rule(NbreEditPortSerieForced, true, 1, 255, [this] { return !CheckBoxAutoCOM.Checked; });
  for (int axis = 0; axis < 2; ++axis) {
    const AxisEdits a = Axis(axis);
    rule(*a.guidage, false, -kGuidingMax, kGuidingMax);
    for (Edit* e : {a.corrP, a.corrM, a.pointL, a.pointR}) rule(*e, false, 0, 625000);
    rule(*a.reduc, true, 1, 65535);
    rule(*a.calcGuidage, false, -1e9, 1e9);
    for (Edit* e : {a.calcCorrP, a.calcCorrM, a.calcPointL, a.calcPointR}) rule(*e, false, -1e9, 1e9);
  }
  rule(NbreEditLongDeg, false, 0, 180);
  rule(NbreEditLatDeg, false, 0, 90);
  for (Edit* e : {&NbreEditLongMin, &NbreEditLongSec, &NbreEditLatMin, &NbreEditLatSec}) rule(*e, false, 0, 59.999999);
  for (Edit* e : {&NbreEditLongSec100, &NbreEditLatSec100}) rule(*e, false, 0, 99.999999);
  rule(NbreEditAltitude, false, -300, 10000);
  rule(NbreEditBacklash, false, 0, 60);
  rule(NumberEditWriteTimeOutms, true, 10, 3000);
  rule(NumberEditReadTimeoutMs, true, 10, 5000);
  for (int i = 0; i < 4; ++i) {
    rule(NbreEditPhase_PEC[i], false, -1e9, 1e9);
    rule(NbreEditAmplitude_PEC[i], false, -1e9, 1e9);
  }
}

template <class T>
void TSetupTelescope::Add(const std::string& name, T& control) {
  controls_.push_back({name, ControlRef{&control}});
}

void TSetupTelescope::Register() {
#define VORKII_ADD(c) Add(#c, c)
  VORKII_ADD(GroupBox_Port);
  VORKII_ADD(Label_NumCOM);
  VORKII_ADD(ComboBoxNumCOM);
  VORKII_ADD(CheckBoxAutoCOM);
  VORKII_ADD(NbreEditPortSerieForced);
  VORKII_ADD(CheckBoxLogFile);
  VORKII_ADD(CheckBoxTrace);
  VORKII_ADD(Button1);
  VORKII_ADD(Button2);
  VORKII_ADD(TabSheet_Parametres);
  VORKII_ADD(TabSheet_Calcul);
  VORKII_ADD(TabSheet_Pointage);
  VORKII_ADD(TabSheet_Aide);
  VORKII_ADD(TabSheet_Observatoire);
  VORKII_ADD(TabSheet_Jeux_mecaniques);
  VORKII_ADD(TabSheet_Port_COM);
  VORKII_ADD(TabSheet_King_et_PEC);
  VORKII_ADD(GroupBox_AD);
  VORKII_ADD(GroupBox_DEC);
  for (const char* sfx : {"_AD", "_DEC"}) {
    const int axis = std::string(sfx) == "_AD" ? 0 : 1;
    const AxisEdits a = Axis(axis);
    const std::string s = sfx;
    Add("Edit_V_Guidage" + s, *a.guidage);
    Add("Edit_V_Corr_P" + s, *a.corrP);
    Add("Edit_V_Corr_M" + s, *a.corrM);
    Add("Edit_V_Point_L" + s, *a.pointL);
    Add("Edit_V_Point_R" + s, *a.pointR);
    Add("ComboBox_Accel" + s, *a.accel);
    Add("CheckBox_DIR" + s, *a.dir);
    Add("Edit_Reduc" + s, *a.reduc);
    Add("Edit_Resol" + s, *a.resol);
    Add("SpinEdit_A_Guidage" + s, *a.aGuidage);
    Add("SpinEdit_A_Lent" + s, *a.aLent);
    Add("SpinEdit_A_Rapide" + s, *a.aRapide);
    Add("Edit_V_Guidage" + s + "_Calc", *a.calcGuidage);
    Add("Edit_V_Corr_P" + s + "_Calc", *a.calcCorrP);
    Add("Edit_V_Corr_M" + s + "_Calc", *a.calcCorrM);
    Add("Edit_V_Point_L" + s + "_Calc", *a.calcPointL);
    Add("Edit_V_Point_R" + s + "_Calc", *a.calcPointR);
    Add("Edit_Reduc" + s + "_Calc", *a.calcReduc);
    Add("Edit_Resol" + s + "_Calc", *a.calcResol);
    Add("Edit_Resultats_Guidage" + s, *a.resGuidage);
    Add("Edit_Resultats_Corr_P" + s, *a.resCorrP);
    Add("Edit_Resultats_Corr_M" + s, *a.resCorrM);
    Add("Edit_Resultats_Point_L" + s, *a.resPointL);
    Add("Edit_Resultats_Point_R" + s, *a.resPointR);
    Add("Edit_Defaut_Guidage" + s, *a.defGuidage);
    Add("Edit_Defaut_Corr_P" + s, *a.defCorrP);
    Add("Edit_Defaut_Corr_M" + s, *a.defCorrM);
    Add("Edit_Defaut_Point_L" + s, *a.defPointL);
    Add("Edit_Defaut_Point_R" + s, *a.defPointR);
  }
  VORKII_ADD(Panel_V_Guidage_AD);
  VORKII_ADD(Pane_V_Corr_P_AD);
  VORKII_ADD(Panel_V_Corr_M_AD);
  VORKII_ADD(Pane_V_Point_L_AD);
  VORKII_ADD(Panel_V_Point_R_AD);
  VORKII_ADD(Panel_V_Guidage_DEC);
  VORKII_ADD(Pane_V_Corr_P_DEC);
  VORKII_ADD(Panel_V_Corr_M_DEC);
  VORKII_ADD(Pane_V_Point_L_DEC);
  VORKII_ADD(Panel_V_Point_R_DEC);
  VORKII_ADD(CheckBoxFreeSpeed);
  VORKII_ADD(GroupBox_EEPROM);
  VORKII_ADD(Button_Lire);
  VORKII_ADD(Button_Ecrire);
  VORKII_ADD(RadioGroup_Raq_Can);
  VORKII_ADD(RadioGroup_Monture);
  VORKII_ADD(Label_Calcul_Message);
  VORKII_ADD(Button_Utiliser);
  VORKII_ADD(Button_Actuel);
  VORKII_ADD(Button_Retour_Defaut);
  VORKII_ADD(GroupBox_Pointage_Allemande);
  VORKII_ADD(RadioGroup_Etat_Telescope_Allemande);
  VORKII_ADD(Image_Telescope_Retourne_Allemande);
  VORKII_ADD(Image_Telescope_NonRetourne_Allemande);
  VORKII_ADD(Image_Pied_Allemande);
  VORKII_ADD(Image_Pied_HemisphereSud_Allemande);
  VORKII_ADD(Label_Tube_Est_Allemande);
  VORKII_ADD(Label_Tube_Ouest_Allemande);
  VORKII_ADD(SpinEdit_Angle_horaire_critique_Est_Allemande);
  VORKII_ADD(SpinEdit_Angle_horaire_critique_Ouest_Allemande);
  VORKII_ADD(SpinEdit_Declinaison_critique_Est_Allemande);
  VORKII_ADD(SpinEdit_Declinaison_critique_Ouest_Allemande);
  VORKII_ADD(SpinEdit_Angle_Horaire_Retournement_Allemande);
  VORKII_ADD(SpinEdit_Rayon_Minimal_Allemande);
  VORKII_ADD(SpinEdit_Delai_Decision_Allemande);
  VORKII_ADD(CheckBox_Optimiser_Poursuite_Allemande);
  VORKII_ADD(CheckBox_Retournement_Allemande);
  VORKII_ADD(Label_Temps_de_Poursuite_Horaire_Minimal_Allemande);
  VORKII_ADD(Label_Consigne_Retournement_Allemande);
  VORKII_ADD(GroupBox_Pointage_FerACheval);
  VORKII_ADD(RadioGroup_Etat_Telescope_FerACheval);
  VORKII_ADD(Image_Telescope_Retourne_FerACheval);
  VORKII_ADD(Image_Telescope_NonRetourne_FerACheval);
  VORKII_ADD(Image_Pied_FerACheval);
  VORKII_ADD(Image_Pied_HemisphereSud_FerACheval);
  VORKII_ADD(Label_Telescope_NonRetourne_FerACheval);
  VORKII_ADD(Label_Telescope_Retourne_FerACheval);
  VORKII_ADD(SpinEdit_AngleHoraireLimiteEst_FerACheval);
  VORKII_ADD(SpinEdit_AngleHoraireLimiteOuest_FerACheval);
  VORKII_ADD(SpinEdit_DeclinaisonLimite_FerACheval);
  VORKII_ADD(SpinEdit_Anticipation_Retournement_FerACheval);
  VORKII_ADD(SpinEdit_Rayon_Minimal_FerACheval);
  VORKII_ADD(SpinEdit_Delai_Decision_FerACheval);
  VORKII_ADD(CheckBox_Optimiser_Poursuite_FerACheval);
  VORKII_ADD(CheckBox_Retournement_FerACheval);
  VORKII_ADD(Label_Temps_de_Poursuite_Horaire_Minimal_FerACheval);
  VORKII_ADD(Label_Consigne_Retournement_FerACheval);
  VORKII_ADD(GroupBox_Pointage_Fourche);
  VORKII_ADD(RadioGroup_Algorithme_Pointage_Fourche);
  VORKII_ADD(GroupBox_Pointage_Rapide_Fourche);
  VORKII_ADD(GroupBox_Pointage_Prudent_Fourche);
  VORKII_ADD(GroupBox_Delai_Decision_Fourche);
  VORKII_ADD(SpinEdit_Declinaison_Polaire_Limite_Fourche);
  VORKII_ADD(SpinEdit_Delai_Decision_Fourche);
  VORKII_ADD(GroupBox_aide_fourche_Parametres);
  VORKII_ADD(GroupBox_aide_fourche_Pointage);
  VORKII_ADD(GroupBox_aide_allemande_Parametres);
  VORKII_ADD(GroupBox_aide_allemande_Pointage);
  VORKII_ADD(GroupBox_aide_FerACheval_Parametres);
  VORKII_ADD(GroupBox_aide_FerACheval_Pointage);
  VORKII_ADD(Label_Delai_Decision1);
  VORKII_ADD(Label_Delai_Decision2);
  VORKII_ADD(Label_Delai_Decision3);
  VORKII_ADD(NbreEditLongDeg);
  VORKII_ADD(NbreEditLongMin);
  VORKII_ADD(NbreEditLongSec);
  VORKII_ADD(NbreEditLongSec100);
  VORKII_ADD(CheckBoxEast);
  VORKII_ADD(NbreEditLatDeg);
  VORKII_ADD(NbreEditLatMin);
  VORKII_ADD(NbreEditLatSec);
  VORKII_ADD(NbreEditLatSec100);
  VORKII_ADD(CheckBoxSouth);
  VORKII_ADD(NbreEditAltitude);
  VORKII_ADD(Button_Appliquer_LatLong);
  VORKII_ADD(CheckBoxActivateBacklash);
  VORKII_ADD(GroupBox_Parametres_Correction_Jeux);
  VORKII_ADD(NbreEditBacklash);
  VORKII_ADD(ComboBoxPauseBacklash);
  VORKII_ADD(RadioGroup_Mode_Correction_Delta);
  VORKII_ADD(CheckBoxPurgCOMM);
  VORKII_ADD(NumberEditWriteTimeOutms);
  VORKII_ADD(NumberEditReadTimeoutMs);
  VORKII_ADD(CheckBoxActivateKing);
  VORKII_ADD(CheckBoxActivatePEC);
  VORKII_ADD(LabelPeriodeFondamentale);
  VORKII_ADD(Label_Periode_PEC);
  VORKII_ADD(Label_Phase_PEC);
  VORKII_ADD(Label_Amplitude_PEC);
#undef VORKII_ADD
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    Add("Label_Titre_PEC_" + n, Label_Titre_PEC[i]);
    Add("SpinEditOrdre_PEC_" + n, SpinEditOrdre_PEC[i]);
    Add("LabelPeriode_PEC_" + n, LabelPeriode_PEC[i]);
    Add("NbreEditPhase_PEC_" + n, NbreEditPhase_PEC[i]);
    Add("NbreEditAmplitude_PEC_" + n, NbreEditAmplitude_PEC[i]);
  }
}

// --- Field checks ----------------------------------------------------------

std::string TSetupTelescope::Check(Edit& edit) {
  edit.Error.clear();
  for (const auto& [e, rule] : rules_) {
    if (e != &edit || (rule.applies && !rule.applies())) continue;
    const std::string& text = edit.Text();
    if (text.empty()) {
      edit.Error = "champ vide";
    } else if (rule.integer && !Integer(text)) {
      edit.Error = "nombre entier attendu";
    } else if (!Number(text)) {
      edit.Error = "nombre attendu";
    } else if (const double v = *Number(text); v < rule.min || v > rule.max) {
      edit.Error = "doit être entre " + Bound(rule.min) + " et " + Bound(rule.max);
    }
  }
  return edit.Error;
}

std::vector<FieldError> TSetupTelescope::CheckFields() {
  std::vector<FieldError> out;
  for (const NamedControl& c : controls_) {
    std::string reason;
    if (Edit* const* e = std::get_if<Edit*>(&c.control)) reason = Check(**e);
    if (SpinEdit* const* s = std::get_if<SpinEdit*>(&c.control)) reason = (*s)->Error;
    if (!reason.empty()) out.push_back({c.name, reason});
  }
  // The whole angle, once its fields are numbers in their bounds.
  if (NbreEditLongDeg.Error.empty() &&
      JoinSexagesimalOf(NbreEditLongDeg, NbreEditLongMin, NbreEditLongSec, NbreEditLongSec100) > 180) {
    NbreEditLongDeg.Error = "la longitude ne dépasse pas 180°";
    out.push_back({"NbreEditLongDeg", NbreEditLongDeg.Error});
  }
  if (NbreEditLatDeg.Error.empty() &&
      JoinSexagesimalOf(NbreEditLatDeg, NbreEditLatMin, NbreEditLatSec, NbreEditLatSec100) > 90) {
    NbreEditLatDeg.Error = "la latitude ne dépasse pas 90°";
    out.push_back({"NbreEditLatDeg", NbreEditLatDeg.Error});
  }
  return out;
}

std::optional<int> TSetupTelescope::Return_PortCOM() const {
  const auto v = Integer(CheckBoxAutoCOM.Checked ? ComboBoxNumCOM.Caption : NbreEditPortSerieForced.Caption);
  if (!v || *v < 1 || *v > 255) return std::nullopt;
  return static_cast<int>(*v);
}

}  // namespace vorkii::ui
