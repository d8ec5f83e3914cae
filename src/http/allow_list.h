// Who may talk to the server, and where it listens: IPv4 and IPv6 addresses,
// networks and listening endpoints as the command line gives them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorkii::http {

// An IP address; an IPv4-mapped IPv6 address (::ffff:a.b.c.d) is its IPv4
// address, so that IPv4 networks match IPv4 clients of a dual-stack socket.
struct IpAddress {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first four
  static std::optional<IpAddress> Parse(const std::string& text);
  bool loopback() const;  // 127.0.0.0/8 or ::1
  bool unspecified() const;  // 0.0.0.0 or ::
  bool operator==(const IpAddress&) const = default;
};

// The addresses of this machine's interfaces (loopback among them), read
// again when the last reading is a few seconds old. Any thread.
std::vector<IpAddress> MachineAddresses();

// An IP network, "192.168.1.0/24", "fd00::/8", or one address.
struct Cidr {
  IpAddress network;
  int bits = 32;
  // Raises std::invalid_argument for a malformed text.
  static Cidr Parse(const std::string& text);
  bool contains(const IpAddress& address) const;
  bool contains(const std::string& address) const;
};

// The --allow networks. The machine itself (loopback) is always allowed: a
// guider or planetarium on the telescope computer must keep working when
// the list names only the local network. Empty: everyone who can reach the
// listening address.
struct AllowList {
  std::vector<Cidr> networks;
  bool allows(const std::string& address) const;
};

// A listening address: "127.0.0.1:11111", "[::]:11111", "[::1]:P",
// "localhost:P", and the bare IPv6 form ":::P".
struct Endpoint {
  std::string host = "127.0.0.1";  // numeric, without brackets
  int port = 11111;                // 0: any free port
  // Raises std::invalid_argument with the reason.
  static Endpoint Parse(const std::string& text);
  bool loopback() const;
  // "host:port", IPv6 hosts in brackets.
  std::string text(int boundPort) const;
};

}  // namespace vorkii::http
