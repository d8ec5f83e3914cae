// The setup in the pages: the Alpaca server's page (GET /setup), the setup
// dialog (GET /setup/v1/telescope/0/setup) with its session, its questions
// and its faults, as windows of a PageHub. The search window and the
// messages are the hand pad view's (the same windows serve both).
//
// Windows: "SetupServer" (the device, its state, the session), "SetupSession"
// (phase, which page opened it), "SetupAsk" (the session's Yes/No question,
// modal), "SetupConfirm" (the dialog's OK/Annuler question, modal) and
// "TSetupTelescope" (the dialog, with "activePage", "faults" and the limit
// box's text). Any page may act on an open session: a page that finds one
// open shows it and says that another page opened it. A session that no
// setup page shows any more (closed, lost its connection) is cancelled after
// a grace time, so that the hand pad's readings resume and nothing waits on
// a page that is gone; a page reloaded within the grace time takes it up.
#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>

#include "ui/setup_session.h"
#include "ui/web/page_hub.h"

namespace vorkii::ui::web {

class SetupView {
 public:
  // Registers the windows and the two pages with `hub`; `session` must
  // outlive the view and tell the hub of its changes.
  SetupView(PageHub& hub, TSetupSession& session,
            std::chrono::milliseconds abandonAfter = std::chrono::seconds{10});
  SetupView(const SetupView&) = delete;
  SetupView& operator=(const SetupView&) = delete;

  // The windows as the pages read them (tests).
  json ServerState();
  json SessionState();
  json DialogState();

 private:
  void ActDialog(const Action& a);

  void PageClosed(const std::string& page);

  PageHub& hub_;
  TSetupSession& session_;
  std::string owner_;  // the page that opened the session
  std::set<std::string> watchers_;  // the setup pages live on the session
  std::unique_ptr<platform::MessageTimer> abandonTimer_;
};

}  // namespace vorkii::ui::web
