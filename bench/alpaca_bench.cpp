// Alpaca under real client loads, each against a reference measured in the
// same run:
//  - a wire-free member (GET siderealtime) with 1, 16 and 64 keep-alive
//    clients against a bare handler on the same HTTP layer (same socket
//    options) answering the same JSON; and, for the choice of the HTTP
//    library, against a bare cpp-httplib handler;
//  - GET rightascension (pacing on) against a bare loop making the same
//    readings on the same simulator, and that loop against the wire time it
//    models;
//  - 64 clients polling rightascension and declination: p99 in reading times;
//  - wake-ups per second of the whole process, unconnected and connected;
//  - the former per-connection figures (a new connection per request).
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/position.h"
#include "driver/alpaca_server.h"
#include "sim_bench.h"

namespace {

using namespace vorkii;
using namespace std::chrono_literals;

double NowUs() { return static_cast<double>(platform::clock().monotonic().count()) / 1000.0; }

struct Load {
  double perSecond, p50Us, p99Us;
};

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// `clients` keep-alive clients, each on a thread of its own, GET `paths` in
// turn for `seconds`.
Load Run(int port, std::vector<std::string> paths, int clients, double seconds, bool keepAlive = true) {
  std::vector<std::vector<double>> us(static_cast<std::size_t>(clients));
  std::vector<std::thread> threads;
  const double end = NowUs() + seconds * 1e6;
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", port);
      c.set_keep_alive(keepAlive);
      c.set_tcp_nodelay(true);
      c.set_read_timeout(30, 0);
      for (std::size_t k = static_cast<std::size_t>(i); NowUs() < end; ++k) {
        const double t0 = NowUs();
        auto r = c.Get(paths[k % paths.size()].c_str());
        if (!r || r->status != 200) std::abort();
        us[static_cast<std::size_t>(i)].push_back(NowUs() - t0);
      }
    });
  const double start = NowUs();
  for (auto& t : threads) t.join();
  const double took = (NowUs() - start) / 1e6;
  std::vector<double> all;
  for (auto& v : us) all.insert(all.end(), v.begin(), v.end());
  return {static_cast<double>(all.size()) / took, Percentile(all, 0.5), Percentile(all, 0.99)};
}

// Voluntary context switches of every thread of this process: its wake-ups.
long WakeUps() {
  long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
  }
  return total;
}

double WakeUpsPerSecond(std::chrono::seconds span) {
  const long before = WakeUps();
  std::this_thread::sleep_for(span);  // the bench thread's own sleep: one wake-up
  return static_cast<double>(WakeUps() - before - 1) / static_cast<double>(span.count());
}

// Alternating short rounds on the two servers, medians of the rounds: a
// shared machine's load drifts less between the two sides.
void Compare(const char* what, int port, const char* reference, int refPort, const std::vector<std::string>& paths,
             int clients, bool keepAlive = true) {
  std::vector<double> rate[2], p50[2], p99[2];
  for (int round = 0; round < 5; ++round) {
    for (int side = 0; side < 2; ++side) {
      const Load l = Run(side ? refPort : port, paths, clients, 0.4, keepAlive);
      rate[side].push_back(l.perSecond);
      p50[side].push_back(l.p50Us);
      p99[side].push_back(l.p99Us);
    }
  }
  const Load a{Percentile(rate[0], 0.5), Percentile(p50[0], 0.5), Percentile(p99[0], 0.5)};
  const Load b{Percentile(rate[1], 0.5), Percentile(p50[1], 0.5), Percentile(p99[1], 0.5)};
  std::printf("%-30s %6.0f req/s p50 %6.0f us p99 %6.0f us | %-18s %6.0f req/s p50 %6.0f us p99 %6.0f us | throughput %.2fx, p50 %.2fx\n",
              what, a.perSecond, a.p50Us, a.p99Us, reference, b.perSecond, b.p50Us, b.p99Us, a.perSecond / b.perSecond,
              a.p50Us / b.p50Us);
}

