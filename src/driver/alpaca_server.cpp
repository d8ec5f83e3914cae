#include "driver/alpaca_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <httplib.h>
#include <random>

#include "driver/automation_error.h"
#include "platform/clock.h"
#include "driver/type_library.h"
#include "support/trace_log.h"
#include "support/user_settings.h"

namespace vorkii::driver {

using nlohmann::json;

namespace {

constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::size_t kMaxParam = 1024;

// A request that cannot be served: HTTP 400 with a plain-text reason.
struct BadRequest {
  std::string reason;
};

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A parameter: exact name for PUT (form), any case for GET (query).
const std::string* FindParam(const httplib::Request& req, const std::string& name, bool exact) {
  for (const auto& [k, v] : req.params) {
    if (exact ? k == name : Lower(k) == Lower(name)) {
      if (v.size() > kMaxParam) throw BadRequest{"parameter " + name + " is too long"};
      return &v;
    }
  }
  return nullptr;
}

ArgValue ParseValue(const std::string& name, ParamType type, const std::string& text) {
  auto bad = [&] { return BadRequest{"parameter " + name + " is not a valid value: '" + text + "'"}; };
  const char* b = text.data();
  const char* e = text.data() + text.size();
  switch (type) {
    case ParamType::Double: {
      double v = 0;
      const auto [p, ec] = std::from_chars(b, e, v);
      if (text.empty() || ec != std::errc{} || p != e || !std::isfinite(v)) throw bad();
      return v;
    }
    case ParamType::Int: {
      int v = 0;
      const auto [p, ec] = std::from_chars(b, e, v);
      if (text.empty() || ec != std::errc{} || p != e) throw bad();
      return v;
    }
    case ParamType::Bool: {
      const std::string l = Lower(text);
      if (l == "true") return true;
      if (l == "false") return false;
      throw bad();
    }
    case ParamType::String:
      return text;
  }
  throw bad();
}

std::uint32_t TransactionId(const httplib::Request& req, bool exact) {
  const std::string* t = FindParam(req, "ClientTransactionID", exact);
  if (!t) return 0;
  std::uint32_t v = 0;
  const auto [p, ec] = std::from_chars(t->data(), t->data() + t->size(), v);
  return ec == std::errc{} && p == t->data() + t->size() ? v : 0;
}

std::string UniqueId() {
  auto& store = support::Settings();
  try {
    if (store.kindOf("AlpacaUniqueID") == platform::SettingKind::String) return store.readString("AlpacaUniqueID");
    std::random_device rd;
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-a%03x-%08x%04x", rd(), rd() & 0xFFFF, rd() & 0xFFF, rd() & 0xFFF,
                  rd(), rd() & 0xFFFF);
    store.writeString("AlpacaUniqueID", buf);
    return buf;
  } catch (const std::exception&) {
    return "vorkii-telescope-0";
  }
}

}  // namespace

Cidr Cidr::Parse(const std::string& text) {
  const auto slash = text.find('/');
  const std::string address = text.substr(0, slash);
  int bits = 32;
  if (slash != std::string::npos) {
    const std::string b = text.substr(slash + 1);
    const auto [p, ec] = std::from_chars(b.data(), b.data() + b.size(), bits);
    if (b.empty() || ec != std::errc{} || p != b.data() + b.size() || bits < 0 || bits > 32)
      throw std::invalid_argument("bad network: " + text);
  }
  in_addr a{};
  if (inet_pton(AF_INET, address.c_str(), &a) != 1) throw std::invalid_argument("bad network: " + text);
  Cidr c;
  c.mask = bits == 0 ? 0 : ~0u << (32 - bits);
  c.network = ntohl(a.s_addr) & c.mask;
  return c;
}

bool Cidr::contains(const std::string& address) const {
  in_addr a{};
  if (inet_pton(AF_INET, address.c_str(), &a) != 1) return false;
  return (ntohl(a.s_addr) & mask) == network;
}

