#include "ui/main_window.h"

#include "core/motion.h"

namespace vorkii::ui {

TForm2::TForm2() { Caption = "VORKII"; }

void TForm2::RefreshLamps() {
  const core::TDirectionLamps lamps = core::DirectionLamps;
  const std::pair<TLED*, bool> all[] = {
      {&LED_Nord, lamps.North}, {&LED_Sud, lamps.South}, {&LED_Est, lamps.East}, {&LED_Ouest, lamps.West}};
  for (auto [led, lit] : all) {
    if (lit) {
      led->Green();
    } else {
      led->Grey();
    }
  }
}

}  // namespace vorkii::ui
