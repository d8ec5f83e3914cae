// The hand pad and the operator's questions in the pages: the main window,
// the orientation question, the red and green lights, the status box, the
// search window and the message boxes as windows of a PageHub; the trace
// pane and the sky map's track as its series. While it lives, the driver's
// messages go to the open pages (to standard error while none is open).
#pragma once

#include <map>
#include <string>

#include "ui/main_window.h"
#include "ui/message_boxes.h"
#include "ui/operator_dialogs.h"
#include "ui/web/page_hub.h"

namespace vorkii::ui::web {

class HandPadView {
 public:
  // Registers everything with `hub`; every object must outlive the view.
  HandPadView(PageHub& hub, TForm2& form, DialogOperatorPanel& panel, MessageBoxes& boxes);
  ~HandPadView();
  HandPadView(const HandPadView&) = delete;
  HandPadView& operator=(const HandPadView&) = delete;

  // The main window as the pages read it (tests).
  json MainWindowState();

 private:
  void Act(const Action& a);
  void AnswerQuestion(const Action& a);

  PageHub& hub_;
  TForm2& form_;
  DialogOperatorPanel& panel_;
  MessageBoxes& boxes_;
  std::map<std::string, std::function<void(const Action&)>> handlers_;  // control/event
};

}  // namespace vorkii::ui::web