std::string AlpacaReplyJson(const json* value, std::uint32_t clientTransactionId, std::uint32_t serverTransactionId,
                            int errorNumber, const std::string& errorMessage) {
  json reply;
  if (value) reply["Value"] = *value;
  reply["ClientTransactionID"] = clientTransactionId;
  reply["ServerTransactionID"] = serverTransactionId;
  reply["ErrorNumber"] = errorNumber;
  reply["ErrorMessage"] = errorMessage;
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

AlpacaServer::AlpacaServer(platform::Apartment& apartment, TTelescope& telescope, ServerOptions options)
    : apartment_(apartment), telescope_(telescope), options_(std::move(options)), http_(std::make_unique<httplib::Server>()) {}

AlpacaServer::~AlpacaServer() { stop(); }

void AlpacaServer::routes() {
  auto& s = *http_;
  s.set_payload_max_length(kMaxBody);
  s.set_read_timeout(5, 0);
  s.set_write_timeout(5, 0);
  s.set_keep_alive_timeout(5);
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (options_.allow.empty()) return httplib::Server::HandlerResponse::Unhandled;
    for (const Cidr& c : options_.allow)
      if (c.contains(req.remote_addr)) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("Forbidden: " + req.remote_addr + " is not allowed\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });

  auto device = [this](const httplib::Request& req, httplib::Response& res) {
    const bool put = req.method == "PUT";
    const std::string type = req.matches[1], number = req.matches[2], memberName = req.matches[3];
    try {
      if (Lower(type) != "telescope") throw BadRequest{"unknown device type " + type};
      if (number != "0") throw BadRequest{"unknown device number " + number};
      const Member* m = FindTelescopeMember(memberName);
      if (!m || Lower(m->name) != memberName) throw BadRequest{"unknown member " + memberName};
      const bool getter = m->kind == MemberKind::Get || m->kind == MemberKind::GetPut || m->kind == MemberKind::GetWithArgs;
      const bool setter = m->kind == MemberKind::Method || m->kind == MemberKind::GetPut;
      if ((put && !setter) || (!put && !getter)) throw BadRequest{"member " + m->name + " cannot be called with " + req.method};
      Args args;
      std::vector<Param> wanted;
      if (put && m->kind == MemberKind::GetPut) {
        wanted.push_back({m->name, m->putType});
      } else if (put || m->kind == MemberKind::GetWithArgs) {
        wanted = m->params;
      }
      for (const Param& p : wanted) {
        const std::string* text = FindParam(req, p.name, put);
        if (!text) throw BadRequest{"missing parameter " + p.name};
        args[p.name] = ParseValue(p.name, p.type, *text);
      }
      const std::uint32_t clientTx = TransactionId(req, put);
      const std::uint32_t serverTx = ++serverTransactionId_;
      json value;
      int errorNumber = 0;
      std::string errorMessage;
      try {
        value = apartment_.invoke([&] { return telescope_.Invoke(m->name, !put, args); });
      } catch (const AutomationError& e) {
        errorNumber = AlpacaErrorNumber(e.code());
        errorMessage = e.what();
      }
      res.set_content(AlpacaReplyJson(put || errorNumber ? nullptr : &value, clientTx, serverTx, errorNumber,
                                      errorMessage),
                      "application/json");
    } catch (const BadRequest& e) {
      res.status = 400;
      res.set_content(e.reason + "\n", "text/plain");
    } catch (const platform::ApartmentStopped& e) {
      res.status = 500;
      res.set_content(std::string(e.what()) + "\n", "text/plain");
    }
  };
  s.Get(R"(/api/v1/([^/]+)/([^/]+)/([^/]+))", device);
  s.Put(R"(/api/v1/([^/]+)/([^/]+)/([^/]+))", device);

  auto management = [this](const httplib::Request& req, httplib::Response& res, const json& value) {
    res.set_content(AlpacaReplyJson(&value, TransactionId(req, false), ++serverTransactionId_, 0, ""), "application/json");
  };
  s.Get("/management/apiversions",
        [management](const httplib::Request& req, httplib::Response& res) { management(req, res, json::array({1})); });
  s.Get("/management/v1/description", [management](const httplib::Request& req, httplib::Response& res) {
    management(req, res,
               {{"ServerName", "vorkii"},
                {"Manufacturer", "vorkii"},
                {"ManufacturerVersion", VORKII_VERSION},
                {"Location", "telescope"}});
  });
  s.Get("/management/v1/configureddevices", [management](const httplib::Request& req, httplib::Response& res) {
    management(req, res,
               json::array({{{"DeviceName", "VORKII"},
                             {"DeviceType", "Telescope"},
                             {"DeviceNumber", 0},
                             {"UniqueID", UniqueId()}}}));
  });
  auto setup = [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<!doctype html><title>vorkii</title><h1>vorkii</h1><p>The setup pages come with the web hand pad.</p>",
                    "text/html");
  };
  s.Get("/setup", setup);
  s.Get("/setup/v1/telescope/0/setup", setup);
}

void AlpacaServer::start() {
  routes();
  boundPort_ = options_.port == 0 ? http_->bind_to_any_port(options_.host)
                                  : (http_->bind_to_port(options_.host, options_.port) ? options_.port : -1);
  if (boundPort_ <= 0)
    throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(options_.port));
  httpThread_ = std::thread([this] { http_->listen_after_bind(); });
  // A stop before the listener runs would be lost (and the listener never
  // end): return only once it runs.
  for (int i = 0; i < 5000 && !http_->is_running(); ++i) platform::PauseThread(std::chrono::milliseconds{1});
  const bool loopback = options_.host == "127.0.0.1" || options_.host == "localhost" || options_.host == "::1";
  if (!loopback) openDiscovery();
}

