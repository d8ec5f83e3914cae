// Window models: the controls of a window with the properties the driver
// sets and reads, and the handlers their events run. A model is the window;
// the web view renders it, tests drive it directly.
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
};

using Label = Control;
using Image = Control;
using Panel = Control;

struct Button : Control {
  std::function<void()> OnClick;
  // A click as the user makes it: nothing when disabled or hidden.
  void Click() {
    if (Enabled && Visible && OnClick) OnClick();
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

}  // namespace vorkii::ui
