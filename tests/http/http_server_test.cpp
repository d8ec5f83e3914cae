// The HTTP layer on a real socket: many held connections, deadlines that a
// trickling or silent client cannot extend, pipelining, per-peer caps, room
// made by closing idle connections, answers that come later from another
// thread, event streams, the Host field, and a taken address.
#include "http/http_server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "http/http_test_client.h"

namespace vorkii::http {
namespace {

using namespace std::chrono_literals;
using testing::Connect;
using testing::Ended;
using testing::Get;
using testing::Receive;
using testing::SendAll;

// A server whose "/wait" requests are kept until the test answers them and
// whose "/events" requests open an event stream; anything else is answered
// at once with its path.
class HttpServerTest : public ::testing::Test {
 protected:
  HttpServer& serve(Limits limits = {}, const std::string& listen = "127.0.0.1:0") {
    server = std::make_unique<HttpServer>(
        [this](const Request& req, Responder r) {
          ++handled;
          if (req.path == "/wait") {
            std::lock_guard lock(mutex);
            waiting.push_back(r);
          } else if (req.path == "/events") {
            std::lock_guard lock(mutex);
            streams.push_back(r.openStream([this] { ++streamsClosed; }));
          } else if (req.path == "/drop") {
            // The responder goes out of scope unanswered.
          } else {
            r.send({200, "text/plain", req.path + "?" + req.query});
          }
        },
        AllowList{}, limits);
    server->start(Endpoint::Parse(listen));
    return *server;
  }
  void TearDown() override {
    if (server) server->stop();
    for (int fd : fds) ::close(fd);
  }
  int open(const std::string& from = "", const std::string& to = "127.0.0.1") {
    const int fd = Connect(to, server->port(), from);
    fds.push_back(fd);
    return fd;
  }
  // Waits (at most 5 s) until `n` requests wait for their answer.
  bool waitingReach(std::size_t n) {
    for (int i = 0; i < 5000; ++i) {
      {
        std::lock_guard lock(mutex);
        if (waiting.size() >= n) return true;
      }
      platform::PauseThread(1ms);
    }
    return false;
  }
  void answerAll() {
    std::lock_guard lock(mutex);
    for (auto& r : waiting) r.send({200, "text/plain", "late answer"});
  }
  // Median microseconds of `n` GETs on one keep-alive connection.
  double MedianUs(int n) {
    httplib::Client c("127.0.0.1", server->port());
    c.set_keep_alive(true);
    std::vector<double> us;
    for (int i = 0; i < n; ++i) {
      const auto t0 = platform::clock().monotonic();
      auto r = c.Get("/now");
      EXPECT_TRUE(r && r->status == 200);
      us.push_back(static_cast<double>((platform::clock().monotonic() - t0).count()) / 1000);
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
  }

  std::unique_ptr<HttpServer> server;
  std::vector<int> fds;
  std::mutex mutex;
  std::vector<Responder> waiting;
  std::vector<std::shared_ptr<EventStream>> streams;
  std::atomic<int> streamsClosed{0};
  std::atomic<int> handled{0};
};

TEST_F(HttpServerTest, HeldConnectionsAndSlowSendersDoNotHoldUpOthers) {
  Limits limits;
  limits.maxPerPeer = 300;  // all from this machine
  serve(limits);
  // 224 idle keep-alive connections that have been served once, 16 slow
  // senders trickling a header, 16 open event streams.
  for (int i = 0; i < 224; ++i) {
    const int fd = open();
    ASSERT_TRUE(SendAll(fd, Get("/hello")));
    ASSERT_NE(Receive(fd, 1, 5000).find("200 OK"), std::string::npos);
  }
  std::vector<int> slow;
  for (int i = 0; i < 16; ++i) {
    slow.push_back(open());
    SendAll(slow.back(), "GET /slow HTTP/1.1\r\n");
  }
  for (int i = 0; i < 16; ++i) SendAll(open(), Get("/events"));
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    while (!done) {
      for (int fd : slow) SendAll(fd, "X-Slow: 1\r\n");
      platform::PauseThread(100ms);
    }
  });
  // Every connection held, and every request but the slow ones handled
  // (the 224 served once, the 16 streams).
  for (int i = 0; i < 5000 && (server->openConnections() < 256 || handled < 240); ++i) platform::PauseThread(1ms);
  EXPECT_GE(server->openConnections(), 256);
  ASSERT_EQ(handled, 240);
  // Each held connection costs a socket, not a turn: new clients are served
  // while every one of them is still held and no slow request has ended (a
  // server with a thread per connection, or a pool, kept them waiting).
  const int handledBefore = handled;
  for (int i = 0; i < 20; ++i) {
    const int fd = open();
    ASSERT_TRUE(SendAll(fd, Get("/now")));
    EXPECT_NE(Receive(fd, 1, 5000).find("200 OK"), std::string::npos) << "new client " << i;
  }
  EXPECT_GE(server->openConnections(), 256);
  EXPECT_EQ(handled - handledBefore, 20) << "a slow sender's request ended meanwhile";
  done = true;
  trickle.join();
}

TEST_F(HttpServerTest, PipelinedRequestsAreAnsweredInOrder) {
  serve();
  const int fd = open();
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += Get("/p?" + std::to_string(i));
  ASSERT_TRUE(SendAll(fd, nine));
  const std::string got = Receive(fd, 9, 5000);
  std::size_t at = 0;
  for (int i = 0; i < 9; ++i) {
    at = got.find("/p?" + std::to_string(i), at);
    ASSERT_NE(at, std::string::npos) << i << " in " << got;
  }
}

TEST_F(HttpServerTest, ATricklingSenderCannotExtendItsDeadline) {
  Limits limits;
  limits.requestTimeout = 500ms;
  serve(limits);
  const int fd = open();
  SendAll(fd, "GET /slowloris HTTP/1.1\r\n");
  // One header byte every 100 ms would take 6 s for the whole header; the
  // request deadline counts from its first byte and closes it long before.
  bool closed = false;
  std::string got;
  for (int i = 0; i < 60 && !closed; ++i) {
    SendAll(fd, "X");
    got += Receive(fd, 1, 100, &closed);
  }
  EXPECT_TRUE(closed);
  EXPECT_EQ(got.find("200"), std::string::npos) << got;
}

TEST_F(HttpServerTest, APeerOverItsShareIsClosedAtAccept) {
  Limits limits;
  limits.maxPerPeer = 3;
  serve(limits);
  std::vector<int> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(open());
    SendAll(held.back(), Get("/one"));
    ASSERT_NE(Receive(held.back(), 1, 5000).find("200 OK"), std::string::npos);
  }
  const int fourth = open();
  bool closed = false;
  SendAll(fourth, Get("/four"));
  EXPECT_EQ(Receive(fourth, 1, 5000, &closed), "");
  EXPECT_TRUE(closed);
  // A connection that ends frees its place.
  ::shutdown(held[0], SHUT_RDWR);
  std::string answer;
  for (int i = 0; i < 200 && answer.empty(); ++i) {
    const int again = open();
    SendAll(again, Get("/again"));
    answer = Receive(again, 1, 1000);
    if (answer.empty()) platform::PauseThread(10ms);
  }
  EXPECT_NE(answer.find("200 OK"), std::string::npos);
}

