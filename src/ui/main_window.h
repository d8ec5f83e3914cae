// The hand pad's main window, as far as it exists yet: the four direction
// lamps beside the direction buttons, following the motion primitives.
#pragma once

#include "ui/dialogs.h"

namespace vorkii::ui {

class TForm2 : public Form {
 public:
  TForm2();
  // Lights the lamps as the motion primitives left them.
  void RefreshLamps();
  TLED LED_Nord{40, 8}, LED_Sud{40, 72}, LED_Est{8, 40}, LED_Ouest{72, 40};
};

}  // namespace vorkii::ui
