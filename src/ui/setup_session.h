// The setup session: finds the controller (the search window), shows the
// firmware of both cards, fills the setup dialog from the settings, reads the
// cards' parameter memory into it when the port was given by hand, and saves
// the dialog when the user accepts it. It runs as the user acts: Start()
// returns while the search runs; the search's end, the answer to a question,
// "&OK" and "&Annuler" move it on. Everything runs on the apartment.
//
// One session at a time in the process. While a client is connected the
// session works through the connection's port (no search, no port of its
// own), and the connected mount takes at once what it can of what is saved
// (core::SaveSetupValues); Saved() says what took effect and what waits for
// the next connection.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/setup_session.h"
#include "ui/scan_vork.h"
#include "ui/setup_dialog.h"

namespace vorkii::ui {

// What "&OK" says it saved: applied to the connected mount, and what waits
// for the next connection.
std::string SavedText(bool connected, const core::SetupOutcome& outcome);

class TSetupSession {
 public:
  enum class Phase { Closed, Searching, Asking, Open };

  // `changed` runs after every change of phase (the pages redraw).
  explicit TSetupSession(std::function<void()> changed = {});
  ~TSetupSession();
  TSetupSession(const TSetupSession&) = delete;
  TSetupSession& operator=(const TSetupSession&) = delete;

  // Opens a session; false when one is open already (here or elsewhere).
  bool Start();
  Phase phase() const { return phase_; }

  // While searching.
  TForm_scan_vork* SearchWindow() { return search_.get(); }
  // While asking: the question, answered with Yes or No (No ends the session).
  const std::string& Question() const { return question_; }
  void Answer(bool yes);
  // While open.
  TSetupTelescope* Dialog() { return dialog_.get(); }
  // "&OK": saves and ends the session. False, with the session still open,
  // when a field cannot be used (the faults are in Faults() and beside the
  // fields) or the settings could not be written (nothing is then saved).
  bool Ok();
  const std::vector<FieldError>& Faults() const { return faults_; }
  // What the last "&OK" saved, for the person: "" before any, and once a
  // new session opens.
  const std::string& Saved() const { return saved_; }
  // "&Annuler", or a page that gives up: nothing is saved.
  void Cancel();

  // Messages for the user go here (default: support::NotifyUser).
  std::function<void(const std::string&)> Notify;

 private:
  void AfterSearch();
  void Continue();
  void Close();
  void SetPhase(Phase p);

  std::function<void()> changed_;
  Phase phase_ = Phase::Closed;
  core::SetupValues values_;
  int port_ = 1;
  bool autoSearch_ = true;
  bool found_ = false;
  std::vector<int> ports_;
  std::unique_ptr<TForm_scan_vork> search_;
  std::string question_;
  std::unique_ptr<TSetupTelescope> dialog_;
  std::vector<FieldError> faults_;
  std::string saved_;
};

}  // namespace vorkii::ui
