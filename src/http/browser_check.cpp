/*
 * Decides whether a web browser's request may be served. FromBrowser tells browser requests from
 * native ones by their headers, and ForeignHost refuses a browser whose Host header names
 * something other than this machine. LocalHostName does the checking: it accepts a loopback
 * address, one of the current MachineAddresses, or a dotless or local-suffix name, and rejects any
 * name a browser would read as a numeric address.
 */
#include "http/browser_check.h"

#include <algorithm>
#include <cctype>

namespace vorkii::http {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// Addresses are compared after parsing, so different spellings of one address match.
bool OwnAddress(const std::string& text, const std::vector<IpAddress>& own) {
  const auto a = IpAddress::Parse(text);
  return a && (a->loopback() || std::find(own.begin(), own.end(), *a) != own.end());
}

// A browser reads a host as an IPv4 address when its last label is a number:
// decimal, octal (a leading 0) or hexadecimal (0x).
bool EndsInNumber(const std::string& host) {
  const auto dot = host.rfind('.');
  const std::string last = dot == std::string::npos ? host : host.substr(dot + 1);
  const bool hex = last.rfind("0x", 0) == 0;
  // Example: "2130706433" has no dot and is all digits, so it counts; a bare "0x" counts too,
  // since nothing follows the prefix.
  return !last.empty() && std::all_of(last.begin() + (hex ? 2 : 0), last.end(), [hex](char c) {
    return hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c));
  });
}

}  // namespace

bool LocalHostName(const std::string& hostHeader, const std::vector<IpAddress>& own) {
  std::string host = Lower(hostHeader);
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string::npos) return false;
    const std::string inside = host.substr(1, close - 1);
    return inside.find(':') != std::string::npos && OwnAddress(inside, own);
  }
  if (const auto colon = host.rfind(':'); colon != std::string::npos) host.resize(colon);
  if (host.empty()) return false;
  if (IpAddress::Parse(host)) return OwnAddress(host, own);
  // A fully qualified "pc.local." is treated like "pc.local".
  if (host.back() == '.') host.pop_back();
  // Only letters, digits, hyphens and dots may appear, so percent-escapes or other characters
  // never reach the suffix tests.
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') return false;
  if (host.empty() || EndsInNumber(host)) return false;
  if (host.find('.') == std::string::npos) return true;  // localhost, the machine's own name
  for (const char* suffix : {".localhost", ".local", ".lan", ".home.arpa", ".internal"})
    if (EndsWith(host, suffix)) return true;
  return false;
}

// Either header is enough, and an empty value counts as absent.
bool FromBrowser(const Request& req) {
  return !req.header("Origin").empty() || !req.header("Sec-Fetch-Site").empty();
}

std::optional<std::string> ForeignHost(const Request& req) {
  // Returns nothing when the Host is acceptable; otherwise a reason that quotes the Host as sent.
  if (LocalHostName(req.header("Host"), MachineAddresses())) return std::nullopt;
  return "a browser must reach this server by an address or a local name of this machine, not \"" +
         req.header("Host") + "\"";
}

}  // namespace vorkii::http
