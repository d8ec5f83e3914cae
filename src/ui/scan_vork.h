// The search window: shows which port is being tried and lets the user
// cancel; the probing runs on TFinderComThread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/controller.h"
#include "ui/controls.h"

namespace vorkii::ui {

class TForm_scan_vork : public Form {
 public:
  explicit TForm_scan_vork(std::vector<int> ports);
  ~TForm_scan_vork();

  // Starts the search and waits, pumping the apartment, until it ends.
  void _Show_();
  // Starts the search and returns; `onEnd` runs on the apartment once it has
  // ended and the results are in (never after the window is destroyed).
  void Start(std::function<void()> onEnd);
  void Button_CancelClick();

  Panel Panel_Info;
  Button Button_Cancel;
  Panel Panel1;
  bool Found_VORK = false;
  bool HasFocuser = false;
  int NumCom = 0;

 private:
  void CloseForm();
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // what the worker posts checks it
  std::unique_ptr<core::TFinderComThread> FinderComThread;
  std::atomic<bool> ended_{false};
};

// The search window of the search in progress (for the pages and tests).
TForm_scan_vork* CurrentSearchWindow();

}  // namespace vorkii::ui
