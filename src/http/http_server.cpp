/*
 * A Boost.Beast HTTP/1.1 server that runs all of its socket work on one network thread. Accepted
 * connections pass admit's checks (allow list, per-peer cap, total capacity, closing the
 * longest-idle connection if needed) and become Sessions. A Session reads and parses each request,
 * hands a Request to the Handler along with a Responder, and writes the answer. The Responder may
 * answer, or turn the connection into a chunked text/event-stream, from any thread; it does so by
 * posting to the io_context. Impl's counters and maps are touched only on the network thread,
 * except the atomics read by port and openConnections. start binds and launches the thread; stop
 * closes everything and joins it.
 */
#include "http/http_server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <stdexcept>
#include <thread>

#include "support/trace_log.h"

namespace vorkii::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// Owned through shared_ptr by the server, each Session and the thread's lambda, so it stays alive
// while any of them still runs.
struct HttpServer::Impl {
  Handler handler;
  AllowList access;
  Limits limits;
  // The concurrency hint of 1 matches the single thread that runs it. Pending and StreamState hold
  // it by shared_ptr so they can post to it from other threads.
  std::shared_ptr<asio::io_context> ioc = std::make_shared<asio::io_context>(1);
  tcp::acceptor acceptor{*ioc};
  std::thread thread;
  // Written by start, read from any thread through port().
  std::atomic<int> port{0};
  // Raised in the Session constructor and lowered in release, so a connection closed to make room
  // stops counting right away.
  std::atomic<int> open{0};
  std::atomic<bool> stopping{false};
  // Network thread only.
  std::map<std::string, int> perPeer;
  // Holds weak references only, so closeAll can find live sessions without keeping any alive; each
  // Session erases its own entry in its destructor.
  std::map<Session*, std::weak_ptr<Session>> sessions;
  int remote = 0;            // connections from other machines
  // makeRoom searches from the front, so the connection that has waited longest is closed first.
  std::list<Session*> idle;  // waiting for a request's first byte, the longest waiting first

  void accept(std::shared_ptr<Impl> self);
  void admit(const std::shared_ptr<Impl>& self, tcp::socket socket);
  // Room for one more connection, from this machine (`loopback`) or another,
  // made if need be by closing an idle connection; false when none can be.
  bool makeRoom(bool loopback);
  void closeAll();
};

// What a Responder answers through: the session if it still exists.
struct Pending {
  std::weak_ptr<Session> session;
  std::shared_ptr<asio::io_context> ioc;
  std::atomic<bool> answered{false};
  ~Pending();
};

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: '+' becomes a space and %XX becomes its byte, so "a+b%41" gives "a bA". A '%'
// with fewer than two characters after it, or with non-hex digits, makes the whole text fail.
std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The peer's address as text; an IPv4-mapped IPv6 address as IPv4.
std::string PeerText(const tcp::endpoint& ep) {
  auto a = ep.address();
  if (a.is_v6() && a.to_v6().is_v4_mapped()) a = asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
  return a.to_string();
}

// HTTP/1.1 names the server in exactly one Host field; HTTP/1.0 may leave it
// out. Two could name two servers, each part of the daemon reading another.
const char* HostFault(const bhttp::request<bhttp::string_body>& msg) {
  // Both faults also close the connection, since onRequest clears keepAlive_ for them.
  const auto hosts = msg.count(bhttp::field::host);
  if (hosts > 1) return "more than one Host header";
  if (hosts == 0 && msg.version() >= 11) return "no Host header (HTTP/1.1 requires one)";
  return nullptr;
}

}  // namespace

class Session : public std::enable_shared_from_this<Session> {
 public:
  // The buffer's maximum is the largest request that the limits permit plus room for one further
  // read. The counts raised here are given back exactly once, by release.
  Session(tcp::socket socket, std::shared_ptr<HttpServer::Impl> server, std::string peer, bool loopback)
      : stream_(std::move(socket)),
        buffer_(server->limits.maxHeaderBytes + server->limits.maxBodyBytes + 4096),
        server_(std::move(server)),
        peer_(std::move(peer)),
        loopback_(loopback) {
    ++server_->perPeer[peer_];
    ++server_->open;
    if (!loopback_) ++server_->remote;
  }

