/*
 * Shows the setup session in the pages as windows of a PageHub: the constructor registers one
 * state function and one act function per window, all reading or driving the TSetupSession and its
 * TSetupTelescope dialog, and two pages. watchers_ and owner_ record which pages took up the
 * session through the "SetupSession" window's "open" event. When a page's stream ends, PageClosed
 * drops it, and when the last watcher leaves an open session it arms abandonTimer_. The timer, run
 * on the apartment, cancels the session unless a page has come back or it has closed meanwhile.
 */
#include "ui/web/setup_view.h"

#include <cmath>
#include <stdexcept>

#include "core/driver_state.h"
#include "support/operational_log.h"
#include "support/trace_log.h"
#include "support/user_settings.h"
#include "ui/web/action_value.h"
#include "ui/web/control_json.h"

namespace vorkii::ui::web {

namespace {

// The return after the switch covers a value outside the four named phases.
const char* PhaseName(TSetupSession::Phase p) {
  switch (p) {
    case TSetupSession::Phase::Closed: return "closed";
    case TSetupSession::Phase::Searching: return "searching";
    case TSetupSession::Phase::Asking: return "asking";
    case TSetupSession::Phase::Open: return "open";
  }
  return "closed";
}

const char* PhaseText(TSetupSession::Phase p) {
  switch (p) {
    case TSetupSession::Phase::Closed: return "Aucune session de réglage ouverte.";
    case TSetupSession::Phase::Searching: return "Recherche de VORKII sur les ports série…";
    case TSetupSession::Phase::Asking: return "Une question attend sa réponse.";
    case TSetupSession::Phase::Open: return "Session de réglage ouverte.";
  }
  return "";
}

// The cast picks the plain Control serializer, to which the text, read-only flag and any fault are
// added.
json ToJsonOf(const Edit& e) {
  json j = ToJson(static_cast<const Control&>(e));
  j["text"] = e.Caption;
  j["readOnly"] = e.ReadOnly;
  if (!e.Error.empty()) j["error"] = e.Error;
  return j;
}

json ToJsonOf(const ComboBox& c) {
  json j = ToJson(static_cast<const Control&>(c));
  j["options"] = c.Items;  // not "items": those are a radio group's
  j["itemIndex"] = c.ItemIndex;
  return j;
}

// Adds the step and any fault to whatever ToJson gives for a SpinEdit.
json ToJsonOf(const SpinEdit& s) {
  json j = ToJson(s);
  j["step"] = s.Increment;
  if (!s.Error.empty()) j["error"] = s.Error;
  return j;
}

// Edit, ComboBox and SpinEdit get the extended fields above, a Button only the Control fields, and
// every other control kind its own ToJson overload.
json ControlJson(const ControlRef& ref) {
  return std::visit(
      [](auto* c) -> json {
        using C = std::remove_pointer_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Edit> || std::is_same_v<C, ComboBox> || std::is_same_v<C, SpinEdit>) {
          return ToJsonOf(*c);
        } else if constexpr (std::is_same_v<C, Button>) {
          return ToJson(static_cast<const Control&>(*c));
        } else {
          return ToJson(*c);
        }
      },
      ref);
}

constexpr char kFlipOnOrderHelp[] =
    "Mode d'emploi : pour retourner (ou déretourner) le télescope, il suffit de cocher « Retournement au prochain "
    "pointage » sur la raquette, puis de renouveler l'ordre de pointage.";

// What a page shows for a field at fault: its caption on the page.
std::string FieldLabel(const std::string& control) {
  // The first entry whose name is a prefix of the control wins, so order matters; a control
  // matching none keeps its own name.
  static const std::pair<const char*, const char*> kLabels[] = {
      {"Edit_V_Guidage", "Vit. guidage"},      {"Edit_V_Corr_P", "Vit. Corr. +"},   {"Edit_V_Corr_M", "Vit. Corr -"},
      {"Edit_V_Point_L", "Vit. Lente"},        {"Edit_V_Point_R", "Vit. Rapide"},   {"Edit_Reduc", "Réduction"},
      {"NbreEditLong", "Longitude"},           {"NbreEditLat", "Latitude"},         {"NbreEditAltitude", "Altitude"},
      {"NbreEditBacklash", "Jeu"},             {"NumberEditWrite", "Temps d'écriture"},
      {"NumberEditRead", "Temps de lecture"},  {"NbreEditPhase", "Phase"},          {"NbreEditAmplitude", "Amplitude"},
      {"NbreEditPortSerieForced", "Port série"}, {"SpinEdit", "Valeur"}};
  std::string label = control;
  for (const auto& [prefix, text] : kLabels)
    if (control.starts_with(prefix)) {
      label = text;
      break;
    }
  // Suffixes are added in this order: "NbreEditLong_Calc_DEC" gives "Longitude (calcul) DELTA",
  // "Edit_V_Guidage_AD" gives "Vit. guidage ALPHA".
  if (control.find("_Calc") != std::string::npos) label += " (calcul)";
  if (control.ends_with("_AD") || control.find("_AD_") != std::string::npos) label += " ALPHA";
  if (control.ends_with("_DEC") || control.find("_DEC_") != std::string::npos) label += " DELTA";
  return label;
}

}  // namespace

