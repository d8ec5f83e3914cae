/*
 * Probes whether a TCP address can be listened on. It resolves the host and port, then tries to
 * bind and listen on each candidate address in turn, keeping the system's text for the latest
 * failure. Each probe socket is closed at once, so a success leaves nothing bound.
 */
#include "platform/bind_check.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorkii::platform {

std::string TcpListenFailure(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    // EAI_SYSTEM means the lookup failed inside a system call, so the real reason is in errno;
    // every other code has its own text from gai_strerror.
    return rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc);
  }
  std::string reason;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const bool ok = ::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1) == 0;
    if (!ok) reason = std::strerror(errno);
    ::close(fd);
    // One address that works clears the earlier failures. For example, if an IPv6 candidate fails
    // and the IPv4 one binds, the result is empty.
    if (ok) {
      reason.clear();
      break;
    }
  }
  ::freeaddrinfo(found);
  return reason;
}

}  // namespace vorkii::platform
