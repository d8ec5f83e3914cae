// The Alpaca server: the device API of telescope 0 and the management API
// over HTTP, and the discovery responder over UDP. Every call runs on the
// apartment, one at a time; the device code never sees a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/telescope.h"
#include "platform/apartment.h"

namespace httplib {
class Server;
}

namespace vorkii::driver {

// An IPv4 network, "192.168.1.0/24" or a single address.
struct Cidr {
  std::uint32_t network = 0;
  std::uint32_t mask = 0;
  // Raises std::invalid_argument for a malformed text.
  static Cidr Parse(const std::string& text);
  bool contains(const std::string& address) const;
};

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 11111;                 // 0: any free port (tests)
  std::vector<Cidr> allow;          // empty: everyone who can reach the address
  int discoveryPort = 32227;        // 0: any free port (tests)
};

// The reply envelope of every Alpaca call, as JSON text.
std::string AlpacaReplyJson(const nlohmann::json* value, std::uint32_t clientTransactionId,
                            std::uint32_t serverTransactionId, int errorNumber, const std::string& errorMessage);

class AlpacaServer {
 public:
  AlpacaServer(platform::Apartment& apartment, TTelescope& telescope, ServerOptions options);
  ~AlpacaServer();
  AlpacaServer(const AlpacaServer&) = delete;
  AlpacaServer& operator=(const AlpacaServer&) = delete;

  // Binds and serves on threads of its own; raises std::runtime_error when
  // the address cannot be bound.
  void start();
  void stop();
  int port() const { return boundPort_; }
  int discoveryPort() const { return boundDiscoveryPort_; }
  bool discoveryOnIpv6() const { return discoveryFd6_ >= 0; }

 private:
  void routes();
  void discoveryLoop();
  void openDiscovery();

  platform::Apartment& apartment_;
  TTelescope& telescope_;
  ServerOptions options_;
  std::unique_ptr<httplib::Server> http_;
  std::thread httpThread_, discoveryThread_;
  std::atomic<std::uint32_t> serverTransactionId_{0};
  int boundPort_ = 0;
  int boundDiscoveryPort_ = 0;
  int discoveryFd_ = -1;   // IPv4: broadcast and unicast
  int discoveryFd6_ = -1;  // IPv6: the group ff12::a1:9aca and unicast
  std::atomic<bool> stopping_{false};
};

}  // namespace vorkii::driver
