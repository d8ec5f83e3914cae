// The pages' hub on a real HTTP server: another site's page cannot act, nor
// a page with another page's token or whose stream has ended, a page that
// reconnects gets the whole state first, and a hold ends when its page stops
// holding, however it stops.
#include "ui/web/page_hub.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/apartment.h"
#include "ui/page_client.h"

namespace vorkii::ui::web {
namespace {

using namespace std::chrono_literals;
using Stream = vorkii::testing::PageClient::Stream;

// Runs a PageHub behind a real HTTP server on a loopback port, with the apartment's loop on its
// own thread so actions reach the handlers there while the test thread plays the browser. Handlers
// record what they receive under a mutex for the test thread to read.
class PageHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "Pad" window's state carries the atomic n, so a test changes what is sent by storing to
    // n and calling Changed.
    hub.addWindow(
        "Pad", [this] { return json{{"caption", "pad"}, {"modal", false}, {"n", n.load()}, {"controls", json::object()}}; },
        [this](const Action& a) {
          // Recorded before anything else, so even the failing "Fail" action leaves a trace.
          record(a.control + ":" + a.event);
          // A "Slow" press stays in the handler about 300 ms, running the apartment's pending work
          // every 5 ms, so an action that arrives meanwhile is handled inside this one; the
          // release test depends on this.
          if (a.event == "down" && a.control == "Slow") {
            // A handler that waits for the mount, pumping the apartment.
            const auto end = platform::clock().monotonic() + 300ms;
            while (platform::clock().monotonic() < end) {
              platform::Apartment::current()->processPending();
              platform::PauseThread(5ms);
            }
            // Marks where the press returned relative to whatever ran inside its wait.
            record("Slow:down returned");
          }
          // The exception's message is what the page receives as {"error":...}.
          if (a.control == "Fail") throw std::runtime_error("Telescope is parked");
        });
    hub.addSeries(
        "lines", [this] { return static_cast<std::uint64_t>(lines.load()); },
        [](std::uint64_t from, std::uint64_t to) {
          PageHub::Slice s{from, json::array()};
          for (auto i = from; i < to; ++i) s.items.push_back("line " + std::to_string(i));
          return s;
        });
    hub.addPage("/", "/hand_pad.html");
    // Port 0 lets the system pick a free port, which the client then reads back.
    server.start(http::Endpoint::Parse("127.0.0.1:0"));
    client.port = server.port();
    runner = std::thread([this] { apartment.run(); });
  }
  // The server stops while the loop still runs; only then does the loop quit and its thread get
  // joined.
  void TearDown() override {
    server.stop();
    apartment.quit();
    runner.join();
  }

  // Handlers write from the apartment thread and checks read from the test thread; recorded
  // returns a copy taken under the lock.
  void record(const std::string& e) {
    std::lock_guard lock(mutex);
    events.push_back(e);
  }
  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex);
    return events;
  }
  // Polls every 10 ms and returns false once the limit passes, so callers can ASSERT on it instead
  // of hanging.
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = platform::clock().monotonic() + limit;
    while (!done()) {
      if (platform::clock().monotonic() > end) return false;
      platform::PauseThread(10ms);
    }
    return true;
  }

  std::string host() { return client.host(); }
  std::string request(const std::string& method, const std::string& path, const std::string& headers,
                      const std::string& body = "") {
    return client.request(method, path, headers, body);
  }
  // An action of the page opened last.
  std::string action(const std::string& body) { return client.post("/ui/action", body, token); }

  // An open event stream; its page and token become the fixture's.
  Stream open() {
    // Overwrites the fixture's page and token, so a test keeping an earlier page must copy them
    // before opening another.
    Stream s = client.open();
    page = s.page;
    token = s.token;
    return s;
  }
  bool read(Stream& s, const std::string& text) { return client.read(s, text); }
  void close(Stream& s) { client.close(s); }

  // Built in this order because the hub needs the apartment and the server's callback calls the
  // hub; destruction runs in reverse, after TearDown has stopped the server.
  platform::Apartment apartment;
  PageHub hub{apartment};
  http::HttpServer server{[this](const http::Request& r, http::Responder rs) { hub.handle(r, std::move(rs)); },
                          http::AllowList{}};
  std::thread runner;
  // Atomic because the test writes them while the apartment thread reads them to build state.
  std::atomic<int> n{0}, lines{0};
  std::mutex mutex;
  std::vector<std::string> events;
  vorkii::testing::PageClient client;
  std::string page, token;
};

