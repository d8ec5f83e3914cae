// Listening addresses, networks and the allow list, then the same through
// real sockets from IPv4, IPv6 and v4-mapped peers in a network namespace of
// the test's own.
#include "http/allow_list.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "http/http_server.h"
#include "http/http_test_client.h"

namespace vorkii::http {
namespace {

TEST(Endpoint, ParsesTheUsualFormsAndRefusesOthers) {
  const struct {
    const char* text;
    const char* host;
    int port;
    bool loopback;
  } good[] = {
      {"127.0.0.1:11111", "127.0.0.1", 11111, true}, {"0.0.0.0:0", "0.0.0.0", 0, false},
      {"[::]:11112", "::", 11112, false},            {":::11113", "::", 11113, false},
      {"[::1]:5", "::1", 5, true},                   {"localhost:7", "127.0.0.1", 7, true},
  };
  for (const auto& g : good) {
    const Endpoint e = Endpoint::Parse(g.text);
    EXPECT_EQ(e.host, g.host) << g.text;
    EXPECT_EQ(e.port, g.port) << g.text;
    EXPECT_EQ(e.loopback(), g.loopback) << g.text;
  }
  // An IPv6 host is written back in brackets.
  EXPECT_EQ(Endpoint::Parse("[::]:1").text(1), "[::]:1");
  // Each of these is refused: a missing port, no colon after the bracket, an unclosed bracket, a
  // name other than localhost, a port outside 0 to 65535, and an empty port.
  for (const char* bad : {"11111", "[::1]5", "[::1", "example.org:80", "127.0.0.1:65536", "127.0.0.1:-1", "127.0.0.1:"})
    EXPECT_THROW(Endpoint::Parse(bad), std::invalid_argument) << bad;
}

TEST(AllowList, NetworksOfBothFamiliesMappedAddressesAndLoopback) {
  // Each is rejected: a prefix wider than its family (32 or 128 bits), a truncated IPv4 network,
  // and a prefix that is not a number or is missing.
  for (const char* bad : {"10.0.0.0/33", "fd00::/129", "10.0.0/8", "fd00::/x", "::1/"})
    EXPECT_THROW(Cidr::Parse(bad), std::invalid_argument) << bad;
  // One network per family, so both IPv4 and IPv6 matching are covered.
  const AllowList lan{{Cidr::Parse("192.168.1.0/24"), Cidr::Parse("fd00:1::/64")}};
  const struct {
    const char* peer;
    bool allowed;
  } cases[] = {
      {"192.168.1.77", true},        {"192.168.2.1", false},      {"::ffff:192.168.1.5", true},
      {"::ffff:10.0.0.1", false},    {"fd00:1::3", true},         {"fd00:2::3", false},
      {"127.0.0.1", true},           {"127.5.5.5", true},         {"::1", true},  // the machine itself
      {"::ffff:127.0.0.1", true},    {"not an address", false},
  };
  // A v4-mapped peer is matched as its IPv4 address, loopback in every form passes whatever the
  // list says, and text that is not an address is refused.
  for (const auto& c : cases) EXPECT_EQ(lan.allows(c.peer), c.allowed) << c.peer;
  // An empty list admits any peer.
  EXPECT_TRUE(AllowList{}.allows("203.0.113.9"));
  EXPECT_TRUE(Cidr::Parse("10.1.2.3/8").contains("10.200.0.1"));  // host bits ignored
}

// Runs inside a network namespace of its own (the test binary runs itself
// again under unshare).
TEST(AllowListOverSockets, PeersOfBothFamiliesAreAdmittedOrClosedAtAccept) {
  // passed is empty when no namespace could be made, so the test is skipped; otherwise it carries
  // the verdict of the rerun.
  if (!testing::InOwnNetworkNamespace()) {
    const auto passed = testing::RunInOwnNetworkNamespace("AllowListOverSockets.*");
    if (!passed) GTEST_SKIP() << "network namespaces are not available here";
    EXPECT_TRUE(*passed) << "the run inside the namespace failed";
    return;
  }
  // Port 0 lets the system choose, and server.port() reads it back. The value in from is the
  // source address the client binds before connecting.
  const struct {
    const char* listen;
    std::vector<const char*> allow;
    const char* connectTo;
    const char* from;
    bool admitted;
  } cases[] = {
      {"[::]:0", {"10.1.2.0/24"}, "10.1.2.3", "10.1.2.3", true},      // v4-mapped against an IPv4 list
      {"[::]:0", {"192.168.0.0/16"}, "10.1.2.3", "10.1.2.3", false},
      {"[::]:0", {"fd00:1::/64"}, "fd00:1::3", "fd00:1::3", true},    // IPv6 list
      {"[::]:0", {"fd00:2::/64"}, "fd00:1::3", "fd00:1::3", false},
      {"[::]:0", {"fd00:2::/64"}, "::1", "::1", true},                // loopback always
      {"0.0.0.0:0", {"192.168.0.0/16"}, "127.0.0.1", "127.0.0.1", true},
      {"0.0.0.0:0", {"192.168.0.0/16"}, "10.1.2.3", "10.1.2.3", false},
      {"[::1]:0", {}, "::1", "::1", true},
      {"10.1.2.3:0", {}, "10.1.2.3", "10.1.2.3", true},
  };
  for (const auto& c : cases) {
    AllowList allow;
    for (const char* n : c.allow) allow.networks.push_back(Cidr::Parse(n));
    // The body echoes req.peer, so an admitted case shows the address as the server recorded it.
    HttpServer server([](const Request& req, Responder r) { r.send({200, "text/plain", req.peer}); }, allow);
    server.start(Endpoint::Parse(c.listen));
    const int fd = testing::Connect(c.connectTo, server.port(), c.from);
    ASSERT_GE(fd, 0) << c.listen << " " << c.from;
    testing::SendAll(fd, testing::Get("/"));
    bool closed = false;
    // This waits up to 5000 ms for one response and records whether the server closed the socket.
    const std::string got = testing::Receive(fd, 1, 5000, &closed);
    ::close(fd);
    EXPECT_EQ(got.find("200 OK") != std::string::npos, c.admitted) << c.listen << " from " << c.from << ": " << got;
    if (c.admitted) {
      EXPECT_NE(got.find(std::string("\r\n\r\n") + c.from), std::string::npos) << got;  // mapped shown as IPv4
    } else {
      // A refused peer gets no bytes at all, not even an error status, before the close.
      EXPECT_TRUE(got.empty() && closed) << got;
    }
  }

  // A crowd from a refused address holds nothing: 64 idle and 16 trickling
  // connections are closed at accept while the machine itself is served.
  HttpServer server([](const Request&, Responder r) { r.send({200, "text/plain", "ok"}); },
                    AllowList{{Cidr::Parse("192.168.0.0/16")}});
  server.start(Endpoint::Parse("0.0.0.0:0"));
  std::vector<int> crowd;
  for (int i = 0; i < 80; ++i) {
    crowd.push_back(testing::Connect("10.1.2.3", server.port(), "10.1.2.3"));
    // The first 64 send a whole GET. The other 16 send only a request line, as a sender that
    // trickles its header would.
    testing::SendAll(crowd.back(), i < 64 ? testing::Get("/") : "GET / HTTP/1.1\r\n");
  }
  const int local = testing::Connect("127.0.0.1", server.port());
  testing::SendAll(local, testing::Get("/"));
  EXPECT_NE(testing::Receive(local, 1, 5000).find("200 OK"), std::string::npos);
  // With 81 clients connected, the server counts only the local one as open.
  EXPECT_EQ(server.openConnections(), 1);
  for (int fd : crowd) {
    bool closed = false;
    EXPECT_EQ(testing::Receive(fd, 1, 5000, &closed), "");
    EXPECT_TRUE(closed);
    ::close(fd);
  }
  ::close(local);
}

}  // namespace
}  // namespace vorkii::http
