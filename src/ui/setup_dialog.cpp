/*
 * Makes the setup dialog's controls from the lists in setup_dialog_controls.h and checks what the
 * user types into them. Build expands each list into Make calls. Each call copies one ControlSpec
 * chain into its control, registers the control by name in controls_, and stores any rule of an
 * edit in rules_. Check and CheckFields read rules_ to fill each edit's Error, and CheckFields
 * also bounds the joined longitude and latitude. Fixed, Bound and JoinSexagesimalOf format or
 * combine the figures the pages show and the messages they give.
 */
#include "ui/setup_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "support/trace_log.h"
#include "ui/number_text.h"

namespace vorkii::ui {

namespace {

// Guiding speed edits accept from -kGuidingMax to kGuidingMax, so a negative guiding speed is
// allowed.
constexpr double kGuidingMax = 100000;  // micro-steps per second
constexpr char kFlipOnOrderHelp[] =
    "Mode d'emploi : pour retourner (ou déretourner) le télescope, il suffit de renouveler l'ordre de pointage en "
    "maintenant simultanément appuyée la touche « CONTRÔLE ».";

// %.10g prints a bound as it is written in its rule: 1e9 gives "1000000000", and 59.999999 gives
// "59.999999", with no trailing zeros.
std::string Bound(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace

// A part that is not a number joins as 0, so the joined angle can still be tested while that
// part's own check reports it.
double JoinSexagesimalOf(const Edit& d, const Edit& m, const Edit& s, const Edit& c) {
  return core::JoinSexagesimal(Number(d.Text()).value_or(0), Number(m.Text()).value_or(0),
                               Number(s.Text()).value_or(0), Number(c.Text()).value_or(0));
}

// Rounding twice removes floating noise below 8 significant digits before the decimals are cut.
// For example, 106.959999996 goes through "%.7e" to 1.0696000e+02, and with decimals 3 it prints
// "106.960".
std::string Fixed(double value, int decimals) {
  char rounded[40];
  std::snprintf(rounded, sizeof rounded, "%.7e", value);  // 8 significant digits
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::strtod(rounded, nullptr));
  return buf;
}

TSetupTelescope::TSetupTelescope(double latitude) : Flatitude(latitude) {
  Build();
  // FormCreate.
  creating = true;
}

// A linear search that returns the first control of that name, or nullptr when none matches.
ControlRef* TSetupTelescope::Find(const std::string& name) {
  for (NamedControl& c : controls_)
    if (c.name == name) return &c.control;
  return nullptr;
}

// Axis 0 gives the _AD controls and any other value gives the _DEC ones, in the order of
// AxisEdits' fields.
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

// --- Making the controls ------------------------------------------------------

// How Build makes a control: the chain after its name in
// setup_dialog_controls.h. Each part applies to the kinds that have it.
struct TSetupTelescope::ControlSpec {
  struct SpinRange {
    // Make applies this range only when Spin was called in the chain.
    int min = 0, max = 0, increment = 1, value = 0;
  };
  std::string caption, hint;
  bool visible = true, readOnly = false;
  std::vector<std::string> items;
  // -1 means no selection. Make skips SetItemIndex for a combo box at -1 but assigns -1 to a radio
  // group.
  int itemIndex = -1;
  std::optional<SpinRange> spin;
  std::optional<Rule> rule;
  std::function<void()> on;

