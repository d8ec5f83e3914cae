// Guide-pulse accuracy on the paced simulator, card-timed (recent firmware)
// and driver-timed (older firmware), 20 to 2000 ms, quiet, with one client
// and with three clients reading the position meanwhile:
//  - motion delivered − requested: from the simulator's wire log, the time
//    between the frames that start and end the motion (a card takes a frame
//    into account when its last byte arrives; both frames are 8 bytes, so the
//    line time cancels); a card-timed pulse ends on the card's own clock;
//  - IsPulseGuiding false − the true stop: when the driver reports the pulse
//    over, against when the card stopped (negative: reported over while the
//    axis still moved).
// Targets: delivered within ±1 ms median and ±3 ms p99; IsPulseGuiding never
// false before the stop and at most 2 ms after it. The reference printed
// beside them is the wire time of one framed command.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/connection.h"
#include "core/position.h"
#include "core/pulse_guiding.h"
#include "link/serial_link.h"
#include "sim_bench.h"

namespace {

using namespace vorkii;

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

double NowS() { return std::chrono::duration<double>(platform::clock().monotonic()).count(); }

constexpr double kFrameS = 8.0 * static_cast<double>(link::kByteTimeNs) / 1e9;

void Run(bool cardTimed) {
  sim::SimulatorOptions options;
  if (!cardTimed) options.versionRa = options.versionDec = sim::kOldVersion;
  bench::SimBench setup(options);
  auto& simulator = setup.simulator;
  auto& apartment = setup.apartment;
  apartment.invoke([] { core::Set_Connected_Core(true); });
  for (int pollers : {0, 1, 3}) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int i = 0; i < pollers; ++i)
      clients.emplace_back([&] {
        while (!stop) apartment.invoke([] { core::RetrieveDataAlphaDelta_Internal(); });
      });
    std::vector<double> delivered, reported;
    for (int durationMs : {20, 50, 100, 200, 500, 1000, 2000}) {
      for (int rep = 0; rep < 6; ++rep) {
        simulator.clearWireLog();
        const int axis = rep % 2;
        apartment.invoke([&] {
          core::PulseGuide_Core(rep % 4 < 2, rep % 4 >= 2, axis == 0 ? durationMs : 0, axis == 1 ? durationMs : 0);
        });
        // The driver's own answer, read as a client thread reads it; a pulse
        // already over when first looked at says nothing of when it ended.
        bool seen = false;
        while (core::Get_IsPulseGuiding_Core()) {
          seen = true;
          platform::clock().sleepFor(std::chrono::microseconds{50});
        }
        const double overS = NowS();
        double start = -1, end = -1;
        for (const auto& e : simulator.wireLog()) {
          if (!e.toController || e.bytes.size() < 8) continue;
          const char c = static_cast<char>(e.bytes[1]);
          if (c == 'Y' || c == 'D' || c == 'Q') start = e.timeS;
          if (c == 'S' && start >= 0 && end < 0) end = e.timeS;
        }
        if (start < 0) continue;
        if (cardTimed) end = start + durationMs / 1000.0;  // the card's clock
        if (end < 0) continue;
        delivered.push_back((end - start) * 1000 - durationMs);
        if (seen) reported.push_back((overS - (end + kFrameS)) * 1000);
      }
    }
    stop = true;
    for (auto& client : clients) client.join();
    std::vector<double> misses;
    for (double d : delivered) misses.push_back(std::fabs(d));
    const char* load[] = {"", ", a client reading the position", "", ", 3 clients reading the position"};
    const double p99 = Percentile(misses, 0.99);
    std::printf("%s pulses%s (%zu): delivered − requested median %+.2f ms, p99 of |…| %.2f ms (%.2f framed commands) | "
                "IsPulseGuiding false − stop: min %+.2f ms, median %+.2f ms, p99 %+.2f ms | reference: one framed "
                "command %.2f ms\n",
                cardTimed ? "card-timed" : "driver-timed", load[pollers], delivered.size(), Percentile(delivered, 0.5),
                p99, p99 / (kFrameS * 1000), Percentile(reported, 0), Percentile(reported, 0.5),
                Percentile(reported, 0.99), kFrameS * 1000);
  }
  apartment.invoke([] { core::Set_Connected_Core(false); });
}

}  // namespace

// "driver-timed" as argument: only those.
int main(int argc, char** argv) {
  const bool driverOnly = argc > 1 && std::string(argv[1]) == "driver-timed";
  if (!driverOnly) Run(true);
  Run(false);
  return 0;
}