TEST_F(HttpServerTest, ARequestThatWaitsHoldsOnlyItsOwnConnection) {
  serve();
  const int a = open(), b = open();
  // Two pipelined requests on A: the first waits for its answer.
  SendAll(a, Get("/wait") + Get("/after"));
  SendAll(b, Get("/other"));
  EXPECT_NE(Receive(b, 1, 5000).find("/other"), std::string::npos);
  for (int i = 0; i < 5000; ++i) {
    std::lock_guard lock(mutex);
    if (!waiting.empty()) break;
    platform::PauseThread(1ms);
  }
  std::thread([this] {
    std::lock_guard lock(mutex);
    waiting.at(0).send({200, "text/plain", "late answer"});
  }).join();
  const std::string got = Receive(a, 2, 5000);
  const auto late = got.find("late answer"), after = got.find("/after");
  ASSERT_NE(late, std::string::npos) << got;
  ASSERT_NE(after, std::string::npos) << got;
  EXPECT_LT(late, after);
}

TEST_F(HttpServerTest, ARequestDroppedWithoutAnAnswerGets500) {
  serve();
  const int fd = open();
  SendAll(fd, Get("/drop"));
  EXPECT_NE(Receive(fd, 1, 5000).find("500 Internal Server Error"), std::string::npos);
}

