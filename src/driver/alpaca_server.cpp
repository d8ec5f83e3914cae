/*
 * Serves the Alpaca device API of telescope 0 and the management API over HTTP. device() splits
 * the path into type, number and member; call() checks the method against the member's kind, then
 * finds and parses the parameters, throwing BadRequest, which ends as a 400 with a plain-text
 * reason. Members the telescope answers at once run on the network thread; the others are posted
 * to the apartment and followed by the after-call hook. Every reply is one JSON envelope carrying
 * the client's transaction id and a server id that the counter raises by one per reply.
 */
#include "driver/alpaca_server.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <regex>

#include "core/mount_state.h"
#include "core/position.h"
#include "driver/automation_error.h"
#include "driver/discovery_responder.h"
#include "driver/type_library.h"
#include "http/browser_check.h"
#include "http/router.h"
#include "platform/apartment.h"
#include "support/trace_log.h"
#include "support/user_settings.h"

namespace vorkii::driver {

using nlohmann::json;

namespace {

// Longest parameter value accepted; FindParam refuses a longer one with 400 before it is parsed.
constexpr std::size_t kMaxParam = 1024;

// A request that cannot be served: HTTP 400 with a plain-text reason.
struct BadRequest {
  std::string reason;
};

// Goes through unsigned char so that bytes above 127 never reach std::tolower as negative values,
// which would be undefined behaviour.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A parameter: exact name for PUT (form), any case for GET (query).
const std::string* FindParam(const http::Params& params, const std::string& name, bool exact) {
  for (const auto& [k, v] : params) {
    if (exact ? k == name : Lower(k) == Lower(name)) {
      if (v.size() > kMaxParam) throw BadRequest{"parameter " + name + " is too long"};
      return &v;
    }
  }
  return nullptr;
}

// An ISO 8601 date and time in UT: "2026-01-31T22:04:05.123Z", also with
// "+00:00" or no zone.
bool IsIsoUtcDate(const std::string& text) {
  // The regex checks only the shape, two or four digits per field and at most nine fraction
  // digits; the ranges are checked below. Being static, it is compiled once.
  static const std::regex form(R"((\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(\.\d{1,9})?(Z|\+00:00)?)");
  std::smatch m;
  if (!std::regex_match(text, m, form)) return false;
  auto n = [&](int i) { return std::stoi(m[i].str()); };
  // ok() refuses a day the month lacks: 2025-02-29 fails, 2024-02-29 passes.
  const std::chrono::year_month_day day{std::chrono::year{n(1)}, std::chrono::month{static_cast<unsigned>(n(2))},
                                        std::chrono::day{static_cast<unsigned>(n(3))}};
  return day.ok() && n(4) <= 23 && n(5) <= 59 && n(6) <= 60;  // a day of that month, a leap second
}

// Turns the text into the declared type or throws BadRequest naming the parameter and the text.
// Numbers must take up the whole text: for "1.5x", from_chars stops at 'x', so p != e and the
// value is refused. An Int beyond int's range fails with result_out_of_range. Doubles must also be
// finite, so a parsed "inf" or "nan" is refused. Bools accept true or false in any case. Only a
// string named UTCDate is checked for its form.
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
      if (name == "UTCDate" && !IsIsoUtcDate(text)) throw bad();
      return text;
  }
  // Reached only for a type value that none of the cases above handles.
  throw bad();
}

// An id that is missing, signed, followed by other characters, or above 4294967295 becomes 0
// rather than an error, e.g. "-5" or "12a" both give 0.
std::uint32_t TransactionId(const http::Params& params, bool exact) {
  const std::string* t = FindParam(params, "ClientTransactionID", exact);
  if (!t) return 0;
  std::uint32_t v = 0;
  const auto [p, ec] = std::from_chars(t->data(), t->data() + t->size(), v);
  return ec == std::errc{} && p == t->data() + t->size() ? v : 0;
}

// Reuses the id stored in the settings. Otherwise it builds 36 characters of random hex whose
// third group always begins with 4 and fourth with a, and stores them so that later runs reuse
// them. Any exception from the store or from random_device gives a fixed id that is not stored.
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