SetupView::SetupView(PageHub& hub, TSetupSession& session, std::chrono::milliseconds abandonAfter)
    : hub_(hub),
      session_(session),
      abandonTimer_(std::make_unique<platform::MessageTimer>(hub.apartment(), static_cast<int>(abandonAfter.count()))) {
  // Disabled until the last watcher of an open session leaves.
  abandonTimer_->SetEnabled(false);
  abandonTimer_->OnTimer = [this] {
    // One-shot: it disables itself and re-arms only through PageClosed.
    abandonTimer_->SetEnabled(false);
    // A page that came back within the grace time, or a session closed by other means, stops the
    // cancel.
    if (!watchers_.empty() || session_.phase() == TSetupSession::Phase::Closed) return;
    const std::string why = "setup session cancelled: no setup page shows it any more";
    support::LogTagged("SetupDialog", why);
    support::Report(support::Severity::Notice, why);
    session_.Cancel();
  };
  hub_.addPageClosed([this](const std::string& page) { PageClosed(page); });
  // The server window's events change nothing.
  hub_.addWindow("SetupServer", [this] { return ServerState(); }, [](const Action&) {});
  hub_.addWindow("SetupSession", [this] { return SessionState(); },
                 [this](const Action& a) {
                   // Only the "open" event of the "session" control counts; any other event on
                   // this window is ignored.
                   if (a.control != "session" || a.event != "open") return;
                   // A page has taken the session up, so the pending cancel is called off.
                   abandonTimer_->SetEnabled(false);
                   if (session_.phase() != TSetupSession::Phase::Closed) {
                     // Watched as it is; a page reloaded by the one that opened it takes it up.
                     if (!watchers_.contains(owner_)) owner_ = a.page;
                     watchers_.insert(a.page);
                     return;
                   }
                   watchers_.insert(a.page);
                   owner_ = a.page;
                   // The raised message is what the page shows in its error box.
                   if (!session_.Start())
                     throw std::runtime_error("Une session de réglage est déjà ouverte ailleurs.");
                 });
  hub_.addWindow(
      "SetupAsk",
      [this]() -> json {
        // Null except while Asking, so the pages close the modal as soon as the question is
        // answered.
        if (session_.phase() != TSetupSession::Phase::Asking) return nullptr;
        json j = {{"caption", "VORKII"}, {"modal", true}};
        j["controls"] = {{"Question", {{"caption", session_.Question()}, {"visible", true}, {"enabled", true}}}};
        return j;
      },
      [this](const Action& a) { session_.Answer(a.control == "Yes"); });
  hub_.addWindow(
      "SetupConfirm",
      [this]() -> json {
        TSetupTelescope* d = session_.Dialog();
        if (!d || !d->Question) return nullptr;
        json j = {{"caption", "Confirmation"}, {"modal", true}};
        j["controls"] = {{"Question", {{"caption", d->Question->text}, {"visible", true}, {"enabled", true}}}};
        return j;
      },
      [this](const Action& a) {
        // An answer that arrives after the dialog is gone does nothing; any control but "Ok"
        // answers no.
        if (TSetupTelescope* d = session_.Dialog()) d->AnswerQuestion(a.control == "Ok");
      });
  hub_.addWindow("TSetupTelescope", [this] { return DialogState(); }, [this](const Action& a) { ActDialog(a); });
  hub_.addPage("/setup", "/server.html");
  hub_.addPage("/setup/v1/telescope/0/setup", "/setup.html");
}

void SetupView::PageClosed(const std::string& page) {
  // A page that never opened the session, or one among other watchers, changes nothing.
  if (watchers_.erase(page) == 0 || !watchers_.empty()) return;
  // A closed session has nothing to cancel, so the timer stays off.
  if (session_.phase() != TSetupSession::Phase::Closed) abandonTimer_->SetEnabled(true);
}

