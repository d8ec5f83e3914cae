/*
 * Tests the telescope setup dialog on its own, without a session. Values go in through Fill and
 * FormShow and come back through Collect, which either returns the values or fills a list of field
 * errors. In between, the tests check several behaviours: how each stored value is formatted and
 * limited, how the mount choice shows and hides groups, and how dependent flip angles follow each
 * other. They also check how the speed calculator converts between µpas/s and multiples of the
 * sidereal rate, and how check boxes and buttons drive other controls.
 */
#include "ui/setup_dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vorkii::ui {
namespace {

constexpr double kPi = std::numbers::pi;

// A dialog filled with `values` as a session shows it.
struct Shown {
  // Notify is set before Fill, so notices raised while filling are kept too; the default latitude
  // of 0.8 rad is a northern site.
  explicit Shown(const core::SetupValues& values, double latitude = 0.8) : d(latitude) {
    d.Notify = [this](const std::string& m) { notices.push_back(m); };
    d.Fill(values);
    d.creating = false;
    d.FormShow();
  }
  TSetupTelescope d;
  std::vector<std::string> notices;
};

// Guiding speeds are equal on both axes, and slow and fast pointing are 25600 and 51200 µpas/s,
// which the calculator test reads as 1 and 2 degrees a second.
core::SetupValues Typical() {
  core::SetupValues v;
  v.AD.V_Guidage = 106.96;
  v.DEC.V_Guidage = 106.96;
  v.AD.V_Corr_P = 133.7;
  v.AD.V_Point_L = 25600;
  v.AD.V_Point_R = 51200;
  return v;
}

TEST(SetupDialog, FillShowsTheStoredValuesAsTheDialogFormatsThem) {
  core::SetupValues v = Typical();
  v.Backlash_Pause = 3000;
  v.Latitude = -0.8;
  v.Longitude = -(2 + 20.0 / 60) * kPi / 180;  // east
  v.Altitude = 152.5;
  v.Ordre = {1, 2, 3, 0};
  Shown s(v);
  TSetupTelescope& d = s.d;
  EXPECT_EQ(d.Edit_V_Guidage_AD.Text(), "106.960");
  EXPECT_EQ(d.Edit_V_Guidage_DEC.Text(), "106.96");  // two decimals on DEC
  // The fundamental period label below shows this same base rounded to one decimal.
  EXPECT_NEAR(d.SpeedFactorBase, 3599.70, 0.005);
  EXPECT_EQ(d.LabelPeriodeFondamentale.Caption, "Période fondamentale: 3599.7 \"d'arc");
  // Index 1 holds order 2, and 3599.7 / 2 = 1799.85 is shown rounded to 1800, with a leading
  // space.
  EXPECT_EQ(d.LabelPeriode_PEC[1].Caption, " 1800");
  EXPECT_EQ(d.SpinEditOrdre_PEC[3].Value, 1);  // limited to 1..15
  // A 3000 ms pause selects item 3 and is shown in whole seconds.
  EXPECT_EQ(d.ComboBoxPauseBacklash.ItemIndex, 3);
  EXPECT_EQ(d.ComboBoxPauseBacklash.Caption, "3s");
  // A negative latitude checks South, and the fields show its absolute value.
  EXPECT_TRUE(d.CheckBoxSouth.Checked);
  // 0.8 rad = 45.83662°, that is 45° 50′ 11.84″: degrees, minutes, whole seconds and hundredths of
  // a second.
  EXPECT_EQ(d.NbreEditLatDeg.Text() + " " + d.NbreEditLatMin.Text() + " " + d.NbreEditLatSec.Text() + " " +
                d.NbreEditLatSec100.Text(),
            "45 50 11 84");
  EXPECT_TRUE(d.CheckBoxEast.Checked);
  EXPECT_EQ(d.NbreEditLongDeg.Text() + " " + d.NbreEditLongMin.Text(), "2 20");
  EXPECT_EQ(d.NbreEditAltitude.Text(), "152.5");
  // 9216000 = 360 × 25600.
  EXPECT_EQ(d.Edit_Resol_AD.Text(), "9216000");

  std::vector<FieldError> errors;
  const auto back = d.Collect(errors);
  // On failure the message names the first faulty control and its reason.
  ASSERT_TRUE(back) << (errors.empty() ? "" : errors[0].control + ": " + errors[0].reason);
  EXPECT_EQ(back->Port, 1);
  EXPECT_EQ(back->Backlash_Pause, 3000);
  // Rounding to hundredths of a second loses about 2.4e-8 rad: 45° 50′ 11.84″ converts back to
  // 0.79999998, hence the 5e-9 tolerance.
  EXPECT_NEAR(back->Latitude, -0.79999998, 5e-9);
  EXPECT_NEAR(back->Longitude, v.Longitude, 1e-10);
  EXPECT_EQ(back->AD.V_Guidage, 106.96);
  // Order 0 at index 3 comes back as the 1 the spin edit was limited to.
  EXPECT_EQ(back->Ordre, (std::array<std::int32_t, 4>{1, 2, 3, 1}));
}

TEST(SetupDialog, MountTypePagesAndTheirStoredAngles) {
  // Horseshoe: an anticipation of 30 minutes is stored as π/2 + 30 π/720.
  core::SetupValues h;
  h.Mount = core::MountType::Horseshoe;
  h.Optimiser_FerACheval = false;
  // One minute of hour angle is π/720 rad, since 720 minutes are 12 hours, or π.
  h.Angle_horaire_Retournement = kPi / 2 + 30 * kPi / 720;
  h.Angle_horaire_limite_Est_FerACheval = -420 * kPi / 720;
  h.Angle_horaire_limite_Ouest_FerACheval = 420 * kPi / 720;
  h.Angle_horaire_limite_Est_FerACheval = -2 * kPi / 720;  // the session's default: limited to -360
  Shown s(h);
  EXPECT_EQ(s.d.SpinEdit_Anticipation_Retournement_FerACheval.Value, 30);
  EXPECT_EQ(s.d.SpinEdit_AngleHoraireLimiteEst_FerACheval.Value, -360);
  EXPECT_TRUE(s.d.GroupBox_Pointage_FerACheval.Visible);
  EXPECT_FALSE(s.d.GroupBox_Pointage_Allemande.Visible);
  std::vector<FieldError> errors;
  auto back = s.d.Collect(errors);
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->Angle_horaire_Retournement, kPi / 2 + 30 * kPi / 720);
  // −360 minutes is −π/2 rad.
  EXPECT_DOUBLE_EQ(back->Angle_horaire_limite_Est_FerACheval, -kPi / 2);

