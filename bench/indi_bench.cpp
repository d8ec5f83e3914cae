// The INDI driver against the simulator telescope that comes with INDI,
// under one indiserver, from one persistent client connection: a property
// read, the time from a goto to its acknowledgement (the coordinates turn
// Busy), and a 20 ms guide pulse's completion report, against the true end
// (the simulated controller's clock) for this driver and against the time
// the simulator reports for its own. Prints each with its ratio.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "integration/live_mount.h"

namespace {

using namespace vorkii::testing;
using Clock = std::chrono::steady_clock;

constexpr const char* kOurs = "VORK II";
constexpr const char* kTheirs = "Telescope Simulator";

// The value of attribute `name` in an element's start tag ("" when absent),
// whichever quotes it uses.
std::string Attr(const std::string& tag, const std::string& name) {
  for (std::size_t at = tag.find(name + "="); at != std::string::npos; at = tag.find(name + "=", at + 1)) {
    if (at > 0 && !std::isspace(static_cast<unsigned char>(tag[at - 1]))) continue;
    const std::size_t open = at + name.size() + 1;
    if (open >= tag.size()) return "";
    const char quote = tag[open];
    const std::size_t close = tag.find(quote, open + 1);
    return close == std::string::npos ? "" : tag.substr(open + 1, close - open - 1);
  }
  return "";
}

// A raw INDI client: writes XML, and finds the elements that come back.
class RawClient {
 public:
  explicit RawClient(int port) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) break;
      ::close(fd_);
      fd_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (fd_ < 0) throw std::runtime_error("indiserver does not answer");
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~RawClient() { ::close(fd_); }

  void send(const std::string& xml) {
    if (::send(fd_, xml.data(), xml.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(xml.size()))
      throw std::runtime_error("indiserver closed");
  }
  // Looks again from the start of what came.
  void rewind() { scan_ = 0; }
  // Forgets what came so far.
  void skip() {
    drain(0);
    scan_ = buf_.size();
  }
  // Waits for an element `<kind` of `device` and `property` (and `state`,
  // when given) that came after the last one found or skipped to; the time
  // it was seen.
  Clock::time_point waitFor(const std::string& kind, const std::string& device, const std::string& property,
                            const std::string& state = "", double limitS = 60) {
    const auto end = Clock::now() + std::chrono::duration<double>(limitS);
    for (;;) {
      for (std::size_t at, from = scan_; (at = buf_.find("<" + kind, from)) != std::string::npos;) {
        const std::size_t close = buf_.find('>', at);
        if (close == std::string::npos) break;
        const std::string tag = buf_.substr(at, close - at);
        from = close;
        if (Attr(tag, "device") == device && Attr(tag, "name") == property &&
            (state.empty() || Attr(tag, "state") == state)) {
          scan_ = close;
          return Clock::now();
        }
      }
      const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
      if (left <= 0) throw std::runtime_error("no " + kind + " " + property + " " + state + " of " + device);
      drain(left);
    }
  }

 private:
  void drain(int waitMs) {
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, waitMs) > 0) {
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) throw std::runtime_error("indiserver closed");
      buf_.append(chunk, static_cast<std::size_t>(n));
      // Acknowledged at once: indiserver's next small answer is not held
      // back waiting for our acknowledgement (Nagle's rule on its side).
      const int one = 1;
      ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      waitMs = 0;
    }
  }
  int fd_ = -1;
  std::string buf_;
  std::size_t scan_ = 0;
};

std::string NewSwitch(const std::string& device, const std::string& property, const std::string& element) {
  return "<newSwitchVector device=\"" + device + "\" name=\"" + property + "\"><oneSwitch name=\"" + element +
         "\">On</oneSwitch></newSwitchVector>\n";
}
std::string NewNumbers(const std::string& device, const std::string& property,
                       const std::vector<std::pair<std::string, double>>& values) {
  std::string xml = "<newNumberVector device=\"" + device + "\" name=\"" + property + "\">";
  for (const auto& [name, value] : values) xml += "<oneNumber name=\"" + name + "\">" + std::to_string(value) + "</oneNumber>";
  return xml + "</newNumberVector>\n";
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}
void Row(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs) {
  const double a = Percentile(ours, 0.5), b = Percentile(theirs, 0.5);
  std::printf("%-46s ours p50 %8.3f ms p99 %8.3f | simulator p50 %8.3f ms p99 %8.3f | ratio %.2f\n", what, a,
              Percentile(ours, 0.99), b, Percentile(theirs, 0.99), b != 0 ? a / b : 0.0);
}

}  // namespace

