/*
 * Runs one setup session as a small state machine whose phase moves from Closed through an
 * optional Searching and Asking to Open, and back to Closed. Start() claims the process-wide
 * session, loads the stored values and builds the dialog. It then goes straight to Continue(), or
 * to AfterSearch(), or starts the search window whose callback calls AfterSearch(). AfterSearch()
 * either continues or asks a question that Answer() settles. Continue() shows the firmware, fills
 * the dialog and opens it. Ok() and Cancel() end through Close(), which releases everything and
 * calls the change callback through SetPhase.
 */
#include "ui/setup_session.h"

#include <algorithm>
#include <cstdio>

#include "core/controller.h"
#include "core/driver_state.h"
#include "core/settings_access.h"
#include "platform/settings_store.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"
#include "support/user_notice.h"

namespace vorkii::ui {

namespace {

// kTag names the session in the log, on entry in Start, on save in Ok and on exit in Close.
constexpr char kTag[] = "SetupDialog_Core";
constexpr char kVersion[] = VORKII_VERSION;

// For example "Axe ALPHA, Firmware 1.2.3", or "Axe ALPHA, Firmware inconnu" when the query failed.
std::string FirmwareCaption(const char* axis, const core::VersionResult& v) {
  if (!v.ok) return std::string(axis) + ", Firmware inconnu";
  return std::string(axis) + ", Firmware " + std::to_string(v.version.major) + "." +
         std::to_string(v.version.middle) + "." + std::to_string(v.version.last);
}

// Joins with " ; " and adds no separator before the first item: {"a", "b"} gives "a ; b", and an
// empty list gives "".
std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : " ; ") + item;
  return out;
}

}  // namespace

// Without a connection the text is fixed. With one, it lists what was applied and what waits. The
// last sentence appears only when both lists are empty.
std::string SavedText(bool connected, const core::SetupOutcome& outcome) {
  if (!connected) return "Réglages enregistrés : ils s'appliquent à la connexion de la monture.";
  std::string text = "Réglages enregistrés.";
  if (!outcome.applied.empty()) text += " Appliqués à la monture connectée : " + Joined(outcome.applied) + ".";
  if (!outcome.later.empty()) text += " À la prochaine connexion : " + Joined(outcome.later) + ".";
  if (outcome.applied.empty() && outcome.later.empty()) text += " Rien n'a changé pour la monture connectée.";
  return text;
}

TSetupSession::TSetupSession(std::function<void()> changed)
    : Notify([](const std::string& m) { support::NotifyUser(m); }), changed_(std::move(changed)) {}

// Ends an open session, so that a destroyed object does not keep the process-wide session claimed.
TSetupSession::~TSetupSession() {
  if (phase_ != Phase::Closed) Close();
}

// Every phase change goes through this, so that the callback, which may be empty, sees each
// transition.
void TSetupSession::SetPhase(Phase p) {
  phase_ = p;
  if (changed_) changed_();
}

bool TSetupSession::Start() {
  // A session that is already open, here or claimed elsewhere through BeginSetupSession, makes
  // Start return false with nothing changed.
  if (phase_ != Phase::Closed || !core::BeginSetupSession()) return false;
  // The text from the previous save is cleared before anything else, as the header promises for a
  // new session.
  saved_.clear();
  support::LogEnter(kTag);
  support::TraceToWindow("SetupDialog");
  core::EnsureProductName();
  values_ = core::LoadSetupValues();
  dialog_ = std::make_unique<TSetupTelescope>(core::ReadLatitude());
  dialog_->Connected = [] { return core::Drv.Connected; };
  dialog_->Notify = [this](const std::string& m) { Notify(m); };
  dialog_->Caption = "VORKII configuration, version : " + std::string(kVersion);
  port_ = values_.Port;
  autoSearch_ = values_.FindAutoPort;
  found_ = false;
  faults_.clear();
  ports_ = core::ListComPorts();
  TSetupTelescope& d = *dialog_;
  for (int p : ports_) d.ComboBoxNumCOM.Items.push_back(std::to_string(p));
  d.ComboBoxNumCOM.Visible = autoSearch_;
  d.NbreEditPortSerieForced.Visible = !autoSearch_;
  // An open connection's port takes priority over both the stored port and the search. In
  // automatic mode it counts as found, so Continue selects it and locks the list.
  if (core::Drv.Connected && core::OpenPortNumber() != 0) {
    // The connection holds the port: the session works through it.
    port_ = core::OpenPortNumber();
    found_ = autoSearch_;
    Continue();
    return true;
  }
  // The search runs only in automatic mode and only when ports were listed. Its callback calls
  // AfterSearch, and Start returns meanwhile.
  if (autoSearch_ && !ports_.empty()) {
    search_ = std::make_unique<TForm_scan_vork>(ports_);
    SetPhase(Phase::Searching);
    search_->Start([this] { AfterSearch(); });
    return true;
  }
  AfterSearch();
  return true;
}