http::Response Json(const std::string& body) { return {200, "application/json", body}; }
// A newline is added to every plain-text reply.
http::Response Plain(int status, const std::string& text) { return {status, "text/plain", text + "\n"}; }

}  // namespace

// Value is left out when value is null. The replace handler turns invalid UTF-8, such as request
// text echoed in an error message, into U+FFFD instead of throwing.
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

AlpacaServer::AlpacaServer(platform::Apartment& apartment, TTelescope& telescope)
    : apartment_(apartment), telescope_(telescope), uniqueId_(UniqueId()) {}

AlpacaServer::~AlpacaServer() { stopDiscovery(); }

void AlpacaServer::startDiscovery(const http::Endpoint& listen, int alpacaPort, int discoveryPort,
                                  const http::AllowList& allow) {
  // Discovery starts only for a listener beyond loopback. A failed start drops the responder, so
  // discoveryPort() then reports 0.
  if (listen.loopback()) return;
  discovery_ = std::make_unique<DiscoveryResponder>(discoveryPort, alpacaPort, allow);
  if (!discovery_->start()) discovery_.reset();
}

void AlpacaServer::stopDiscovery() { discovery_.reset(); }

int AlpacaServer::discoveryPort() const { return discovery_ ? discovery_->port() : 0; }
bool AlpacaServer::discoveryOnIpv6() const { return discovery_ && discovery_->onIpv6(); }

