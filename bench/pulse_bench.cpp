// Timing of driver-timed guide pulses: from the correction command to its
// stop on the simulator's wire log (pacing on), against the requested
// duration; with and without another client reading the position meanwhile.
// The floor is the wire time of one framed command.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "sim_bench.h"
#include "core/connection.h"
#include "core/position.h"
#include "core/pulse_guiding.h"

namespace {

using namespace vorkii;

double Percentile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  sim::SimulatorOptions options;
  options.versionRa = options.versionDec = sim::kOldVersion;  // driver-timed pulses
  bench::SimBench setup(options);
  auto& simulator = setup.simulator;
  auto& apartment = setup.apartment;
  apartment.invoke([] { core::Set_Connected_Core(true); });

  for (bool polling : {false, true}) {
    std::atomic<bool> stop{false};
    std::thread poller;
    if (polling)
      poller = std::thread([&] {
        while (!stop) apartment.invoke([] { core::RetrieveDataAlphaDelta_Internal(); });
      });
    std::vector<double> errors, endLag;
    for (int durationMs : {50, 100, 200, 500, 1000, 2000}) {
      for (int rep = 0; rep < 4; ++rep) {
        simulator.clearWireLog();
        apartment.invoke([&] { core::PulseGuide_Core(rep % 2 == 0, false, durationMs, 0); });
        while (apartment.invoke([] { return core::Get_IsPulseGuiding_Core(); })) platform::PauseThread(std::chrono::milliseconds{1});
        const double doneS = std::chrono::duration<double>(platform::clock().monotonic()).count();
        double start = -1, end = -1;
        for (const auto& e : simulator.wireLog()) {
          if (!e.toController || e.bytes.size() < 8) continue;
          if (e.bytes[1] == 'D' || e.bytes[1] == 'Q') start = e.timeS;
          if (e.bytes[1] == 'S' && start >= 0 && end < 0) end = e.timeS;
        }
        if (start < 0 || end < 0) continue;
        errors.push_back((end - start) * 1000 - durationMs);
        endLag.push_back((doneS - end) * 1000);
      }
    }
    stop = true;
    if (poller.joinable()) poller.join();
    std::printf("driver-timed pulses%s: timing error median %.1f ms, p99 %.1f ms | IsPulseGuiding false %.1f ms (p99) after the stop arrived | floor: one framed command %.1f ms on the wire\n",
                polling ? " with a client reading the position" : "", Percentile(errors, 0.5), Percentile(errors, 0.99),
                Percentile(endLag, 0.99), 9 * 10.0 / 19200 * 1000);
  }
  apartment.invoke([] { core::Set_Connected_Core(false); });
  return 0;
}
