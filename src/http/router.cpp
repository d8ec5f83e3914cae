/*
 * Keeps the mounted handlers in a vector ordered longest prefix first, so the first
 * segment-boundary match in a linear scan is also the longest one. mount inserts each prefix in
 * that order and refuses one already mounted; find does the scan, and route calls the matching
 * handler or answers NoRoute.
 */
#include "http/router.h"

#include <algorithm>
#include <stdexcept>

namespace vorkii::http {

namespace {

bool Matches(std::string_view prefix, std::string_view path) {
  if (path.substr(0, prefix.size()) != prefix) return false;
  // Example: prefix "/setup" matches "/setup/x" through the '/' at index 6 but not "/setupx";
  // prefix "/api/" matches "/api/x" because it ends in '/'.
  return path.size() == prefix.size() || prefix.back() == '/' || path[prefix.size()] == '/';
}

}  // namespace

Response NoRoute(const Request& req) {
  if (req.method != "GET") return {405, "text/plain", "only GET is served at " + req.path + "\n"};
  return {404, "text/plain", "nothing at " + req.path + "\n"};
}

void Router::mount(std::string prefix, Handler handler) {
  if (prefix.empty() || prefix.front() != '/') throw std::invalid_argument("a route begins with '/': " + prefix);
  if (const std::string* mounted = match(prefix); mounted && *mounted == prefix)
    throw std::invalid_argument("mounted twice: " + prefix);
  // The new route goes before the first strictly shorter prefix, so the vector stays longest first
  // and prefixes of equal length keep their mount order.
  const auto at =
      std::find_if(routes_.begin(), routes_.end(), [&](const Route& r) { return r.first.size() < prefix.size(); });
  routes_.emplace(at, std::move(prefix), std::move(handler));
}

const Router::Route* Router::find(std::string_view path) const {
  const auto at = std::find_if(routes_.begin(), routes_.end(), [&](const Route& r) { return Matches(r.first, path); });
  return at == routes_.end() ? nullptr : &*at;
}

const std::string* Router::match(std::string_view path) const {
  const Route* r = find(path);
  return r ? &r->first : nullptr;
}

void Router::route(const Request& req, Responder responder) const {
  if (const Route* r = find(req.path)) return r->second(req, std::move(responder));
  responder.send(NoRoute(req));
}

}  // namespace vorkii::http
