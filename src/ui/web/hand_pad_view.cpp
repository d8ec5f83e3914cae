/*
 * Puts the hand pad window, the operator panel's dialogs, the search window and the message boxes
 * on a PageHub as windows, and the trace pane and the sky map's track as series. The constructor
 * fills handlers_ with one handler per "control/event" key, which Act looks up for the main
 * window; the orientation question and the two lights share AnswerQuestion. Every dialog's state
 * function returns null while that dialog does not exist, so the hub sends "null" when a dialog
 * closes and leaves it out of a new page's welcome. The constructor also routes change notices,
 * trace lines and user notices to the hub, and the destructor unhooks all three.
 */
#include "ui/web/hand_pad_view.h"

#include <algorithm>
#include <iostream>
#include <stdexcept>

#include "support/trace_pane.h"
#include "support/user_notice.h"
#include "ui/scan_vork.h"
#include "ui/web/action_value.h"
#include "ui/web/control_json.h"

namespace vorkii::ui::web {

namespace {

// A check box set to what the page shows: a page that clicks what another
// page has just clicked changes nothing.
void SetChecked(CheckBox& box, const Action& a) {
  if (CheckedBool(a.value, a.control) != box.Checked) box.Click();
}

// The value is checked against the spin before its Usable test, so a malformed value is refused
// even on a disabled spin, while a good value on an unusable spin is dropped without error.
void SetSpin(SpinEdit& spin, const Action& a) {
  const int value = CheckedValue(a.value, a.control, spin);
  if (spin.Usable()) spin.SetValue(value);
}

// Builds a JSON object from name/value pairs; a repeated name keeps the last value, and an empty
// list gives {} rather than null, so "controls" is always an object.
json Controls(std::initializer_list<std::pair<const char*, json>> controls) {
  json j = json::object();
  for (const auto& [name, value] : controls) j[name] = value;
  return j;
}

}  // namespace

HandPadView::HandPadView(PageHub& hub, TForm2& form, DialogOperatorPanel& panel, MessageBoxes& boxes)
    : hub_(hub), form_(form), panel_(panel), boxes_(boxes) {
  // The key is joined with "/" exactly as Act joins control and event; registering the same key
  // twice replaces the first handler.
  auto on = [this](const std::string& control, const std::string& event, std::function<void(const Action&)> f) {
    handlers_[control + "/" + event] = std::move(f);
  };
  // The direction buttons take "down" and "up" rather than "click": PageHub turns a "down" into a
  // leased hold and sends this window a synthetic "up" when the lease lapses or the page closes,
  // so MouseUp always follows MouseDown. The lambdas hold pointers into form_, which must outlive
  // the view.
  for (auto [name, button] : {std::pair{"ButtonNorth", &form_.ButtonNorth}, std::pair{"ButtonSouth", &form_.ButtonSouth},
                              std::pair{"ButtonEast", &form_.ButtonEast}, std::pair{"ButtonWest", &form_.ButtonWest}}) {
    on(name, "down", [button](const Action&) { button->MouseDown(); });
    on(name, "up", [button](const Action&) { button->MouseUp(); });
  }
  for (auto [name, button] : {std::pair{"BitBtnStop", &form_.BitBtnStop}, std::pair{"ButtonParkUnpark", &form_.ButtonParkUnpark},
                              std::pair{"ButtonExtensionDroite", &form_.ButtonExtensionDroite},
                              std::pair{"ButtonExtensionBasse", &form_.ButtonExtensionBasse}})
    on(name, "click", [button](const Action&) { button->Click(); });
  // The position is validated before the Usable test, so a bad value is refused even when the bar
  // is disabled; a disabled bar ignores a good one.
  on("TrackBarSpeed", "change", [this](const Action& a) {
    const int position = CheckedPosition(a.value, a.control, form_.TrackBarSpeed);
    if (form_.TrackBarSpeed.Usable()) form_.TrackBarSpeed.SetPosition(position);
  });
  // The tracking-rate radios fire their OnMouseUp handler, not Click; nothing here sets Checked,
  // so what the page later shows comes from whatever that handler does. An unset handler or an
  // unusable radio makes the click a no-op.
  for (auto [name, radio] : {std::pair{"RadioButtonSideral", &form_.RadioButtonSideral},
                             std::pair{"RadioButtonSolaire", &form_.RadioButtonSolaire},
                             std::pair{"RadioButtonLunaire", &form_.RadioButtonLunaire}})
    on(name, "click", [radio](const Action&) {
      if (radio->Usable() && radio->OnMouseUp) radio->OnMouseUp();
    });
  // The park-position radios fire OnClick under the same two conditions.
  for (auto [name, radio] : {std::pair{"RadioButtonParkPositionPresente", &form_.RadioButtonParkPositionPresente},
                             std::pair{"RadioButtonParkPositionManuelle", &form_.RadioButtonParkPositionManuelle}})
    on(name, "click", [radio](const Action&) {
      if (radio->Usable() && radio->OnClick) radio->OnClick();
    });
  for (auto [name, spin] : {std::pair{"SpinEditParkAHh", &form_.SpinEditParkAHh}, std::pair{"SpinEditParkAHm", &form_.SpinEditParkAHm},
                            std::pair{"SpinEditParkDECd", &form_.SpinEditParkDECd},
                            std::pair{"SpinEditParkDECm", &form_.SpinEditParkDECm}})
    on(name, "change", [spin](const Action& a) { SetSpin(*spin, a); });
  for (auto [name, box] : {std::pair{"CheckBoxScroll", &form_.CheckBoxScroll},
                           std::pair{"CheckBoxRetournement", &form_.CheckBoxRetournement}})
    on(name, "click", [box](const Action& a) { SetChecked(*box, a); });

  // Windows are refreshed and welcomed in the order they are added, so the main window's event
  // always comes first in a batch.
  hub_.addWindow("TForm2", [this] { return MainWindowState(); }, [this](const Action& a) { Act(a); });
  auto answer = [this](const Action& a) { AnswerQuestion(a); };
  // The orientation question: null while the panel has no dialog, which the pages read as the
  // window being closed.
  hub_.addWindow(
      "TForm_Etat_Telescope",
      [this]() -> json {
        const TForm_Etat_Telescope* d = panel_.orientationDialog;
        if (!d) return nullptr;
        json j = WindowJson(*d, true);
        j["controls"] = Controls({{"RadioGroupEtatTelescope", ToJson(d->RadioGroupEtatTelescope)},
                                  {"validation", ToJson(d->validation)},
                                  {"Image_Retourne_Allemande", ToJson(d->Image_Retourne_Allemande)},
                                  {"Image_NonRetourne_Allemande", ToJson(d->Image_NonRetourne_Allemande)},
                                  {"Image_Pied_Allemande", ToJson(d->Image_Pied_Allemande)},
                                  {"Image_Pied_HemisphereSud_Allemande", ToJson(d->Image_Pied_HemisphereSud_Allemande)},
                                  {"Label_Tube_Est_Allemande", ToJson(d->Label_Tube_Est_Allemande)},
                                  {"Label_Tube_Ouest_Allemande", ToJson(d->Label_Tube_Ouest_Allemande)},
                                  {"Image_Retourne_FerACheval", ToJson(d->Image_Retourne_FerACheval)},
                                  {"Image_NonRetourne_FerACheval", ToJson(d->Image_NonRetourne_FerACheval)},
                                  {"Image_Pied_FerACheval", ToJson(d->Image_Pied_FerACheval)},
                                  {"Image_Pied_HemisphereSud_FerACheval", ToJson(d->Image_Pied_HemisphereSud_FerACheval)},
                                  {"Label_Tube_Sous_Le_Pole_FerACheval", ToJson(d->Label_Tube_Sous_Le_Pole_FerACheval)},
                                  {"Label_Pointage_Normal_FerACheval", ToJson(d->Label_Pointage_Normal_FerACheval)},
                                  {"Label_automatique", ToJson(d->Label_automatique)},
                                  {"Label_CompteARebours", ToJson(d->Label_CompteARebours)},
                                  {"Label_secondes", ToJson(d->Label_secondes)}});
        return j;
      },
      answer);
  hub_.addWindow(
      "TForm_FeuRouge",
      [this]() -> json {
        const TForm_FeuRouge* d = panel_.redDialog;
        if (!d) return nullptr;
        json j = WindowJson(*d, true);
        j["controls"] = Controls({{"Label_Attention", ToJson(d->Label_Attention)},
                                  {"Label_Message", ToJson(d->Label_Message)},
                                  {"Label_Conseil", ToJson(d->Label_Conseil)},
                                  {"Image_FeuEteint", ToJson(d->Image_FeuEteint)},
                                  {"Image_FeuRouge", ToJson(d->Image_FeuRouge)},
                                  {"Button_Renoncer", ToJson(d->Button_Renoncer)},
                                  {"Button_Perseverer", ToJson(d->Button_Perseverer)},
                                  {"Label_automatique", ToJson(d->Label_automatique)},
                                  {"Label_CompteARebours", ToJson(d->Label_CompteARebours)},
                                  {"Label_secondes", ToJson(d->Label_secondes)}});
        return j;
      },
      answer);
  hub_.addWindow(
      "TForm_FeuVert",
      [this]() -> json {
        const TForm_FeuVert* d = panel_.greenDialog;
        if (!d) return nullptr;
        json j = WindowJson(*d, true);
        j["controls"] = Controls({{"Label_Prudence", ToJson(d->Label_Prudence)},
                                  {"Label_Message", ToJson(d->Label_Message)},
                                  {"Label_Conseil", ToJson(d->Label_Conseil)},
                                  {"Image_FeuEteint", ToJson(d->Image_FeuEteint)},
                                  {"Image_FeuVert", ToJson(d->Image_FeuVert)},
                                  {"Button_Confirmer", ToJson(d->Button_Confirmer)},
                                  {"Button_Annuler", ToJson(d->Button_Annuler)},
                                  {"Label_Automatique", ToJson(d->Label_Automatique)},
                                  {"Label_CompteARebours", ToJson(d->Label_CompteARebours)},
                                  {"Label_secondes", ToJson(d->Label_secondes)}});
        return j;
      },
      answer);
  // The status box is display only; an action on it throws invalid_argument, which PageHub::run
  // answers with {"error"} and status 200.
  hub_.addWindow(
      "TProcessingBox",
      [this]() -> json {
        const TProcessingBox* d = panel_.statusBox.get();
        if (!d) return nullptr;
        json j = WindowJson(*d, true);
        j["controls"] = Controls({{"Panel1", ToJson(d->Panel1)}, {"LabelStatus", ToJson(d->LabelStatus)}});
        return j;
      },
      [](const Action&) { throw std::invalid_argument("the status box takes no action"); });
  // The search window is looked up afresh on every refresh and reported as closed while hidden as
  // well as while absent.
  hub_.addWindow(
      "TForm_scan_vork",
      []() -> json {
        const TForm_scan_vork* w = CurrentSearchWindow();
        if (!w || !w->Visible) return nullptr;
        json j = WindowJson(*w, true);
        j["controls"] = Controls({{"Panel_Info", ToJson(w->Panel_Info)}, {"Button_Cancel", ToJson(w->Button_Cancel)}});
        return j;
      },
      [](const Action& a) {
        TForm_scan_vork* w = CurrentSearchWindow();
        if (w && a.control == "Button_Cancel" && a.event == "click") w->Button_Cancel.Click();
      });
  hub_.addWindow(
      "MessageBoxes",
      [this]() -> json {
        // Message boxes are not a Form, so the window is built by hand with the same keys plus
        // "boxes", one {id, text} per open box.
        const auto open = boxes_.Open();
        if (open.empty()) return nullptr;
        json list = json::array();
        for (const auto& b : open) list.push_back({{"id", b.id}, {"text", b.text}});
        return {{"caption", "VORKII"}, {"modal", true}, {"boxes", list}, {"controls", json::object()}};
      },
      [this](const Action& a) {
        // Only "OK" closes a box; other controls are ignored without error.
        if (a.control != "OK") return;
        // Box ids count from 1, within the integers a page's number holds exactly.
        boxes_.Close(static_cast<std::uint64_t>(CheckedNumber(a.value, a.control, {1, 0x1p53, true})));
      });

  // The slice returns the feed's own first index, which the page is given as "from", so it knows
  // where the returned lines start.
  hub_.addSeries(
      "trace", [] { return support::TracePaneFeed().end(); },
      [](std::uint64_t from, std::uint64_t to) {
        auto [first, lines] = support::TracePaneFeed().range(from, to);
        return PageHub::Slice{first, lines};
      });
  // Track indexes are absolute: TrackFirst is the index of Track[0], and the end is TrackFirst
  // plus the size.
  hub_.addSeries(
      "track", [this] { return form_.TrackFirst + form_.Track.size(); },
      [this](std::uint64_t from, std::uint64_t to) {
        PageHub::Slice s;
        // Points already dropped are skipped by raising from to TrackFirst. With TrackFirst 100
        // and 50 points, end is 150; a request for 80 to 150 starts at 100 and reads Track[0] to
        // Track[49].
        s.from = std::max(from, form_.TrackFirst);
        for (std::uint64_t i = s.from; i < to; ++i) {
          const SkyPoint& p = form_.Track[static_cast<std::size_t>(i - form_.TrackFirst)];
          s.items.push_back({p.x, p.y});
        }
        return s;
      });

  // Every change only asks the hub to publish; the hub merges requests that come before the last
  // one ran.
  SetChangeListener([this] { hub_.Changed(); });
  // The new line's text is not used: the refresh that follows sends the trace series from what
  // each page already has.
  support::TracePaneFeed().setListener([this](const std::string&) { hub_.Changed(); });
  // A notice becomes a message box only while a page can show it; with no page open it goes to
  // standard error.
  support::SetNoticeSink([this](const std::string& text) {
    if (hub_.pagesOpen() > 0) {
      boxes_.Show(text);
    } else {
      std::cerr << "vorkii: " << text << std::endl;
    }
  });
}

// The listeners capture this, so each is cleared before the view goes away, in the reverse order
// of setting.
HandPadView::~HandPadView() {
  support::SetNoticeSink({});
  support::TracePaneFeed().setListener({});
  SetChangeListener({});
}

// SyncWithDriver runs first so the labels are serialised as the driver now stands; only the
// controls listed here reach the pages, whatever handlers exist.
json HandPadView::MainWindowState() {
  TForm2& f = form_;
  f.SyncWithDriver();
  json j = WindowJson(f, false);
  j["extensionDroite"] = f.ExtensionDroite;
  j["extensionBasse"] = f.ExtensionBasse;
  j["controls"] = Controls({{"LabelRA", ToJson(f.LabelRA)},
                            {"LabelDEC", ToJson(f.LabelDEC)},
                            {"LabelRA2000", ToJson(f.LabelRA2000)},
                            {"LabelDEC2000", ToJson(f.LabelDEC2000)},
                            {"LabelAzimuth", ToJson(f.LabelAzimuth)},
                            {"LabelHauteur", ToJson(f.LabelHauteur)},
                            {"LabelCodeur_Arcsec", ToJson(f.LabelCodeur_Arcsec)},
                            {"LabelCodeur", ToJson(f.LabelCodeur)},
                            {"LabelFactVitesse", ToJson(f.LabelFactVitesse)},
                            {"Label10", ToJson(f.Label10)},
                            {"PanelRaquette", ToJson(f.PanelRaquette)},
                            {"ButtonNorth", ToJson(f.ButtonNorth)},
                            {"ButtonEast", ToJson(f.ButtonEast)},
                            {"ButtonWest", ToJson(f.ButtonWest)},
                            {"ButtonSouth", ToJson(f.ButtonSouth)},
                            {"BitBtnStop", ToJson(f.BitBtnStop)},
                            {"TrackBarSpeed", ToJson(f.TrackBarSpeed)},
                            {"LED_Nord", ToJson(f.LED_Nord)},
                            {"LED_Sud", ToJson(f.LED_Sud)},
                            {"LED_Est", ToJson(f.LED_Est)},
                            {"LED_Ouest", ToJson(f.LED_Ouest)},
                            {"RadioGroup1", ToJson(f.RadioGroup1)},
                            {"RadioButtonSideral", ToJson(f.RadioButtonSideral)},
                            {"RadioButtonSolaire", ToJson(f.RadioButtonSolaire)},
                            {"RadioButtonLunaire", ToJson(f.RadioButtonLunaire)},
                            {"CheckBoxRetournement", ToJson(f.CheckBoxRetournement)},
                            {"RadioButtonParkPositionPresente", ToJson(f.RadioButtonParkPositionPresente)},
                            {"RadioButtonParkPositionManuelle", ToJson(f.RadioButtonParkPositionManuelle)},
                            {"SpinEditParkAHh", ToJson(f.SpinEditParkAHh)},
                            {"SpinEditParkAHm", ToJson(f.SpinEditParkAHm)},
                            {"SpinEditParkDECd", ToJson(f.SpinEditParkDECd)},
                            {"SpinEditParkDECm", ToJson(f.SpinEditParkDECm)},
                            {"Label2", ToJson(f.Label2)},
                            {"Label3", ToJson(f.Label3)},
                            {"Label4", ToJson(f.Label4)},
                            {"Label5", ToJson(f.Label5)},
                            {"Label6", ToJson(f.Label6)},
                            {"Label7", ToJson(f.Label7)},
                            {"ButtonParkUnpark", ToJson(f.ButtonParkUnpark)},
                            {"CheckBoxScroll", ToJson(f.CheckBoxScroll)},
                            {"ButtonExtensionDroite", ToJson(f.ButtonExtensionDroite)},
                            {"ButtonExtensionBasse", ToJson(f.ButtonExtensionBasse)}});
  return j;
}

// An unknown control/event pair throws invalid_argument, which PageHub::run answers with {"error"}
// and status 200.
void HandPadView::Act(const Action& a) {
  const auto it = handlers_.find(a.control + "/" + a.event);
  if (it == handlers_.end()) throw std::invalid_argument("no event " + a.event + " on " + a.control);
  it->second(a);
}

void HandPadView::AnswerQuestion(const Action& a) {
  // The first answer wins; later ones, and answers to a question that has
  // just closed, change nothing.
  if (panel_.Answered()) return;
  // Each branch checks that its dialog still exists, so an answer arriving after the dialog closed
  // is dropped; an unknown control in a known dialog is ignored.
  if (a.window == "TForm_Etat_Telescope" && panel_.orientationDialog) {
    TForm_Etat_Telescope& d = *panel_.orientationDialog;
    if (a.control == "RadioGroupEtatTelescope") {
      // The index is checked against the number of items before SetItemIndex sees it.
      d.RadioGroupEtatTelescope.SetItemIndex(CheckedIndex(a.value, a.control, d.RadioGroupEtatTelescope.Items.size()));
    } else if (a.control == "validation") {
      d.validation.Click();
    }
  } else if (a.window == "TForm_FeuRouge" && panel_.redDialog) {
    if (a.control == "Button_Renoncer") panel_.redDialog->Button_Renoncer.Click();
    if (a.control == "Button_Perseverer") panel_.redDialog->Button_Perseverer.Click();
  } else if (a.window == "TForm_FeuVert" && panel_.greenDialog) {
    if (a.control == "Button_Confirmer") panel_.greenDialog->Button_Confirmer.Click();
    if (a.control == "Button_Annuler") panel_.greenDialog->Button_Annuler.Click();
  }
}

}  // namespace vorkii::ui::web
