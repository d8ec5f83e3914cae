// A live mount for end-to-end tests: the built vorkii-sim (paced at 19200
// baud, real clock) and the built vorkii daemon bound to it, driven only
// through HTTP with a keep-alive client, as a client program drives it. The
// truth is the simulator's axis angles, read from its control socket.
#pragma once

#include <httplib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <thread>

#include "common/process.h"
#include "common/test_env.h"
#include "sim/sim_protocol.h"

namespace vorkii::testing {

using json = nlohmann::json;
using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kArcsec = kPi / 180 / 3600;
inline constexpr double kSteps = 360.0 * 25600;          // micro-steps per axis turn (reduction 360)
inline constexpr double kSiderealPerSolar = 1.00273790935;  // sidereal seconds per second

// Great-circle distance in arc-seconds; right ascensions in hours,
// declinations in degrees.
inline double MissArcsec(double ra1, double dec1, double ra2, double dec2) {
  const double a1 = ra1 * kPi / 12, a2 = ra2 * kPi / 12, d1 = dec1 * kPi / 180, d2 = dec2 * kPi / 180;
  // The haversine form keeps its precision at small distances.
  const double h = std::sin((d2 - d1) / 2) * std::sin((d2 - d1) / 2) +
                   std::cos(d1) * std::cos(d2) * std::sin((a2 - a1) / 2) * std::sin((a2 - a1) / 2);
  return 2 * std::asin(std::sqrt(std::fmin(1.0, h))) / kArcsec;
}

inline double WrapHours(double h) {
  h = std::fmod(h, 24.0);
  return h < 0 ? h + 24 : h;
}

// The sky position of the simulated mount, from its mechanical angles and
// the time, relative to a sync: the RA axis angle grows westward (hour angle
// up), the DEC axis angle northward; past the pole the tube is on the other
// side (declination π − φ, hour angle + 12 h). Pure geometry: it knows
// nothing of the driver.
class SkyTruth {
 public:
  struct Angles {
    long double ra = 0, dec = 0;  // micro-steps
    SteadyTime at;
  };
  void sync(double raHours, double decDeg, bool tubeWest, const Angles& a) {
    ra0_ = raHours;
    phi0_ = tubeWest ? 180.0 - decDeg : decDeg;
    west0_ = tubeWest;
    ref_ = a;
  }
  struct Sky {
    double raHours, decDeg;
    bool tubeWest;
  };
  Sky at(const Angles& a) const {
    const double dt = std::chrono::duration<double>(a.at - ref_.at).count();
    const double dHa = static_cast<double>(a.ra - ref_.ra) / kSteps * 24;  // hours
    double phi = phi0_ + static_cast<double>(a.dec - ref_.dec) / kSteps * 360;
    phi = std::fmod(phi + 90, 360.0);
    if (phi < 0) phi += 360;
    phi -= 90;  // (−90, 270]
    const bool west = phi > 90;
    const double dec = west ? 180 - phi : phi;
    const double flip = (west ? 12.0 : 0.0) - (west0_ ? 12.0 : 0.0);
    const double ra = ra0_ + dt * kSiderealPerSolar / 3600 - dHa - flip;
    return {WrapHours(ra), dec, west};
  }

 private:
  double ra0_ = 0, phi0_ = 0;
  bool west0_ = false;
  Angles ref_;
};

class LiveMount {
 public:
  struct Options {
    bool german = false;
    double latitudeDeg = 45;
    double longitudeEastDeg = 2;
    bool tubeWest = false;
    bool oldFirmware = false;  // driver-timed pulses
    bool flipsAllowed = false;  // flips on order (Retournement_Autorise)
    int decisionDelayS = 0;     // Delai_Decision: how long a question waits
  };

