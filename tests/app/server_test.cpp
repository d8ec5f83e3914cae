// The daemon's server as the program assembles it: each path reaches the
// part mounted for it and gets the answer it got when the Alpaca server
// routed everything itself; discovery runs beside it only beyond loopback.
#include "app/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include "common/test_env.h"
#include "support/user_settings.h"

namespace vorkii::app {
namespace {

// Members are built in declaration order, and each part takes references to those above it. The
// apartment and telescope therefore exist before alpaca, and the pages and panel exist before
// questions. The temporary folder comes before the environment variable that points into it.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the user settings at the temporary folder, so reads and writes stay inside this test.
    support::UseSettingsFile(dir / "VORKIIASCOM.toml");
    // As the program and the setup view register them.
    pages.addPage("/", "/hand_pad.html");
    // Registers these page paths; the test cases expect 200 for each of them.
    pages.addPage("/setup", "/server.html");
    pages.addPage("/setup/v1/telescope/0/setup", "/setup.html");
  }
  // Starts a server on the given ADDR:PORT. Port 0 takes any free port, so callers read the real
  // one from port(). The default discovery port is 32227.
  std::unique_ptr<Server> serve(const std::string& listen, int discoveryPort = 32227) {
    ServerOptions options;
    options.listen = http::Endpoint::Parse(listen);
    options.discoveryPort = discoveryPort;
    auto server = std::make_unique<Server>(options, alpaca, pages, questions);
    server->start();
    return server;
  }

  vorkii::testing::TempDir dir;
  // Redirects XDG_STATE_HOME into the temporary folder for the fixture's lifetime.
  vorkii::testing::ScopedEnv state{"XDG_STATE_HOME", dir.path().string()};
  platform::Apartment apartment;
  driver::TTelescope telescope;
  driver::AlpacaServer alpaca{apartment, telescope};
  ui::web::PageHub pages{apartment};
  ui::DialogOperatorPanel panel;
  ui::web::QuestionApi questions{apartment, panel, pages};
};

TEST_F(ServerTest, EachPathReachesItsPartWithTheAnswerItHad) {
  const auto server = serve("127.0.0.1:0");
  httplib::Client c("127.0.0.1", server->port());
  // Keeps the server's own port, so only the host name tells this browser apart from a local one.
  const std::string evil = "evil.example:" + std::to_string(server->port());
  const struct {
    const char* method;
    const char* path;
    bool foreignBrowser;  // Host and Origin of another site
    int status;
    const char* contentType;
    // Matched with find, so an empty part matches any body, including an empty one.
    const char* body;  // a part of the body
  } cases[] = {
      // The Alpaca layer.
      {"GET", "/api/v1/telescope/0/interfaceversion", false, 200, "application/json", "\"Value\":4"},
      {"GET", "/api/v1/", false, 400, "text/plain", "the device API is /api/v1/"},
      {"GET", "/api/v1/telescope/0/name", true, 403, "text/plain", "a browser must reach this server"},
      {"GET", "/management/apiversions", false, 200, "application/json", "\"Value\":[1]"},
      {"PUT", "/management/apiversions", false, 405, "text/plain", "only GET is served at /management/apiversions\n"},
      {"GET", "/management/v2/x", false, 404, "text/plain", "nothing at /management/v2/x\n"},
      {"GET", "/management/v1/description", true, 403, "text/plain", "a browser must reach this server"},
      // The pages.
      {"GET", "/", false, 200, "text/html; charset=utf-8", "<title>VORKII</title>"},
      {"GET", "/hand_pad.js", false, 200, "text/javascript; charset=utf-8", ""},
      {"GET", "/setup", false, 200, "text/html; charset=utf-8", "<title>VORKII — serveur Alpaca</title>"},
      {"GET", "/setup/v1/telescope/0/setup", false, 200, "text/html; charset=utf-8",
       "<title>VORKII — configuration</title>"},
      {"PUT", "/setup", false, 405, "text/plain; charset=utf-8", "only GET is served at /setup\n"},
      {"GET", "/ui/action", false, 405, "text/plain; charset=utf-8", ""},
      {"GET", "/", true, 403, "text/plain; charset=utf-8", "a browser must reach this server"},
      // The operator's question for programs (answered on the apartment,
      // which this test does not run: only what is refused before).
      {"GET", "/question", true, 403, "application/json", "a browser must reach this server"},
      {"GET", "/questions", false, 404, "text/plain", "nothing at /questions\n"},
      // Nothing.
      {"GET", "/favicon.ico", false, 404, "text/plain", "nothing at /favicon.ico\n"},
      {"GET", "/favicon.ico", true, 404, "text/plain", "nothing at /favicon.ico\n"},
      {"GET", "/setupx", false, 404, "text/plain", "nothing at /setupx\n"},
      {"GET", "/ui/other", false, 404, "text/plain", "nothing at /ui/other\n"},
      {"GET", "/api/v2/x", false, 404, "text/plain", "nothing at /api/v2/x\n"},
      {"PUT", "/nothing", false, 405, "text/plain", "only GET is served at /nothing\n"},
  };
  for (const auto& k : cases) {
    httplib::Headers headers;
    // A foreign Host plus Origin is what must bring the 403 refusals. Cases without this flag send
    // httplib's default headers.
    if (k.foreignBrowser) headers = {{"Host", evil}, {"Origin", "http://" + evil}};
    const std::string method = k.method;
    // PUT sends an empty form body; a method that is neither GET nor PUT would be sent as PUT.
    auto r = method == "GET" ? c.Get(k.path, headers) : c.Put(k.path, headers, "", "application/x-www-form-urlencoded");
    const std::string what = method + " " + k.path + (k.foreignBrowser ? " (foreign browser)" : "");
    // Stops this case before r is dereferenced when the request got no response at all.
    ASSERT_TRUE(r) << what;
    EXPECT_EQ(r->status, k.status) << what << ": " << r->body;
    EXPECT_EQ(r->get_header_value("Content-Type"), k.contentType) << what;
    EXPECT_NE(r->body.find(k.body), std::string::npos) << what << ": " << r->body;
  }
}

TEST_F(ServerTest, DiscoveryRunsOnlyBeyondLoopbackAndStopsWithTheServer) {
  {
    // On loopback, discovery stays off even though the server runs.
    const auto local = serve("127.0.0.1:0", 0);
    EXPECT_EQ(alpaca.discoveryPort(), 0);
  }
  // On every interface with discovery port 0, discovery opens on a port chosen at run time, so the
  // reported port is above zero.
  const auto wide = serve("0.0.0.0:0", 0);
  EXPECT_GT(alpaca.discoveryPort(), 0);
  // Stopping the server closes discovery as well, and the reported port returns to 0.
  wide->stop();
  EXPECT_EQ(alpaca.discoveryPort(), 0);
}

}  // namespace
}  // namespace vorkii::app
