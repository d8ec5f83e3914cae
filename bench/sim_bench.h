// The common set-up of the benchmarks that drive the simulator: a temporary
// state and settings folder with port 1 fixed (no search), the simulated
// controller bound to it with pacing on, and an apartment on a thread of its
// own.
#pragma once

#include <filesystem>
#include <thread>

#include "bench_util.h"
#include "platform/apartment.h"
#include "platform/port_map.h"
#include "sim/simulator.h"
#include "support/user_settings.h"

namespace vorkii::bench {


class SimBench {
 public:
  explicit SimBench(sim::SimulatorOptions options)
      : simulator(Prepared(std::move(options))), loop_([this] { apartment.run(); }) {
    platform::BindPortDevice(1, simulator.slavePath());
    while (apartment.isApartmentThread()) platform::PauseThread(std::chrono::milliseconds{1});
  }
  ~SimBench() {
    apartment.quit();
    loop_.join();
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir = MakeTempDir();
  sim::Simulator simulator;
  platform::Apartment apartment;

 private:
  sim::SimulatorOptions Prepared(sim::SimulatorOptions o) {
    ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
    support::UseSettingsFile(dir / "VORKIIASCOM.toml");
    support::Settings().writeInteger("Port", 1);
    support::Settings().writeBool("FindAutoPort", false);
    o.stateFile = dir / "sim.state";
    return o;
  }
  std::thread loop_;
};

}  // namespace vorkii::bench
