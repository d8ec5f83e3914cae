// Alpaca under real client loads, each against a reference measured in the
// same run:
//  - a wire-free member (GET siderealtime) with 1, 16 and 64 keep-alive
//    clients against a bare handler on the same HTTP layer (same socket
//    options) answering the same JSON; and, for the choice of the HTTP
//    library, against a bare cpp-httplib handler;
//  - GET rightascension (pacing on) against a bare loop making the same
//    readings on the same simulator, and that loop against the wire time it
//    models;
//  - 64 clients polling rightascension, then rightascension and declination:
//    p99 in reading times;
//  - a new client's request while 1000 connections that never send a byte
//    fill the connection cap, against a new client's request on an empty
//    server;
//  - wake-ups per second of the whole process, unconnected and connected;
//  - the former per-connection figures (a new connection per request).
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "http/http_server.h"
#include "http/router.h"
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

// A connection from `source` that never sends a byte; -1 on failure.
int SilentConnection(const char* source, int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, source, &from.sin_addr);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

// Median microseconds of a new client's first request, over `rounds` new
// clients that stay connected after it (idle, as keep-alive clients are).
double NewClientUs(int port, int rounds) {
  std::vector<std::unique_ptr<httplib::Client>> clients;
  std::vector<double> us;
  for (int i = 0; i < rounds; ++i) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
    clients.back()->set_keep_alive(true);
    clients.back()->set_connection_timeout(10, 0);
    clients.back()->set_read_timeout(10, 0);
    const double t0 = NowUs();
    auto r = clients.back()->Get("/api/v1/telescope/0/siderealtime");
    us.push_back(r && r->status == 200 ? NowUs() - t0 : 10e6);  // refused: counted as the time-out
  }
  return bench::Median(us);
}

// A new local client while 1000 connections from 127.0.0.2..9 that never
// send a byte fill the cap (held past the run: each newcomer is served in
// the place of the idle one that has waited longest), against a new client
// on the same server empty. Target: within 100 ms.
void NewClientBesideSilentCrowd(const std::string& reply) {
  http::Limits limits;
  limits.firstByteTimeout = std::chrono::minutes{1};
  http::HttpServer server([&](const http::Request&, http::Responder r) {
    r.send({200, "application/json", reply});
  }, http::AllowList{}, limits);
  server.start(http::Endpoint::Parse("127.0.0.1:0"));
  const int port = server.port();
  const double emptyUs = NewClientUs(port, 20);
  for (int i = 0; i < 10000 && server.openConnections() > 0; ++i) std::this_thread::sleep_for(1ms);
  std::vector<int> crowd;
  for (int i = 0; i < limits.maxConnections; ++i) {
    const std::string source = "127.0.0." + std::to_string(2 + i % 8);
    if (const int fd = SilentConnection(source.c_str(), port); fd >= 0) crowd.push_back(fd);
  }
  for (int i = 0; i < 10000 && server.openConnections() < limits.maxConnections; ++i) std::this_thread::sleep_for(1ms);
  const int held = server.openConnections();
  const double crowdedUs = NewClientUs(port, 20);
  bench::PrintRatio(("new client beside " + std::to_string(held) + " silent connections").c_str(), crowdedUs * 1000,
                    "new client, server empty", emptyUs * 1000);
  std::printf("  (target: within 100 ms)\n");
  server.stop();
  for (int fd : crowd) ::close(fd);
}

// 64 clients polling `paths` for 4 s: p50 and p99 in reading times (`readingUs`),
// and from the wire log the readings that served them.
void PollReadings(int port, sim::Simulator& simulator, const std::vector<std::string>& paths, const char* what,
                  double readingUs) {
  simulator.clearWireLog();
  const Load many = Run(port, paths, 64, 4.0);
  std::printf("%-44s %10.0f us | p99 %.0f us = %.2f reading times | %.0f answers/s\n", what, many.p50Us, many.p99Us,
              many.p99Us / readingUs, many.perSecond);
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

// Every held connection is a descriptor, in the bench twice (both ends).
void RaiseDescriptorLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
    r.rlim_cur = r.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
}

}  // namespace

// "readings" as argument: only the position readings.
int main(int argc, char** argv) {
  const bool readingsOnly = argc > 1 && std::string(argv[1]) == "readings";
  RaiseDescriptorLimit();
  bench::SimBench setup({});
  auto& simulator = setup.simulator;
  auto& apartment = setup.apartment;
  driver::TTelescope telescope;
  apartment.invoke([&] { telescope.AfterConstruction(); });
  // The Alpaca layer mounted as the program mounts it.
  driver::AlpacaServer alpaca(apartment, telescope);
  http::Router router;
  router.mount("/api/v1/", [&alpaca](const http::Request& req, http::Responder r) { alpaca.device(req, std::move(r)); });
  http::HttpServer server([&router](const http::Request& req, http::Responder r) { router.route(req, std::move(r)); },
                          http::AllowList{});
  server.start(http::Endpoint::Parse("127.0.0.1:0"));
  const int ours = server.port();

  const std::string reply = driver::AlpacaReplyJson(nullptr, 0, 1, 0, "");
  http::HttpServer bare([&](const http::Request&, http::Responder r) {
    r.send({200, "application/json", reply});
  }, http::AllowList{});
  bare.start(http::Endpoint::Parse("127.0.0.1:0"));
  httplib::Server oldBare;
  oldBare.Get("/api/v1/telescope/0/siderealtime", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(reply, "application/json");
  });
  oldBare.set_keep_alive_timeout(5);
  oldBare.set_tcp_nodelay(true);  // the same socket options
  const int oldPort = oldBare.bind_to_any_port("127.0.0.1");
  std::thread oldThread([&] { oldBare.listen_after_bind(); });

  const std::vector<std::string> sidereal = {"/api/v1/telescope/0/siderealtime"};
  if (!readingsOnly) {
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
    NewClientBesideSilentCrowd(reply);
    std::printf("== former figures: a new connection per request, 1 client\n");
    Compare("siderealtime, per connection", ours, "bare cpp-httplib", oldPort, sidereal, 1, false);

    std::printf("== idle\n");
    std::printf("wake-ups per second, unconnected: %.1f\n", WakeUpsPerSecond(3s));
  }

  httplib::Client c("127.0.0.1", ours);
  c.Put("/api/v1/telescope/0/connected", "Connected=true", "application/x-www-form-urlencoded");
  std::this_thread::sleep_for(500ms);
  if (!readingsOnly)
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
  PollReadings(ours, simulator, {"/api/v1/telescope/0/rightascension"}, "64 clients polling RA (p50)", reading);
  PollReadings(ours, simulator, {"/api/v1/telescope/0/rightascension", "/api/v1/telescope/0/declination"},
               "64 clients polling RA and Dec (p50)", reading);
  c.Put("/api/v1/telescope/0/connected", "Connected=false", "application/x-www-form-urlencoded");

  oldBare.stop();
  oldThread.join();
  bare.stop();
  server.stop();
  return 0;
}