  // Fork in the southern hemisphere: a polar limit of 90° is limited to 0.
  core::SetupValues f;
  f.Declinaison_Polaire_Limite = kPi / 2;
  // A negative latitude puts this site in the southern hemisphere.
  Shown south(f, -0.5);
  EXPECT_EQ(south.d.SpinEdit_Declinaison_Polaire_Limite_Fourche.Value, 0);
  EXPECT_TRUE(south.d.GroupBox_Delai_Decision_Fourche.Visible);
  back = south.d.Collect(errors);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Declinaison_Polaire_Limite, 0);

  // Choosing the German mount shows only its groups, on "Pointage" and "Aide".
  south.d.RadioGroup_Monture.SetItemIndex(1);
  for (const Control* c : {&south.d.GroupBox_Pointage_Allemande, &south.d.GroupBox_aide_allemande_Parametres,
                           &south.d.GroupBox_aide_allemande_Pointage})
    EXPECT_TRUE(c->Visible);
  for (const Control* c : {&south.d.GroupBox_Pointage_Fourche, &south.d.GroupBox_aide_fourche_Pointage,
                           &south.d.GroupBox_Pointage_FerACheval, &south.d.GroupBox_aide_FerACheval_Parametres})
    EXPECT_FALSE(c->Visible);
  // With the southern latitude still set, the German mount shows its southern-hemisphere picture.
  EXPECT_TRUE(south.d.Image_Pied_HemisphereSud_Allemande.Visible);
  EXPECT_FALSE(south.d.Image_Pied_Allemande.Visible);
}

