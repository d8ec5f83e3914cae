// Position readings under corrupted reply bytes: wrong positions per 10 000
// readings of a tracking mount at 0.1 %, 1 % and 5 % of the bytes corrupted
// (a wrong position is one more than 2″ from the clean reading; an error is
// not a wrong position), and what the checks cost on the wire: encoder
// passes per reading (1.00 is one pass, the cost of an unchecked reading).
// Target: fewer than 1 wrong position per 10 000 readings at 1 %, no extra
// pass without faults. The counts run unpaced; the reference wire time of one
// pass at 19200 baud is printed beside them.
#include <cmath>
#include <cstdio>
#include <mutex>

#include "core/connection.h"
#include "core/driver_state.h"
#include "core/position.h"
#include "link/command_set.h"
#include "link/serial_link.h"
#include "sim_bench.h"

namespace {

using namespace vorkii;

constexpr double kArcsec = 3.14159265358979323846 / 180 / 3600;

struct Outcome {
  int wrong = 0, errors = 0;
  double passesPerReading = 0;
};

Outcome Run(bench::SimBench& setup, double alpha0, double delta0, double corrupt, int readings) {
  sim::LineFaults faults;
  faults.corruptProbability = corrupt;
  setup.simulator.setLineFaults(faults);
  setup.simulator.clearWireLog();
  Outcome o;
  int encoderExchanges = 0;
  const auto countExchanges = [&] {  // the wire log is bounded: counted and emptied as it goes
    for (const auto& e : setup.simulator.takeWireLog())
      if (e.toController && e.bytes.size() == 2 && e.bytes[1] >= 0xF1 && e.bytes[1] <= 0xF4) ++encoderExchanges;
  };
  for (int i = 0; i < readings; ++i) {
    if (i % 500 == 0) countExchanges();
    const bool ok = setup.apartment.invoke([] {
      try {
        return core::RetrieveDataAlphaDelta_Internal();
      } catch (const std::exception&) {
        return false;
      }
    });
    if (!ok) {
      ++o.errors;
      continue;
    }
    std::lock_guard lock(core::PositionLock);
    double dAlpha = std::fabs(core::Drv.LastAlpha - alpha0);
    dAlpha = std::fmin(dAlpha, 2 * 3.14159265358979323846 - dAlpha);
    if (dAlpha > 2 * kArcsec || std::fabs(core::Drv.LastDelta - delta0) > 2 * kArcsec) ++o.wrong;
  }
  setup.simulator.setLineFaults({});
  countExchanges();
  o.passesPerReading = encoderExchanges / static_cast<double>(link::kEncoderPassExchanges) / readings;
  return o;
}

}  // namespace

int main() {
  sim::SimulatorOptions options;
  options.pacing = false;
  bench::SimBench setup(options);
  setup.apartment.invoke([] { core::Set_Connected_Core(true); });
  setup.apartment.invoke([] { core::RetrieveDataAlphaDelta_Internal(); });
  double alpha0, delta0;
  {
    std::lock_guard lock(core::PositionLock);
    alpha0 = core::Drv.LastAlpha;
    delta0 = core::Drv.LastDelta;
  }
  constexpr int kReadings = 10000;
  const double passMs = link::kEncoderPassExchanges * 3 * static_cast<double>(link::kByteTimeNs) / 1e6;
  for (double corrupt : {0.0, 0.001, 0.01, 0.05}) {
    const Outcome o = Run(setup, alpha0, delta0, corrupt, kReadings);
    std::printf("%4.1f %% bytes corrupted: %d wrong positions per 10 000 readings, %d errors, %.3f encoder passes a "
                "reading (extra wire time %.2f ms a reading; one pass is %.1f ms)\n",
                corrupt * 100, o.wrong * 10000 / kReadings, o.errors, o.passesPerReading,
                (o.passesPerReading - 1) * passMs, passMs);
  }
  setup.apartment.invoke([] { core::Set_Connected_Core(false); });
  return 0;
}
