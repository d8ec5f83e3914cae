/*
 * Runs a controller search on a worker thread and hands its progress and its end to the window's
 * apartment. The constructor has each searched port posted as a caption update. Start then
 * replaces the end callback with one that posts a finish step: it waits for the worker, copies the
 * results, hides the window and runs onEnd. _Show_ instead pumps the apartment until the end flag
 * is set. The alive_ token lets posted steps skip a destroyed window, and g_current names the
 * window whose search is in progress.
 */
#include "ui/scan_vork.h"

#include <chrono>

#include "platform/apartment.h"
#include "platform/clock.h"

namespace vorkii::ui {

namespace {
TForm_scan_vork* g_current = nullptr;
}  // namespace

TForm_scan_vork* CurrentSearchWindow() { return g_current; }

TForm_scan_vork::TForm_scan_vork(std::vector<int> ports) {
  Caption = "Recherche de VORK";
  ClientWidth = 277;
  ClientHeight = 111;
  Visible = false;
  Panel_Info.Caption = "Recherche VORK sur COM ";
  Button_Cancel.Caption = "&Annuler";
  Button_Cancel.OnClick = [this] { Button_CancelClick(); };
  FinderComThread = core::NewControllerSearch(std::move(ports));
  platform::Apartment* apartment = platform::Apartment::current();
  // What the worker hands to the window goes through the apartment.
  std::weak_ptr<int> alive = alive_;
  FinderComThread->OnPortSearched = [this, apartment, alive](int port) {
    auto update = [this, port, alive] {
      if (!alive.lock()) return;
      Panel_Info.Caption = "Recherche VORK sur COM " + std::to_string(port);
      NotifyChanged();
    };
    // With no apartment, or when post returns false, the caption changes at once on the calling
    // thread.
    if (!apartment || !apartment->post(update)) update();
  };
  // This default only sets the flag that _Show_ polls; Start replaces it.
  FinderComThread->OnTerminate = [this] { ended_ = true; };
}

TForm_scan_vork::~TForm_scan_vork() {
  if (g_current == this) g_current = nullptr;
  // Resetting the token before the worker goes makes any update or finish posted earlier return
  // without touching the window.
  alive_.reset();
  FinderComThread.reset();  // ends and joins the worker
}

void TForm_scan_vork::Start(std::function<void()> onEnd) {
  g_current = this;
  Show();
  NotifyChanged();
  platform::Apartment* apartment = platform::Apartment::current();
  std::weak_ptr<int> alive = alive_;
  FinderComThread->OnTerminate = [this, apartment, alive, onEnd = std::move(onEnd)] {
    ended_ = true;
    auto finish = [this, alive, onEnd] {
      if (!alive.lock()) return;
      FinderComThread->WaitFor();
      CloseForm();
      if (g_current == this) g_current = nullptr;
      NotifyChanged();
      if (onEnd) onEnd();
    };
    // The finish step runs only through an apartment captured when Start was called.
    if (apartment) apartment->post(finish);
  };
  FinderComThread->Start();
}

void TForm_scan_vork::_Show_() {
  g_current = this;
  Show();
  NotifyChanged();
  FinderComThread->Start();
  // Pumping runs the posted caption updates while waiting; between passes the thread pauses 5 ms.
  while (!ended_) {
    if (platform::Apartment* a = platform::Apartment::current()) a->processPending();
    if (!ended_) platform::PauseThread(std::chrono::milliseconds{5});
  }
  FinderComThread->WaitFor();
  // One more pass after the join runs any update posted just before the end, before the window
  // hides.
  if (platform::Apartment* a = platform::Apartment::current()) a->processPending();
  CloseForm();
  g_current = nullptr;
  NotifyChanged();
}

void TForm_scan_vork::CloseForm() {
  // Callers join the worker first, so these results are final when copied.
  Found_VORK = FinderComThread->Found_VORK;
  HasFocuser = FinderComThread->HasFocus;
  NumCom = FinderComThread->ComFoundNum;
  Hide();
}

void TForm_scan_vork::Button_CancelClick() {
  // This only asks the worker to stop; the button stays disabled until the end path hides the
  // window.
  core::CancelControllerSearch(*FinderComThread);
  Button_Cancel.Caption = "Patientez....";
  Button_Cancel.Enabled = false;
}

}  // namespace vorkii::ui
