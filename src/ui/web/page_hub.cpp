/*
 * Serves the pages over HTTP: assets and page aliases, an event stream at /ui/events, actions at
 * /ui/action and hold renewals at /ui/hold. Each window keeps the text of the state it last sent;
 * refresh turns only changed windows and grown series into events, and broadcast sends the batch
 * to every open stream, dropping streams that fail. A page gets an id and a random token in its
 * welcome, and every action or renewal must carry both. A "down" action opens a hold with a lease
 * that renewals extend; when it lapses or its page closes, the window gets a synthetic "up".
 * mutex_ guards the pages, the holds and both counters; welcome, run and publish run on the
 * apartment through post.
 */
#include "ui/web/page_hub.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>

#include "http/browser_check.h"
#include "http/router.h"
#include "support/trace_log.h"
#include "support/user_notice.h"
#include "ui/web/action_value.h"
#include "ui/web/assets.h"

namespace vorkii::ui::web {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Four 32-bit draws, eight hex digits each, give a 32-character token.
std::string RandomToken() {
  std::random_device rd;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", rd());
    token += buf;
  }
  return token;
}

std::string Event(const char* name, const std::string& data) {
  // The blank line ends a server-sent event; data must be a single line, which dump(-1) keeps.
  return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

std::string WindowEvent(const std::string& name, const std::string& state) {
  // The state is already JSON text and is spliced in as it is; only the name is escaped.
  return Event("window", "{\"name\":" + json(name).dump() + ",\"state\":" + state + "}");
}

std::string SeriesEvent(const std::string& name, const PageHub::Slice& s) {
  // error_handler_t::replace keeps invalid UTF-8 in a text from making dump throw.
  return Event("series", json{{"name", name}, {"from", s.from}, {"items", s.items}}.dump(
                             -1, ' ', false, json::error_handler_t::replace));
}

http::Response Reply(int status, const json& body) {
  return {status, "application/json", body.dump(-1, ' ', false, json::error_handler_t::replace), {{"Cache-Control", "no-store"}}};
}

http::Response Refused(int status, const std::string& why) {
  return {status, "text/plain; charset=utf-8", why + "\n", {{"Cache-Control", "no-store"}}};
}

// Why a request that changes something is refused, if it is: another
// site's page, or a body that no page of another site could send without
// the browser asking first.
std::optional<std::string> Foreign(const http::Request& req) {
  const std::string origin = req.header("Origin");
  // The comparison ignores case; a request without an Origin header passes this test.
  if (!origin.empty() && Lower(origin) != "http://" + Lower(req.header("Host"))) return "foreign origin " + origin;
  const std::string site = req.header("Sec-Fetch-Site");
  if (!site.empty() && site != "same-origin" && site != "none") return "request from another site";
  // Only the header's presence is checked here; unproven later compares its value with the page's
  // token.
  if (req.header("X-Vorkii-Token").empty()) return "missing X-Vorkii-Token";
  // rfind at position 0 is a prefix test, so "application/json; charset=utf-8" passes.
  if (Lower(req.contentType).rfind("application/json", 0) != 0) return "the body must be application/json";
  return std::nullopt;
}

// The languages of the pages besides French: [{"code", "name"}] from the
// catalogues lang/<code>.json, each naming itself in its entry "@language".
std::string Languages() {
  json list = json::array();
  for (const Asset& a : Assets()) {
    if (!a.path.starts_with("/lang/") || !a.path.ends_with(".json")) continue;
    // The name is cut out between "/lang/" and ".json": for "/lang/en.json" (13 characters),
    // substr(6, 2) gives "en".
    const std::string code(a.path.substr(6, a.path.size() - 6 - 5));
    // Parsing without exceptions turns a broken catalogue into a non-object, so its name falls
    // back to the code.
    const json catalogue = json::parse(a.body, nullptr, false);
    const std::string name = catalogue.is_object() ? catalogue.value("@language", code) : code;
    list.push_back({{"code", code}, {"name", name}});
  }
  return list.dump();
}

}  // namespace

PageHub::PageHub(platform::Apartment& apartment)
    : apartment_(apartment),
      leaseTimer_(std::make_unique<platform::MessageTimer>(apartment, static_cast<int>(kLeaseCheck.count()))),
      pingTimer_(std::make_unique<platform::MessageTimer>(apartment, static_cast<int>(kPing.count()))) {
  leaseTimer_->SetEnabled(false);
  leaseTimer_->OnTimer = [this] { checkLeases(); };
  pingTimer_->SetEnabled(false);
  pingTimer_->OnTimer = [this] { broadcast({Event("ping", "{}")}); };
}