  // Each setter is rvalue-qualified and moves the spec along. A chain such as
  // ControlSpec().Caption("x").Hidden() builds one spec, which is passed by value to Make.
  ControlSpec&& Caption(std::string text) && {
    caption = std::move(text);
    return std::move(*this);
  }
  ControlSpec&& Hint(std::string text) && {
    hint = std::move(text);
    return std::move(*this);
  }
  ControlSpec&& Hidden() && {
    visible = false;
    return std::move(*this);
  }
  ControlSpec&& ReadOnly() && {
    readOnly = true;
    return std::move(*this);
  }
  ControlSpec&& Items(std::vector<std::string> list, int selected = -1) && {
    items = std::move(list);
    itemIndex = selected;
    return std::move(*this);
  }
  ControlSpec&& Spin(int min, int max, int increment, int value) && {
    spin = SpinRange{min, max, increment, value};
    return std::move(*this);
  }
  // Integer and Number share one rule slot, so the later call in a chain replaces the earlier one.
  ControlSpec&& Integer(double min, double max, std::function<bool()> applies = {}) && {
    rule = Rule{true, min, max, std::move(applies)};
    return std::move(*this);
  }
  ControlSpec&& Number(double min, double max, std::function<bool()> applies = {}) && {
    rule = Rule{false, min, max, std::move(applies)};
    return std::move(*this);
  }
  ControlSpec&& On(std::function<void()> handler) && {
    on = std::move(handler);
    return std::move(*this);
  }
};

template <class T>
void TSetupTelescope::Make(std::string name, T& control, ControlSpec spec) {
  // Caption, hint and visibility are set for every kind; the remaining parts apply only to the
  // kinds tested below.
  control.Caption = std::move(spec.caption);
  control.Hint = std::move(spec.hint);
  control.Visible = spec.visible;
  if constexpr (std::is_same_v<T, Edit>) {
    control.ReadOnly = spec.readOnly;
    // Only edits keep a rule; a rule chained onto any other kind is dropped.
    if (spec.rule) rules_.push_back({&control, std::move(*spec.rule)});
    control.OnChange = std::move(spec.on);
  } else if constexpr (std::is_same_v<T, SpinEdit>) {
    if (spec.spin) {
      control.MinValue = spec.spin->min;
      control.MaxValue = spec.spin->max;
      control.Increment = spec.spin->increment;
      control.Value = spec.spin->value;
      // The caption mirrors the spin's starting value as text.
      control.Caption = std::to_string(spec.spin->value);
    }
    control.OnChange = std::move(spec.on);
  } else if constexpr (std::is_same_v<T, ComboBox>) {
    control.Items = std::move(spec.items);
    if (spec.itemIndex >= 0) control.SetItemIndex(spec.itemIndex);  // before its handler
    control.OnChange = std::move(spec.on);
  } else if constexpr (std::is_same_v<T, RadioGroup>) {
    control.Items = std::move(spec.items);
    control.ItemIndex = spec.itemIndex;
    control.OnClick = std::move(spec.on);
  } else if constexpr (std::is_same_v<T, Button> || std::is_same_v<T, CheckBox>) {
    control.OnClick = std::move(spec.on);
  }
  // Controls are registered in build order, and CheckFields reports faults in this same order.
  controls_.push_back({std::move(name), ControlRef{&control}});
}

void TSetupTelescope::Build() {
  Caption = "Configuration de VORKII";
  ClientWidth = 558;
  ClientHeight = 464;
  Visible = false;
#define VORKII_MAKE(Kind, Name, ...) Make(#Name, Name, ControlSpec() __VA_ARGS__);
// The four-column form names the control "Name_i" and makes element i of the array, using the
// loop's i below.
#define VORKII_MAKE_FOUR(Kind, Name, ...) Make(#Name "_" + std::to_string(i), Name[i], ControlSpec() __VA_ARGS__);
#define VORKII_PAGE(Kind, Name, ...) &Name,
  VORKII_SETUP_PORT_CONTROLS(VORKII_MAKE)
  VORKII_SETUP_PAGES(VORKII_MAKE)
  PageControl1.Pages = {VORKII_SETUP_PAGES(VORKII_PAGE)};
  VORKII_SETUP_AXIS_CONTROLS(VORKII_MAKE, _AD, 0)
  VORKII_SETUP_AXIS_CONTROLS(VORKII_MAKE, _DEC, 1)
  VORKII_SETUP_PAGE_CONTROLS(VORKII_MAKE)
  for (int i = 0; i < 4; ++i) {
    VORKII_SETUP_PEC_CONTROLS(VORKII_MAKE_FOUR, i)
  }
#undef VORKII_MAKE
#undef VORKII_MAKE_FOUR
#undef VORKII_PAGE
  // Showing "Paramètres" or "Calcul" refreshes the calculator.
  PageControl1.OnShowPage = [this](int page) {
    if (page == 0 || page == 1) Button_ActuelClick();
  };
}

// --- Field checks ----------------------------------------------------------

std::string TSetupTelescope::Check(Edit& edit) {
  // Error is cleared first, so a field whose rule does not apply shows no fault. This is the
  // forced port while automatic search is checked.
  edit.Error.clear();
  for (const auto& [e, rule] : rules_) {
    // The tests run in order: empty, integer, number, then bounds. For example, with Integer(1,
    // 255), "2.5" gives "nombre entier attendu", while "0" passes the first three and gives "doit
    // être entre 1 et 255".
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
    // Edits are checked again now. Spin edits report whatever Error was set elsewhere, and other
    // kinds report nothing.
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
  // The checked box picks the combo box's caption, otherwise the forced edit's. "12" gives 12,
  // while "0", "256" or a non-integer gives nullopt.
  const auto v = Integer(CheckBoxAutoCOM.Checked ? ComboBoxNumCOM.Caption : NbreEditPortSerieForced.Caption);
  if (!v || *v < 1 || *v > 255) return std::nullopt;
  return static_cast<int>(*v);
}

}  // namespace vorkii::ui