TEST(SetupDialog, FlipParametersFollowEachOther) {
  core::SetupValues g;
  g.Mount = core::MountType::German;
  g.Optimiser_Allemande = false;
  g.Angle_horaire_critique_Est = -60 * kPi / 720;
  g.Angle_horaire_critique_Ouest = 60 * kPi / 720;
  g.Angle_horaire_Retournement = -60 * kPi / 720;
  Shown s(g);
  TSetupTelescope& d = s.d;
  // Both captions in this part fit west minus east: 60 − (−60) = 120 minutes here, and 60 − (−30)
  // = 90 below.
  EXPECT_EQ(d.Label_Temps_de_Poursuite_Horaire_Minimal_Allemande.Caption, "120");
  // With optimisation on, the flip angle follows the east angle and is locked.
  d.CheckBox_Optimiser_Poursuite_Allemande.Click();
  d.SpinEdit_Angle_horaire_critique_Est_Allemande.SetText("-30");
  EXPECT_EQ(d.SpinEdit_Angle_Horaire_Retournement_Allemande.Value, -30);
  EXPECT_FALSE(d.SpinEdit_Angle_Horaire_Retournement_Allemande.Enabled);
  EXPECT_EQ(d.Label_Temps_de_Poursuite_Horaire_Minimal_Allemande.Caption, "90");
  // The west angle below the flip hour angle pulls it down.
  d.CheckBox_Optimiser_Poursuite_Allemande.Click();
  d.SpinEdit_Angle_horaire_critique_Ouest_Allemande.SetText("-20");  // limited to 0
  EXPECT_EQ(d.SpinEdit_Angle_Horaire_Retournement_Allemande.Value, -30);
  // The flip angle's upper bound now follows the west angle, 0, so −30 stays within it.
  EXPECT_EQ(d.SpinEdit_Angle_Horaire_Retournement_Allemande.MaxValue, 0);

  // Horseshoe: LE −420, LW 420 and "Optimiser" give A = −60 and 120.
  d.SpinEdit_AngleHoraireLimiteEst_FerACheval.SetText("-420");
  d.SpinEdit_AngleHoraireLimiteOuest_FerACheval.SetText("420");
  // Click toggles, so it is clicked only when the box is still unchecked.
  if (!d.CheckBox_Optimiser_Poursuite_FerACheval.Checked) d.CheckBox_Optimiser_Poursuite_FerACheval.Click();
  // The handler is called directly so the anticipation and the caption are recomputed with both
  // limits set.
  d.Modification_angle_horaire_limite_Est_FerACheval();
  EXPECT_EQ(d.SpinEdit_Anticipation_Retournement_FerACheval.Value, -60);
  EXPECT_EQ(d.Label_Temps_de_Poursuite_Horaire_Minimal_FerACheval.Caption, "120");
}