  // Marking the stream dead first makes any later StreamState::send from another thread return
  // false. release is a no-op if close already ran.
  ~Session() {
    if (stream_state_) stream_state_->live = false;
    if (onClose_) onClose_();
    release();
    server_->sessions.erase(this);
  }

  const std::string& peer() const { return peer_; }
  bool loopback() const { return loopback_; }

  // Must be called on an object already owned by a shared_ptr, because weak_from_this and
  // shared_from_this depend on it.
  void start() {
    server_->sessions[this] = weak_from_this();
    QuickAck();
    read();
  }

  // Acknowledges what arrives at once for a while: a client that writes a
  // request's header and body in two pieces (without TCP_NODELAY) would
  // otherwise wait for the delayed ACK before sending the body.
  void QuickAck() {
    int one = 1;
    ::setsockopt(stream_.socket().native_handle(), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  }

  // Network thread: the answer to the request being served.
  void respond(Response r) {
    auto self = shared_from_this();
    self_.reset();
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>(static_cast<bhttp::status>(r.status), version_);
    res->set(bhttp::field::server, "vorkii");
    res->set(bhttp::field::content_type, r.contentType);
    for (const auto& [name, value] : r.headers) res->set(name, value);
    res->body() = std::move(r.body);
    res->keep_alive(keepAlive_);
    res->prepare_payload();
    stream_.expires_after(server_->limits.writeTimeout);
    bhttp::async_write(stream_, *res, [self, res](beast::error_code ec, std::size_t) {
      // The connection ends on a write error, on a request that was not keep-alive, or during
      // shutdown; otherwise the next request is read.
      if (ec || !self->keepAlive_ || self->server_->stopping) return self->close();
      self->QuickAck();  // answering made the socket delay its ACKs again
      self->read();
    });
  }

  // The handle given to handler code. send may be called from any thread; it only posts the text,
  // so true means the text was queued and not that it was delivered. It turns false once the
  // stream is closed from either side.
  struct StreamState final : EventStream {
    std::weak_ptr<Session> session;
    std::shared_ptr<asio::io_context> ioc;
    std::atomic<bool> live{true};
    bool send(std::string text) override {
      if (!live) return false;
      asio::post(*ioc, [w = session, t = std::move(text)]() mutable {
        if (auto s = w.lock()) s->queueEvent(std::move(t));
      });
      return true;
    }
    void close() override {
      // The exchange lets only the first close post endStream.
      if (!live.exchange(false)) return;
      asio::post(*ioc, [w = session] {
        if (auto s = w.lock()) s->endStream();
      });
    }
    bool open() const override { return live; }
  };

  // Network thread: turns the connection into an event stream.
  void beginStream(std::shared_ptr<StreamState> state, std::function<void()> onClose) {
    self_.reset();
    stream_state_ = std::move(state);
    onClose_ = std::move(onClose);
    events_.push_back(
        "HTTP/1.1 200 OK\r\nServer: vorkii\r\nContent-Type: text/event-stream\r\nCache-Control: no-cache\r\n"
        "Transfer-Encoding: chunked\r\n\r\n");
    writeNextEvent();
    watchForClose();
  }

  void queueEvent(std::string text) {
    if (!stream_state_ || text.empty()) return;
    // The limit counts every queued piece, including the one being written; overflowing it drops
    // the connection instead of the event.
    if (events_.size() >= server_->limits.maxQueuedEvents) return close();  // a reader that does not keep up
    char size[20];
    // Chunk size in hex, so a 26-byte event is framed as "1a\r\n" + text + "\r\n". Empty text is
    // skipped above because a zero-size chunk would end the stream.
    std::snprintf(size, sizeof size, "%zx\r\n", text.size());
    events_.push_back(size + text + "\r\n");
    // A write is in flight whenever the queue is non-empty, so a new one starts only when this
    // piece is alone.
    if (events_.size() == 1) writeNextEvent();
  }

  void endStream() {
    // The terminating zero-size chunk; with ending_ set, writeNextEvent closes the connection once
    // it is sent.
    events_.push_back("0\r\n\r\n");
    ending_ = true;
    if (events_.size() == 1) writeNextEvent();
  }

  // Safe to call more than once: release does its work only once, and shutdown errors are ignored.
  void close() {
    release();
    self_.reset();
    if (stream_state_) stream_state_->live = false;
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.close();
  }

 private:
  // Gives its place in the counts back, once: when it is closed, or else at
  // its end. A connection closed to make room is out of the counts at once.
  void release() {
    // Guards against lowering the counts twice, since both close and the destructor call it.
    if (released_) return;
    released_ = true;
    leaveIdle();
    if (!loopback_) --server_->remote;
    if (--server_->perPeer[peer_] <= 0) server_->perPeer.erase(peer_);
    --server_->open;
  }

  void enterIdle() {
    // A released connection never re-enters the list, so makeRoom cannot pick it a second time.
    if (!released_ && !idleAt_) idleAt_ = server_->idle.insert(server_->idle.end(), this);
  }

  void leaveIdle() {
    if (idleAt_) server_->idle.erase(*idleAt_);
    idleAt_.reset();
  }

  void read() {
    // Bytes left over from the previous read already start the next request, so no idle wait or
    // first-byte deadline applies.
    if (buffer_.size() > 0) return parse();  // pipelined: the next request is here already
    enterIdle();
    const auto& limits = server_->limits;
    // A new connection gets firstByteTimeout and a kept-alive one gets idleTimeout, until a byte
    // arrives.
    stream_.expires_after(firstRequest_ ? limits.firstByteTimeout : limits.idleTimeout);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->leaveIdle();
      if (ec || self->released_) return self->close();  // closed to make room as its bytes came
      self->buffer_.commit(n);
      self->parse();
    });
  }

  // From the first byte of a request, one deadline for all of it.
  void parse() {
    firstRequest_ = false;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_->limits.maxHeaderBytes));
    parser_->body_limit(server_->limits.maxBodyBytes);
    stream_.expires_after(server_->limits.requestTimeout);
    bhttp::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      self->onRequest(ec);
    });
  }

  void onRequest(beast::error_code ec) {
    // Ordinary ends of a connection, timeouts and shutdown close it without an answer.
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || server_->stopping)
      return close();
    // A version of 0 is answered as HTTP/1.1.
    version_ = parser_->get().version() ? parser_->get().version() : 11;
    if (ec) {
      keepAlive_ = false;
      // An oversized header gives 431, an oversized body 413, and anything else 400. The buffer is
      // emptied so that the unparsed rest is not read as another request.
      const int status = ec == bhttp::error::header_limit ? 431 : ec == bhttp::error::body_limit ? 413 : 400;
      buffer_.consume(buffer_.size());
      return respond({status, "text/plain", "bad request: " + ec.message() + "\n"});
    }
    auto& msg = parser_->get();
    if (const char* fault = HostFault(msg)) {
      keepAlive_ = false;
      buffer_.consume(buffer_.size());
      return respond({400, "text/plain", std::string("bad request: ") + fault + "\n"});
    }
    keepAlive_ = msg.keep_alive();
    Request req;
    req.method = std::string(msg.method_string());
    // "/api/x?a=1&b=2" gives path "/api/x" and query "a=1&b=2". The query stays escaped for the
    // handler to decode, for example with DecodeForm.
    const std::string_view target(msg.target().data(), msg.target().size());
    const auto q = target.find('?');
    req.path = std::string(target.substr(0, q));
    if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
    req.body = std::move(msg.body());
    req.contentType = std::string(msg[bhttp::field::content_type]);
    req.peer = peer_;
    for (const auto& field : msg) req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    parser_.reset();
    self_ = shared_from_this();  // alive while its answer is awaited
    auto pending = std::make_shared<Pending>();
    pending->session = weak_from_this();
    pending->ioc = server_->ioc;
    // An exception from the handler is answered with 500 through the same Pending; if the handler
    // had already answered, this send is ignored.
    try {
      server_->handler(req, Responder(pending));
    } catch (const std::exception& e) {
      Responder(pending).send({500, "text/plain", std::string("internal error: ") + e.what() + "\n"});
    }
  }

  void writeNextEvent() {
    if (events_.empty()) return;
    stream_.expires_after(server_->limits.writeTimeout);
    // The front string stays in the deque until its write completes, because the buffer refers to
    // it.
    asio::async_write(stream_, asio::buffer(events_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->events_.pop_front();
      if (self->events_.empty() && self->ending_) return self->close();
      self->writeNextEvent();
    });
  }

  // The client of an event stream sends nothing more: any end of its side
  // ends the stream.
  void watchForClose() {
    // Whatever the client sends is read into scratch_ and discarded; only an error or EOF matters.
    stream_.socket().async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->close();
      self->watchForClose();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::shared_ptr<HttpServer::Impl> server_;
  std::string peer_;
  bool loopback_;
  // Set by release; read callbacks check it to see whether makeRoom closed this connection.
  bool released_ = false;
  bool firstRequest_ = true;
  // Set only while the session waits in server_->idle, so leaveIdle can erase its entry directly.
  std::optional<std::list<Session*>::iterator> idleAt_;  // in server_->idle
  std::shared_ptr<Session> self_;
  unsigned version_ = 11;
  bool keepAlive_ = true;
  // Event stream.
  std::shared_ptr<StreamState> stream_state_;
  std::function<void()> onClose_;
  std::deque<std::string> events_;
  bool ending_ = false;
  char scratch_[256];
};