// A new client's first request while `held` idle keep-alive connections are
// open, in microseconds (bounded by a 10 s time-out).
double FirstRequestUsWhileHeld(int port, int held) {
  std::vector<std::unique_ptr<httplib::Client>> idle;
  for (int i = 0; i < held; ++i) {
    idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
    idle.back()->set_keep_alive(true);
    idle.back()->Get("/api/v1/telescope/0/siderealtime");
  }
  httplib::Client c("127.0.0.1", port);
  c.set_read_timeout(10, 0);
  c.set_connection_timeout(10, 0);
  const double t0 = NowUs();
  c.Get("/api/v1/telescope/0/siderealtime");
  return NowUs() - t0;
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
  const int ours = server.port();

  const std::string reply = driver::AlpacaReplyJson(nullptr, 0, 1, 0, "");
  driver::http::HttpServer bare([&](const driver::http::Request&, driver::http::Responder r) {
    r.send({200, "application/json", reply});
  }, driver::AllowList{});
  bare.start(driver::Endpoint::Parse("127.0.0.1:0"));
  httplib::Server oldBare;
  oldBare.Get("/api/v1/telescope/0/siderealtime", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(reply, "application/json");
  });
  oldBare.set_keep_alive_timeout(5);
  oldBare.set_tcp_nodelay(true);  // the same socket options
  const int oldPort = oldBare.bind_to_any_port("127.0.0.1");
  std::thread oldThread([&] { oldBare.listen_after_bind(); });

  const std::vector<std::string> sidereal = {"/api/v1/telescope/0/siderealtime"};
  std::printf("== wire-free member, keep-alive clients (reference: bare handler on the same HTTP layer)\n");
  Run(ours, sidereal, 4, 0.3);  // warm-up
  Run(bare.port(), sidereal, 4, 0.3);
  for (int clients : {1, 16, 64})
    Compare(("siderealtime, " + std::to_string(clients) + " clients").c_str(), ours, "bare Beast", bare.port(),
            sidereal, clients);
  std::printf("== the HTTP library: bare handlers, both with TCP_NODELAY (cpp-httplib: a connection per pooled thread)\n");
  for (int clients : {1, 16, 64})
    Compare(("bare Beast, " + std::to_string(clients) + " clients").c_str(), bare.port(), "bare cpp-httplib", oldPort,
            sidereal, clients);
  std::printf("%-44s bare Beast %8.0f us | bare cpp-httplib %8.0f us\n", "first request beside 8 idle keep-alive clients",
              FirstRequestUsWhileHeld(bare.port(), 8), FirstRequestUsWhileHeld(oldPort, 8));
  std::printf("== former figures: a new connection per request, 1 client\n");
  Compare("siderealtime, per connection", ours, "bare cpp-httplib", oldPort, sidereal, 1, false);

  std::printf("== idle\n");
  std::printf("wake-ups per second, unconnected: %.1f\n", WakeUpsPerSecond(3s));

  httplib::Client c("127.0.0.1", ours);
  c.Put("/api/v1/telescope/0/connected", "Connected=true", "application/x-www-form-urlencoded");
  std::this_thread::sleep_for(500ms);
  std::printf("wake-ups per second, connected (coordinate timer: a reading every 2 s): %.1f\n", WakeUpsPerSecond(4s));

  std::printf("== position readings (pacing on)\n");
  // The bare loop: the same readings on the apartment, no HTTP.
  std::vector<double> bareUs, wireUs;
  for (int i = 0; i < 20; ++i) {
    simulator.clearWireLog();
    const double t0 = NowUs();
    apartment.invoke([] { core::RetrieveDataAlphaDelta_Internal(); });
    bareUs.push_back(NowUs() - t0);
    std::size_t bytes = 0;
    for (const auto& e : simulator.wireLog()) bytes += e.bytes.size();
    wireUs.push_back(bench::WireUs(static_cast<double>(bytes)));
  }
  const double reading = Percentile(bareUs, 0.5), wire = Percentile(wireUs, 0.5);
  std::printf("%-44s %10.0f us | reference %-30s %10.0f us | ratio %.3f\n", "bare loop: one reading (median)", reading,
              "wire time of its bytes", wire, reading / wire);
  const Load ra = Run(ours, {"/api/v1/telescope/0/rightascension"}, 1, 1.5);
  std::printf("%-44s %10.0f us | reference %-30s %10.0f us | ratio %.3f\n", "GET rightascension, 1 client (p50)", ra.p50Us,
              "bare loop", reading, ra.p50Us / reading);
  simulator.clearWireLog();
  const Load many =
      Run(ours, {"/api/v1/telescope/0/rightascension", "/api/v1/telescope/0/declination"}, 64, 4.0);
  std::printf("%-44s %10.0f us | p99 %.0f us = %.2f reading times | %.0f answers/s\n",
              "64 clients polling RA and Dec (p50)", many.p50Us, many.p99Us, many.p99Us / reading, many.perSecond);
  {
    std::vector<double> starts, durations;
    double start = 0;
    for (const auto& e : simulator.wireLog()) {
      if (!e.toController || e.bytes.size() != 2) continue;
      if (e.bytes[0] == 0xE0 && e.bytes[1] == 0xF4) start = e.timeS;
      if (e.bytes[0] == 0xE1 && e.bytes[1] == 0xF1) {
        starts.push_back(start);
        durations.push_back(e.timeS - start);
      }
    }
    double maxGap = 0;
    for (std::size_t i = 1; i < starts.size(); ++i) maxGap = std::max(maxGap, starts[i] - starts[i - 1]);
    std::printf("  %zu readings served them: encoder part p50 %.1f ms, longest %.1f ms, longest gap between starts %.1f ms\n",
                starts.size(), Percentile(durations, 0.5) * 1e3, Percentile(durations, 1.0) * 1e3, maxGap * 1e3);
  }
  c.Put("/api/v1/telescope/0/connected", "Connected=false", "application/x-www-form-urlencoded");

  oldBare.stop();
  oldThread.join();
  bare.stop();
  server.stop();
  return 0;
}