TEST_F(PageHubTest, AnotherSitesPageCannotActOnTheMount) {
  Stream s = open();
  ASSERT_FALSE(token.empty());
  const std::string body = R"({"page":")" + page + R"(","window":"Pad","control":"Go","event":"click"})";
  // Each request spoils one of origin, token, content type or fetch site; each must get 403 and no
  // CORS header.
  const struct {
    const char* attack;
    std::string headers;
    std::string contentType;
  } cases[] = {
      {"a form posted from another site", "Origin: http://evil.example\r\nX-Vorkii-Token: " + token + "\r\n",
       "application/json"},
      {"a simple request with no token", "Origin: http://" + host() + "\r\n", "application/json"},
      {"a simple text/plain request", "X-Vorkii-Token: " + token + "\r\n", "text/plain"},
      {"a cross-site fetch", "Sec-Fetch-Site: cross-site\r\nX-Vorkii-Token: " + token + "\r\n", "application/json"},
      {"a token guessed", "X-Vorkii-Token: 0123456789abcdef\r\n", "application/json"},
  };
  for (const auto& c : cases) {
    const std::string reply =
        request("POST", "/ui/action", "Host: " + host() + "\r\nContent-Type: " + c.contentType + "\r\n" + c.headers, body);
    EXPECT_NE(reply.find("HTTP/1.1 403"), std::string::npos) << c.attack << "\n" << reply;
    EXPECT_EQ(reply.find("Access-Control-Allow"), std::string::npos) << c.attack;
  }
  // A DNS-rebinding site: its pages are "same origin" under its own name.
  const std::string rebound = "Host: evil.example:" + std::to_string(server.port()) + "\r\n";
  // "/ui/action" and "/ui/hold" have 'u' at index 1 and not 'e' at index 4, so they are POSTed;
  // "/" (index 1 is the terminator) and "/ui/events" ('e' at index 4) use GET.
  for (const char* path : {"/", "/ui/events", "/ui/action", "/ui/hold"})
    EXPECT_NE(request(path[1] == 'u' && path[4] != 'e' ? "POST" : "GET", path, rebound).find("HTTP/1.1 403"),
              std::string::npos)
        << path;
  // The browser's preflight for a cross-site JSON POST gets no CORS grant.
  const std::string preflight = request("OPTIONS", "/ui/action",
                                        "Host: " + host() + "\r\nOrigin: http://evil.example\r\n"
                                        "Access-Control-Request-Method: POST\r\n");
  EXPECT_EQ(preflight.find("Access-Control-Allow"), std::string::npos) << preflight;
  // Nothing refused above reached a handler.
  EXPECT_TRUE(recorded().empty());
  // The hand pad cannot be framed by another site.
  const std::string handPad = request("GET", "/", "Host: " + host() + "\r\n");
  EXPECT_NE(handPad.find("frame-ancestors 'none'"), std::string::npos);
  EXPECT_NE(handPad.find("X-Frame-Options: DENY"), std::string::npos);
  // The page itself may.
  EXPECT_NE(action(body).find(R"({"ok":true})"), std::string::npos);
  // Only the accepted request ran a handler.
  EXPECT_EQ(recorded(), std::vector<std::string>{"Go:click"});
  // A handler's failure is the page's error box.
  EXPECT_NE(action(R"({"page":")" + page + R"(","window":"Pad","control":"Fail","event":"click"})")
                .find(R"({"error":"Telescope is parked"})"),
            std::string::npos);
}

TEST_F(PageHubTest, AnActionNeedsAnOpenPageAndThatPagesOwnToken) {
  Stream gone = open();
  const std::string gonePage = page, goneToken = token;
  close(gone);
  // Waits until the hub has seen the closed stream, so that page counts as not open in the checks
  // below.
  ASSERT_TRUE(waitFor([&] { return hub.pagesOpen() == 0; }));
  Stream first = open();
  const std::string firstPage = page, firstToken = token;
  Stream second = open();
  // Each stream gets its own token; page and token are now the second stream's.
  ASSERT_NE(firstToken, token);
  auto go = [](const std::string& pageField) {
    return "{" + pageField + R"("window":"Pad","control":"Go","event":"click"})";
  };
  auto of = [](const std::string& p) { return R"("page":")" + p + R"(",)"; };
  const struct {
    const char* what;
    std::string path, body, token, reason;
  } refused[] = {
      {"no page", "/ui/action", go(""), token, "names no page"},
      {"an empty page", "/ui/action", go(of("")), token, "names no page"},
      {"a page that was never opened", "/ui/action", go(of("p999")), token, "p999 is not open"},
      {"a page whose stream has ended, with its own token", "/ui/action", go(of(gonePage)), goneToken,
       gonePage + " is not open"},
      {"another page's token", "/ui/action", go(of(page)), firstToken, "not page " + page + "'s"},
      {"the token of a page whose stream has ended", "/ui/action", go(of(page)), goneToken, "not page " + page + "'s"},
      {"no token", "/ui/action", go(of(page)), "", "missing X-Vorkii-Token"},
      {"a hold renewed with another page's token", "/ui/hold", R"({"page":")" + page + R"("})", firstToken,
       "not page " + page + "'s"},
      {"a hold renewed for a page whose stream has ended", "/ui/hold", R"({"page":")" + gonePage + R"("})", goneToken,
       "is not open"},
  };
  // The reasons show the order of checks: a missing page name, then a page not open, then a token
  // that is not that page's own.
  for (const auto& c : refused) {
    const std::string reply = client.post(c.path, c.body, c.token);
    EXPECT_NE(reply.find("HTTP/1.1 403"), std::string::npos) << c.what << "\n" << reply;
    EXPECT_NE(reply.find(c.reason), std::string::npos) << c.what << "\n" << reply;
  }
  EXPECT_TRUE(recorded().empty());
  // Each open page with its own token.
  EXPECT_NE(client.post("/ui/action", go(of(firstPage)), firstToken).find(R"({"ok":true})"), std::string::npos);
  EXPECT_NE(client.post("/ui/action", go(of(page)), token).find(R"({"ok":true})"), std::string::npos);
  // A renewal with nothing pressed is accepted and reports zero holds.
  EXPECT_NE(client.post("/ui/hold", R"({"page":")" + page + R"("})", token).find(R"({"held":0})"), std::string::npos);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"Go:click", "Go:click"}));
}