json SetupView::ServerState() {
  json j = {{"caption", "Serveur Alpaca VORKII " VORKII_VERSION}, {"modal", false}};
  auto label = [](const std::string& text) { return json{{"caption", text}, {"visible", true}, {"enabled", true}}; };
  j["controls"] = {{"Device", label("VORKII, monture VORK II (ASCOM Telescope, interface 3)")},
                   {"State", label(core::Drv.Connected ? "connecté" : "non connecté")},
                   {"Session", label(session_.phase() == TSetupSession::Phase::Closed && !session_.Saved().empty()
                                         ? session_.Saved()
                                         : PhaseText(session_.phase()))},
                   {"Settings", label(support::Settings().file().string())}};
  return j;
}

json SetupView::SessionState() {
  json j = {{"caption", ""}, {"modal", false}, {"controls", json::object()}};
  j["phase"] = PhaseName(session_.phase());
  j["text"] = PhaseText(session_.phase());
  // Owner and saved are blanked by phase, so no page sees an owner of a closed session or an old
  // saved text beside an open one.
  j["owner"] = session_.phase() == TSetupSession::Phase::Closed ? "" : owner_;
  j["saved"] = session_.phase() == TSetupSession::Phase::Closed ? session_.Saved() : "";
  return j;
}

json SetupView::DialogState() {
  TSetupTelescope* d = session_.Dialog();
  // Null unless the session is Open, which closes the dialog on every page.
  if (!d || session_.phase() != TSetupSession::Phase::Open) return nullptr;
  json j = WindowJson(*d, false);
  json controls = json::object();
  for (const NamedControl& c : d->Controls()) controls[c.name] = ControlJson(c.control);
  // The pages have no CONTROL key to hold: their flip on order is the hand
  // pad's box.
  for (const char* name : {"Label_Consigne_Retournement_Allemande", "Label_Consigne_Retournement_FerACheval"})
    if (controls.contains(name)) controls[name]["caption"] = kFlipOnOrderHelp;
  j["controls"] = std::move(controls);
  j["activePage"] = d->PageControl1.ActivePage;
  json faults = json::array();
  for (const FieldError& f : session_.Faults())
    faults.push_back({{"control", f.control}, {"label", FieldLabel(f.control)}, {"reason", f.reason}});
  j["faults"] = std::move(faults);
  j["limitNotice"] = d->LimitNotice;
  // Sent as a string.
  j["limitSerial"] = std::to_string(d->LimitCount);
  return j;
}

void SetupView::ActDialog(const Action& a) {
  TSetupTelescope* d = session_.Dialog();
  // Raising here gives the page an error box instead of acting on a closed session.
  if (!d || session_.phase() != TSetupSession::Phase::Open) throw std::runtime_error("La session de réglage est fermée.");
  if (a.control == "Button1") {
    // Clicks on a button that is not usable are dropped without error.
    if (d->Button1.Usable()) session_.Ok();
    return;
  }
  if (a.control == "Button2") {
    if (d->Button2.Usable()) session_.Cancel();
    return;
  }
  if (a.control == "PageControl1") {
    // The index is checked against the number of tabs before the tab changes.
    d->PageControl1.Show(CheckedIndex(a.value, a.control, d->PageControl1.Pages.size()));
    return;
  }
  ControlRef* ref = d->Find(a.control);
  // An unknown control name raises invalid_argument.
  if (!ref) throw std::invalid_argument("pas de contrôle " + a.control);
  // The value is checked first: one the control cannot hold changes nothing.
  std::visit(
      [&a](auto* c) {
        using C = std::remove_pointer_t<decltype(c)>;
        if constexpr (std::is_same_v<C, Button>) {
          c->Click();
        } else if constexpr (std::is_same_v<C, CheckBox>) {
          // Click is called only when the asked state differs from the current one, so a repeated
          // event leaves the box as it is.
          if (CheckedBool(a.value, a.control) != c->Checked) c->Click();
        } else if constexpr (std::is_same_v<C, RadioGroup> || std::is_same_v<C, ComboBox>) {
          // The index is checked even when the control is not usable, so a bad value is still
          // refused, but it is set only when usable.
          const int item = CheckedIndex(a.value, a.control, c->Items.size());
          if (c->Usable()) c->SetItemIndex(item);
        } else if constexpr (std::is_same_v<C, SpinEdit>) {
          const int value = CheckedValue(a.value, a.control, *c);
          if (c->Usable()) c->SetValue(value);
        } else if constexpr (std::is_same_v<C, Edit>) {
          const std::string text = CheckedText(a.value, a.control);
          // A read-only edit keeps its text, even after the value passed the check.
          if (c->Usable() && !c->ReadOnly) c->SetText(text);
        }
      },
      *ref);
  // Runs after every event that reached a control, whichever branch took it.
  d->CheckFields();
}

}  // namespace vorkii::ui::web
