// The Alpaca layer: the device API of telescope 0 and the management API,
// two handlers that the program mounts on its HTTP server's router, and the
// discovery responder over UDP. Members that act on the mount or need the
// controller run on the apartment, one at a time; members that only read
// driver state are answered on the network thread, so that they never wait
// behind a serial exchange. The device code never sees a request.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "driver/telescope.h"
#include "http/allow_list.h"
#include "http/http_server.h"
#include "platform/apartment.h"

namespace vorkii::driver {

class DiscoveryResponder;

// The reply envelope of every Alpaca call, as JSON text.
std::string AlpacaReplyJson(const nlohmann::json* value, std::uint32_t clientTransactionId,
                            std::uint32_t serverTransactionId, int errorNumber, const std::string& errorMessage);

class AlpacaServer {
 public:
  // Reads the UniqueID from the settings, or makes one and keeps it there.
  AlpacaServer(platform::Apartment& apartment, TTelescope& telescope);
  ~AlpacaServer();
  AlpacaServer(const AlpacaServer&) = delete;
  AlpacaServer& operator=(const AlpacaServer&) = delete;

  // The handlers to mount at /api/v1/ (/api/v1/<type>/<number>/<member>) and
  // at /management/. Network thread; they never wait. A request from a
  // browser that names another machine in Host is refused (403).
  void device(const http::Request& req, http::Responder responder);
  void management(const http::Request& req, http::Responder responder);
  // Runs on the apartment after each member that ran there (what it changed
  // may be shown elsewhere). Set before the server starts.
  void setAfterCall(std::function<void()> afterCall) { afterCall_ = std::move(afterCall); }

  // Discovery for the HTTP server listening at `listen` on `alpacaPort`:
  // answers on UDP `discoveryPort` to the askers that `allow` admits, only
  // when `listen` is beyond loopback. A taken port is logged and the server
  // goes on without discovery.
  void startDiscovery(const http::Endpoint& listen, int alpacaPort, int discoveryPort, const http::AllowList& allow);
  void stopDiscovery();
  int discoveryPort() const;  // 0 while there is no discovery
  bool discoveryOnIpv6() const;

 private:
  void call(const http::Request& req, const http::Responder& responder, const std::string& type,
            const std::string& number, const std::string& member);

  platform::Apartment& apartment_;
  TTelescope& telescope_;
  std::unique_ptr<DiscoveryResponder> discovery_;
  std::atomic<std::uint32_t> serverTransactionId_{0};
  std::string uniqueId_;
  std::function<void()> afterCall_;
};

}  // namespace vorkii::driver
