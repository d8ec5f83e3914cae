// The setup's "&Lire" and "&Ecrire" against the simulated controller with
// pacing on, each against the least time the same work takes on the line, in
// the same run: the port's settling pause after it opens, the wire time of
// the exchanges that the work needs (10 bits a byte at 19200 baud, byte
// counts from the simulator's wire log) and, for a write, the time each card
// stays busy storing a parameter. What is left is the driver's share: its
// waits between readiness probes and the probes it repeats meanwhile.
#include <cstdio>
#include <map>
#include <vector>

#include "bench_util.h"
#include "link/command_set.h"
#include "link/parameter_memory.h"
#include "platform/port_map.h"
#include "sim/simulator.h"
#include "support/user_settings.h"

namespace {

using namespace vorkii;
using bench::Median, bench::UsSince, bench::WireUs;

constexpr double kOpenPauseUs = 100000;  // the port settles this long after it opens
constexpr double kCardStoreUs = 20000;   // the simulated card is busy this long after a write

// Bytes on the line and requests sent, by command, replies counted with
// their request.
struct Exchanges {
  std::map<std::uint8_t, double> bytes;
  std::map<std::uint8_t, int> requests;
  double probeBytes() const { return bytes.at(link::CMD_PROBE) / requests.at(link::CMD_PROBE); }
};

Exchanges Tally(const sim::Simulator& simulator) {
  Exchanges out;
  std::uint8_t command = 0;
  for (const auto& e : simulator.wireLog()) {
    if (e.toController && e.bytes.size() > 1) {
      command = e.bytes[1];
      ++out.requests[command];
    }
    out.bytes[command] += static_cast<double>(e.bytes.size());
  }
  return out;
}

}  // namespace

int main() {
  const auto dir = bench::MakeTempDir();
  ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
  support::UseSettingsFile(dir / "VORKIIASCOM.toml");
  sim::SimulatorOptions options;  // pacing on
  options.stateFile = dir / "sim.state";
  sim::Simulator simulator(options);
  platform::BindPortDevice(1, simulator.slavePath());

  const auto first = link::ReadParameterMemory(1);
  if (!first.block[0] || !first.block[1]) {
    std::fprintf(stderr, "the simulated cards did not give their blocks\n");
    return 1;
  }
  link::AxisMemory ra = link::MemoryFromBlock(*first.block[0]);
  const link::AxisMemory dec = link::MemoryFromBlock(*first.block[1]);

  std::vector<double> read, readRef, write, writeRef, probes;
  int writes = 0;
  for (int i = 0; i < 10; ++i) {
    simulator.clearWireLog();
    auto start = platform::clock().monotonic();
    const auto got = link::ReadParameterMemory(1);
    read.push_back(UsSince(start));
    if (!got.block[0] || !got.block[1]) return 1;
    double all = 0;
    for (const auto& [command, bytes] : Tally(simulator).bytes) all += bytes;
    readRef.push_back(kOpenPauseUs + WireUs(all));

    ra.V_Point_R = 2000 + 100 * (i % 2);  // a change each time, as a person's would be
    simulator.clearWireLog();
    start = platform::clock().monotonic();
    const auto outcome = link::WriteParameterMemory(1, ra, dec);
    write.push_back(UsSince(start));
    if (!outcome.ok) {
      std::fprintf(stderr, "write: %s\n", outcome.message.c_str());
      return 1;
    }
    const Exchanges x = Tally(simulator);
    writes = x.requests.at(link::CMD_WRITE_PARAM);
    // One probe before each card's writes and one after each write.
    const double needed = x.bytes.at(link::CMD_WRITE_PARAM) + x.bytes.at(link::CMD_READ_PARAMS) +
                          (writes + 2) * x.probeBytes();
    writeRef.push_back(kOpenPauseUs + WireUs(needed) + writes * kCardStoreUs);
    probes.push_back(x.requests.at(link::CMD_PROBE));
  }
  const double r = Median(read), rr = Median(readRef), w = Median(write), wr = Median(writeRef);
  bench::PrintRatio("read both cards' memory (median)", r * 1000, "opening pause + wire time", rr * 1000);
  bench::PrintRatio("write both cards' memory (median)", w * 1000, "opening pause + wire + cards' storing", wr * 1000);
  std::printf("  %d parameters written with %.0f readiness probes; the driver's share of a write: %.1f ms\n", writes,
              Median(probes), (w - wr) / 1000.0);
  std::filesystem::remove_all(dir);
  return 0;
}
