/*
 * Decides whether a request that a browser sent names this machine in its Host header. FromBrowser
 * spots browser requests by their Origin or Sec-Fetch-Site header. ForeignHost runs LocalHostName
 * on Host and turns a refusal into a message. LocalHostName lower-cases the header and drops any
 * port, then accepts bracketed IPv6 literals, IPv4 literals, dotless names and names under the
 * listed local suffixes.
 */
#include "driver/browser_check.h"

#include <arpa/inet.h>

#include <cctype>

namespace vorkii::driver {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

bool LocalHostName(const std::string& hostHeader) {
  std::string host = Lower(hostHeader);
  // A bracketed IPv6 literal is judged by its address alone: "[::1]:11111" is checked as "::1",
  // anything after the closing bracket is ignored, and a missing bracket refuses.
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string::npos) return false;
    in6_addr a6{};
    return ::inet_pton(AF_INET6, host.substr(1, close - 1).c_str(), &a6) == 1;
  }
  // Drops the port, so "Example.LOCAL:8080", lower-cased above, becomes "example.local" and then
  // passes under the .local suffix below.
  if (const auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
  if (host.empty()) return false;
  in_addr a4{};
  if (::inet_pton(AF_INET, host.c_str(), &a4) == 1) return true;
  if (host.back() == '.') host.pop_back();
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  if (host.find('.') == std::string::npos) return true;  // localhost, the machine's own name
  for (const char* suffix : {".localhost", ".local", ".lan", ".home.arpa", ".internal"})
    if (EndsWith(host, suffix)) return true;
  return false;
}

bool FromBrowser(const http::Request& req) {
  return !req.header("Origin").empty() || !req.header("Sec-Fetch-Site").empty();
}

std::optional<std::string> ForeignHost(const http::Request& req) {
  if (LocalHostName(req.header("Host"))) return std::nullopt;
  return "a browser must reach this server by an address or a local name of this machine, not \"" +
         req.header("Host") + "\"";
}

}  // namespace vorkii::driver