TEST(SetupDialog, SpeedCalculator) {
  Shown s(Typical());
  TSetupTelescope& d = s.d;
  d.PageControl1.Show(1);  // "Calcul": the calculator takes the current speeds
  // 9216000 µpas per sidereal day of about 86164.09 s gives 106.95871 µpas/s.
  EXPECT_NEAR(d.SiderealRate[0], 106.95871, 5e-6);
  EXPECT_EQ(d.Edit_Resol_AD_Calc.Text(), "9216000");
  // 106.96 / 106.95871 = 1.0000121, and 1.0000121 × 106.95871 = 106.96001, shown with five
  // decimals.
  EXPECT_EQ(d.Edit_V_Guidage_AD_Calc.Text(), "1.0000121");
  EXPECT_EQ(d.Edit_Resultats_Guidage_AD.Text(), "106.96001");
  EXPECT_EQ(d.Edit_V_Point_L_AD_Calc.Text(), "1.00");  // 25600 µpas/s: one degree a second
  // 133.7 / 106.95871 ≈ 1.25.
  EXPECT_EQ(d.Edit_V_Corr_P_AD_Calc.Text(), "1.25");
  d.Edit_V_Point_R_AD_Calc.SetText("2");
  // Two degrees a second is 2 × 25600 = 51200.
  EXPECT_EQ(d.Edit_Resultats_Point_R_AD.Text(), "51200");
  // Defaults, then into "Paramètres".
  d.Button_Retour_Defaut.Click();
  EXPECT_EQ(d.Edit_V_Corr_M_DEC_Calc.Text(), "0.25");
  // Utiliser writes the calculator's results into the parameter fields and returns to page 0.
  d.Button_Utiliser.Click();
  EXPECT_EQ(d.PageControl1.ActivePage, 0);
  EXPECT_EQ(d.Edit_V_Point_R_AD.Text(), "51200");
  EXPECT_EQ(d.Edit_V_Corr_P_AD.Text(), "133.7");
}

TEST(SetupDialog, GuidingSpeedLimits) {
  Shown s(Typical());
  TSetupTelescope& d = s.d;
  // Values past ±100000 are clamped with their sign kept, the notice is set and both buttons are
  // disabled until a valid value is typed.
  for (const auto& [typed, limited] : {std::pair{"150000", "100000"}, std::pair{"-150000", "-100000"}}) {
    // Both buttons are enabled first so each pass shows that the limit disables them.
    d.Button_Ecrire.Enabled = d.Button_Utiliser.Enabled = true;
    d.Edit_V_Guidage_AD.SetText(typed);
    EXPECT_EQ(d.Edit_V_Guidage_AD.Text(), limited);
    EXPECT_EQ(d.LimitNotice, "V_Guidage_Max = 100000 µpas/s");
    EXPECT_FALSE(d.Button_Ecrire.Enabled);
    EXPECT_FALSE(d.Button_Utiliser.Enabled);
  }
  d.Edit_V_Guidage_AD.SetText("106.96");
  EXPECT_TRUE(d.Button_Ecrire.Enabled);
  // In multiples of the sidereal rate: M = 100000 / 106.95871.
  d.Edit_V_Guidage_AD_Calc.SetText("1000");
  EXPECT_EQ(d.Edit_V_Guidage_AD_Calc.Text(), "934.94021");
  EXPECT_EQ(d.LimitNotice, "V_Guidage_Max = 934.94 * Vitesse sidérale");
  EXPECT_FALSE(d.Button_Utiliser.Enabled);
}