  explicit LiveMount(const Options& o) : options_(o) {
    link_ = dir_ / "vork";
    control_ = dir_ / "ctl";
    settings_ = dir_ / "settings.toml";
    WriteFile(dir_ / "sim.state", FastMountState());
    std::vector<std::string> simArgs = {VORKII_SIM_BINARY, "--link", link_.string(), "--control", control_.string(),
                                        "--state", (dir_ / "sim.state").string()};
    if (o.oldFirmware) simArgs.push_back("--old-firmware");
    sim_ = std::make_unique<Child>(simArgs, env());
    if (!sim_->waitForOutput("controller on", 10000)) throw std::runtime_error("vorkii-sim: " + sim_->output());
    char text[700];
    std::snprintf(text, sizeof text,
                  "Port = 1\nFindAutoPort = false\nCOM1 = \"%s\"\nDelai_Decision = %d\nMonture_Allemande = %s\n"
                  "TelescopeZenithOuest = %s\nRetournement_Autorise = %s\nLatitude = %.17e\nLongitude = %.17e\n",
                  link_.c_str(), o.decisionDelayS, o.german ? "true" : "false", o.tubeWest ? "true" : "false",
                  o.flipsAllowed ? "true" : "false", o.latitudeDeg * kPi / 180, -o.longitudeEastDeg * kPi / 180);
    WriteFile(settings_, text);
    startDaemon();
  }
  // Both programs must end cleanly: a sanitizer's report makes the exit
  // status non-zero, and the test fails with their output.
  ~LiveMount() {
    const auto ended = [](Child& p, const char* name, int timeoutMs) {
      const int status = p.stop(SIGTERM, timeoutMs);
      if (status == 0) return;
      p.waitForOutput("\n(the end)", 1000);  // the rest of what it wrote
      ADD_FAILURE() << name << " ended with status " << status << ":\n" << p.output();
    };
    if (daemon_) ended(*daemon_, "vorkii", 15000);
    if (sim_) ended(*sim_, "vorkii-sim", 5000);
  }

  // The daemon stops in order (its disconnection saves the position) and
  // starts again on the same simulator and settings.
  void restartDaemon() {
    http_.reset();
    if (daemon_->stop(SIGTERM, 15000) != 0) throw std::runtime_error("vorkii did not stop: " + daemon_->output());
    startDaemon();
  }

