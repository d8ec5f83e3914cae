// Window models: the controls of a window with the properties the driver
// sets and reads, and the handlers their events run. A model is the window;
// the web view (ui/web) renders it, tests drive it directly. A user event
// on a disabled or hidden control does nothing, as in a desktop toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vorkii::ui {

struct Control {
  std::string Caption;  // caption or text
  bool Visible = true;
  bool Enabled = true;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  std::uint32_t Color = 0;  // 0xBBGGRR, as the toolkit stores colours
  std::string Hint;
  bool Usable() const { return Enabled && Visible; }
};

using Label = Control;
using Image = Control;
using Panel = Control;
using GroupBox = Control;
using TabSheet = Control;

struct Button : Control {
  std::function<void()> OnClick, OnMouseDown, OnMouseUp;
  // Events as the user makes them.
  void Click() {
    if (Usable() && OnClick) OnClick();
  }
  void MouseDown() {
    if (Usable() && OnMouseDown) OnMouseDown();
  }
  void MouseUp() {
    if (Usable() && OnMouseUp) OnMouseUp();
  }
};

// A radio button; the form unchecks the others of its group.
struct RadioButton : Control {
  bool Checked = false;
  std::function<void()> OnClick, OnMouseUp;
};

// A slider over Min..Max; Position is kept within them.
struct TrackBar : Control {
  int Min = 0, Max = 10, Position = 0;
  void SetPosition(int p) { Position = p < Min ? Min : p > Max ? Max : p; }
};

struct CheckBox : Control {
  bool Checked = false;
  std::function<void()> OnClick;
  // A click as the user makes it.
  void Click() {
    if (!Usable()) return;
    Checked = !Checked;
    if (OnClick) OnClick();
  }
  // As the program sets it: the click handler runs when the state changes.
  void SetChecked(bool checked) {
    if (checked == Checked) return;
    Checked = checked;
    if (OnClick) OnClick();
  }
};

// A one-line text edit. Error, when not empty, says why its text cannot be
// used; the dialog that owns the edit sets it.
struct Edit : Control {
  bool ReadOnly = false;
  std::string Error;
  std::function<void()> OnChange;
  const std::string& Text() const { return Caption; }
  // Sets the text; OnChange runs when it changed.
  void SetText(const std::string& text) {
    if (text == Caption) return;
    Caption = text;
    if (OnChange) OnChange();
  }
};

// A drop-down list; ItemIndex -1 when nothing is selected. Text is the
// selected item's, or what the user typed.
struct ComboBox : Control {
  std::vector<std::string> Items;
  int ItemIndex = -1;
  std::function<void()> OnChange;
  void SetItemIndex(int index) {
    ItemIndex = index >= 0 && index < static_cast<int>(Items.size()) ? index : -1;
    Caption = ItemIndex >= 0 ? Items[static_cast<std::size_t>(ItemIndex)] : "";
    if (OnChange) OnChange();
  }
};

// An integer edit with arrows: a value set into it is limited to
// MinValue..MaxValue unless the two are equal; setting a value runs
// OnChange when it changed. A text that is not an integer is refused: the
// value stays and Error says why.
struct SpinEdit : Control {
  int MinValue = 0, MaxValue = 0, Increment = 1, Value = 0;
  std::string Error;
  std::function<void()> OnChange;
  void SetValue(int v);
  void SetText(const std::string& text);
  void SetBounds(int minValue, int maxValue);  // the value is limited anew
};

// Pages with tabs; ActivePage is the index of the page shown.
struct PageControl : Control {
  std::vector<TabSheet*> Pages;
  int ActivePage = 0;
  std::function<void(int page)> OnShowPage;
  void Show(int page) {
    ActivePage = page;
    if (OnShowPage) OnShowPage(page);
  }
};

struct RadioGroup : Control {
  std::vector<std::string> Items;
  int ItemIndex = -1;
  std::function<void()> OnClick;  // runs on every change of the selection
  void SetItemIndex(int index) {
    ItemIndex = index;
    if (OnClick) OnClick();
  }
};

struct Form : Control {
  int ClientWidth = 0, ClientHeight = 0;
  bool Shown = false;
  void Show() { Shown = Visible = true; }
  void Hide() { Visible = false; }
};

// Something shown changed outside a handler that the view ran (a countdown,
// a dialog that opens or closes, a reading): the view redraws. Any thread.
void NotifyChanged();
// The view's listener (an empty one removes it).
void SetChangeListener(std::function<void()> listener);

}  // namespace vorkii::ui
