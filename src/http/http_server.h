// The HTTP/1.1 server under the Alpaca API and the pages (which the program
// mounts on a Router, router.h): one event-driven network thread (Boost.Beast
// on Asio) that holds every connection, so that idle keep-alive clients, slow
// senders and open event streams cost a socket each and never a thread.
//
// Invariants (each has a test):
//  - A peer that the access policy refuses, or that already holds its share
//    of connections, is closed at accept, before a byte is read.
//  - When all maxConnections are taken, the idle connection that has waited
//    longest is closed to make room for the newcomer; the newcomer is closed
//    at accept only when no connection is idle. Idle: waiting for a
//    request's first byte; a request being read or answered and an event
//    stream are never idle. Other machines together hold at most
//    maxConnections - loopbackReserve, so that clients on this machine (a
//    guider) always find room.
//  - A connection must send its first byte within firstByteTimeout of its
//    accept. A request must arrive whole within requestTimeout of its first
//    byte; a trickling sender cannot extend it. An idle keep-alive
//    connection is closed after idleTimeout.
//  - A request with more than one Host field, and an HTTP/1.1 request with
//    none, is answered 400 and its connection closed; the handler never sees
//    it.
//  - Pipelined requests are answered one after the other, in order.
//  - The handler runs on the network thread and must not wait: it answers at
//    once, or hands its Responder to another thread that answers later. Such a
//    request holds only its own connection.
//  - Every request gets exactly one answer: a Responder dropped unanswered
//    answers 500.
//  - Sockets carry TCP_NODELAY; the listening socket never SO_REUSEPORT, so
//    a taken address is an error at start.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/allow_list.h"

namespace vorkii::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // "GET", "PUT", ...
  std::string path;    // the target up to '?', as sent
  std::string query;   // after '?', as sent
  std::string body;
  std::string contentType;
  std::string peer;  // the client's address (IPv4 for v4-mapped peers)
  Headers headers = {};  // as sent
  // The first header of that name (any case), "" when absent.
  std::string header(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
  Headers headers = {};  // besides Server, Content-Type and Content-Length
};

struct Limits {
  std::chrono::milliseconds firstByteTimeout{5000};  // accept to the first byte
  std::chrono::milliseconds requestTimeout{10000};   // first byte to whole request
  std::chrono::milliseconds idleTimeout{60000};      // between requests of a connection
  std::chrono::milliseconds writeTimeout{10000};     // one answer or one event
  std::size_t maxHeaderBytes = 8 * 1024;
  std::size_t maxBodyBytes = 64 * 1024;
  int maxConnections = 1000;
  int maxPerPeer = 128;
  int loopbackReserve = 100;  // of maxConnections, that other machines cannot take
  std::size_t maxQueuedEvents = 256;  // per event stream; a slower reader is closed
};

// Decodes "a=1&b=x%20y+z" (a query or a form body); nullopt for a broken
// percent escape.
using Params = std::vector<std::pair<std::string, std::string>>;
std::optional<Params> DecodeForm(std::string_view text);

class Session;
struct Pending;

// An open event stream (text/event-stream): a live page's connection.
class EventStream {
 public:
  virtual ~EventStream() = default;
  // Queues `text` as written (the caller frames "data: …\n\n"); false once
  // the stream is closed. Any thread.
  virtual bool send(std::string text) = 0;
  virtual void close() = 0;
  virtual bool open() const = 0;
};

// The one answer to one request; copyable, usable from any thread.
class Responder {
 public:
  explicit Responder(std::shared_ptr<Pending> pending) : pending_(std::move(pending)) {}
  void send(Response response) const;
  // Answers with an event stream that stays open; `onClose` runs on the
  // network thread when it ends.
  std::shared_ptr<EventStream> openStream(std::function<void()> onClose = {}) const;

 private:
  std::shared_ptr<Pending> pending_;
};

using Handler = std::function<void(const Request&, Responder)>;

class HttpServer {
 public:
  HttpServer(Handler handler, AllowList access, Limits limits = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds `endpoint` (Endpoint::Parse) and serves on a thread of its own.
  // Raises std::runtime_error with the reason when the address cannot be
  // used (taken, not on this machine, …).
  void start(const Endpoint& endpoint);
  void stop();
  int port() const;
  // Connections open now (for tests and the benchmark).
  int openConnections() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace vorkii::http
