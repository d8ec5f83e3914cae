// The daemon's server: one HTTP server whose router carries the Alpaca
// layer and the pages, and Alpaca discovery beside it. The routes, the
// longest prefix first:
//   /api/v1/      the Alpaca device API
//   /management/  the Alpaca management API
//   /ui/          the pages' event stream, actions and holds
//   /setup        the setup pages
//   /question     the operator's open question and its answer, for programs
//   /             the hand pad and the pages' files; any other path gets
//                 404 (405 to a method other than GET)
// One page hub serves the last three: each mount says where a part of the
// pages lives.
#pragma once

#include "app/server_options.h"
#include "driver/alpaca_server.h"
#include "http/http_server.h"
#include "http/router.h"
#include "ui/web/page_hub.h"
#include "ui/web/question_api.h"

namespace vorkii::app {

class Server {
 public:
  // `alpaca`, `pages` and `questions` must outlive the server.
  Server(ServerOptions options, driver::AlpacaServer& alpaca, ui::web::PageHub& pages,
         ui::web::QuestionApi& questions);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and serves on threads of their own; raises std::runtime_error with
  // the reason when the address cannot be used. Discovery runs only when
  // listening beyond loopback.
  void start();
  void stop();
  int port() const { return http_.port(); }

 private:
  ServerOptions options_;
  driver::AlpacaServer& alpaca_;
  http::Router router_;
  http::HttpServer http_;
};

}  // namespace vorkii::app
