/*
 * Parses and tests IPv4/IPv6 addresses, CIDR networks and listening endpoints as the command line
 * gives them, and reads this machine's interface addresses. IpAddress::Parse is the common entry:
 * Cidr, AllowList and Endpoint parse through it, so an IPv4-mapped IPv6 text and its plain IPv4
 * form compare equal. Cidr clears its network's host bits once at parse time, which lets contains
 * compare masked bytes directly. MachineAddresses keeps one process-wide cached reading behind a
 * mutex.
 */
#include "http/allow_list.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "platform/clock.h"

namespace vorkii::http {

namespace {

// Accepts only a text that is wholly a decimal integer: "" , "12x" and "+5" fail, while "-1"
// parses and is left to the caller's range check.
bool ParseInt(const std::string& s, int& v) {
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && ec == std::errc{} && p == s.data() + s.size();
}

// The interfaces' addresses as they are now; an empty list when they cannot
// be read.
std::vector<IpAddress> ReadInterfaceAddresses() {
  std::vector<IpAddress> out;
  ifaddrs* list = nullptr;
  // If the list cannot be read, the result is empty and there is nothing to free.
  if (::getifaddrs(&list) != 0) return out;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    // Entries with no address, and families other than IPv4 and IPv6, are skipped.
    if (!i->ifa_addr) continue;
    IpAddress a;
    if (i->ifa_addr->sa_family == AF_INET) {
      std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
    } else if (i->ifa_addr->sa_family == AF_INET6) {
      a.v6 = true;
      std::memcpy(a.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    out.push_back(a);
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace

std::optional<IpAddress> IpAddress::Parse(const std::string& text) {
  IpAddress a;
  if (inet_pton(AF_INET, text.c_str(), a.bytes.data()) == 1) return a;
  std::array<std::uint8_t, 16> b{};
  if (inet_pton(AF_INET6, text.c_str(), b.data()) != 1) return std::nullopt;
  static constexpr std::uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  if (std::equal(kMapped, kMapped + 12, b.begin())) {
    std::copy(b.begin() + 12, b.end(), a.bytes.begin());
    return a;
  }
  a.v6 = true;
  a.bytes = b;
  return a;
}

bool IpAddress::loopback() const {
  if (!v6) return bytes[0] == 127;
  for (std::size_t i = 0; i < 15; ++i)
    if (bytes[i] != 0) return false;
  return bytes[15] == 1;
}

bool IpAddress::unspecified() const {
  // Only the bytes the family uses are checked; for IPv4 the unused twelve are zero anyway.
  const std::size_t n = v6 ? 16 : 4;
  for (std::size_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Returns a copy taken under the lock, so callers on any thread may keep it. A reading at most
// kFresh old is reused; otherwise the interfaces are read again, and a failed read caches an empty
// list until the next refresh.
std::vector<IpAddress> MachineAddresses() {
  // An address that DHCP or a new interface brings counts within this.
  constexpr std::chrono::seconds kFresh{2};
  static std::mutex mutex;
  static std::vector<IpAddress> addresses;
  static std::optional<platform::Clock::Nanos> readAt;
  std::lock_guard lock(mutex);
  const auto now = platform::clock().monotonic();
  if (!readAt || now - *readAt >= kFresh) {
    addresses = ReadInterfaceAddresses();
    readAt = now;
  }
  return addresses;
}

Cidr Cidr::Parse(const std::string& text) {
  const auto slash = text.find('/');
  const auto address = IpAddress::Parse(text.substr(0, slash));
  if (!address) throw std::invalid_argument("bad network: " + text);
  Cidr c;
  c.network = *address;
  const int maxBits = address->v6 ? 128 : 32;
  c.bits = maxBits;
  // Without a slash the network is one address, with all 32 or 128 bits kept.
  if (slash != std::string::npos && (!ParseInt(text.substr(slash + 1), c.bits) || c.bits < 0 || c.bits > maxBits))
    throw std::invalid_argument("bad network: " + text + " (prefix length 0.." + std::to_string(maxBits) + ")");
  // The host bits of the network are ignored.
  for (int i = 0; i < 16; ++i) {
    // Byte i keeps its top `keep` bits. With bits 20: i=0 gives keep 8, mask 0xFF; i=2 gives keep
    // 4, 0xFF00>>4 = 0x0FF0, which truncates to 0xF0; i=3 gives keep 0 and mask 0x00.
    const int keep = std::clamp(c.bits - 8 * i, 0, 8);
    c.network.bytes[static_cast<std::size_t>(i)] &= static_cast<std::uint8_t>(0xFF00u >> keep);
  }
  return c;
}

bool Cidr::contains(const IpAddress& a) const {
  // An IPv4 address never matches an IPv6 network, and the reverse, even /0.
  if (a.v6 != network.v6) return false;
  for (int i = 0; i < 16; ++i) {
    const int keep = std::clamp(bits - 8 * i, 0, 8);
    const auto mask = static_cast<std::uint8_t>(0xFF00u >> keep);
    if ((a.bytes[static_cast<std::size_t>(i)] & mask) != network.bytes[static_cast<std::size_t>(i)]) return false;
  }
  return true;
}

// A text that does not parse is never contained.
bool Cidr::contains(const std::string& address) const {
  const auto a = IpAddress::Parse(address);
  return a && contains(*a);
}

bool AllowList::allows(const std::string& address) const {
  // An empty list allows every peer, even one whose address did not parse.
  if (networks.empty()) return true;
  const auto a = IpAddress::Parse(address);
  if (!a) return false;
  // Loopback is tested before the networks, so no list can shut out this machine.
  if (a->loopback()) return true;
  for (const Cidr& c : networks)
    if (c.contains(*a)) return true;
  return false;
}

Endpoint Endpoint::Parse(const std::string& text) {
  Endpoint e;
  std::string port;
  // "[::1]:8080" gives host "::1" and port "8080"; the closing bracket must be followed directly
  // by a colon.
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
      throw std::invalid_argument("--listen wants [IPv6]:PORT, got " + text);
    e.host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    // The last colon splits host and port, so ":::11111" gives host "::" and port "11111", and
    // ":80" gives an empty host, which then fails to parse.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) throw std::invalid_argument("--listen wants ADDR:PORT, got " + text);
    e.host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (e.host == "localhost") e.host = "127.0.0.1";
  if (!IpAddress::Parse(e.host))
    throw std::invalid_argument("--listen wants a numeric address (127.0.0.1, 0.0.0.0, [::1], [::]), got " + text);
  // Port 0 is accepted and means the system picks a free port.
  if (!ParseInt(port, e.port) || e.port < 0 || e.port > 65535)
    throw std::invalid_argument("port outside 0..65535 (0: any free port) in " + text);
  return e;
}

bool Endpoint::loopback() const {
  const auto a = IpAddress::Parse(host);
  return a && a->loopback();
}

// Takes the bound port rather than `port`, so that after listening on port 0 the real port is
// shown; a host holding a colon is IPv6 and is bracketed.
std::string Endpoint::text(int boundPort) const {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(boundPort);
}

}  // namespace vorkii::http