TEST(SetupDialog, BadInputIsRefusedFieldByFieldWithTheReason) {
  struct Case {
    const char* control;
    const char* text;
    const char* reason;
  };
  // Each case puts one faulty text into a fresh dialog; Collect must fail with exactly that field
  // and reason, and the edit itself must show the reason.
  const Case cases[] = {
      {"Edit_V_Corr_P_AD", "", "champ vide"},
      {"Edit_V_Corr_P_AD", "abc", "nombre attendu"},
      {"Edit_V_Point_R_DEC", "-5", "doit être entre 0 et 625000"},
      {"Edit_Reduc_AD", "360.5", "nombre entier attendu"},
      {"Edit_Reduc_DEC", "0", "doit être entre 1 et 65535"},
      {"NbreEditLatDeg", "91", "doit être entre 0 et 90"},
      {"NbreEditLongMin", "60", "doit être entre 0 et 59.999999"},
      {"NbreEditAltitude", "1e9", "doit être entre -300 et 10000"},
      {"NumberEditReadTimeoutMs", "5", "doit être entre 10 et 5000"},
      {"NbreEditPhase_PEC_2", "nan", "nombre attendu"},
      {"NbreEditBacklash", "61", "doit être entre 0 et 60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control) + " = " + c.text);
    Shown s(Typical());
    // std::get throws if the named control is not an edit.
    Edit* edit = std::get<Edit*>(*s.d.Find(c.control));
    edit->SetText(c.text);
    std::vector<FieldError> errors;
    EXPECT_FALSE(s.d.Collect(errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], (FieldError{c.control, c.reason}));
    EXPECT_EQ(edit->Error, c.reason);
  }
  // A spin edit refuses a text that is not an integer and keeps its value.
  Shown s(Typical());
  s.d.SpinEdit_Delai_Decision_Fourche.SetText("vingt");
  std::vector<FieldError> errors;
  EXPECT_FALSE(s.d.Collect(errors));
  EXPECT_EQ(errors, (std::vector<FieldError>{{"SpinEdit_Delai_Decision_Fourche", "nombre entier attendu"}}));
  s.d.SpinEdit_Delai_Decision_Fourche.SetText("35");
  // Once a valid integer is typed, the same dialog collects again.
  EXPECT_TRUE(s.d.Collect(errors));
  // Degrees, minutes and seconds beyond the pole.
  s.d.NbreEditLatDeg.SetText("90");
  s.d.NbreEditLatMin.SetText("1");
  EXPECT_FALSE(s.d.Collect(errors));
  // 90° 1′ is reported on the degrees field, not on the minutes.
  EXPECT_EQ(errors, (std::vector<FieldError>{{"NbreEditLatDeg", "la latitude ne dépasse pas 90°"}}));
}

TEST(SetupDialog, BoxesAndTheirHandlers) {
  Shown s(Typical());
  TSetupTelescope& d = s.d;
  // The log file asks first; "Annuler" leaves it off.
  d.CheckBoxLogFile.Click();
  // Clicking only raises the question; the box follows the answer.
  ASSERT_TRUE(d.Question);
  EXPECT_EQ(d.Question->text,
            "Attention, ceci va générer un fichier texte de debugging et peut ralentir le système ! Continuer ?");
  d.AnswerQuestion(false);
  EXPECT_FALSE(d.CheckBoxLogFile.Checked);
  d.CheckBoxLogFile.Click();
  d.AnswerQuestion(true);
  EXPECT_TRUE(d.CheckBoxLogFile.Checked);
  // PEC off disables its columns.
  d.CheckBoxActivatePEC.Click();
  d.CheckBoxActivatePEC.Click();
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(d.SpinEditOrdre_PEC[i].Enabled);
    EXPECT_FALSE(d.NbreEditPhase_PEC[i].Enabled);
    EXPECT_FALSE(d.NbreEditAmplitude_PEC[i].Enabled);
    EXPECT_FALSE(d.LabelPeriode_PEC[i].Enabled);
  }
  // Free speed: the four lower speeds off, the fast one becomes the maximum.
  d.CheckBoxFreeSpeed.Click();
  EXPECT_FALSE(d.Edit_V_Point_L_DEC.Enabled);
  EXPECT_TRUE(d.Edit_V_Point_R_DEC.Enabled);
  EXPECT_EQ(d.Panel_V_Point_R_AD.Caption, "Vit. MAX");
  // Backlash parameters only while it is on; the port edit only by hand.
  EXPECT_FALSE(d.GroupBox_Parametres_Correction_Jeux.Visible);
  d.CheckBoxActivateBacklash.Click();
  EXPECT_TRUE(d.GroupBox_Parametres_Correction_Jeux.Visible);
  EXPECT_TRUE(d.ComboBoxNumCOM.Visible);
  // Clicking AutoCOM swaps the port list for the edit of a forced port.
  d.CheckBoxAutoCOM.Click();
  EXPECT_FALSE(d.ComboBoxNumCOM.Visible);
  EXPECT_TRUE(d.NbreEditPortSerieForced.Visible);
  // "Appliquer" changes the hemisphere of the pictures, and saves nothing.
  d.NbreEditLatDeg.SetText("33");
  d.CheckBoxSouth.Click();
  d.Button_Appliquer_LatLong.Click();
  // A negative Flatitude is the southern hemisphere chosen just before.
  EXPECT_LT(d.Flatitude, 0);
}

}  // namespace
}  // namespace vorkii::ui