// Takes the search result, when there was a search, and destroys the window. It continues when the
// port was given by hand or the controller was found. Otherwise it asks whether to go on.
void TSetupSession::AfterSearch() {
  bool cancelled = false;
  if (search_) {
    found_ = search_->Found_VORK;
    if (found_) port_ = search_->NumCom;
    cancelled = core::SearchCancelled();
    search_.reset();
  }
  if (!autoSearch_ || found_) {
    Continue();
    return;
  }
  if (ports_.empty()) {
    // The question depends on the case: no port listed, a search the user cancelled, or no
    // controller found on the ports listed, which are named like "COM 3, COM 5".
    question_ = "Aucun port COM n'a été détecté automatiquement sur ce PC, Voulez-vous poursuivre quand même et le "
                "rentrer manuellement ?";
  } else {
    std::string list;
    for (int p : ports_) list += (list.empty() ? "" : ", ") + std::string("COM ") + std::to_string(p);
    question_ = cancelled ? "L'utilisateur a abandonné la rechercher des ports COM sur " + list +
                                " ! Voulez-vous poursuivre quand même ?"
                          : "Le programme n'a pas pu détecter " + core::ProductName() + " sur " + list +
                                " ! Voulez-vous poursuivre quand même ?";
  }
  SetPhase(Phase::Asking);
}

// Ignored outside the Asking phase. No closes the session. Yes selects the first listed port and
// continues with port_ unchanged.
void TSetupSession::Answer(bool yes) {
  if (phase_ != Phase::Asking) return;
  question_.clear();
  if (!yes) {
    Close();
    return;
  }
  dialog_->ComboBoxNumCOM.SetItemIndex(0);
  Continue();
}

// Queries the firmware on port_ and opens the dialog. Fill comes before the optional read of the
// cards, so that values read from the cards replace the stored axis values. creating is cleared
// before FormShow.
void TSetupSession::Continue() {
  TSetupTelescope& d = *dialog_;
  const core::ControllerFirmware firmware = core::QueryFirmware(port_);
  d.GroupBox_AD.Caption = FirmwareCaption("Axe ALPHA", firmware.ra);
  d.GroupBox_DEC.Caption = FirmwareCaption("Axe DELTA", firmware.dec);
  bool autoRead = false;
  const std::string product = core::ProductName();
  if (!autoSearch_) {
    // With a port given by hand, the cards are read only when the RA card answered its firmware
    // query.
    autoRead = firmware.ra.ok;
    if (!firmware.ra.ok) {
      char text[160];
      std::snprintf(text, sizeof text, "Connexion à %s impossible sur ce port COM %d !", product.c_str(), port_);
      Notify(text);
    }
  } else if (found_ && !firmware.accepted) {
    Notify("AVERTISSEMENT : La version firmware de " + product + " n'est pas la bonne pour ce plugin, mettre à jour "
           "le firmware de " + product + " sous peine d'obtenir un fonctionnement ératique !");
  }
  if (autoSearch_) {
    if (found_) {
      const auto& items = d.ComboBoxNumCOM.Items;
      const auto at = std::find(items.begin(), items.end(), std::to_string(port_));
      // When the port is not among the listed items the index becomes -1, but the caption still
      // shows the number.
      d.ComboBoxNumCOM.SetItemIndex(at == items.end() ? -1 : static_cast<int>(at - items.begin()));
      d.ComboBoxNumCOM.Caption = std::to_string(port_);
    }
    // A found port is locked. When the search failed, the list stays open for a manual choice.
    d.ComboBoxNumCOM.Enabled = !found_;
  }
  values_.Port = port_;
  d.Fill(values_);
  if (autoRead) d.Button_LireClick();
  d.creating = false;
  d.FormShow();
  d.Show();
  SetPhase(Phase::Open);
}

bool TSetupSession::Ok() {
  if (phase_ != Phase::Open) return false;
  // Collect fills faults_. On failure the callback lets the pages show the faults while the phase
  // stays Open.
  const auto values = dialog_->Collect(faults_);
  if (!values) {
    if (changed_) changed_();
    return false;
  }
  core::SetupOutcome outcome;
  try {
    // When the store throws, the session stays open and the user is told that nothing changed.
    outcome = core::SaveSetupValues(*values, values_);
  } catch (const platform::SettingsError& e) {
    Notify(std::string("Les réglages n'ont pas pu être enregistrés, rien n'a changé : ") + e.what());
    return false;
  }
  saved_ = SavedText(core::Drv.Connected, outcome);
  support::LogTagged(kTag, "réglages enregistrés");
  support::TraceToWindow(saved_);
  Close();
  return true;
}

void TSetupSession::Cancel() {
  if (phase_ != Phase::Closed) Close();
}

void TSetupSession::Close() {
  // The search window goes first, then the dialog and any question. The process-wide claim is
  // released before the phase becomes Closed.
  search_.reset();  // ends a search in progress
  dialog_.reset();
  question_.clear();
  core::EndSetupSession();
  support::LogExit(kTag);
  SetPhase(Phase::Closed);
}

}  // namespace vorkii::ui
