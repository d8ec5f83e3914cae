// Window models: the controls of a window with the properties the driver
// sets and reads, and the handlers their events run. A model is the window;
// the web view (ui/web) renders it, tests drive it directly. A user event
// on a disabled or hidden control does nothing, as in a desktop toolkit.
#pragma once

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

struct CheckBox : Control {
  bool Checked = false;
  std::function<void()> OnClick;
  void Click() {
    if (!Usable()) return;
    Checked = !Checked;
    if (OnClick) OnClick();
  }
};

// A radio button; the form unchecks the others of its group.
struct RadioButton : Control {
  bool Checked = false;
  std::function<void()> OnClick, OnMouseUp;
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

// An integer edit with arrows: a value set into it is limited to
// MinValue..MaxValue unless the two are equal; a text that is not an
// integer reads as MinValue.
struct SpinEdit : Control {
  int MinValue = 0, MaxValue = 0, Value = 0;
  void SetValue(int v);
  void SetText(const std::string& text);
};

// A slider over Min..Max; Position is kept within them.
struct TrackBar : Control {
  int Min = 0, Max = 10, Position = 0;
  void SetPosition(int p) { Position = p < Min ? Min : p > Max ? Max : p; }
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
