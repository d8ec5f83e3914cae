// Raw HTTP over a socket for the tests that need what a library client hides:
// a chosen source address, pipelining, trickling, and seeing a close; and a
// network namespace for peers that are other machines.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/clock.h"

namespace vorkii::testing {

// A connected TCP socket to `host`:`port`, from `source` when given; -1 on
// failure.
inline int Connect(const std::string& host, int port, const std::string& source = "") {
  const bool v6 = host.find(':') != std::string::npos;
  const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_storage from{}, to{};
  socklen_t len = 0;
  auto fill = [&](sockaddr_storage& a, const std::string& text, int p) {
    if (v6) {
      auto* s = reinterpret_cast<sockaddr_in6*>(&a);
      s->sin6_family = AF_INET6;
      s->sin6_port = htons(static_cast<std::uint16_t>(p));
      len = sizeof *s;
      return inet_pton(AF_INET6, text.c_str(), &s->sin6_addr) == 1;
    }
    auto* s = reinterpret_cast<sockaddr_in*>(&a);
    s->sin_family = AF_INET;
    s->sin_port = htons(static_cast<std::uint16_t>(p));
    len = sizeof *s;
    return inet_pton(AF_INET, text.c_str(), &s->sin_addr) == 1;
  };
  if ((!source.empty() && (!fill(from, source, 0) || ::bind(fd, reinterpret_cast<sockaddr*>(&from), len) != 0)) ||
      !fill(to, host, port) || ::connect(fd, reinterpret_cast<sockaddr*>(&to), len) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline bool SendAll(int fd, const std::string& text) {
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// What arrives within `timeoutMs` until `replies` complete answers (with
// their Content-Length bodies) are in, or the peer closes (*closed set).
inline std::string Receive(int fd, int replies, int timeoutMs, bool* closed = nullptr) {
  std::string got;
  if (closed) *closed = false;
  const auto end = platform::clock().monotonic() + std::chrono::milliseconds{timeoutMs};
  auto complete = [&] {
    std::size_t at = 0;
    for (int i = 0; i < replies; ++i) {
      const auto head = got.find("\r\n\r\n", at);
      if (head == std::string::npos) return false;
      const auto cl = got.find("Content-Length: ", at);
      const std::size_t body = cl != std::string::npos && cl < head ? std::stoul(got.substr(cl + 16)) : 0;
      if (got.size() < head + 4 + body) return false;
      at = head + 4 + body;
    }
    return true;
  };
  while (!complete()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - platform::clock().monotonic());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

inline std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: t\r\n\r\n"; }

// True once the other end has closed the connection: nothing more to read,
// now. (The server closes in its network thread: a close that an answer
// already seen has followed is here.)
inline bool Ended(int fd) {
  char c;
  const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// Peers from other machines: a network namespace of the test's own whose
// loopback interface also carries 10.1.2.3 and fd00:1::3, addresses that are
// not loopback.
inline bool InOwnNetworkNamespace() { return std::getenv("VORKII_IN_NETNS") != nullptr; }

// Runs this test binary again in such a namespace, with the tests of
// `filter`: whether they passed there; nullopt when this machine has no
// network namespaces for the test.
inline std::optional<bool> RunInOwnNetworkNamespace(const std::string& filter) {
  if (std::system("unshare -n ip link set lo up >/dev/null 2>&1") != 0) return std::nullopt;
  const std::string self = "/proc/" + std::to_string(::getpid()) + "/exe";
  const std::string run = "unshare -n sh -c 'ip link set lo up && ip addr add 10.1.2.3/32 dev lo && "
                          "ip -6 addr add fd00:1::3/128 dev lo nodad && VORKII_IN_NETNS=1 exec " +
                          self + " --gtest_filter=" + filter + "'";
  const int status = std::system(run.c_str());
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vorkii::testing
