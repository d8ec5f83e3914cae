/*
 * Wires the Alpaca handlers, the question API and the page hub into one router that the HTTP
 * server calls for every request. start binds HTTP and then starts discovery, stop ends both, and
 * the destructor calls stop.
 */
#include "app/server.h"

#include <utility>

namespace vorkii::app {

// router_ is declared before http_, so it exists before http_ can call the routing lambda.
Server::Server(ServerOptions options, driver::AlpacaServer& alpaca, ui::web::PageHub& pages,
               ui::web::QuestionApi& questions)
    : options_(std::move(options)),
      alpaca_(alpaca),
      http_([this](const http::Request& req, http::Responder r) { router_.route(req, std::move(r)); }, options_.allow,
            options_.limits) {
  router_.mount("/api/v1/", [&alpaca](const http::Request& req, http::Responder r) { alpaca.device(req, std::move(r)); });
  router_.mount("/management/",
                [&alpaca](const http::Request& req, http::Responder r) { alpaca.management(req, std::move(r)); });
  router_.mount("/question",
                [&questions](const http::Request& req, http::Responder r) { questions.handle(req, std::move(r)); });
  auto toPages = [&pages](const http::Request& req, http::Responder r) { pages.handle(req, std::move(r)); };
  router_.mount("/ui/", toPages);
  router_.mount("/setup", toPages);
  router_.mount("/", toPages);
}

Server::~Server() { stop(); }

void Server::start() {
  http_.start(options_.listen);
  // port() is read after binding, so discovery announces the port actually in use even when the
  // listen port was 0.
  alpaca_.startDiscovery(options_.listen, port(), options_.discoveryPort, options_.allow);
}

void Server::stop() {
  http_.stop();
  alpaca_.stopDiscovery();
}

}  // namespace vorkii::app
