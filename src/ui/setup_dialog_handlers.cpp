// The setup dialog's event handlers: the speed calculator, the limits of
// the guiding speed, the free-speed look, the boxes, the mount-type pages,
// the pictures and the coupling of the flip parameters.
#include <cmath>

#include "ui/number_text.h"
#include "ui/setup_dialog.h"

namespace vorkii::ui {

namespace {

constexpr double kSiderealDayS = 86164.09;
constexpr double kGuidingMax = 100000;  // micro-steps per second
constexpr std::uint32_t kBlack = 0x000000, kInactiveCaption = 0xDBCDBF;

}  // namespace

// --- Handlers --------------------------------------------------------------

void TSetupTelescope::FormShow() { PageControl1.Show(0); }

// Recomputes both axes from the main-page fields, then runs Evaluer_Resultats so the result column
// follows. For example, a reduction of 1000 gives a Resolution of 25,600,000 and a SiderealRate of
// about 297.1 per second, so a guiding speed of 297.1 is shown as 1.0.
void TSetupTelescope::Button_ActuelClick() {
  for (int axis = 0; axis < 2; ++axis) {
    const AxisEdits a = Axis(axis);
    const auto r = Integer(a.reduc->Text());
    const auto guidage = Number(a.guidage->Text()), corrP = Number(a.corrP->Text()),
               corrM = Number(a.corrM->Text()), pointL = Number(a.pointL->Text()), pointR = Number(a.pointR->Text());
    // An axis whose reduction is outside 1..65535 or has any unparsable speed is skipped whole, so
    // its stored Resolution, SiderealRate and calculator fields keep their previous values.
    if (!r || *r < 1 || *r > 65535 || !guidage || !corrP || !corrM || !pointL || !pointR) continue;
    Reduction[axis] = static_cast<int>(*r);
    // Resolution is the reduction times 25600, and SiderealRate is the speed that makes one full
    // Resolution in one sidereal day.
    Resolution[axis] = *r * 25600;
    SiderealRate[axis] = static_cast<double>(Resolution[axis]) / kSiderealDayS;
    const double res = static_cast<double>(Resolution[axis]);
    a.calcResol->SetText(std::to_string(Resolution[axis]));
    a.calcReduc->SetText(a.reduc->Text());
    // Guiding and correction speeds are shown as multiples of the sidereal rate; the two pointing
    // speeds below are shown as degrees per second (steps over Resolution, times 360).
    a.calcGuidage->SetText(Fixed(*guidage / SiderealRate[axis], 7));
    a.calcCorrP->SetText(Fixed(*corrP / SiderealRate[axis], 2));
    a.calcCorrM->SetText(Fixed(*corrM / SiderealRate[axis], 2));
    a.calcPointL->SetText(Fixed(*pointL / res * 360, 2));
    a.calcPointR->SetText(Fixed(*pointR / res * 360, 1));
  }
  Evaluer_Resultats();
}

// Converts the calculator fields back into step speeds in the result fields. Each field is
// converted only if its text parses, so one bad entry leaves only its own result stale.
void TSetupTelescope::Evaluer_Resultats() {
  for (int axis = 0; axis < 2; ++axis) {
    const AxisEdits a = Axis(axis);
    const auto reduc = Number(a.calcReduc->Text());
    if (!reduc) continue;
    // The sidereal rate is rebuilt from the reduction text on the calculator page rather than read
    // from SiderealRate, so the results follow whatever reduction is displayed there.
    const double s = *reduc * 25600 / kSiderealDayS;
    const double res = static_cast<double>(Resolution[axis]);
    if (const auto v = Number(a.calcGuidage->Text())) a.resGuidage->SetText(Fixed(*v * s, 5));
    if (const auto v = Number(a.calcCorrP->Text())) a.resCorrP->SetText(Fixed(*v * s, 1));
    if (const auto v = Number(a.calcCorrM->Text())) a.resCorrM->SetText(Fixed(*v * s, 1));
    // Pointing speeds go back from degrees per second to steps: 1 degree per second at a
    // Resolution of 25,600,000 gives about 71,111.
    if (const auto v = Number(a.calcPointL->Text())) a.resPointL->SetText(Fixed(*v / 360 * res, 0));
    if (const auto v = Number(a.calcPointR->Text())) a.resPointR->SetText(Fixed(*v / 360 * res, 0));
  }
  Button_Actuel.Enabled = true;
}

// Copies every result field into the main-page field for both axes, without parsing, then runs the
// field checks and returns to the first page.
void TSetupTelescope::Button_UtiliserClick() {
  for (int axis = 0; axis < 2; ++axis) {
    const AxisEdits a = Axis(axis);
    a.guidage->SetText(a.resGuidage->Text());
    a.corrP->SetText(a.resCorrP->Text());
    a.corrM->SetText(a.resCorrM->Text());
    a.pointL->SetText(a.resPointL->Text());
    a.pointR->SetText(a.resPointR->Text());
  }
  CheckFields();
  PageControl1.Show(0);
}

// Resets only the calculator fields to the default fields; the results are not recomputed here.
void TSetupTelescope::Button_Retour_DefautClick() {
  for (int axis = 0; axis < 2; ++axis) {
    const AxisEdits a = Axis(axis);
    a.calcGuidage->SetText(a.defGuidage->Text());
    a.calcCorrP->SetText(a.defCorrP->Text());
    a.calcCorrM->SetText(a.defCorrM->Text());
    a.calcPointL->SetText(a.defPointL->Text());
    a.calcPointR->SetText(a.defPointR->Text());
  }
}

// Guards one axis's guiding speed against kGuidingMax and, for the first axis, recomputes the base
// of the PEC periods.
void TSetupTelescope::OnChange_Edit_V_Guidage(int axis) {
  Edit& edit = axis == 0 ? Edit_V_Guidage_AD : Edit_V_Guidage_DEC;
  const auto v = Number(edit.Text());
  // Unparsable text leaves the buttons and SpeedFactorBase untouched.
  if (!v) return;  // the field says why
  // An out-of-range value is replaced by the limit with its sign kept, so -150000 becomes -100000.
  // The notice is set, LimitCount is incremented, and both apply buttons are disabled.
  if (std::fabs(*v) > kGuidingMax) {
    LimitNotice = "V_Guidage_Max = 100000 µpas/s";
    ++LimitCount;
    edit.SetText(Shortest(std::copysign(kGuidingMax, *v)));
    Button_Utiliser.Enabled = Button_Ecrire.Enabled = false;
    return;
  }
  Button_Utiliser.Enabled = Button_Ecrire.Enabled = true;
  if (axis == 0) {
    // A zero speed would divide by zero, so the base falls back to 1.0. For example, 100 gives
    // 25600 / 100 * 15.04 = 3850.24.
    SpeedFactorBase = *v == 0 ? 1.0 : 25600 / *v * 15.04;
    LabelPeriodeFondamentale.Caption = Format("Période fondamentale: %6.1f \"d'arc", SpeedFactorBase);
    // The PEC period labels are derived from SpeedFactorBase, so all four are refreshed whenever
    // it changes.
    for (int i = 0; i < 4; ++i) SpinEditOrdre_PECChange(i);
  }
}

void TSetupTelescope::OnChange_Edit_V_Guidage_Calc(int axis) {
  const AxisEdits a = Axis(axis);
  const auto r = Number(a.reduc->Text());
  const auto v = Number(a.calcGuidage->Text());
  // If the reduction is not positive or either text fails to parse, the buttons are left as they
  // are, but the results are still re-evaluated.
  if (r && *r > 0 && v) {
    // The limit in sidereal multiples is kGuidingMax over the sidereal step rate; a reduction of
    // 1000 gives about 336.6.
    const double m = kGuidingMax / (*r * 25600 / kSiderealDayS);
    if (std::fabs(*v) <= m) {
      Button_Utiliser.Enabled = Button_Ecrire.Enabled = true;
    } else {
      a.calcGuidage->Caption = Fixed(std::copysign(m, *v), 5);
      LimitNotice = "V_Guidage_Max = " + Fixed(m, 2) + " * Vitesse sidérale";
      ++LimitCount;
      Button_Utiliser.Enabled = Button_Ecrire.Enabled = false;
    }
  }
  Evaluer_Resultats();
}

// Only the first axis's resolution field follows its reduction field here, using the same factor
// of 25600.
void TSetupTelescope::Edit_Reduc_ADChange() {
  const auto r = Integer(Edit_Reduc_AD.Text());
  if (!r || *r < 1 || *r > 65535) return;  // the field says why
  Edit_Resol_AD.SetText(std::to_string(*r * 25600));
}

void TSetupTelescope::CheckBoxFreeSpeedClick() {
  // The flag is flipped on every click instead of being read from the checkbox.
  freeSpeed = !freeSpeed;
  ApplyFreeSpeedLook();
}

// In free-speed mode, the speed edits of both axes are disabled and their panels greyed. The
// fast-pointing panels are relabelled as maximum speed.
void TSetupTelescope::ApplyFreeSpeedLook() {
  for (Edit* e : {&Edit_V_Guidage_AD, &Edit_V_Corr_P_AD, &Edit_V_Corr_M_AD, &Edit_V_Point_L_AD, &Edit_V_Guidage_DEC,
                  &Edit_V_Corr_P_DEC, &Edit_V_Corr_M_DEC, &Edit_V_Point_L_DEC})
    e->Enabled = !freeSpeed;
  for (Panel* p : {&Panel_V_Guidage_AD, &Pane_V_Corr_P_AD, &Panel_V_Corr_M_AD, &Pane_V_Point_L_AD, &Panel_V_Guidage_DEC,
                   &Pane_V_Corr_P_DEC, &Panel_V_Corr_M_DEC, &Pane_V_Point_L_DEC})
    p->Color = freeSpeed ? kInactiveCaption : kBlack;
  Panel_V_Point_R_AD.Caption = Panel_V_Point_R_DEC.Caption = freeSpeed ? "Vit. MAX" : "Vit. Rapide";
}

void TSetupTelescope::CheckBoxAutoCOMClick() {
  ComboBoxNumCOM.Visible = CheckBoxAutoCOM.Checked;
  NbreEditPortSerieForced.Visible = !CheckBoxAutoCOM.Checked;
  // Runs the check on the forced-port field after each toggle.
  Check(NbreEditPortSerieForced);
}

void TSetupTelescope::CheckBoxLogFileClick() {
  // Only switching logging on asks for confirmation, and it does not ask while the dialog is being
  // created. A refusal unticks the box through the callback.
  if (!CheckBoxLogFile.Checked || creating) return;
  Question = Confirmation{"Attention, ceci va générer un fichier texte de debugging et peut ralentir le système ! Continuer ?",
                          [this](bool ok) {
                            if (!ok) {
                              CheckBoxLogFile.Checked = false;
                            }
                          }};
}

void TSetupTelescope::AnswerQuestion(bool ok) {
  if (!Question) return;
  // The pending question is moved out and cleared before its callback runs. A second answer then
  // does nothing, and a question set by the callback is not wiped.
  const Confirmation q = std::move(*Question);
  Question.reset();
  q.answer(ok);
}

void TSetupTelescope::CheckBoxActivateBacklashClick() {
  GroupBox_Parametres_Correction_Jeux.Visible = CheckBoxActivateBacklash.Checked;
}

// One checkbox enables or disables the three column headers and every control of the four PEC rows
// together.
void TSetupTelescope::CheckBoxActivatePECClick() {
  const bool on = CheckBoxActivatePEC.Checked;
  for (Control* c : {&Label_Periode_PEC, &Label_Phase_PEC, &Label_Amplitude_PEC}) c->Enabled = on;
  for (int i = 0; i < 4; ++i)
    for (Control* c : std::initializer_list<Control*>{&Label_Titre_PEC[i], &NbreEditAmplitude_PEC[i], &SpinEditOrdre_PEC[i],
                                                      &LabelPeriode_PEC[i], &NbreEditPhase_PEC[i]})
      c->Enabled = on;
}

void TSetupTelescope::SpinEditOrdre_PECChange(int i) {
  const int order = SpinEditOrdre_PEC[i].Value;
  // An order of zero leaves the label unchanged instead of dividing by zero. A base of 3850.24 at
  // order 2 shows 1925.
  if (order != 0) LabelPeriode_PEC[i].Caption = Format("%5.0f", SpeedFactorBase / order);
}

void TSetupTelescope::RadioGroup_MontureClick() {
  const int item = RadioGroup_Monture.ItemIndex;
  // Indexes outside 0..2, including no selection, change no visibility.
  if (item < 0 || item > 2) return;
  const bool fork = item == 0, german = item == 1, horseshoe = item == 2;
  for (Control* c : {&GroupBox_Pointage_Fourche, &GroupBox_aide_fourche_Parametres, &GroupBox_aide_fourche_Pointage})
    c->Visible = fork;
  for (Control* c : {&GroupBox_Pointage_Allemande, &GroupBox_aide_allemande_Parametres, &GroupBox_aide_allemande_Pointage})
    c->Visible = german;
  for (Control* c :
       {&GroupBox_Pointage_FerACheval, &GroupBox_aide_FerACheval_Parametres, &GroupBox_aide_FerACheval_Pointage})
    c->Visible = horseshoe;
}

void TSetupTelescope::RadioGroup_Algorithme_Pointage_FourcheClick() {
  // Item 0 shows the fast group; any other item shows the careful group.
  const bool careful = RadioGroup_Algorithme_Pointage_Fourche.ItemIndex != 0;
  GroupBox_Pointage_Prudent_Fourche.Visible = careful;
  GroupBox_Pointage_Rapide_Fourche.Visible = !careful;
}

void TSetupTelescope::RadioGroup_Etat_Telescope_AllemandeClick() {
  // A latitude of exactly zero shows the southern-hemisphere base picture.
  Image_Pied_Allemande.Visible = Flatitude > 0;
  Image_Pied_HemisphereSud_Allemande.Visible = Flatitude <= 0;
  // Only item 1 counts as not flipped; any other index, including none, shows the flipped picture
  // and label.
  const bool notFlipped = RadioGroup_Etat_Telescope_Allemande.ItemIndex == 1;
  Image_Telescope_NonRetourne_Allemande.Visible = Label_Tube_Ouest_Allemande.Visible = notFlipped;
  Image_Telescope_Retourne_Allemande.Visible = Label_Tube_Est_Allemande.Visible = !notFlipped;
}

void TSetupTelescope::RadioGroup_Etat_Telescope_FerAChevalClick() {
  Image_Pied_FerACheval.Visible = Flatitude > 0;
  Image_Pied_HemisphereSud_FerACheval.Visible = Flatitude <= 0;
  const bool notFlipped = RadioGroup_Etat_Telescope_FerACheval.ItemIndex == 1;
  Image_Telescope_NonRetourne_FerACheval.Visible = Label_Telescope_NonRetourne_FerACheval.Visible = notFlipped;
  Image_Telescope_Retourne_FerACheval.Visible = Label_Telescope_Retourne_FerACheval.Visible = !notFlipped;
}

void TSetupTelescope::Button_Appliquer_LatLongClick() {
  // Check returns an empty text for a valid field; any message on one of the four parts aborts
  // without changing Flatitude.
  if (!Check(NbreEditLatDeg).empty() || !Check(NbreEditLatMin).empty() || !Check(NbreEditLatSec).empty() ||
      !Check(NbreEditLatSec100).empty())
    return;
  const double lat = JoinSexagesimalOf(NbreEditLatDeg, NbreEditLatMin, NbreEditLatSec, NbreEditLatSec100);
  // The South box negates the joined latitude before it is converted to radians.
  Flatitude = core::DegreesToRad(CheckBoxSouth.Checked ? -lat : lat);
  // Both mount pictures depend on the hemisphere, so both are refreshed after a latitude change.
  RadioGroup_Etat_Telescope_AllemandeClick();
  RadioGroup_Etat_Telescope_FerAChevalClick();
}

void TSetupTelescope::Visibilite_Delai_Decision_Fourche() {
  // A polar declination limit of plus or minus 90 hides the decision-delay group and its labels.
  const bool asks = std::abs(SpinEdit_Declinaison_Polaire_Limite_Fourche.Value) != 90;
  for (Control* c : {&GroupBox_Delai_Decision_Fourche, &Label_Delai_Decision1, &Label_Delai_Decision2,
                     &Label_Delai_Decision3})
    c->Visible = asks;
}

// Raising the east critical angle pulls the flip angle up to it and makes it the flip angle's
// lower bound. With optimisation on, the flip angle is pinned to it.
void TSetupTelescope::Modification_angle_horaire_critique_Est_Allemande() {
  SpinEdit& f = SpinEdit_Angle_Horaire_Retournement_Allemande;
  const int e = SpinEdit_Angle_horaire_critique_Est_Allemande.Value;
  if (f.Value < e) f.SetValue(e);
  f.SetBounds(e, f.MaxValue);
  if (CheckBox_Optimiser_Poursuite_Allemande.Checked) f.SetValue(e);
  UpdateTrackingLabel_Allemande();
}

// The west critical angle caps the flip angle from above, pulling it down when needed.
void TSetupTelescope::Modification_angle_horaire_critique_Ouest_Allemande() {
  SpinEdit& f = SpinEdit_Angle_Horaire_Retournement_Allemande;
  const int w = SpinEdit_Angle_horaire_critique_Ouest_Allemande.Value;
  if (w < f.Value) f.SetValue(w);
  f.SetBounds(f.MinValue, w);
  UpdateTrackingLabel_Allemande();
}

void TSetupTelescope::UpdateTrackingLabel_Allemande() {
  // The label shows the west critical angle minus the flip angle; east -10, west 30 and flip 5
  // give 25.
  Label_Temps_de_Poursuite_Horaire_Minimal_Allemande.Caption = std::to_string(
      SpinEdit_Angle_horaire_critique_Ouest_Allemande.Value - SpinEdit_Angle_Horaire_Retournement_Allemande.Value);
}

void TSetupTelescope::CheckBox_Optimiser_Poursuite_AllemandeClick() {
  SpinEdit& f = SpinEdit_Angle_Horaire_Retournement_Allemande;
  // Optimising fixes the flip angle at the east critical angle and locks the edit; unticking only
  // unlocks it.
  if (CheckBox_Optimiser_Poursuite_Allemande.Checked) {
    f.SetValue(SpinEdit_Angle_horaire_critique_Est_Allemande.Value);
    f.Enabled = false;
  } else {
    f.Enabled = true;
  }
}

void TSetupTelescope::Modification_angle_horaire_limite_Est_FerACheval() {
  SpinEdit& a = SpinEdit_Anticipation_Retournement_FerACheval;
  const int le = SpinEdit_AngleHoraireLimiteEst_FerACheval.Value;
  // The anticipation value is kept at or above the east limit plus 360, and that value becomes its
  // lower bound.
  if (a.Value - 360 < le) a.SetValue(le + 360);
  a.SetBounds(le + 360, a.MaxValue);
  if (CheckBox_Optimiser_Poursuite_FerACheval.Checked) a.SetValue(le + 360);
  UpdateTrackingLabel_FerACheval();
}

void TSetupTelescope::Modification_angle_horaire_limite_Ouest_FerACheval() {
  SpinEdit& a = SpinEdit_Anticipation_Retournement_FerACheval;
  const int lw = SpinEdit_AngleHoraireLimiteOuest_FerACheval.Value;
  // The west limit minus 360 becomes the anticipation's upper bound, and the value is moved there
  // when the test holds.
  if (lw < a.Value + 360) a.SetValue(lw - 360);
  a.SetBounds(a.MinValue, lw - 360);
  UpdateTrackingLabel_FerACheval();
}

void TSetupTelescope::UpdateTrackingLabel_FerACheval() {
  Label_Temps_de_Poursuite_Horaire_Minimal_FerACheval.Caption = std::to_string(
      SpinEdit_AngleHoraireLimiteOuest_FerACheval.Value - SpinEdit_Anticipation_Retournement_FerACheval.Value - 360);
}

// As with the German mount, optimising pins the anticipation at the east limit plus 360 and locks
// the edit.
void TSetupTelescope::CheckBox_Optimiser_Poursuite_FerAChevalClick() {
  SpinEdit& a = SpinEdit_Anticipation_Retournement_FerACheval;
  if (CheckBox_Optimiser_Poursuite_FerACheval.Checked) {
    a.SetValue(SpinEdit_AngleHoraireLimiteEst_FerACheval.Value + 360);
    a.Enabled = false;
  } else {
    a.Enabled = true;
  }
}

}  // namespace vorkii::ui