TEST_F(PageHubTest, APageGetsTheWholeStateFirstThenOnlyWhatChanged) {
  // Set before opening, so the first state already holds three lines.
  lines = 3;
  Stream a = open();
  ASSERT_TRUE(read(a, "\"name\":\"lines\""));
  EXPECT_NE(a.got.find(R"("name":"Pad","state":{"caption":"pad","controls":{},"modal":false,"n":0})"), std::string::npos)
      << a.got;
  EXPECT_NE(a.got.find(R"({"from":0,"items":["line 0","line 1","line 2"],"name":"lines"})"), std::string::npos) << a.got;
  // Cleared so the next checks see only what followed Changed.
  a.got.clear();
  lines = 4;
  hub.Changed();
  ASSERT_TRUE(read(a, "line 3"));
  EXPECT_NE(a.got.find(R"({"from":3,"items":["line 3"],"name":"lines"})"), std::string::npos) << a.got;
  // Only the series changed, so only its new slice is sent.
  EXPECT_EQ(a.got.find("\"Pad\""), std::string::npos);  // unchanged: not sent
  n = 1;
  hub.Changed();
  ASSERT_TRUE(read(a, R"("n":1)"));
  // A page that comes (back) later gets everything as it is now.
  Stream b = open();
  ASSERT_TRUE(read(b, "\"name\":\"lines\""));
  EXPECT_NE(b.got.find(R"("n":1)"), std::string::npos);
  EXPECT_NE(b.got.find(R"("items":["line 0","line 1","line 2","line 3"])"), std::string::npos) << b.got;
  EXPECT_EQ(hub.pagesOpen(), 2);
}

TEST_F(PageHubTest, AHoldEndsWhenItsPageStopsRenewingItOrLeaves) {
  Stream s = open();
  const std::string down = R"({"page":")" + page + R"(","window":"Pad","control":"East","event":"down"})";
  // Renewed: held; not renewed: lapses on its own.
  ASSERT_NE(action(down).find("ok"), std::string::npos);
  // Five renewals 200 ms apart keep the press held for about a second, each reporting one hold and
  // no release.
  for (int i = 0; i < 5; ++i) {
    platform::PauseThread(200ms);
    const std::string renewal = request("POST", "/ui/hold",
                                        "Host: " + host() + "\r\nContent-Type: application/json\r\nX-Vorkii-Token: " +
                                            token + "\r\n",
                                        R"({"page":")" + page + R"("})");
    EXPECT_NE(renewal.find(R"({"held":1})"), std::string::npos) << renewal;
  }
  EXPECT_EQ(recorded(), std::vector<std::string>{"East:down"});
  // Once renewals stop, the hub releases on its own within the wait.
  EXPECT_TRUE(waitFor([&] { return recorded().size() == 2; }));
  EXPECT_EQ(recorded().back(), "East:up");
  // The page goes away while holding.
  ASSERT_NE(action(down).find("ok"), std::string::npos);
  close(s);
  // The second press and its release make four events after the stream closes.
  EXPECT_TRUE(waitFor([&] { return recorded().size() == 4; }));
  EXPECT_EQ(recorded().back(), "East:up");
  // A page without a stream cannot hold at all.
  EXPECT_NE(action(down).find("HTTP/1.1 403"), std::string::npos);
  EXPECT_EQ(recorded().size(), 4u);
}

TEST_F(PageHubTest, AReleaseDuringTheHandlersWaitIsRepeatedAfterIt) {
  Stream s = open();
  // Pressed on another thread because the handler blocks about 300 ms.
  std::thread downer([&] { action(R"({"page":")" + page + R"(","window":"Pad","control":"Slow","event":"down"})"); });
  // Waits until the press is in its handler, so the release arrives during the wait.
  ASSERT_TRUE(waitFor([&] { return !recorded().empty(); }));
  // This release is handled inside the press's pumping loop, which is why "Slow:up" is recorded
  // before "Slow:down returned".
  action(R"({"page":")" + page + R"(","window":"Pad","control":"Slow","event":"up"})");
  downer.join();
  // The release ran inside the wait, before the move went out; it runs again
  // once the press has returned.
  EXPECT_EQ(recorded(), (std::vector<std::string>{"Slow:down", "Slow:up", "Slow:down returned", "Slow:up"}));
}

}  // namespace
}  // namespace vorkii::ui::web