PageHub::~PageHub() { closeAll(); }

void PageHub::addWindow(std::string name, std::function<json()> state, std::function<void(const Action&)> act) {
  windows_.push_back({std::move(name), std::move(state), std::move(act)});
}

void PageHub::addSeries(std::string name, std::function<std::uint64_t()> end,
                        std::function<Slice(std::uint64_t, std::uint64_t)> slice) {
  series_.push_back({std::move(name), std::move(end), std::move(slice)});
}

void PageHub::addPage(std::string path, std::string asset) { pagePaths_[std::move(path)] = std::move(asset); }

void PageHub::addPageClosed(std::function<void(const std::string&)> closed) { pageClosed_.push_back(std::move(closed)); }

void PageHub::handle(const http::Request& req, http::Responder responder) {
  const auto page = pagePaths_.find(req.path);
  const Asset* asset = FindAsset(page != pagePaths_.end() ? page->second : req.path);
  const bool route = req.path == "/ui/events" || req.path == "/ui/action" || req.path == "/ui/hold";
  const bool languages = req.path == "/lang/languages.json";
  // An unknown path gets the router's answer before the host is checked; every known path, assets
  // included, is then held to ForeignHost.
  if (!route && !asset && !languages) return responder.send(http::NoRoute(req));
  if (const auto foreign = http::ForeignHost(req)) return responder.send(Refused(403, *foreign));
  if (languages) {
    // Computed once, on the first request, and reused for the life of the process.
    static const std::string list = Languages();
    return responder.send({200, "application/json", list, {{"Cache-Control", "no-cache"}}});
  }
  if (req.path == "/ui/events") {
    events(req, responder);
  } else if (req.path == "/ui/action") {
    action(req, responder);
  } else if (req.path == "/ui/hold") {
    renew(req, responder);
  } else if (req.method != "GET") {
    responder.send(Refused(405, "only GET is served at " + req.path));
  } else {
    // Assets are served only from this site, may not be framed and send no referrer.
    responder.send({200,
                    std::string(asset->contentType),
                    std::string(asset->body),
                    {{"Cache-Control", "no-cache"},
                     {"Content-Security-Policy",
                      "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; "
                      "form-action 'none'"},
                     {"X-Frame-Options", "DENY"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Referrer-Policy", "no-referrer"}}});
  }
}

void PageHub::events(const http::Request& req, const http::Responder& responder) {
  if (req.method != "GET") return responder.send(Refused(405, "the event stream is GET"));
  // The stream needs no token, since it is what hands the token out; only a foreign Origin is
  // refused.
  const std::string origin = req.header("Origin");
  if (!origin.empty() && Lower(origin) != "http://" + Lower(req.header("Host")))
    return responder.send(Refused(403, "foreign origin " + origin));
  std::string page;
  {
    std::lock_guard lock(mutex_);
    // Page ids run p0, p1, ... and are never reused by this hub.
    page = "p" + std::to_string(nextPage_++);
  }
  // The close callback erases the page under the lock, then posts pageClosed so that the page's
  // holds are released on the apartment.
  auto stream = responder.openStream([this, page] {
    {
      std::lock_guard lock(mutex_);
      pages_.erase(page);
    }
    apartment_.post([this, page] { pageClosed(page); });
  });
  // If the apartment no longer takes work, the stream is closed at once rather than left open with
  // no page.
  if (!apartment_.post([this, page, stream] { welcome(page, stream); })) stream->close();
}

void PageHub::welcome(const std::string& page, const std::shared_ptr<http::EventStream>& stream) {
  // Pages already open get the changes first, so every window's sent text is current for the
  // newcomer, who is not yet in pages_ and gets nothing twice.
  broadcast(refresh());  // what the new page gets is what the others have
  // Open before it has its token, so that its first action finds it.
  const std::string token = RandomToken();
  {
    std::lock_guard lock(mutex_);
    // The stream may have closed between the post and now; its close callback has then already
    // run, so no entry is made.
    if (!stream->open()) return;
    pages_[page] = {stream, token};
  }
  // retry asks the browser to reconnect one second after the stream drops.
  std::string text = "retry: 1000\n" + Event("hello", json{{"page", page}, {"token", token}}.dump());
  // Closed windows are left out, and each series is sent from 0 to what the other pages have.
  for (const Window& w : windows_)
    if (w.sent != "null") text += WindowEvent(w.name, w.sent);
  for (const Series& s : series_) text += SeriesEvent(s.name, s.slice(0, s.sent));
  // A page whose welcome fails is forgotten, and the ping is not started for it.
  if (!stream->send(std::move(text))) {
    std::lock_guard lock(mutex_);
    pages_.erase(page);
    return;
  }
  pingTimer_->SetEnabled(true);
}

// Returns why an action from page cannot be trusted, or nothing when the page is open and the
// request carries its token.
std::optional<std::string> PageHub::unproven(const http::Request& req, const std::string& page) const {
  if (page.empty()) return "the request names no page";
  std::lock_guard lock(mutex_);
  const auto it = pages_.find(page);
  if (it == pages_.end()) return "page " + page + " is not open (its event stream has ended): reload the page";
  if (req.header("X-Vorkii-Token") != it->second.token) return "the X-Vorkii-Token is not page " + page + "'s";
  return std::nullopt;
}

std::vector<std::string> PageHub::refresh() {
  std::vector<std::string> out;
  for (Window& w : windows_) {
    std::string now;
    try {
      now = w.state().dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception& e) {
      support::WriteLogLine("(pages) state of " + w.name + ": " + e.what());
      continue;
    }
    if (now == w.sent) continue;
    w.sent = std::move(now);
    out.push_back(WindowEvent(w.name, w.sent));
  }
  for (Series& s : series_) {
    const std::uint64_t end = s.end();
    if (end == s.sent) continue;
    // A series whose end went back has started again and is resent whole: sent 500 and end 20 send
    // items 0 to 20.
    const std::uint64_t from = end < s.sent ? 0 : s.sent;  // started again
    out.push_back(SeriesEvent(s.name, s.slice(from, end)));
    s.sent = end;
  }
  return out;
}

void PageHub::broadcast(const std::vector<std::string>& events) {
  if (events.empty()) return;
  std::string text;
  for (const auto& e : events) text += e;
  bool none;
  {
    std::lock_guard lock(mutex_);
    for (auto it = pages_.begin(); it != pages_.end();) {
      if (it->second.stream->send(text)) {
        ++it;
      } else {
        it = pages_.erase(it);
      }
    }
    none = pages_.empty();
  }
  // The ping runs only while a page is open.
  if (none) pingTimer_->SetEnabled(false);
}

void PageHub::publish() {
  // The flag is cleared before refreshing, so a change made during the refresh queues another
  // publish instead of being lost.
  publishing_ = false;
  if (pagesOpen() == 0) return;
  broadcast(refresh());
}

void PageHub::Changed() {
  // exchange leaves at most one publish queued; if the post fails, the flag is reset so a later
  // change can try again.
  if (pagesOpen() == 0 || publishing_.exchange(true)) return;
  if (!apartment_.post([this] { publish(); })) publishing_ = false;
}

int PageHub::pagesOpen() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(pages_.size());
}

void PageHub::closeAll() {
  std::lock_guard lock(mutex_);
  for (auto& [page, open] : pages_) open.stream->close();
  pages_.clear();
}

void PageHub::action(const http::Request& req, const http::Responder& responder) {
  if (req.method != "POST") return responder.send(Refused(405, "actions are POST"));
  if (auto why = Foreign(req)) return responder.send(Refused(403, *why));
  const json body = json::parse(req.body, nullptr, false);
  static const std::string kShape = "an action is {\"page\", \"window\", \"control\", \"event\", \"value\"}";
  if (!body.is_object()) return responder.send(Refused(400, kShape));
  // An absent field reads as "", and a field that is not a string as nullopt, which fails the
  // shape check below.
  auto text = [&](const char* name) -> std::optional<std::string> {
    if (!body.contains(name)) return std::string();
    if (!body[name].is_string()) return std::nullopt;
    return body[name].get<std::string>();
  };
  const auto page = text("page"), window = text("window"), control = text("control"), event = text("event");
  // The page is proven before the shape is checked, so a request from an unknown page gets 403
  // even when malformed.
  if (auto why = unproven(req, page.value_or(""))) return responder.send(Refused(403, *why));
  if (!window || !control || !event || window->empty() || event->empty()) return responder.send(Refused(400, kShape));
  // A missing "value" becomes JSON null.
  Action a{*page, *window, *control, *event, body.value("value", json())};
  if (!apartment_.post([this, a = std::move(a), responder] { responder.send(run(a)); }))
    responder.send(Refused(503, "the driver is stopping"));
}

PageHub::Window* PageHub::find(const std::string& name) {
  for (Window& w : windows_)
    if (w.name == name) return &w;
  return nullptr;
}

http::Response PageHub::run(const Action& a) {
  Window* w = find(a.window);
  if (!w) return Reply(200, {{"error", "no window " + a.window}});
  // Holds are keyed by window and control, so a second "down" on the same control replaces the
  // first hold.
  const std::string key = a.window + "/" + a.control;
  json reply = {{"ok", true}};
  try {
    if (a.event == "down") {
      std::uint64_t generation;
      {
        std::lock_guard lock(mutex_);
        // A hold needs a page whose leaving can be seen.
        if (!pages_.count(a.page)) throw std::runtime_error("Page déconnectée du pilote : rechargez-la");
        // Each "down" gets a new generation, so cleanup for an older hold never removes a newer
        // one.
        generation = ++holdGeneration_;
        holds_[key] = {a.page, a.window, a.control, generation, platform::clock().monotonic() + kHoldLease};
      }
      leaseTimer_->SetEnabled(true);
      try {
        w->act(a);
      } catch (...) {
        std::lock_guard lock(mutex_);
        // If act throws, the hold is removed only if it is still this one.
        if (auto it = holds_.find(key); it != holds_.end() && it->second.generation == generation) holds_.erase(it);
        throw;
      }
      bool released;
      {
        std::lock_guard lock(mutex_);
        const auto it = holds_.find(key);
        // If the hold was released or replaced while act ran, "up" is sent at once so the control
        // is not left down.
        released = it == holds_.end() || it->second.generation != generation;
      }
      if (released) {
        Action up = a;
        up.event = "up";
        w->act(up);
      }
    } else if (a.event == "up") {
      bool held;
      {
        std::lock_guard lock(mutex_);
        // An "up" with no hold, such as after a lapsed lease already sent one, is dropped, so the
        // window sees one "up" per "down".
        held = holds_.erase(key) > 0;
      }
      if (held) w->act(a);
    } else {
      w->act(a);
    }
  } catch (const BadValue& e) {
    publish();
    return Refused(400, e.what());
  } catch (const std::exception& e) {
    reply = {{"error", e.what()}};
  }
  publish();
  return Reply(200, reply);
}

// An empty page releases any hold (a lapsed lease); otherwise the hold must belong to that page.
void PageHub::release(const std::string& key, const std::string& page) {
  Hold hold;
  {
    std::lock_guard lock(mutex_);
    const auto it = holds_.find(key);
    if (it == holds_.end() || (!page.empty() && it->second.page != page)) return;
    hold = it->second;
    holds_.erase(it);
  }
  support::WriteLogLine("(pages) " + key + " released: its page stopped holding it");
  if (Window* w = find(hold.window)) {
    try {
      // The window is acted on outside the lock; a failure is shown to the user, since no request
      // is waiting for it.
      w->act({hold.page, hold.window, hold.control, "up", json()});
    } catch (const std::exception& e) {
      support::NotifyUser(e.what());
    }
  }
  publish();
}

void PageHub::checkLeases() {
  const auto now = platform::clock().monotonic();
  std::vector<std::string> lapsed;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, hold] : holds_)
      if (hold.deadline <= now) lapsed.push_back(key);
  }
  // Lapsed keys are gathered first and released outside the lock, since release takes the lock
  // itself.
  for (const auto& key : lapsed) release(key, "");
  bool none;
  {
    std::lock_guard lock(mutex_);
    none = holds_.empty();
  }
  // The lease check runs only while a hold exists; the next "down" turns it on again.
  if (none) leaseTimer_->SetEnabled(false);
}

