/*
 * Operator() returns the panel set by SetOperatorPanel, or a file-local headless panel when none
 * is set. The headless panel answers with the preselected item, ignores status text, and runs the
 * port finder to completion without ever reporting a cancel.
 */
#include "core/operator_panel.h"

#include "link/controller_discovery.h"

namespace vorkii::core {

namespace {

class HeadlessPanel final : public OperatorPanel {
 public:
  int AskTelescopeOrientation(double, bool, bool, int preselected, int) override { return preselected; }
  SearchOutcome SearchController(const std::vector<int>& ports) override {
    link::SearchCancelled = false;
    link::TFinderComThread finder(ports);
    finder.Start();
    finder.WaitFor();
    return {finder.Found_VORK, finder.ComFoundNum, false};
  }
  void ShowStatus(const std::string&) override {}
};

HeadlessPanel g_headless;
OperatorPanel* g_panel = nullptr;

}  // namespace

OperatorPanel& Operator() { return g_panel ? *g_panel : g_headless; }
void SetOperatorPanel(OperatorPanel* panel) { g_panel = panel; }

}  // namespace vorkii::core