// Runs when the last Responder copy is dropped, possibly on another thread, so the fallback answer
// is posted to the network thread.
Pending::~Pending() {
  if (answered) return;
  asio::post(*ioc, [w = session] {
    if (auto s = w.lock()) s->respond({500, "text/plain", "the request was dropped without an answer\n"});
  });
}

// Case-insensitive; returns the first match, and an absent header reads the same as an empty one.
std::string Request::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (beast::iequals(k, beast::string_view(name.data(), name.size()))) return v;
  return {};
}

// "a=1&&b" gives ("a","1") and ("b",""): empty pairs are skipped, and a pair with no '=' has an
// empty value. One bad escape fails the whole form.
std::optional<Params> DecodeForm(std::string_view text) {
  Params params;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    auto name = Unescape(pair.substr(0, eq));
    auto value = Unescape(eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1));
    if (!name || !value) return std::nullopt;
    params.emplace_back(std::move(*name), std::move(*value));
  }
  return params;
}

void Responder::send(Response response) const {
  // The first answer wins; later ones, including the destructor's fallback, are ignored.
  if (pending_->answered.exchange(true)) return;
  // dispatch runs inline when already on the network thread, and otherwise queues the answer; a
  // session that has already gone is skipped.
  asio::dispatch(*pending_->ioc, [w = pending_->session, r = std::move(response)]() mutable {
    if (auto s = w.lock()) s->respond(std::move(r));
  });
}

