// What the mount core asks of the operator, without knowing the windows: the
// user interface installs its implementation; without one, every question
// takes its default at once and the search runs without a window.
#pragma once

#include <string>
#include <vector>

#include "core/pointing.h"

namespace vorkii::core {

struct SearchOutcome {
  bool found = false;
  int port = 0;
  bool cancelled = false;
};

class OperatorPanel {
 public:
  virtual ~OperatorPanel() = default;
  // The tube orientation question: returns the selected item (0 "Retourné",
  // 1 "Non retourné"), `preselected` when nobody answers within
  // `delaySeconds`.
  virtual int AskTelescopeOrientation(double latitude, bool german, bool horseshoe, int preselected,
                                      int delaySeconds) = 0;
  // Searches `ports` for the controller (a cancellable search window).
  virtual SearchOutcome SearchController(const std::vector<int>& ports) = 0;
  // A "work in progress" box; an empty text closes it.
  virtual void ShowStatus(const std::string& text) = 0;
  // A red or green question of a slew: true to go on. Nobody answering
  // within `delaySeconds` gives the default (red: give up; green: go on).
  virtual bool AskSlewQuestion(Question question, int delaySeconds) {
    (void)delaySeconds;
    return DefaultAnswer(question);
  }
};

// The installed panel (a headless one by default).
OperatorPanel& Operator();
// Installs `panel` (nullptr restores the headless one); the caller keeps it
// alive while installed.
void SetOperatorPanel(OperatorPanel* panel);

}  // namespace vorkii::core
