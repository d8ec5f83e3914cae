// The Alpaca server: the device API of telescope 0 and the management API
// over HTTP, and the discovery responder over UDP. Members that act on the
// mount or need the controller run on the apartment, one at a time; members
// that only read driver state are answered on the network thread, so that
// they never wait behind a serial exchange. The device code never sees a
// request.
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

struct ServerOptions {
  http::Endpoint listen;           // default 127.0.0.1:11111; port 0: any free port (tests)
  http::AllowList allow;           // empty: everyone who can reach the address
  int discoveryPort = 32227;  // 0: any free port (tests)
  http::Limits limits;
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

  // Other routes: `pages` answers the requests outside the device and
  // management APIs that it knows (true), on the network thread, without
  // waiting. Set before start().
  using PageRoutes = std::function<bool(const http::Request&, const http::Responder&)>;
  void setPages(PageRoutes pages) { pages_ = std::move(pages); }
  // Runs on the apartment after each member that ran there (what it changed
  // may be shown elsewhere). Set before start().
  void setAfterCall(std::function<void()> afterCall) { afterCall_ = std::move(afterCall); }

  // Binds and serves on threads of its own; raises std::runtime_error with
  // the reason when the address cannot be used. Discovery runs only when
  // listening beyond loopback.
  void start();
  void stop();
  int port() const { return http_.port(); }
  int openConnections() const { return http_.openConnections(); }
  int discoveryPort() const;
  bool discoveryOnIpv6() const;

 private:
  void handle(const http::Request& req, http::Responder responder);
  void device(const http::Request& req, const http::Responder& responder, const std::string& type,
              const std::string& number, const std::string& member);

  platform::Apartment& apartment_;
  TTelescope& telescope_;
  ServerOptions options_;
  http::HttpServer http_;
  std::unique_ptr<DiscoveryResponder> discovery_;
  std::atomic<std::uint32_t> serverTransactionId_{0};
  std::string uniqueId_;
  PageRoutes pages_;
  std::function<void()> afterCall_;
};

}  // namespace vorkii::driver