std::shared_ptr<EventStream> Responder::openStream(std::function<void()> onClose) const {
  auto state = std::make_shared<Session::StreamState>();
  state->session = pending_->session;
  state->ioc = pending_->ioc;
  // If an answer was already given, the returned stream is dead from the start: open() is false
  // and send returns false.
  if (pending_->answered.exchange(true)) {
    state->live = false;
    return state;
  }
  asio::dispatch(*pending_->ioc, [state, onClose = std::move(onClose)]() mutable {
    if (auto s = state->session.lock()) s->beginStream(state, std::move(onClose));
  });
  return state;
}

void HttpServer::Impl::accept(std::shared_ptr<Impl> self) {
  acceptor.async_accept([self](beast::error_code ec, tcp::socket socket) {
    // Closing the acceptor ends the loop; any other accept error is skipped and accepting goes on.
    if (ec == asio::error::operation_aborted || self->stopping) return;
    if (!ec) self->admit(self, std::move(socket));
    self->accept(self);
  });
}

void HttpServer::Impl::admit(const std::shared_ptr<Impl>& self, tcp::socket socket) {
  beast::error_code ignored;
  const auto endpoint = socket.remote_endpoint(ignored);
  // An empty peer, when the address cannot be read, is refused by any non-empty allow list and is
  // counted under "".
  const std::string peer = ignored ? std::string() : PeerText(endpoint);
  const auto address = IpAddress::Parse(peer);
  const bool loopback = address && address->loopback();
  const auto held = perPeer.find(peer);
  // The checks run in order: allow list, then the per-peer cap, then total capacity. makeRoom runs
  // last because it may close another connection.
  const char* refusal = !access.allows(peer) ? "not in the allowed networks"
                        : held != perPeer.end() && held->second >= limits.maxPerPeer
                            ? "too many connections from this address"
                        : !makeRoom(loopback) ? (loopback ? "too many connections, none idle"
                                                          : "too many connections from other machines, none idle")
                                              : nullptr;
  if (refusal) {
    socket.close(ignored);
    support::WriteLogLine("(Alpaca) connection from " + peer + " closed: " + refusal);
    return;
  }
  socket.set_option(tcp::no_delay(true), ignored);
  std::make_shared<Session>(std::move(socket), self, peer, loopback)->start();
}

