// The operator panel of the mount core, answered with the window models.
#pragma once

#include <memory>

#include "core/operator_panel.h"
#include "ui/dialogs.h"

namespace vorkii::ui {

class DialogOperatorPanel final : public core::OperatorPanel {
 public:
  int AskTelescopeOrientation(double latitude, bool german, bool horseshoe, int preselected,
                              int delaySeconds) override;
  core::SearchOutcome SearchController(const std::vector<int>& ports) override;
  void ShowStatus(const std::string& text) override;
  bool AskSlewQuestion(core::Question question, int delaySeconds) override;

  // True once the question in progress has its answer: the first answer
  // wins, later presses of any page are refused.
  bool Answered() const;

  // The dialog of the question in progress, for the pages and tests.
  TForm_Etat_Telescope* orientationDialog = nullptr;
  TForm_FeuRouge* redDialog = nullptr;
  TForm_FeuVert* greenDialog = nullptr;
  std::unique_ptr<TProcessingBox> statusBox;
};

}  // namespace vorkii::ui
