// The common set-up of the benchmarks that drive the simulator: a temporary
// state and settings folder with port 1 fixed (no search), the simulated
// controller bound to it with pacing on, and an apartment on a thread of its
// own.
//
// The simulated cards stand for hardware, which no busy machine delays, and
// the benchmarks judge the driver's timing by the simulator's record of the
// line: the simulator's thread runs at a real-time priority where the system
// grants one (the thread that creates it passes its priority on), the
// driver's threads at the normal priority.
#pragma once

#include <pthread.h>
#include <sched.h>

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

 private:
  bool normalAgain_ = NormalPriority();  // after the simulator's thread, before the driver's

 public:
  platform::Apartment apartment;

 private:
  static bool NormalPriority() {
    sched_param p{};
    return pthread_setschedparam(pthread_self(), SCHED_OTHER, &p) == 0;
  }
  sim::SimulatorOptions Prepared(sim::SimulatorOptions o) {
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO);
    (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &p);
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
