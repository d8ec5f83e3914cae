/*
 * Runs the operator's blocking questions: each shows its dialog, points a member at it so that the
 * view and Answered can find it, and waits in Attente_Decision until a button flag is set or the
 * delay runs out. A scope guard clears that pointer and notifies the view on every exit, a throw
 * included.
 */
#include "ui/operator_dialogs.h"

#include "core/controller.h"
#include "ui/scan_vork.h"

namespace vorkii::ui {

// No default flag is given, so at the deadline the answer is the item selected then: the
// preselected one unless the user changed it.
int DialogOperatorPanel::AskTelescopeOrientation(double latitude, bool german, bool horseshoe, int preselected,
                                                 int delaySeconds) {
  TForm_Etat_Telescope dialog(latitude, german, horseshoe);
  dialog.RadioGroupEtatTelescope.SetItemIndex(preselected);
  dialog.Top -= dialog.ClientHeight;  // above its centred place
  dialog.Show();
  Flags.OrientationValidated = false;
  orientationDialog = &dialog;
  NotifyChanged();
  struct Clear {
    TForm_Etat_Telescope*& ref;
    ~Clear() {
      ref = nullptr;
      NotifyChanged();
    }
  } clear{orientationDialog};
  Attente_Decision(dialog.Label_CompteARebours, delaySeconds, 100, nullptr, {&Flags.OrientationValidated}, nullptr);
  return dialog.RadioGroupEtatTelescope.ItemIndex;
}

core::SearchOutcome DialogOperatorPanel::SearchController(const std::vector<int>& ports) {
  TForm_scan_vork window(ports);
  window._Show_();
  return {window.Found_VORK, window.NumCom, core::SearchCancelled()};
}

namespace {

// Points `ref` at `dialog` for the question's life, and says so to the view.
template <class T>
struct Showing {
  Showing(T*& ref, T& dialog) : ref_(ref) {
    ref_ = &dialog;
    NotifyChanged();
  }
  ~Showing() {
    ref_ = nullptr;
    NotifyChanged();
  }
  T*& ref_;
};

}  // namespace

// The green light gives true only for Confirmer, which the deadline also sets; the red gives true
// unless Renoncer was pressed, and the deadline sets Renoncer, so silence refuses.
bool DialogOperatorPanel::AskSlewQuestion(core::Question question, int delaySeconds) {
  if (question == core::Question::GreenFlipOnOrder) {
    TForm_FeuVert dialog;
    dialog.validationCreate();
    Showing showing(greenDialog, dialog);
    Attente_Decision(dialog.Label_CompteARebours, delaySeconds, 500, &dialog.Image_FeuVert,
                     {&Flags.ConfirmerPressed, &Flags.AnnulerPressed}, &Flags.ConfirmerPressed);
    return Flags.ConfirmerPressed;
  }
  TForm_FeuRouge dialog;
  dialog.validationCreate();
  Showing showing(redDialog, dialog);
  Attente_Decision(dialog.Label_CompteARebours, delaySeconds, 500, &dialog.Image_FeuRouge,
                   {&Flags.RenoncerPressed, &Flags.PersevererPressed}, &Flags.RenoncerPressed);
  return !Flags.RenoncerPressed;
}

// Checked in the order orientation, red, green; with no dialog shown, false.
bool DialogOperatorPanel::Answered() const {
  if (orientationDialog) return Flags.OrientationValidated;
  if (redDialog) return Flags.RenoncerPressed || Flags.PersevererPressed;
  if (greenDialog) return Flags.ConfirmerPressed || Flags.AnnulerPressed;
  return false;
}

void DialogOperatorPanel::ShowStatus(const std::string& text) {
  // An empty text closes the status box; any other replaces the box with a new one.
  if (text.empty()) {
    statusBox.reset();
  } else {
    statusBox = std::make_unique<TProcessingBox>(text);
    statusBox->Show();
  }
  NotifyChanged();
}

}  // namespace vorkii::ui
