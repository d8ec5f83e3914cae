// A page's side of the pages' routes on a real HTTP server: an event stream
// that says which page it is and gives its token, and requests posted as a
// page of the daemon posts them.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <vector>

#include "http/http_test_client.h"

namespace vorkii::testing {

struct PageClient {
  int port = 0;  // the server's, once it listens
  std::vector<int> fds;

  PageClient() = default;
  PageClient(const PageClient&) = delete;
  PageClient& operator=(const PageClient&) = delete;
  ~PageClient() {
    for (int fd : fds) ::close(fd);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }

  // One request on a fresh connection; the whole answer.
  std::string request(const std::string& method, const std::string& path, const std::string& headers,
                      const std::string& body = "") {
    const int fd = Connect("127.0.0.1", port);
    fds.push_back(fd);
    SendAll(fd, method + " " + path + " HTTP/1.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
                    "\r\nConnection: close\r\n\r\n" + body);
    return Receive(fd, 1, 5000);
  }
  // A POST from a page of the daemon with `token` (none when empty).
  std::string post(const std::string& path, const std::string& body, const std::string& token) {
    return request("POST", path,
                   "Host: " + host() + "\r\nOrigin: http://" + host() + "\r\nContent-Type: application/json\r\n" +
                       (token.empty() ? "" : "X-Vorkii-Token: " + token + "\r\n"),
                   body);
  }

  // An open event stream: its socket, what it has received, and the page
  // and token of its "hello".
  struct Stream {
    int fd = -1;
    std::string got, page, token;
  };
  Stream open() {
    Stream s;
    s.fd = Connect("127.0.0.1", port);
    fds.push_back(s.fd);
    SendAll(s.fd, "GET /ui/events HTTP/1.1\r\nHost: " + host() + "\r\n\r\n");
    read(s, "event: hello");
    std::smatch m;
    static const std::regex hello(R"rx(event: hello\ndata: \{"page":"(\w+)","token":"(\w+)"\})rx");
    if (std::regex_search(s.got, m, hello)) {
      s.page = m[1];
      s.token = m[2];
    }
    return s;
  }
  // Reads until `text` has arrived (at most 5 s).
  bool read(Stream& s, const std::string& text) {
    for (int i = 0; i < 50 && s.got.find(text) == std::string::npos; ++i) s.got += Receive(s.fd, 1, 100);
    return s.got.find(text) != std::string::npos;
  }
  void close(Stream& s) { ::shutdown(s.fd, SHUT_RDWR); }
};

}  // namespace vorkii::testing