int main() {
  LiveMount mount({});
  const int port = FreeLoopbackPort();
  Child server({"indiserver", "-p", std::to_string(port), "-u", (mount.dir() / "indiserver").string(),
                "indi_simulator_telescope", VORKII_INDI_DRIVER},
               {{"HOME", (mount.dir() / "home").string()}, {"VORKII_ALPACA", "127.0.0.1:" + std::to_string(mount.port())}});
  RawClient c(port);
  c.send("<getProperties version=\"1.7\"/>\n");
  for (const char* device : {kOurs, kTheirs}) {
    c.rewind();
    c.waitFor("defSwitchVector", device, "CONNECTION");
    c.send(NewSwitch(device, "CONNECTION", "CONNECT"));
  }
  for (const char* device : {kOurs, kTheirs}) {
    c.rewind();
    c.waitFor("defNumberVector", device, "EQUATORIAL_EOD_COORD");
  }
  c.send(NewSwitch(kTheirs, "TELESCOPE_PARK", "UNPARK"));
  mount.waitFor([&] { return mount.get("connected").get<bool>(); }, 60);
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // A property read on the persistent connection.
  std::vector<double> read[2];
  for (int i = 0; i < 200; ++i)
    for (int d = 0; d < 2; ++d) {
      const char* device = d == 0 ? kOurs : kTheirs;
      c.skip();
      const auto t0 = Clock::now();
      c.send("<getProperties version=\"1.7\" device=\"" + std::string(device) + "\" name=\"EQUATORIAL_EOD_COORD\"/>\n");
      read[d].push_back(Ms(c.waitFor("defNumberVector", device, "EQUATORIAL_EOD_COORD") - t0));
    }
  Row("property read (getProperties → def)", read[0], read[1]);

  // A goto's acknowledgement, then its end, between two near targets.
  std::vector<double> ack[2];
  const double lst = mount.get("siderealtime").get<double>();
  for (int i = 0; i < 10; ++i)
    for (int d = 0; d < 2; ++d) {
      const char* device = d == 0 ? kOurs : kTheirs;
      const double ra = std::fmod(lst + 23.5, 24), dec = 20 + (i % 2) * 0.5;
      c.skip();
      const auto t0 = Clock::now();
      c.send(NewNumbers(device, "EQUATORIAL_EOD_COORD", {{"RA", ra}, {"DEC", dec}}));
      ack[d].push_back(Ms(c.waitFor("setNumberVector", device, "EQUATORIAL_EOD_COORD", "Busy") - t0));
      c.waitFor("setNumberVector", device, "EQUATORIAL_EOD_COORD", "Ok", 120);
    }
  Row("goto → acknowledged (Busy)", ack[0], ack[1]);

  // 20 ms guide pulses north: from the request to the completion report,
  // less 20 ms; and for this driver, the report against the true end.
  std::vector<double> done[2], againstTruth;
  for (int i = 0; i < 20; ++i)
    for (int d = 0; d < 2; ++d) {
      const char* device = d == 0 ? kOurs : kTheirs;
      c.skip();
      const auto t0 = Clock::now();
      c.send(NewNumbers(device, "TELESCOPE_TIMED_GUIDE_NS", {{"TIMED_GUIDE_N", 20}, {"TIMED_GUIDE_S", 0}}));
      const auto reported = c.waitFor("setNumberVector", device, "TELESCOPE_TIMED_GUIDE_NS", "Idle", 10);
      done[d].push_back(Ms(reported - t0) - 20);
      if (d == 0) {
        double raEnd = 0, decEnd = 0;
        std::sscanf(mount.control("corrections").c_str(), "ra_end=%lf dec_end=%lf", &raEnd, &decEnd);
        againstTruth.push_back(std::chrono::duration<double, std::milli>(reported.time_since_epoch()).count() - decEnd * 1000);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  Row("20 ms pulse: request → report, less 20 ms", done[0], done[1]);
  std::printf("%-46s ours p50 %+8.3f ms p99 %+8.3f ms (min %+.3f, max %+.3f)\n", "20 ms pulse: report − true end",
              Percentile(againstTruth, 0.5), Percentile(againstTruth, 0.99),
              *std::min_element(againstTruth.begin(), againstTruth.end()),
              *std::max_element(againstTruth.begin(), againstTruth.end()));
  server.stop(SIGTERM, 5000);
  return 0;
}