  // Stops the daemon with `sig`; its exit status, or -1 when it did not end
  // within `timeoutMs`.
  int stopDaemon(int sig, int timeoutMs) {
    http_.reset();
    const int status = daemon_->stop(sig, timeoutMs);
    daemon_.reset();
    return status;
  }
  int port() const { return port_; }
  pid_t daemonPid() const { return daemon_->pid(); }
  const std::filesystem::path& settingsFile() const { return settings_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  // An Alpaca member; a non-zero ErrorNumber raises with its message.
  json get(const std::string& member, const std::string& query = "") {
    auto r = http_->Get(("/api/v1/telescope/0/" + member + "?ClientID=7" + query).c_str());
    return value(r, member);
  }
  json put(const std::string& member, const httplib::Params& form = {}) {
    auto r = http_->Put(("/api/v1/telescope/0/" + member).c_str(), form);
    return value(r, member);
  }
  // The whole answer of a call that may fail (ErrorNumber, ErrorMessage,
  // Value).
  json answer(const std::string& method, const std::string& member, const httplib::Params& form = {}) {
    const std::string path = "/api/v1/telescope/0/" + member;
    auto r = method == "PUT" ? http_->Put(path.c_str(), form) : http_->Get((path + "?ClientID=7").c_str());
    if (!r || r->status != 200) throw std::runtime_error(member + ": no answer");
    return json::parse(r->body);
  }
  // The ErrorNumber of a PUT that may fail.
  int putError(const std::string& member, const httplib::Params& form = {}) {
    auto r = http_->Put(("/api/v1/telescope/0/" + member).c_str(), form);
    if (!r || r->status != 200) throw std::runtime_error(member + ": no answer");
    return json::parse(r->body).at("ErrorNumber").get<int>();
  }

  SkyTruth::Angles angles() {
    const std::string line = control("angles");
    SkyTruth::Angles a;
    a.at = std::chrono::steady_clock::now();
    double ra = 0, dec = 0;
    if (std::sscanf(line.c_str(), "ra_steps=%lf dec_steps=%lf", &ra, &dec) != 2)
      throw std::runtime_error("angles: " + line);
    a.ra = ra;
    a.dec = dec;
    return a;
  }

  // Polls `done` every 100 ms for at most `limitS` seconds.
  template <class F>
  bool waitFor(F done, double limitS) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitS);
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds{100});
    }
    return done();
  }
  bool waitSlewEnd(double limitS = 90) {
    return waitFor([&] { return !get("slewing").get<bool>(); }, limitS);
  }

  std::string control(const std::string& command) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, control_.c_str(), sizeof addr.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      throw std::runtime_error("control socket unreachable");
    }
    const std::string line = command + "\n";
    (void)!::write(fd, line.data(), line.size());
    std::string out;
    char buf[512];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
      out.append(buf, static_cast<std::size_t>(n));
      if (out.find('\n') != std::string::npos && command != "wirelog") break;
    }
    ::close(fd);
    return out;
  }

 private:
  std::map<std::string, std::string> env() const {
    return {{"XDG_CONFIG_HOME", (dir_ / "config").string()}, {"XDG_STATE_HOME", (dir_ / "state").string()}};
  }

  // Both cards with the default memory but fast slews (10 °/s, a short
  // ramp), so that a meridian flip takes seconds, not a minute and a half.
  static std::string FastMountState() {
    std::string text;
    for (int card = 0; card < 2; ++card) {
      sim::Block b = sim::DefaultBlock(card == 0);
      const unsigned fastWord = 78;  // 32 × 625000 / word micro-steps/s: 10.016 °/s
      b[9] = static_cast<std::uint8_t>(fastWord & 0xFF);
      b[10] = static_cast<std::uint8_t>(fastWord >> 8);
      b[11] = 3;  // abrupt acceleration
      char hex[3];
      text += "card" + std::to_string(card) + " ";
      for (auto v : b) {
        std::snprintf(hex, sizeof hex, "%02X", v);
        text += hex;
      }
      text += " 0\n";
    }
    return text;
  }

  void startDaemon() {
    daemon_ = std::make_unique<Child>(
        std::vector<std::string>{VORKII_BINARY, "--settings", settings_.string(), "--listen", "127.0.0.1:0"}, env());
    if (!daemon_->waitForOutput("/api/v1/telescope/0/", 15000)) throw std::runtime_error("vorkii: " + daemon_->output());
    const std::string& out = daemon_->output();
    const auto at = out.find("http://127.0.0.1:");
    port_ = std::stoi(out.substr(at + 17));
    http_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    http_->set_keep_alive(true);
    http_->set_read_timeout(120, 0);  // a synchronous slew or flip answers when it has ended
  }

  json value(const httplib::Result& r, const std::string& member) {
    if (!r) throw std::runtime_error(member + ": no answer (" + httplib::to_string(r.error()) + ")");
    if (r->status != 200) throw std::runtime_error(member + ": HTTP " + std::to_string(r->status) + " " + r->body);
    const json j = json::parse(r->body);
    if (j.at("ErrorNumber").get<int>() != 0)
      throw std::runtime_error(member + ": error " + std::to_string(j.at("ErrorNumber").get<int>()) + " " +
                               j.at("ErrorMessage").get<std::string>());
    return j.contains("Value") ? j.at("Value") : json();
  }

  Options options_;
  TempDir dir_;
  std::filesystem::path link_, control_, settings_;
  std::unique_ptr<Child> sim_, daemon_;
  std::unique_ptr<httplib::Client> http_;
  int port_ = 0;
};

}  // namespace vorkii::testing
