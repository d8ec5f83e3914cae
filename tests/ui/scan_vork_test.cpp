/*
 * Checks the controller search window against a simulator bound to port 200. A plain search finds
 * the controller there. A search cancelled before the window is shown finds nothing and sets the
 * link's cancel flag. A device stuck busy is not taken. Before each test the fixture points
 * settings at a temporary file, resets the shared link state and binds the port, and it unbinds
 * the port afterwards.
 */
#include "ui/scan_vork.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/test_env.h"
#include "link/serial_link.h"
#include "platform/apartment.h"
#include "platform/port_map.h"
#include "sim/simulator.h"
#include "support/user_settings.h"

namespace vorkii::ui {
namespace {

class SearchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    support::UseSettingsFile(dir / "VORKIIASCOM.toml");
    link::Link = link::LinkState{};
    platform::BindPortDevice(200, sim.slavePath());
  }
  void TearDown() override { platform::UnbindPortDevice(200); }
  testing::TempDir dir;
  platform::Apartment apartment;
  sim::Simulator sim{[] {
    sim::SimulatorOptions o;
    o.pacing = false;
    return o;
  }()};
};

TEST_F(SearchWindowTest, FindsTheControllerShowingEachPortAndCanBeCancelled) {
  const auto ports = link::ListComPorts();
  EXPECT_NE(std::find(ports.begin(), ports.end(), 200), ports.end());  // a port of this process

  TForm_scan_vork window({200});
  EXPECT_EQ(window.Caption, "Recherche de VORK");
  window._Show_();
  EXPECT_TRUE(window.Found_VORK);
  EXPECT_EQ(window.NumCom, 200);
  EXPECT_EQ(window.Panel_Info.Caption, "Recherche VORK sur COM 200");
  EXPECT_FALSE(link::SearchCancelled);
  // The window found the controller, yet the port is closed again once the search ends.
  EXPECT_FALSE(link::PortOpen());

  TForm_scan_vork cancelled({200});
  // Cancelling before _Show_ changes the button at once, and the search that follows finds
  // nothing.
  cancelled.Button_Cancel.Click();
  EXPECT_EQ(cancelled.Button_Cancel.Caption, "Patientez....");
  EXPECT_FALSE(cancelled.Button_Cancel.Enabled);
  cancelled._Show_();
  EXPECT_FALSE(cancelled.Found_VORK);
  EXPECT_TRUE(link::SearchCancelled);

  // A device that answers the probe with something other than 1 is not it.
  sim.setStuckBusy(0, true);
  TForm_scan_vork busy({200});
  busy._Show_();
  EXPECT_FALSE(busy.Found_VORK);
}

}  // namespace
}  // namespace vorkii::ui
