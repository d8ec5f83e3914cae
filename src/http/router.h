// Routes requests by the beginning of their path: each part of the daemon
// is mounted at a prefix and answers every request under it.
//
// A prefix matches a path that begins with it, at a segment boundary: "/"
// and "/api/v1/" (ending in '/') match every path that begins with them;
// "/setup" matches "/setup" and "/setup/…", not "/setupx". The longest
// matching prefix wins. A request that no prefix matches gets NoRoute.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/http_server.h"

namespace vorkii::http {

// The answer for a path that nothing serves: 404 "nothing at PATH" to a GET,
// 405 "only GET is served at PATH" to any other method. For the router's
// unmatched requests and a mounted handler's unknown paths alike.
Response NoRoute(const Request& req);

class Router {
 public:
  // Before the server starts. A prefix begins with '/'; mounting one twice
  // raises std::invalid_argument.
  void mount(std::string prefix, Handler handler);
  // The mounted prefix that serves `path`, or nullptr.
  const std::string* match(std::string_view path) const;
  // Hands `req` to the handler of its prefix, or answers NoRoute. Network
  // thread; mounting is over by then, so it reads without locking.
  void route(const Request& req, Responder responder) const;

 private:
  using Route = std::pair<std::string, Handler>;
  const Route* find(std::string_view path) const;

  std::vector<Route> routes_;  // the longest prefix first
};

}  // namespace vorkii::http
