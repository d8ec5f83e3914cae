// The setup dialog's transfers: the stored values into the controls and
// back, and the cards' parameter memory into the controls and back.
#include <cmath>
#include <numbers>

#include "core/controller.h"
#include "ui/number_text.h"
#include "ui/setup_dialog.h"

namespace vorkii::ui {

namespace {

using core::DegreesToRad;
using core::MinutesOfTimeToRad;
using core::RadToMinutesOfTime;
using core::RadToWholeDegrees;

// Radians per half turn: ShowSexagesimal multiplies by 180 / kPi to get degrees, and the horseshoe
// page adds kPi / 2.
constexpr double kPi = std::numbers::pi;

// Splits the sign from the magnitude. The check box holds the sign and the four edits hold the
// parts of the absolute value in degrees. For example, -π/180 rad checks the box and splits 1
// degree. Joined below rebuilds the value the other way.
void ShowSexagesimal(double rad, CheckBox& negative, Edit& d, Edit& m, Edit& s, Edit& c) {
  negative.SetChecked(rad < 0);
  const core::Sexagesimal x = core::SplitSexagesimal(std::fabs(rad) * 180 / kPi);
  d.SetText(std::to_string(x.D));
  m.SetText(std::to_string(x.M));
  s.SetText(std::to_string(x.S));
  c.SetText(std::to_string(x.C));
}

// Reverses ShowSexagesimal: the four edits give degrees, which are converted to radians, and a
// checked box makes the result negative.
double Joined(const CheckBox& negative, const Edit& d, const Edit& m, const Edit& s, const Edit& c) {
  const double rad = DegreesToRad(JoinSexagesimalOf(d, m, s, c));
  return negative.Checked ? -rad : rad;
}

}  // namespace

// Copies a stored SetupValues into every control. filled_ keeps the whole set, so that Collect can
// start from it and write back only what the dialog changes.
void TSetupTelescope::Fill(const core::SetupValues& v) {
  filled_ = v;
  // The forced port is written as text even when the automatic search is on, so that switching
  // modes shows the stored number.
  NbreEditPortSerieForced.SetText(std::to_string(v.Port));
  CheckBoxAutoCOM.SetChecked(v.FindAutoPort);
  // The axes, the serial settings and the switches.
  CheckBox_DIR_AD.SetChecked(v.AD.DIR);
  CheckBox_DIR_DEC.SetChecked(v.DEC.DIR);
  NumberEditWriteTimeOutms.SetText(std::to_string(v.TimeOutMs_ConnectionsWrite));
  NumberEditReadTimeoutMs.SetText(std::to_string(v.TimeOutMs_ConnectionsRead));
  CheckBoxPurgCOMM.SetChecked(v.PurgeCommMethod);
  CheckBoxLogFile.SetChecked(v.LogEnabled);
  CheckBoxTrace.SetChecked(v.TraceEnabled);
  // freeSpeed is set alongside the check box. Because the click handler is skipped,
  // ApplyFreeSpeedLook applies the look directly.
  CheckBoxFreeSpeed.Checked = freeSpeed = v.FreeSpeed;  // without its click handler
  ApplyFreeSpeedLook();
  // Item 1 stands for Raq_Can true and item 0 for false. Collect reads it back the same way.
  RadioGroup_Raq_Can.SetItemIndex(v.Raq_Can ? 1 : 0);
  // Axis 0 takes the AD values and axis 1 the DEC values. Both use the same AxisEdits layout, so a
  // single loop serves both axes.
  for (int axis = 0; axis < 2; ++axis) {
    const core::SetupAxis& a = axis == 0 ? v.AD : v.DEC;
    const AxisEdits e = Axis(axis);
    e.reduc->SetText(std::to_string(a.Reduc));
    // The resolution is Reduc times 25600, computed in long long so that a large reduction cannot
    // overflow int. A Reduc of 100 gives 2560000. The Reduction and Resolution arrays are kept
    // equal to the edits.
    e.resol->SetText(std::to_string(static_cast<long long>(a.Reduc) * 25600));
    Reduction[axis] = a.Reduc;
    Resolution[axis] = static_cast<long long>(a.Reduc) * 25600;
    // Guiding speed is shown with three decimals on axis 0 and two on axis 1. The other speeds
    // always use two.
    e.guidage->SetText(Format(axis == 0 ? "%1.3f" : "%1.2f", a.V_Guidage));
    e.corrP->SetText(Format("%1.2f", a.V_Corr_P));
    e.corrM->SetText(Format("%1.2f", a.V_Corr_M));
    e.pointL->SetText(Format("%1.2f", a.V_Point_L));
    e.pointR->SetText(Format("%1.2f", a.V_Point_R));
    e.accel->SetItemIndex(a.Accel);
    e.aGuidage->SetValue(a.Courant_Guidage);
    e.aLent->SetValue(a.Courant_Lent);
    e.aRapide->SetValue(a.Courant_Rapide);
  }
  // SpeedFactorBase from the stored guiding speed, also when it is 0.
  OnChange_Edit_V_Guidage(0);
  CheckBoxActivateBacklash.SetChecked(v.Backlash_Activated);
  // The handler is called directly after the state is set, as the PEC handlers are below, so that
  // whatever it derives from the check box sees the stored state.
  CheckBoxActivateBacklashClick();
  NbreEditBacklash.SetText(Shortest(v.Backlash));
  RadioGroup_Mode_Correction_Delta.SetItemIndex(v.Backlash_Delta_Mode);
  // The pause is stored in milliseconds and shown as an item index in thousands. 3000 selects item
  // 3. A stored 2500 selects item 2 and would be saved back as 2000.
  ComboBoxPauseBacklash.SetItemIndex(v.Backlash_Pause / 1000);

  // Every mount type's page, so that choosing another type shows its stored
  // values; the selected type last.
  const int west = v.TelescopeZenithOuest ? 1 : 0;
  // The same west or east state goes onto the German page here and onto the horseshoe page below.
  // Collect keeps only the page of the mount that is selected then.
  RadioGroup_Etat_Telescope_Allemande.SetItemIndex(west);
  SpinEdit_Delai_Decision_Allemande.SetValue(v.Delai_Decision);
  CheckBox_Retournement_Allemande.SetChecked(v.Retournement_Autorise);
  // Hour angles are shown in minutes of time and declinations and radii in whole degrees. Collect
  // converts them back with MinutesOfTimeToRad and DegreesToRad.
  SpinEdit_Angle_horaire_critique_Ouest_Allemande.SetValue(RadToMinutesOfTime(v.Angle_horaire_critique_Ouest));
  SpinEdit_Angle_horaire_critique_Est_Allemande.SetValue(RadToMinutesOfTime(v.Angle_horaire_critique_Est));
  SpinEdit_Declinaison_critique_Est_Allemande.SetValue(RadToWholeDegrees(v.Declinaison_Critique_Est));
  SpinEdit_Declinaison_critique_Ouest_Allemande.SetValue(RadToWholeDegrees(v.Declinaison_Critique_Ouest));
  SpinEdit_Angle_Horaire_Retournement_Allemande.SetValue(RadToMinutesOfTime(v.Angle_horaire_Retournement));
  CheckBox_Optimiser_Poursuite_Allemande.SetChecked(v.Optimiser_Allemande);
  // Called only after all German values are in the controls, so that it works from the stored
  // state.
  Modification_angle_horaire_critique_Est_Allemande();
  SpinEdit_Rayon_Minimal_Allemande.SetValue(RadToWholeDegrees(v.Rayon_minimal));

  RadioGroup_Etat_Telescope_FerACheval.SetItemIndex(west);
  SpinEdit_Delai_Decision_FerACheval.SetValue(v.Delai_Decision);
  CheckBox_Retournement_FerACheval.SetChecked(v.Retournement_Autorise);
  SpinEdit_AngleHoraireLimiteOuest_FerACheval.SetValue(RadToMinutesOfTime(v.Angle_horaire_limite_Ouest_FerACheval));
  SpinEdit_AngleHoraireLimiteEst_FerACheval.SetValue(RadToMinutesOfTime(v.Angle_horaire_limite_Est_FerACheval));
  SpinEdit_DeclinaisonLimite_FerACheval.SetValue(RadToWholeDegrees(v.Declinaison_Limite_FerACheval));
  // The horseshoe page shows the flip angle as its offset from a quarter turn, which is 360
  // minutes of time. Collect adds kPi / 2 back. A stored angle of 370 minutes of time shows 10.
  SpinEdit_Anticipation_Retournement_FerACheval.SetValue(RadToMinutesOfTime(v.Angle_horaire_Retournement) - 360);
  CheckBox_Optimiser_Poursuite_FerACheval.SetChecked(v.Optimiser_FerACheval);
  Modification_angle_horaire_limite_Est_FerACheval();
  SpinEdit_Rayon_Minimal_FerACheval.SetValue(RadToWholeDegrees(v.Rayon_minimal));

  SpinEdit_Delai_Decision_Fourche.SetValue(v.Delai_Decision);
  // The sign of Flatitude picks the range of the polar limit: 0 to 90 when positive, and -90 to 0
  // when zero or negative. The bounds are set before the value is written.
  if (Flatitude > 0) {
    SpinEdit_Declinaison_Polaire_Limite_Fourche.SetBounds(0, 90);
  } else {
    SpinEdit_Declinaison_Polaire_Limite_Fourche.SetBounds(-90, 0);
  }
  SpinEdit_Declinaison_Polaire_Limite_Fourche.SetValue(RadToWholeDegrees(v.Declinaison_Polaire_Limite));
  Visibilite_Delai_Decision_Fourche();
  RadioGroup_Algorithme_Pointage_Fourche.SetItemIndex(v.Passage_Interdit ? 1 : 0);
  RadioGroup_Monture.SetItemIndex(static_cast<int>(v.Mount));

  // The site, PEC and King.
  ShowSexagesimal(v.Longitude, CheckBoxEast, NbreEditLongDeg, NbreEditLongMin, NbreEditLongSec, NbreEditLongSec100);
  // A negative latitude checks CheckBoxSouth, as a negative longitude checks CheckBoxEast on the
  // line above.
  ShowSexagesimal(v.Latitude, CheckBoxSouth, NbreEditLatDeg, NbreEditLatMin, NbreEditLatSec, NbreEditLatSec100);
  NbreEditAltitude.SetText(Shortest(v.Altitude));
  CheckBoxActivatePEC.SetChecked(v.External_PEC);
  // There are four PEC terms. SpinEditOrdre_PECChange(i) runs after each order is set, before that
  // term's phase and amplitude are written.
  for (int i = 0; i < 4; ++i) {
    SpinEditOrdre_PEC[i].SetValue(v.Ordre[i]);
    SpinEditOrdre_PECChange(i);
    NbreEditPhase_PEC[i].SetText(Format("%1.2f", v.Phase[i]));
    NbreEditAmplitude_PEC[i].SetText(Format("%1.2f", v.Amplitude[i]));
  }
  CheckBoxActivateKing.SetChecked(v.King_Activated);
  CheckBoxActivatePECClick();
  // Run once every control holds the stored values, so that the fault markers match what is shown.
  // Its result is not used here.
  CheckFields();
}

// Builds a new SetupValues from the controls, or returns nullopt with errors filled by
// CheckFields. Nothing is read from the controls until CheckFields reports no fault.
std::optional<core::SetupValues> TSetupTelescope::Collect(std::vector<FieldError>& errors) {
  errors = CheckFields();
  if (!errors.empty()) return std::nullopt;
  // Starts from the filled copy, so that fields the dialog does not show, or whose page is not the
  // selected mount's, keep their stored values.
  core::SetupValues v = filled_;
  // Searching all ports, the stored port stands when none is chosen.
  v.Port = Return_PortCOM().value_or(filled_.Port);
  v.FindAutoPort = CheckBoxAutoCOM.Checked;
  v.Raq_Can = RadioGroup_Raq_Can.ItemIndex == 1;
  // The clamp turns a missing selection (-1) or an out-of-range index into 0 to 2, so the cast
  // always gives one of the values the switch below handles.
  v.Mount = static_cast<core::MountType>(std::clamp(RadioGroup_Monture.ItemIndex, 0, 2));
  for (int axis = 0; axis < 2; ++axis) {
    core::SetupAxis& a = axis == 0 ? v.AD : v.DEC;
    const AxisEdits e = Axis(axis);
    a.DIR = e.dir->Checked;
    // The Number and Integer results are dereferenced without a check. This is reached only after
    // CheckFields returned no errors.
    a.Reduc = static_cast<std::int32_t>(*Integer(e.reduc->Text()));
    a.V_Guidage = *Number(e.guidage->Text());
    a.V_Corr_P = *Number(e.corrP->Text());
    a.V_Corr_M = *Number(e.corrM->Text());
    a.V_Point_L = *Number(e.pointL->Text());
    a.V_Point_R = *Number(e.pointR->Text());
    a.Accel = e.accel->ItemIndex;
    a.Courant_Guidage = e.aGuidage->Value;
    a.Courant_Lent = e.aLent->Value;
    a.Courant_Rapide = e.aRapide->Value;
  }
  // Each field of the axis memory is taken from the same edits as in Fill.
  v.Backlash = *Number(NbreEditBacklash.Text());
  v.Backlash_Activated = CheckBoxActivateBacklash.Checked;
  v.Backlash_Delta_Mode = RadioGroup_Mode_Correction_Delta.ItemIndex;
  v.LogEnabled = CheckBoxLogFile.Checked;
  // The item index times 1000 gives milliseconds. No selection (-1) is saved as 0.
  v.Backlash_Pause = std::max(ComboBoxPauseBacklash.ItemIndex, 0) * 1000;
  // Only the selected mount's page is read. Delai_Decision, Retournement_Autorise and
  // TelescopeZenithOuest exist once in SetupValues, so the selected page decides them. Values from
  // other pages stay as filled.
  switch (v.Mount) {
    case core::MountType::Fork:
      v.Passage_Interdit = RadioGroup_Algorithme_Pointage_Fourche.ItemIndex != 0;
      v.Declinaison_Polaire_Limite = DegreesToRad(SpinEdit_Declinaison_Polaire_Limite_Fourche.Value);
      v.Delai_Decision = SpinEdit_Delai_Decision_Fourche.Value;
      break;
    case core::MountType::German:
      v.Angle_horaire_critique_Est = MinutesOfTimeToRad(SpinEdit_Angle_horaire_critique_Est_Allemande.Value);
      v.Angle_horaire_critique_Ouest = MinutesOfTimeToRad(SpinEdit_Angle_horaire_critique_Ouest_Allemande.Value);
      v.Angle_horaire_Retournement = MinutesOfTimeToRad(SpinEdit_Angle_Horaire_Retournement_Allemande.Value);
      v.Rayon_minimal = DegreesToRad(SpinEdit_Rayon_Minimal_Allemande.Value);
      v.Declinaison_Critique_Est = DegreesToRad(SpinEdit_Declinaison_critique_Est_Allemande.Value);
      v.Declinaison_Critique_Ouest = DegreesToRad(SpinEdit_Declinaison_critique_Ouest_Allemande.Value);
      v.Retournement_Autorise = CheckBox_Retournement_Allemande.Checked;
      v.Optimiser_Allemande = CheckBox_Optimiser_Poursuite_Allemande.Checked;
      v.TelescopeZenithOuest = RadioGroup_Etat_Telescope_Allemande.ItemIndex == 1;
      v.Delai_Decision = SpinEdit_Delai_Decision_Allemande.Value;
      break;
    case core::MountType::Horseshoe:
      // Reverses the offset from Fill: the anticipation in minutes of time, converted, plus a
      // quarter turn.
      v.Angle_horaire_Retournement =
          MinutesOfTimeToRad(SpinEdit_Anticipation_Retournement_FerACheval.Value) + kPi / 2;
      v.Rayon_minimal = DegreesToRad(SpinEdit_Rayon_Minimal_FerACheval.Value);
      v.Angle_horaire_limite_Est_FerACheval = MinutesOfTimeToRad(SpinEdit_AngleHoraireLimiteEst_FerACheval.Value);
      v.Angle_horaire_limite_Ouest_FerACheval = MinutesOfTimeToRad(SpinEdit_AngleHoraireLimiteOuest_FerACheval.Value);
      v.Declinaison_Limite_FerACheval = DegreesToRad(SpinEdit_DeclinaisonLimite_FerACheval.Value);
      v.Retournement_Autorise = CheckBox_Retournement_FerACheval.Checked;
      v.Optimiser_FerACheval = CheckBox_Optimiser_Poursuite_FerACheval.Checked;
      v.TelescopeZenithOuest = RadioGroup_Etat_Telescope_FerACheval.ItemIndex == 1;
      v.Delai_Decision = SpinEdit_Delai_Decision_FerACheval.Value;
      break;
  }
  v.Longitude = Joined(CheckBoxEast, NbreEditLongDeg, NbreEditLongMin, NbreEditLongSec, NbreEditLongSec100);
  v.Latitude = Joined(CheckBoxSouth, NbreEditLatDeg, NbreEditLatMin, NbreEditLatSec, NbreEditLatSec100);
  v.Altitude = *Number(NbreEditAltitude.Text());
  v.TimeOutMs_ConnectionsWrite = static_cast<std::int32_t>(*Integer(NumberEditWriteTimeOutms.Text()));
  v.TimeOutMs_ConnectionsRead = static_cast<std::int32_t>(*Integer(NumberEditReadTimeoutMs.Text()));
  v.PurgeCommMethod = CheckBoxPurgCOMM.Checked;
  v.External_PEC = CheckBoxActivatePEC.Checked;
  for (int i = 0; i < 4; ++i) {
    v.Ordre[i] = SpinEditOrdre_PEC[i].Value;
    v.Phase[i] = *Number(NbreEditPhase_PEC[i].Text());
    v.Amplitude[i] = *Number(NbreEditAmplitude_PEC[i].Text());
  }
  v.King_Activated = CheckBoxActivateKing.Checked;
  v.TraceEnabled = CheckBoxTrace.Checked;
  v.FreeSpeed = CheckBoxFreeSpeed.Checked;
  return v;
}

// Reads one axis from the dialog as the card's parameter memory, or returns nullopt. It adds the
// reasons to errors without clearing them, so that both axes and the port can be reported
// together. Each control name carries "_AD" or "_DEC", as in "Edit_V_Guidage_DEC".
std::optional<core::AxisMemory> TSetupTelescope::AxisMemoryOf(int axis, std::vector<FieldError>& errors) {
  const AxisEdits e = Axis(axis);
  const std::string sfx = axis == 0 ? "_AD" : "_DEC";
  // Only faults added by this call count. Errors already present, such as the port's or the other
  // axis's, do not make this axis fail.
  const std::size_t before = errors.size();
  for (auto [edit, name] : {std::pair{e.guidage, "Edit_V_Guidage"}, std::pair{e.corrP, "Edit_V_Corr_P"},
                            std::pair{e.corrM, "Edit_V_Corr_M"}, std::pair{e.pointL, "Edit_V_Point_L"},
                            std::pair{e.pointR, "Edit_V_Point_R"}, std::pair{e.reduc, "Edit_Reduc"}})
    if (const std::string why = Check(*edit); !why.empty()) errors.push_back({name + sfx, why});
  // Returns before parsing, so that the dereferenced Number and Integer results below come only
  // from edits that passed Check.
  if (errors.size() != before) return std::nullopt;
  core::AxisMemory m;
  m.V_Guidage = *Number(e.guidage->Text());
  m.V_Corr_P = *Number(e.corrP->Text());
  m.V_Corr_M = *Number(e.corrM->Text());
  m.V_Point_L = *Number(e.pointL->Text());
  m.V_Point_R = *Number(e.pointR->Text());
  m.Accel = e.accel->ItemIndex;
  m.DIR = e.dir->Checked;
  m.Courant_Guidage = e.aGuidage->Value;
  m.Courant_Lent = e.aLent->Value;
  m.Courant_Rapide = e.aRapide->Value;
  m.Reduc = static_cast<int>(*Integer(e.reduc->Text()));
  // Raq_Can comes from the single radio group shared by both axes, so both memories carry the same
  // value.
  m.Raq_Can = RadioGroup_Raq_Can.ItemIndex == 1 ? 1 : 0;
  // What the card cannot hold, beside the field.
  for (const core::MemoryFieldError& f : core::AxisMemoryFaults(m)) {
    // "Courant_" has 8 characters, so "Courant_Lent" maps to "SpinEdit_A_Lent" and "Accel" to
    // "ComboBox_Accel". Any other field becomes "Edit_" plus its name, for example
    // "Edit_V_Corr_P".
    const std::string name = f.field.starts_with("Courant_") ? "SpinEdit_A_" + f.field.substr(8)
                             : f.field == "Accel"          ? "ComboBox_Accel"
                                                           : "Edit_" + f.field;
    errors.push_back({name + sfx, f.reason});
    // The reason is also shown beside the control, but only when the name resolves to an Edit.
    // Spin edits and combo boxes get only the error entry.
    if (ControlRef* c = Find(name + sfx))
      if (Edit** edit = std::get_if<Edit*>(c)) (*edit)->Error = f.reason;
  }
  if (errors.size() != before) return std::nullopt;
  return m;
}

// Puts one card's memory into that axis's controls and updates the Reduction and Resolution
// arrays. RadioGroup_Raq_Can is shared, so when both axes are shown, axis 1's value is the one
// that remains.
void TSetupTelescope::ShowAxisMemory(int axis, const core::AxisMemory& m) {
  const AxisEdits e = Axis(axis);
  e.guidage->SetText(core::SpeedText(m.V_Guidage, true));
  e.corrP->SetText(core::SpeedText(m.V_Corr_P, false));
  e.corrM->SetText(core::SpeedText(m.V_Corr_M, false));
  e.pointL->SetText(core::SpeedText(m.V_Point_L, false));
  e.pointR->SetText(core::SpeedText(m.V_Point_R, false));
  e.accel->SetItemIndex(m.Accel);
  e.dir->SetChecked(m.DIR);
  e.aGuidage->SetValue(m.Courant_Guidage);
  e.aLent->SetValue(m.Courant_Lent);
  e.aRapide->SetValue(m.Courant_Rapide);
  e.reduc->SetText(std::to_string(m.Reduc));
  e.resol->SetText(std::to_string(core::ResolutionOf(m.Reduc)));
  Reduction[axis] = m.Reduc;
  Resolution[axis] = core::ResolutionOf(m.Reduc);
  RadioGroup_Raq_Can.SetItemIndex(m.Raq_Can);
}

// Reads both cards through the chosen port and shows each axis the read returned. An axis that did
// not answer keeps its controls. The read's messages follow, and then CheckFields refreshes the
// markers.
void TSetupTelescope::Button_LireClick() {
  const auto port = Return_PortCOM();
  if (!port) {
    Notify("Choisir d'abord un port série de 1 à 255.");
    return;
  }
  const core::CardsMemory read = core::ReadCardsMemory(*port);
  if (!read.opened) {
    Notify("Le port " + core::ComPortName(*port) + " n'a pas pu être ouvert.");
    return;
  }
  for (int axis = 0; axis < 2; ++axis)
    if (read.axis[axis]) ShowAxisMemory(axis, *read.axis[axis]);
  for (const std::string& m : read.messages) Notify(m);
  CheckFields();
}

// Writes both axes to the cards, but only while no connection uses them. The port and both axes
// are all checked before anything is reported, so a single notice lists every fault and nothing is
// written if there is one.
void TSetupTelescope::Button_EcrireClick() {
  if (Connected()) {
    Notify("Déconnecter " + core::ProductName() +
                       " avant d'écrire les paramètres de ses cartes : le télescope les utilise.");
    return;
  }
  std::vector<FieldError> errors;
  const auto port = Return_PortCOM();
  // The port fault is placed on the control that is in use: the drop-down list in automatic mode,
  // otherwise the forced-port edit.
  if (!port) errors.push_back({CheckBoxAutoCOM.Checked ? "ComboBoxNumCOM" : "NbreEditPortSerieForced", "port de 1 à 255"});
  const auto ra = AxisMemoryOf(0, errors);
  const auto dec = AxisMemoryOf(1, errors);
  if (!errors.empty()) {
    std::string text = "Rien n'a été écrit :";
    for (const FieldError& f : errors) text += " " + f.control + " (" + f.reason + ")";
    Notify(text);
    return;
  }
  // ra and dec are set here, because errors would have been non-empty if either had been nullopt.
  const core::MemoryOutcome out = core::WriteCardsMemory(*port, *ra, *dec);
  if (out.ok) {
    Notify("Paramètres écrits et relus dans les deux cartes de " + core::ProductName() + ".");
  } else if (!out.differing[0].empty() || !out.differing[1].empty()) {
    // What the cards hold is not what was written: the person may write again.
    Question = Confirmation{out.message + " Les écrire de nouveau ?", [this](bool ok) {
                              // Yes runs the whole write again, with fresh checks and values read
                              // again from the controls.
                              if (ok) Button_EcrireClick();
                            }};
  } else {
    Notify(out.message);
  }
}

}  // namespace vorkii::ui
