// The mount core against the simulated controller on a real pseudo-terminal,
// bound to port 1, on a fake clock, with settings and logs in a temporary
// folder. The test thread is the apartment.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/test_env.h"
#include "core/connection.h"
#include "core/driver_state.h"
#include "core/operator_panel.h"
#include "core/position.h"
#include "link/serial_link.h"
#include "platform/apartment.h"
#include "platform/clock.h"
#include "platform/port_map.h"
#include "sim/simulator.h"
#include "support/trace_log.h"
#include "support/user_notice.h"
#include "support/user_settings.h"

namespace vorkii::testing {

inline sim::SimulatorOptions QuickSim(const TempDir& dir) {
  sim::SimulatorOptions o;
  o.pacing = false;
  o.stateFile = dir / "sim.state";
  return o;
}

// A driver at its start: settings in `dir`, state reset, port 1 bound to
// the simulator.
inline void FreshDriver(const TempDir& dir, const sim::Simulator& sim) {
  support::UseSettingsFile(dir / "VORKIIASCOM.toml");
  core::ResetDriverState();
  core::ResetPositionState();
  link::Link = link::LinkState{};
  platform::BindPortDevice(1, sim.slavePath());
}

class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshDriver(dir, sim);
    support::SetNoticeSink([this](const std::string& m) { notices.push_back(m); });
  }
  void TearDown() override {
    if (core::Drv.Connected) core::Set_Connected_Core(false);
    link::CloseCom();
    platform::UnbindPortDevice(1);
    core::SetOperatorPanel(nullptr);
    support::SetNoticeSink({});
    support::LogEnabled = false;
  }
  platform::SettingsStore& settings() { return support::Settings(); }
  // The connection error's message, or "" when it connected.
  std::string connect() {
    try {
      core::Set_Connected_Core(true);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  // Sends a framed command to a card as another program would, through the link.
  std::vector<std::vector<std::uint8_t>> framesSent(char command) {
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& e : sim.wireLog())
      if (e.toController && e.bytes.size() >= 8 && e.bytes[1] == static_cast<std::uint8_t>(command)) out.push_back(e.bytes);
    return out;
  }

  TempDir dir;
  ScopedEnv state{"XDG_STATE_HOME", dir.path().string()};
  // 2026-12-12 22:00 UT, local time one hour ahead.
  platform::FakeClock fake{std::chrono::sys_days{std::chrono::year{2026} / 12 / 12} + std::chrono::hours{22}, 3600};
  platform::ScopedClock scoped{fake};
  platform::Apartment apartment;
  sim::Simulator sim{QuickSim(dir), &fake};
  std::vector<std::string> notices;
};

}  // namespace vorkii::testing