void AlpacaServer::openDiscovery() {
  int yes = 1;
  discoveryFd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ::setsockopt(discoveryFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<std::uint16_t>(options_.discoveryPort));
  if (::bind(discoveryFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    support::WriteLogLine("(Alpaca) discovery port " + std::to_string(options_.discoveryPort) + " is busy: no discovery");
    ::close(discoveryFd_);
    discoveryFd_ = -1;
    return;
  }
  socklen_t len = sizeof addr;
  ::getsockname(discoveryFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  boundDiscoveryPort_ = ntohs(addr.sin_port);
  // The same port on IPv6, answering the discovery group too; a machine
  // without IPv6 simply does without.
  discoveryFd6_ = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (discoveryFd6_ >= 0) {
    ::setsockopt(discoveryFd6_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(discoveryFd6_, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    sockaddr_in6 a6{};
    a6.sin6_family = AF_INET6;
    a6.sin6_addr = in6addr_any;
    a6.sin6_port = htons(static_cast<std::uint16_t>(boundDiscoveryPort_));
    if (::bind(discoveryFd6_, reinterpret_cast<sockaddr*>(&a6), sizeof a6) == 0) {
      ipv6_mreq group{};
      inet_pton(AF_INET6, "ff12::a1:9aca", &group.ipv6mr_multiaddr);
      (void)::setsockopt(discoveryFd6_, IPPROTO_IPV6, IPV6_JOIN_GROUP, &group, sizeof group);
    } else {
      ::close(discoveryFd6_);
      discoveryFd6_ = -1;
    }
  }
  discoveryThread_ = std::thread([this] { discoveryLoop(); });
}

void AlpacaServer::discoveryLoop() {
  const std::string answer = "{\"AlpacaPort\":" + std::to_string(boundPort_) + "}";
  pollfd fds[2] = {{discoveryFd_, POLLIN, 0}, {discoveryFd6_, POLLIN, 0}};
  const nfds_t count = discoveryFd6_ >= 0 ? 2 : 1;
  while (!stopping_) {
    if (::poll(fds, count, 100) <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      char buf[64];
      sockaddr_storage from{};
      socklen_t len = sizeof from;
      const ssize_t n = ::recvfrom(fds[i].fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
      if (n < 16 || std::string(buf, 16) != "alpacadiscovery1") continue;
      char address[INET6_ADDRSTRLEN] = "";
      if (from.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&from)->sin_addr, address, sizeof address);
      // The allow list holds IPv4 networks: with one, IPv6 askers get no answer.
      bool allowed = options_.allow.empty();
      for (const Cidr& c : options_.allow) allowed = allowed || c.contains(address);
      if (allowed) ::sendto(fds[i].fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
  }
}

void AlpacaServer::stop() {
  stopping_ = true;
  if (http_) http_->stop();
  if (httpThread_.joinable()) httpThread_.join();
  if (discoveryThread_.joinable()) discoveryThread_.join();
  for (int* fd : {&discoveryFd_, &discoveryFd6_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

}  // namespace vorkii::driver