bool HttpServer::Impl::makeRoom(bool loopback) {
  // Say maxConnections is 64 and loopbackReserve is 8: other machines may hold 56 connections. A
  // 57th remote client is then "othersFull" and may only displace an idle remote connection, while
  // a loopback client at 64 open may displace any idle one.
  const bool othersFull = !loopback && remote >= limits.maxConnections - limits.loopbackReserve;
  if (!othersFull && open < limits.maxConnections) return true;
  // The idle connection that has waited longest; from another machine when
  // those hold their whole share.
  const auto victim = std::find_if(idle.begin(), idle.end(), [&](Session* s) { return !othersFull || !s->loopback(); });
  if (victim == idle.end()) return false;
  support::WriteLogLine("(Alpaca) idle connection from " + (*victim)->peer() + " closed to make room");
  (*victim)->shared_from_this()->close();
  return true;
}

void HttpServer::Impl::closeAll() {
  beast::error_code ignored;
  acceptor.close(ignored);
  // Strong references are collected first, so no Session is destroyed (and erased from `sessions`)
  // while the map is being walked; their destructors run when `live` goes away.
  std::vector<std::shared_ptr<Session>> live;
  for (auto& [raw, weak] : sessions)
    if (auto s = weak.lock()) live.push_back(std::move(s));
  for (auto& s : live) s->close();
}

HttpServer::HttpServer(Handler handler, AllowList access, Limits limits) : impl_(std::make_shared<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->access = std::move(access);
  impl_->limits = limits;
}

HttpServer::~HttpServer() { stop(); }

// Throws std::runtime_error when the address is not numeric or binding fails. Port 0 is resolved
// to the real port through local_endpoint. The first accept is queued before the thread starts, so
// that run() has work to do.
void HttpServer::start(const Endpoint& endpoint) {
  const std::string where = endpoint.text(endpoint.port);
  beast::error_code ec;
  const auto address = asio::ip::make_address(endpoint.host, ec);
  if (ec) throw std::runtime_error("cannot listen on " + where + ": not a numeric address");
  const tcp::endpoint ep(address, static_cast<unsigned short>(endpoint.port));
  auto& a = impl_->acceptor;
  a.open(ep.protocol(), ec);
  // "::" serves IPv4 clients too, as IPv4-mapped addresses.
  if (!ec && address.is_v6()) a.set_option(asio::ip::v6_only(false), ec);
  // SO_REUSEADDR only: a restart is not held up by connections in
  // TIME_WAIT, and a port that another program listens on stays an error.
  if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) a.bind(ep, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    const std::string hint = ec == asio::error::address_in_use ? " (another program, perhaps another vorkii, serves it)" : "";
    beast::error_code ignored;
    a.close(ignored);
    throw std::runtime_error("cannot listen on " + where + ": " + ec.message() + hint);
  }
  impl_->port = a.local_endpoint().port();
  impl_->accept(impl_);
  impl_->thread = std::thread([impl = impl_] { impl->ioc->run(); });
}

void HttpServer::stop() {
  // Returns at once if the server never started or was already stopped, since the thread is then
  // not joinable.
  if (!impl_->thread.joinable()) return;
  // Set before closeAll is posted, so callbacks that are already queued close their connections
  // instead of reading on.
  impl_->stopping = true;
  asio::post(*impl_->ioc, [impl = impl_] { impl->closeAll(); });
  impl_->thread.join();
}

int HttpServer::port() const { return impl_->port; }
int HttpServer::openConnections() const { return impl_->open; }

}  // namespace vorkii::http