TEST_F(HttpServerTest, AnEventStreamDeliversEventsAndNoticesTheClientLeaving) {
  serve();
  const int fd = open();
  SendAll(fd, Get("/events"));
  std::shared_ptr<EventStream> stream;
  for (int i = 0; i < 5000 && !stream; ++i) {
    {
      std::lock_guard lock(mutex);
      if (!streams.empty()) stream = streams[0];
    }
    if (!stream) platform::PauseThread(1ms);
  }
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->send("data: one\n\n"));
  EXPECT_TRUE(stream->send("data: two\n\n"));
  std::string got;
  for (int i = 0; i < 50 && got.find("data: two") == std::string::npos; ++i) got += Receive(fd, 1, 100);
  EXPECT_NE(got.find("text/event-stream"), std::string::npos) << got;
  EXPECT_LT(got.find("data: one"), got.find("data: two")) << got;
  ::shutdown(fd, SHUT_RDWR);
  // The stream reads closed as soon as the network thread sees the client
  // go; its close handler runs just after.
  for (int i = 0; i < 5000 && (stream->open() || streamsClosed.load() == 0); ++i) platform::PauseThread(1ms);
  EXPECT_FALSE(stream->open());
  EXPECT_FALSE(stream->send("data: three\n\n"));
  EXPECT_EQ(streamsClosed.load(), 1);
}

TEST_F(HttpServerTest, MalformedAndOversizedRequestsAre4xx) {
  Limits limits;
  limits.maxBodyBytes = 100;
  serve(limits);
  const struct {
    std::string request;
    const char* status;
  } cases[] = {
      {"NOT HTTP AT ALL\r\n\r\n", "400"},
      {"GET / HTTP/1.1\r\nBad Header\r\n\r\n", "400"},
      {"GET /x HTTP/1.1\r\nX-Big: " + std::string(10000, 'a') + "\r\n\r\n", "431"},
      {"PUT /x HTTP/1.1\r\nContent-Length: 101\r\n\r\n" + std::string(101, 'a'), "413"},
  };
  for (const auto& c : cases) {
    const int fd = open();
    SendAll(fd, c.request);
    EXPECT_NE(Receive(fd, 1, 5000).find(std::string("HTTP/1.1 ") + c.status), std::string::npos) << c.request.substr(0, 40);
  }
}

