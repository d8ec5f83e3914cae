/*
 * Answers Alpaca discovery probes on one UDP port. start binds an IPv4 socket on all addresses,
 * then tries an IPv6 socket on the same port and joins the multicast group, and finally launches a
 * thread running loop. loop waits on the sockets and an eventfd, and answers each valid probe from
 * an admitted sender with a small JSON naming the HTTP port. stop writes the eventfd to end the
 * loop, joins the thread and closes every descriptor, so the destructor can call it whether or not
 * start succeeded.
 */
#include "driver/discovery_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/trace_log.h"

namespace vorkii::driver {

DiscoveryResponder::DiscoveryResponder(int port, int alpacaPort, http::AllowList allow)
    : port_(port), alpacaPort_(alpacaPort), allow_(std::move(allow)) {}

DiscoveryResponder::~DiscoveryResponder() { stop(); }

bool DiscoveryResponder::start() {
  int yes = 1;
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<std::uint16_t>(port_));
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    support::WriteLogLine("(Alpaca) discovery port " + std::to_string(port_) + " is busy: no discovery");
    ::close(fd_);
    fd_ = -1;
    return false;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  // The port is read back from the socket, so a port_ of 0 reports the port the system chose, and
  // the IPv6 socket then binds to that same number.
  boundPort_ = ntohs(addr.sin_port);
  // The same port on IPv6; a machine without IPv6 does without.
  fd6_ = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd6_ >= 0) {
    ::setsockopt(fd6_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(fd6_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_any;
    a6.sin6_port = htons(static_cast<std::uint16_t>(boundPort_));
    if (::bind(fd6_, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0) {
      ipv6_mreq group{};
      inet_pton(AF_INET6, "ff12::a1:9aca", &group.ipv6mr_multiaddr);
      joined6_ = ::setsockopt(fd6_, IPPROTO_IPV6, IPV6_JOIN_GROUP, &group, sizeof group) == 0;
      if (!joined6_)
        support::WriteLogLine(std::string("(Alpaca) IPv6 discovery group ff12::a1:9aca not joined (") +
                              std::strerror(errno) + "): IPv6 discovery answers unicast only");
    } else {
      ::close(fd6_);
      fd6_ = -1;
    }
  }
  // The eventfd exists before the thread starts, because loop polls it as its first descriptor.
  wake_ = ::eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { loop(); });
  return true;
}

void DiscoveryResponder::loop() {
  const std::string answer = "{\"AlpacaPort\":" + std::to_string(alpacaPort_) + "}";
  pollfd fds[3] = {{wake_, POLLIN, 0}, {fd_, POLLIN, 0}, {fd6_, POLLIN, 0}};
  // Without an IPv6 socket only the first two entries are polled, so the -1 descriptor is never
  // passed to poll.
  const nfds_t count = fd6_ >= 0 ? 3 : 2;
  for (;;) {
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    for (nfds_t i = 1; i < count; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      char buf[64];
      sockaddr_storage from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fds[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      // Datagrams shorter than 16 bytes or not starting with the probe text are dropped. Longer
      // ones match on their first 16 bytes, and anything past 64 bytes is cut off by recvfrom.
      if (n < 16 || std::string(buf, 16) != "alpacadiscovery1") continue;
      char address[INET6_ADDRSTRLEN] = "";
      if (from.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&from)->sin_addr, address, sizeof address);
      else
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&from)->sin6_addr, address, sizeof address);
      // The reply leaves from the socket the probe came in on and goes to the sender's address and
      // port. It is sent only when the allow list admits the sender's address text.
      if (allow_.allows(address)) ::sendto(fds[i].fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
}

void DiscoveryResponder::stop() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
    thread_.join();
  }
  // A second call finds no joinable thread and every descriptor already at -1, so it closes
  // nothing.
  for (int* fd : {&fd_, &fd6_, &wake_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace vorkii::driver
