// Alpaca latency: GET siderealtime (no controller exchange) against a bare
// cpp-httplib handler answering the same JSON, in the same run; and
// GET rightascension with pacing on against the wire time of its exchanges.
#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "sim_bench.h"
#include "core/connection.h"
#include "driver/alpaca_server.h"

namespace {

using namespace vorkii;

struct Stats {
  double medianUs, perSecond;
};

Stats Measure(httplib::Client& c, const char* path, int n) {
  std::vector<double> us;
  const auto start = platform::clock().monotonic();
  for (int i = 0; i < n; ++i) {
    const auto t0 = platform::clock().monotonic();
    auto r = c.Get(path);
    if (!r || r->status != 200) std::abort();
    us.push_back(static_cast<double>((platform::clock().monotonic() - t0).count()) / 1000.0);
  }
  const double total = static_cast<double>((platform::clock().monotonic() - start).count()) / 1e9;
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], n / total};
}

}  // namespace

int main() {
  bench::SimBench setup({});
  auto& simulator = setup.simulator;
  auto& apartment = setup.apartment;
  driver::TTelescope telescope;
  apartment.invoke([&] { telescope.AfterConstruction(); });
  driver::ServerOptions o;
  o.listen.port = 0;
  driver::AlpacaServer server(apartment, telescope, o);
  server.start();

  httplib::Server bare;
  bare.Get("/api/v1/telescope/0/siderealtime", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(driver::AlpacaReplyJson(nullptr, 0, 1, 0, ""), "application/json");
  });
  const int barePort = bare.bind_to_any_port("127.0.0.1");
  std::thread bareThread([&] { bare.listen_after_bind(); });

  httplib::Client ours("127.0.0.1", server.port()), theirs("127.0.0.1", barePort);
  Measure(ours, "/api/v1/telescope/0/siderealtime", 200);  // warm-up
  Measure(theirs, "/api/v1/telescope/0/siderealtime", 200);
  const Stats a = Measure(ours, "/api/v1/telescope/0/siderealtime", 3000);
  const Stats b = Measure(theirs, "/api/v1/telescope/0/siderealtime", 3000);
  std::printf("GET siderealtime: %.1f us median, %.0f req/s | bare handler %.1f us median, %.0f req/s | ratio %.2f (latency)\n",
              a.medianUs, a.perSecond, b.medianUs, b.perSecond, a.medianUs / b.medianUs);

  ours.Put("/api/v1/telescope/0/connected", "Connected=true", "application/x-www-form-urlencoded");
  simulator.clearWireLog();
  const Stats ra = Measure(ours, "/api/v1/telescope/0/rightascension", 20);
  std::size_t bytes = 0;
  for (const auto& e : simulator.wireLog()) bytes += e.bytes.size();
  const double wireUs = static_cast<double>(bytes) / 20 * 10.0 / 19200.0 * 1e6;
  std::printf("GET rightascension (pacing on): %.0f us median | wire time of its bytes %.0f us | ratio %.2f\n",
              ra.medianUs, wireUs, ra.medianUs / wireUs);
  ours.Put("/api/v1/telescope/0/connected", "Connected=false", "application/x-www-form-urlencoded");

  bare.stop();
  bareThread.join();
  server.stop();
  return 0;
}