// One Host field per request, and always one in HTTP/1.1: two may name two
// servers (a proxy in front may go by one, the name checks by the other), so
// no page, event stream, action or API member is served for them.
TEST_F(HttpServerTest, ARequestNamesItsServerInExactlyOneHostField) {
  serve();
  const struct {
    std::string request;
    const char* status;
  } cases[] = {
      {"GET /ui/events HTTP/1.1\r\nHost: 127.0.0.1:11111\r\nHost: evil.example\r\n\r\n", "400"},
      {"GET / HTTP/1.1\r\nHost: evil.example\r\nhost: 127.0.0.1\r\n\r\n", "400"},
      {"POST /ui/action HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nHOST: a\r\n\r\n{}", "400"},  // even alike
      {"GET /api/v1/telescope/0/connected HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", "400"},
      {"GET /management/apiversions HTTP/1.1\r\n\r\n", "400"},
      {"GET /management/apiversions HTTP/1.1\r\nUser-Agent: h\r\n\r\n" + Get("/after"), "400"},  // nor the next
      {"GET /management/apiversions HTTP/1.0\r\n\r\n", "200"},  // HTTP/1.0 may leave it out
      {"GET /management/apiversions HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "200"},
  };
  for (const auto& c : cases) {
    const int before = handled;
    const int fd = open();
    SendAll(fd, c.request);
    bool closed = false;
    const std::string got = Receive(fd, 2, 5000, &closed);  // one answer, then the end
    const std::string statusLine = got.substr(0, got.find("\r\n"));
    EXPECT_NE(statusLine.find(std::string(" ") + c.status + " "), std::string::npos) << c.request << got;
    if (std::string(c.status) == "400") {
      EXPECT_NE(got.find("Host header"), std::string::npos) << got;  // the reason, in plain text
      EXPECT_NE(got.find("text/plain"), std::string::npos) << got;
      EXPECT_TRUE(closed) << c.request;
      EXPECT_EQ(handled, before) << c.request;  // the handler never saw it
    } else {
      EXPECT_EQ(handled, before + 1) << c.request;
    }
  }
}

TEST_F(HttpServerTest, AConnectionThatSendsNothingIsClosedSoonerThanAKeptAliveOne) {
  Limits limits;
  limits.firstByteTimeout = 200ms;
  serve(limits);
  const int served = open();
  SendAll(served, Get("/one"));
  ASSERT_NE(Receive(served, 1, 5000).find("/one"), std::string::npos);
  const int silent = open();
  bool closed = false;
  EXPECT_EQ(Receive(silent, 1, 10000, &closed), "");
  EXPECT_TRUE(closed);
  // The served connection has been idle longer than the silent one was: the
  // first-byte deadline is not its own, it stays open until idleTimeout.
  SendAll(served, Get("/two"));
  EXPECT_NE(Receive(served, 1, 5000).find("/two"), std::string::npos);
}

// Cap 8, all taken: an event stream, a request being answered, and six idle
// connections from other loopback addresses (three served once, three that
// have sent nothing yet). Each newcomer is served in place of the idle
// connection that has waited longest; when none is idle the newcomer is
// closed, and the stream and the pending request never were.
TEST_F(HttpServerTest, AFullServerClosesItsLongestIdleConnectionForANewcomer) {
  Limits limits;
  limits.maxConnections = 8;
  limits.firstByteTimeout = 60s;  // the silent ones stay until room is made
  serve(limits);
  const int stream = open();
  SendAll(stream, Get("/events"));
  const int pending = open();
  SendAll(pending, Get("/wait"));
  ASSERT_TRUE(waitingReach(1));
  std::vector<int> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(open("127.0.0." + std::to_string(2 + i)));
    if (i < 3) {
      SendAll(idle.back(), Get("/served"));
      ASSERT_NE(Receive(idle.back(), 1, 5000).find("200 OK"), std::string::npos);
    }
  }
  for (int i = 0; i < 5000 && server->openConnections() < 8; ++i) platform::PauseThread(1ms);
  ASSERT_EQ(server->openConnections(), 8);
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(streams.size(), 1u);
  }

  // The first newcomer is answered; the longest idle made room, and only it.
  const int first = open("127.0.0.9");
  SendAll(first, Get("/new"));
  EXPECT_NE(Receive(first, 1, 5000).find("/new"), std::string::npos);
  for (std::size_t j = 0; j < idle.size(); ++j) EXPECT_EQ(Ended(idle[j]), j == 0) << j;
  // Newcomers that each wait for an answer take the others' places in turn,
  // the first newcomer's last (it has been idle the shortest).
  for (int k = 1; k <= 6; ++k) {
    SendAll(open("127.0.0.9"), Get("/wait"));
    ASSERT_TRUE(waitingReach(1 + static_cast<std::size_t>(k))) << k;
    for (std::size_t j = 0; j < idle.size(); ++j) EXPECT_EQ(Ended(idle[j]), static_cast<int>(j) <= k) << k << " " << j;
    EXPECT_EQ(Ended(first), k == 6) << k;
  }
  // Nothing idle: the next one is closed at accept.
  const int refused = open("127.0.0.9");
  SendAll(refused, Get("/refused"));
  bool closed = false;
  EXPECT_EQ(Receive(refused, 1, 5000, &closed), "");
  EXPECT_TRUE(closed);
  // The stream and the pending request were left alone.
  std::shared_ptr<EventStream> events;
  {
    std::lock_guard lock(mutex);
    events = streams.at(0);
  }
  EXPECT_TRUE(events->send("data: still here\n\n"));
  std::string got;
  for (int i = 0; i < 50 && got.find("still here") == std::string::npos; ++i) got += Receive(stream, 1, 100);
  EXPECT_NE(got.find("still here"), std::string::npos) << got;
  answerAll();
  EXPECT_NE(Receive(pending, 1, 5000).find("late answer"), std::string::npos);
}

