// One position retrieval against the simulated controller with pacing on,
// against the wire time of the bytes it exchanged (from the simulator's wire
// log, 10 bits a byte at 19200 baud) in the same run.
#include <cstdio>
#include <vector>

#include "bench_util.h"
#include "core/connection.h"
#include "core/position.h"
#include "platform/apartment.h"
#include "platform/port_map.h"
#include "sim/simulator.h"
#include "support/user_settings.h"

int main() {
  using namespace vorkii;
  const auto dir = bench::MakeTempDir();
  ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
  support::UseSettingsFile(dir / "VORKIIASCOM.toml");
  support::Settings().writeBool("FindAutoPort", false);
  support::Settings().writeInteger("Port", 1);
  platform::Apartment apartment;
  sim::SimulatorOptions options;  // pacing on
  options.stateFile = dir / "sim.state";
  sim::Simulator simulator(options);
  platform::BindPortDevice(1, simulator.slavePath());
  core::Set_Connected_Core(true);

  std::vector<double> took, wire;
  for (int i = 0; i < 30; ++i) {
    simulator.clearWireLog();
    const auto start = platform::clock().monotonic();
    core::RetrieveDataAlphaDelta_Internal();
    took.push_back(bench::UsSince(start));
    std::size_t bytes = 0;
    for (const auto& e : simulator.wireLog()) bytes += e.bytes.size();
    wire.push_back(bench::WireUs(static_cast<double>(bytes)));
  }
  const double t = bench::Median(took), w = bench::Median(wire);
  std::printf("%-44s %10.1f us/op | reference %-38s %10.1f us/op | ratio %.2f\n", "RetrieveDataAlphaDelta_Internal (median)",
              t, "wire time of its bytes at 19200 baud", w, t / w);
  std::printf("  the driver's and the pseudo-terminal's share: %.1f us\n", t - w);
  core::Set_Connected_Core(false);
  std::filesystem::remove_all(dir);
  return 0;
}
