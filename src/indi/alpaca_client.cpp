/*
 * Speaks HTTP/1.1 to the Alpaca telescope endpoints over one non-blocking keep-alive socket. get
 * and put add the ClientID and a transaction number, form-encode the parameters and go through
 * request. request builds the request text and, when exchange reports that the kept socket closed
 * before any answer byte, tries once more on a new connection. value then checks the HTTP status
 * and the Alpaca ErrorNumber and extracts Value. Every wait is a poll bounded by timeout_, counted
 * from the start of the connect or of the exchange.
 */
#include "indi/alpaca_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vorkii::indi {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// A deadline already past gives 0 rather than a negative value, so poll returns at once instead of
// waiting with no limit.
int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until `deadline`; false at the deadline.
bool Ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    // After EINTR the loop waits again for the time left to the same deadline; any other poll
    // error counts as not ready.
    const int n = ::poll(&p, 1, MsLeft(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string EncodeForm(const AlpacaClient::Params& params) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out += '&';
    out += name + '=';
    for (unsigned char c : value) {
      // Only unreserved characters pass unchanged; every other byte, space included, becomes %XX
      // in upper-case hex, so "x y" gives "x%20y". Names are appended without escaping.
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
        out += static_cast<char>(c);
      } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
  }
  return out;
}

AlpacaClient::AlpacaClient(std::string host, int port, std::chrono::milliseconds timeout)
    : host_(std::move(host)), port_(port), timeout_(timeout) {}

AlpacaClient::~AlpacaClient() { close(); }

void AlpacaClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void AlpacaClient::connect() {
  close();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string where = host_ + ":" + std::to_string(port_);
  if (::getaddrinfo(host_.c_str(), std::to_string(port_).c_str(), &hints, &found) != 0 || !found)
    throw ServiceError("no such address: " + where);
  std::string why = "no address";
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    // The socket is non-blocking so that the connect can be bounded by timeout_; the addresses
    // from getaddrinfo are tried in turn until one connects.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
    // On EINPROGRESS the code waits for the socket to become writable and takes the outcome from
    // SO_ERROR; if the wait runs out, error stays ETIMEDOUT and the reason reads as a time-out.
    if (r != 0 && errno == EINPROGRESS) {
      int error = ETIMEDOUT;
      if (Ready(fd, POLLOUT, Clock::now() + timeout_)) {
        socklen_t len = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
      }
      errno = error;
      r = error == 0 ? 0 : -1;
    }
    if (r == 0) {
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      fd_ = fd;
    } else {
      // Only the reason for the last address that failed reaches the error message.
      why = std::strerror(errno);
      ::close(fd);
    }
  }
  ::freeaddrinfo(found);
  if (fd_ < 0) throw ServiceError("no vorkii service answers on " + where + " (" + why + ")");
}

// Sends `text` and reads one whole answer; false when the connection turned
// out closed before any byte of the answer came (the caller may retry).
bool AlpacaClient::exchange(const std::string& text, Reply& reply) {
  // One deadline covers both sending and reading the whole answer, so a service that trickles
  // bytes cannot stretch the call.
  const auto deadline = Clock::now() + timeout_;
  for (std::size_t sent = 0; sent < text.size();) {
    const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!Ready(fd_, POLLOUT, deadline)) throw ServiceError("the service took no request within the time-out");
    } else {
      // A send that fails for any other reason before the answer begins is reported as false, and
      // request then retries on a new connection.
      return false;
    }
  }
  std::string in;
  std::size_t headerEnd = std::string::npos, length = 0;
  char buf[8192];
  for (;;) {
    // The loop stops once the head, its 4-byte blank line and length body bytes have all arrived:
    // with headerEnd 100 and Content-Length 20 it needs 124 bytes.
    if (headerEnd != std::string::npos && in.size() >= headerEnd + 4 + length) break;
    if (!Ready(fd_, POLLIN, deadline)) throw ServiceError("the service did not answer within the time-out");
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      // Closed before any byte arrived means the kept connection ended while idle, which request
      // may retry; closed after some bytes is an error.
      if (in.empty()) return false;
      throw ServiceError("the service closed the connection in the middle of an answer");
    }
    in.append(buf, static_cast<std::size_t>(n));
    if (headerEnd == std::string::npos && (headerEnd = in.find("\r\n\r\n")) != std::string::npos) {
      const std::string head = Lower(in.substr(0, headerEnd));
      if (head.rfind("http/1.", 0) != 0 || head.size() < 12) throw ServiceError("not an HTTP answer");
      // The status code starts at offset 9 of "http/1.x NNN". The head is lower-cased only so that
      // header names compare without regard to case.
      reply.status = std::atoi(head.c_str() + 9);
      const auto at = head.find("\r\ncontent-length:");
      // Every answer must carry Content-Length; a chunked body or one ended by closing the
      // connection is refused.
      if (at == std::string::npos) throw ServiceError("an answer without Content-Length");
      length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
    }
  }
  reply.body = in.substr(headerEnd + 4, length);
  return true;
}

AlpacaClient::Reply AlpacaClient::request(const std::string& method, const std::string& path,
                                          const std::string& form) {
  std::string text = method + " " + path + " HTTP/1.1\r\nHost: " + host_ + ":" + std::to_string(port_) +
                     "\r\nConnection: keep-alive\r\n";
  if (method != "GET")
    text += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(form.size()) +
            "\r\n";
  text += "\r\n";
  if (method != "GET") text += form;
  Reply reply;
  // A kept connection may have been closed by the server while idle: one
  // new connection, then the error.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (fd_ < 0) connect();
    try {
      if (exchange(text, reply)) return reply;
    } catch (...) {
      // A throw can leave the socket in the middle of an exchange, so it is closed and the next
      // call reconnects.
      close();
      throw;
    }
    // exchange returned false: the dead socket is dropped, the next attempt connects again, and a
    // second false ends in the error below.
    close();
  }
  throw ServiceError("the service at " + host_ + ":" + std::to_string(port_) + " closed the connection");
}

json AlpacaClient::value(const std::string& member, const Reply& reply) {
  if (reply.status != 200) throw ServiceError(member + ": HTTP " + std::to_string(reply.status) + " " + reply.body);
  const json j = json::parse(reply.body, nullptr, false);
  if (!j.is_object() || !j.contains("ErrorNumber")) throw ServiceError(member + ": not an Alpaca answer");
  // An ErrorNumber that is not an integer becomes -1, so it is raised as an AlpacaError and not
  // taken as success.
  const int number = j["ErrorNumber"].is_number_integer() ? j["ErrorNumber"].get<int>() : -1;
  if (number != 0) throw AlpacaError(number, j.value("ErrorMessage", member + " failed"));
  // A successful answer without a Value member, as a PUT may give, yields a null json.
  return j.contains("Value") ? j["Value"] : json();
}

json AlpacaClient::get(const std::string& member, const Params& query) {
  Params all = query;
  all.emplace_back("ClientID", "1");
  // The transaction number belongs to this client object and starts at 1.
  all.emplace_back("ClientTransactionID", std::to_string(++transaction_));
  return value(member, request("GET", "/api/v1/telescope/0/" + member + "?" + EncodeForm(all)));
}

json AlpacaClient::put(const std::string& member, const Params& form) {
  Params all = form;
  all.emplace_back("ClientID", "1");
  all.emplace_back("ClientTransactionID", std::to_string(++transaction_));
  return value(member, request("PUT", "/api/v1/telescope/0/" + member, EncodeForm(all)));
}

}  // namespace vorkii::indi