void PageHub::pageClosed(const std::string& page) {
  std::vector<std::string> held;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [key, hold] : holds_)
      if (hold.page == page) held.push_back(key);
  }
  for (const auto& key : held) release(key, page);
  // The page's holds are released before the pageClosed listeners run.
  for (const auto& closed : pageClosed_) closed(page);
}

void PageHub::renew(const http::Request& req, const http::Responder& responder) {
  if (req.method != "POST") return responder.send(Refused(405, "holds are renewed with POST"));
  if (auto why = Foreign(req)) return responder.send(Refused(403, *why));
  const json body = json::parse(req.body, nullptr, false);
  if (!body.is_object() || (body.contains("page") && !body["page"].is_string()))
    return responder.send(Refused(400, "a renewal is {\"page\"}"));
  const std::string page = body.value("page", "");
  if (auto why = unproven(req, page)) return responder.send(Refused(403, *why));
  int held = 0;
  {
    std::lock_guard lock(mutex_);
    // Every hold of the page gets the same new deadline; a count of 0 tells the page it holds
    // nothing.
    const auto deadline = platform::clock().monotonic() + kHoldLease;
    for (auto& [key, hold] : holds_) {
      if (hold.page != page) continue;
      hold.deadline = deadline;
      ++held;
    }
  }
  responder.send(Reply(200, {{"held", held}}));
}

}  // namespace vorkii::ui::web
