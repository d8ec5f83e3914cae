// The router: the longest prefix wins at a segment boundary, and what no
// prefix serves gets the plain answer every client got before there was a
// router.
#include "http/router.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <stdexcept>

namespace vorkii::http {
namespace {

// The daemon's prefixes, each handler answering with its prefix.
Router Mounted(bool root = true) {
  Router router;
  for (const char* prefix : {"/api/v1/", "/management/", "/ui/", "/setup", "/"}) {
    if (!root && std::string(prefix) == "/") continue;
    router.mount(prefix, [prefix](const Request&, Responder r) { r.send({200, "text/plain", prefix}); });
  }
  return router;
}

TEST(Router, TheLongestPrefixAtASegmentBoundaryWins) {
  const Router router = Mounted();
  const struct {
    const char* path;
    const char* prefix;
  } cases[] = {
      {"/api/v1/telescope/0/name", "/api/v1/"}, {"/api/v1/", "/api/v1/"},  {"/api/v1", "/"},
      {"/api/v2/x", "/"},                       {"/management/apiversions", "/management/"},
      {"/management", "/"},                     {"/ui/events", "/ui/"},    {"/ui", "/"},
      {"/setup", "/setup"},                     {"/setup/v1/telescope/0/setup", "/setup"},
      {"/setupx", "/"},                         {"/", "/"},                {"/favicon.ico", "/"},
  };
  for (const auto& c : cases) {
    const std::string* prefix = router.match(c.path);
    ASSERT_NE(prefix, nullptr) << c.path;
    EXPECT_EQ(*prefix, c.prefix) << c.path;
  }
  const Router rootless = Mounted(false);
  for (const char* path : {"/", "/favicon.ico", "/setupx", "/api/v1"}) EXPECT_EQ(rootless.match(path), nullptr) << path;
  EXPECT_EQ(*rootless.match("/setup/"), "/setup");
}

TEST(Router, APrefixIsMountedOnceAndBeginsWithASlash) {
  Router router = Mounted();
  auto none = [](const Request&, Responder) {};
  EXPECT_THROW(router.mount("/setup", none), std::invalid_argument);
  EXPECT_THROW(router.mount("/", none), std::invalid_argument);
  EXPECT_THROW(router.mount("api/", none), std::invalid_argument);
  EXPECT_THROW(router.mount("", none), std::invalid_argument);
  EXPECT_NO_THROW(router.mount("/setup/", none));  // another prefix than "/setup"
}

// Through a server: requests reach their handler with the path as sent; a
// path that nothing serves gets 404 to a GET and 405 to another method.
TEST(Router, RoutesRequestsAndAnswersWhatNothingServes) {
  const Router router = Mounted(false);
  HttpServer server([&router](const Request& req, Responder r) { router.route(req, std::move(r)); }, AllowList{});
  server.start(Endpoint::Parse("127.0.0.1:0"));
  httplib::Client c("127.0.0.1", server.port());
  const struct {
    const char* method;
    const char* path;
    int status;
    const char* body;
  } cases[] = {
      {"GET", "/setup?x=1", 200, "/setup"},
      {"PUT", "/api/v1/telescope/0/tracking", 200, "/api/v1/"},
      {"GET", "/favicon.ico", 404, "nothing at /favicon.ico\n"},
      {"GET", "/setupx", 404, "nothing at /setupx\n"},
      {"PUT", "/nothing", 405, "only GET is served at /nothing\n"},
      {"POST", "/", 405, "only GET is served at /\n"},
  };
  for (const auto& k : cases) {
    const std::string method = k.method;
    auto r = method == "GET"   ? c.Get(k.path)
             : method == "PUT" ? c.Put(k.path, "", "text/plain")
                               : c.Post(k.path, "", "text/plain");
    ASSERT_TRUE(r) << k.method << " " << k.path;
    EXPECT_EQ(r->status, k.status) << k.method << " " << k.path;
    EXPECT_EQ(r->body, k.body) << k.method << " " << k.path;
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain") << k.method << " " << k.path;
  }
  server.stop();
}

}  // namespace
}  // namespace vorkii::http