void AlpacaServer::device(const http::Request& req, http::Responder responder) {
  static const std::string api = "/api/v1/";
  if (req.path.compare(0, api.size(), api) != 0) return responder.send(http::NoRoute(req));
  if (http::FromBrowser(req))
    if (const auto foreign = http::ForeignHost(req)) return responder.send(Plain(403, *foreign));
  // /api/v1/<type>/<number>/<member>
  std::vector<std::string> parts;
  // Splits at every slash after /api/v1/; e.g. "/api/v1/telescope/0/slewing" gives
  // {"telescope","0","slewing"}. A trailing slash adds an empty part and extra segments add parts,
  // and the check below refuses both.
  for (std::size_t from = api.size();;) {
    const auto slash = req.path.find('/', from);
    parts.push_back(req.path.substr(from, slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  if (parts.size() != 3 || parts[0].empty() || parts[1].empty() || parts[2].empty())
    return responder.send(Plain(400, "the device API is /api/v1/<device type>/<device number>/<member>"));
  call(req, responder, parts[0], parts[1], parts[2]);
}

void AlpacaServer::management(const http::Request& req, http::Responder responder) {
  if (http::FromBrowser(req))
    if (const auto foreign = http::ForeignHost(req)) return responder.send(Plain(403, *foreign));
  if (req.method != "GET") return responder.send(Plain(405, "only GET is served at " + req.path));
  const auto query = http::DecodeForm(req.query);
  // A malformed query is not refused here; it only costs the client its transaction id, which
  // becomes 0.
  const std::uint32_t clientTx = query ? TransactionId(*query, false) : 0;
  auto reply = [&](const json& value) {
    responder.send(Json(AlpacaReplyJson(&value, clientTx, ++serverTransactionId_, 0, "")));
  };
  if (req.path == "/management/apiversions") return reply(json::array({1}));
  if (req.path == "/management/v1/description")
    return reply({{"ServerName", "vorkii"},
                  {"Manufacturer", "vorkii"},
                  {"ManufacturerVersion", VORKII_VERSION},
                  {"Location", "telescope"}});
  if (req.path == "/management/v1/configureddevices")
    return reply(json::array(
        {{{"DeviceName", "VORKII"}, {"DeviceType", "Telescope"}, {"DeviceNumber", 0}, {"UniqueID", uniqueId_}}}));
  responder.send(http::NoRoute(req));
}

void AlpacaServer::call(const http::Request& req, const http::Responder& responder, const std::string& type,
                        const std::string& number, const std::string& memberName) {
  const bool put = req.method == "PUT";
  try {
    // Any throw up to the posting below is caught at the end and answered as 400.
    if (!put && req.method != "GET") throw BadRequest{"method " + req.method + " is not used by the device API"};
    // URLs are lower case; anything else is a request for something else.
    if (type != "telescope")
      throw BadRequest{Lower(type) == "telescope" ? "device type must be lower case: telescope"
                                                  : "unknown device type " + type};
    if (number != "0") throw BadRequest{"unknown device number " + number};
    const Member* m = FindTelescopeMember(memberName);
    // The found member's name, lowercased, must equal the path segment exactly, so any spelling
    // other than all lower case is refused.
    if (!m || Lower(m->name) != memberName) throw BadRequest{"unknown member " + memberName + " (members are lower case)"};
    // GET serves Get, GetPut and GetWithArgs members; PUT serves Method and GetPut.
    const bool getter = m->kind == MemberKind::Get || m->kind == MemberKind::GetPut || m->kind == MemberKind::GetWithArgs;
    const bool setter = m->kind == MemberKind::Method || m->kind == MemberKind::GetPut;
    if ((put && !setter) || (!put && !getter)) throw BadRequest{"member " + m->name + " cannot be called with " + req.method};
    const auto params = http::DecodeForm(put ? req.body : req.query);
    if (!params) throw BadRequest{"malformed percent escape in the parameters"};
    Args args;
    std::vector<Param> wanted;
    // A PUT to a property takes a single parameter named like the member; a PUT to a method and a
    // GET with arguments take the member's declared list; a plain GET takes none. Parameters not
    // wanted are ignored.
    if (put && m->kind == MemberKind::GetPut) {
      wanted.push_back({m->name, m->putType});
    } else if (put || m->kind == MemberKind::GetWithArgs) {
      wanted = m->params;
    }
    for (const Param& p : wanted) {
      const std::string* text = FindParam(*params, p.name, put);
      if (!text) throw BadRequest{"missing parameter " + p.name};
      args[p.name] = ParseValue(p.name, p.type, *text);
    }
    const std::uint32_t clientTx = TransactionId(*params, put);
    const std::uint32_t serverTx = ++serverTransactionId_;
    const std::string name = m->name;
    const bool get = !put;
    // Asked now: a position reading that started before this moment does
    // not answer it.
    const core::ReadingTicket ticket = core::NextReadingTicket();
    // Everything is captured by value, since the closure can run on the apartment after this frame
    // has returned.
    auto run = [this, name, get, args, ticket, clientTx, serverTx, responder] {
      json value;
      int errorNumber = 0;
      std::string errorMessage;
      try {
        // An AutomationError becomes an Alpaca error number inside a 200 reply; any other
        // exception becomes HTTP 500 and skips publishing.
        value = telescope_.Invoke(name, get, args, ticket);
      } catch (const AutomationError& e) {
        errorNumber = AlpacaErrorNumber(e.code());
        errorMessage = e.what();
      } catch (const std::exception& e) {
        return responder.send(Plain(500, std::string("internal error: ") + e.what()));
      }
      // What the call changed is published before its answer: the client's
      // next read, answered off the apartment, sees it.
      if (platform::Apartment::current()) core::PublishMountState();
      // GET always carries Value; PUT carries it when the member returns one.
      const bool withValue = errorNumber == 0 && (get || !value.is_null());
      responder.send(Json(AlpacaReplyJson(withValue ? &value : nullptr, clientTx, serverTx, errorNumber, errorMessage)));
    };
    // Calls answered at once run here on the network thread, without the after-call hook.
    if (telescope_.AnsweredAtOnce(name, get)) return run();
    auto onApartment = [run = std::move(run), this] {
      run();
      // The hook runs after the reply has been sent, on the apartment, for each posted call.
      if (afterCall_) afterCall_();
    };
    if (!apartment_.post(std::move(onApartment))) responder.send(Plain(500, "the driver is stopping"));
  } catch (const BadRequest& e) {
    responder.send(Plain(400, e.reason));
  }
}

}  // namespace vorkii::driver