// Other machines together hold at most the cap less a reserve for this one:
// here 6 of 8. Runs in a network namespace of its own, where 10.1.2.3 is
// another machine's address.
TEST_F(HttpServerTest, OtherMachinesLeaveRoomForThisOne) {
  if (!testing::InOwnNetworkNamespace()) {
    const auto passed = testing::RunInOwnNetworkNamespace("HttpServerTest.OtherMachinesLeaveRoomForThisOne");
    if (!passed) GTEST_SKIP() << "network namespaces are not available here";
    EXPECT_TRUE(*passed) << "the run inside the namespace failed";
    return;
  }
  Limits limits;
  limits.maxConnections = 8;
  limits.loopbackReserve = 2;
  limits.firstByteTimeout = 60s;
  serve(limits, "0.0.0.0:0");
  const std::string other = "10.1.2.3";
  // Two idle local connections, the longest idle of all; five requests from
  // the other machine being answered, and one idle connection of its.
  const int local1 = open(), local2 = open();
  for (int i = 0; i < 5; ++i) SendAll(open(other, other), Get("/wait"));
  ASSERT_TRUE(waitingReach(5));
  const int otherIdle = open(other, other);
  for (int i = 0; i < 5000 && server->openConnections() < 8; ++i) platform::PauseThread(1ms);
  ASSERT_EQ(server->openConnections(), 8);
  // Another newcomer from there takes its own machine's idle place, not one
  // of the older local ones.
  SendAll(open(other, other), Get("/wait"));
  ASSERT_TRUE(waitingReach(6));
  EXPECT_TRUE(Ended(otherIdle));
  EXPECT_FALSE(Ended(local1));
  EXPECT_FALSE(Ended(local2));
  // Its six are all busy: one more is closed at accept, though local ones idle.
  const int refused = open(other, other);
  SendAll(refused, Get("/refused"));
  bool closed = false;
  EXPECT_EQ(Receive(refused, 1, 5000, &closed), "");
  EXPECT_TRUE(closed);
  EXPECT_FALSE(Ended(local1));
  // This machine's newcomer is served, in the place of the longest idle.
  const int local3 = open();
  SendAll(local3, Get("/local"));
  EXPECT_NE(Receive(local3, 1, 5000).find("/local"), std::string::npos);
  EXPECT_TRUE(Ended(local1));
  EXPECT_FALSE(Ended(local2));
  answerAll();
}

TEST_F(HttpServerTest, ATakenAddressIsRefusedWithTheReason) {
  serve();
  HttpServer second([](const Request&, Responder) {}, AllowList{});
  try {
    second.start(Endpoint::Parse("127.0.0.1:" + std::to_string(server->port())));
    FAIL() << "two servers on one port";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Address already in use"), std::string::npos) << e.what();
  }
}

TEST(DecodeForm, PercentEscapesPlusAndBrokenEscapes) {
  const auto p = DecodeForm("Action=PECCodeur&Parameters=&x=a%20b+c&&flag");
  ASSERT_TRUE(p);
  const Params expected = {{"Action", "PECCodeur"}, {"Parameters", ""}, {"x", "a b c"}, {"flag", ""}};
  EXPECT_EQ(*p, expected);
  for (const char* broken : {"a=%", "a=%4", "a=%zz", "%g1=2"}) EXPECT_FALSE(DecodeForm(broken)) << broken;
}

}  // namespace
}  // namespace vorkii::http
