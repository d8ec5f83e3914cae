// The pages: how the window models of src/ui reach browsers and how users
// act on them. One hub serves every page of the daemon; a new window (a
// setup dialog, say) needs only addWindow and its markup in an asset.
//
// Windows. A window is registered with a name and two functions, both run
// on the apartment: `state` gives the window as JSON, or null while it is not
// shown; `act` runs a user's event on it and raises, with the message the
// page shows in an error box, when the handler fails. A window's JSON is
// {"caption", "modal", "controls": {name: {"caption", "visible", "enabled",
// …}}, …} (control_json.h). The pages draw a window whose state has "modal":
// true as a modal box over everything else for as long as its state is not
// null; any page may answer it.
//
// Series. Append-only lists (the trace pane's lines, the sky map's track):
// `end` gives the number of items ever added, `slice(from, to)` the items in
// [from, to) that are still kept. Pages get what is new.
//
// The event stream, GET /ui/events (Server-Sent Events). A page first gets
// "hello" {"page", "token"}: its id and its own token, good for as long as
// this stream is open (a page that reconnects gets new ones). Then a
// "window" event {"name", "state"} per shown window and a "series" event
// {"name", "from", "items"} per series with all it keeps: a page that
// reconnects gets the whole state first. Afterwards
// Changed() (any thread) has the apartment compare every window's state with
// what the pages have and send only the windows that changed (state null
// closes one), and the new items of each series. A "ping" event goes out
// every kPing, so that a page notices a dead connection.
//
// Actions, POST /ui/action with the JSON body {"page", "window", "control",
// "event", "value"}: run on the apartment like any client call, in the order
// they came. The answer, {"ok": true} or {"error": message}, comes once the
// change has gone to every page. A value that the control cannot hold
// (BadValue, action_value.h) is answered 400 with the handler's message,
// and nothing has changed.
//
// Press and hold. The event "down" holds its control for its page until the
// page sends "up", its event stream closes, or it stops renewing the hold
// with POST /ui/hold {"page"}: the hold lapses kHoldLease after the last
// renewal. Then the hub runs the window's act with "up" itself. An "up" that
// comes while "down" still runs (inside one of its waits) is run again once
// "down" has returned, so that no move outlives its release.
//
// Security. Every route answers only a Host that is an address of this
// machine or a local name (a page of a DNS-rebinding site cannot pass for
// the daemon's). The stream and the actions refuse a foreign Origin;
// actions and holds need a JSON body and, in the header X-Vorkii-Token, the
// token that "hello" gave the page they name, which no page of another site
// can send without the browser asking first, and the hub never answers that
// question: it sends no CORS header at all. A request that names no page, a
// page whose stream has ended, or carries another page's token is refused
// (403). The pages
// go out with a Content-Security-Policy that forbids framing them and
// loading anything from elsewhere.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "http/http_server.h"
#include "platform/apartment.h"

namespace vorkii::ui::web {

using nlohmann::json;

struct Action {
  std::string page, window, control, event;
  json value;
};

class PageHub {
 public:
  static constexpr std::chrono::milliseconds kHoldLease{600};
  static constexpr std::chrono::milliseconds kLeaseCheck{100};
  static constexpr std::chrono::milliseconds kPing{15000};

  // The hub must outlive the HTTP server that routes to it.
  explicit PageHub(platform::Apartment& apartment);
  ~PageHub();
  PageHub(const PageHub&) = delete;
  PageHub& operator=(const PageHub&) = delete;

  // Registration, before the server starts.
  void addWindow(std::string name, std::function<json()> state, std::function<void(const Action&)> act);
  struct Slice {
    std::uint64_t from = 0;  // the first item given (older ones are gone)
    json items = json::array();
  };
  void addSeries(std::string name, std::function<std::uint64_t()> end,
                 std::function<Slice(std::uint64_t from, std::uint64_t to)> slice);
  // Serves the asset `asset` (assets.h) at `path` too ("/" for the hand pad).
  void addPage(std::string path, std::string asset);
  // `closed(page)` runs on the apartment when a page's event stream ends.
  void addPageClosed(std::function<void(const std::string& page)> closed);
  platform::Apartment& apartment() { return apartment_; }

  // The handler of the pages' routes, to mount where they are served: the
  // pages (addPage), the assets, /ui/events, /ui/action and /ui/hold. A path
  // that is none of them gets http::NoRoute. Network thread.
  void handle(const http::Request& req, http::Responder responder);

  // Something shown may have changed; any thread. Nothing happens while no
  // page is open.
  void Changed();
  // Pages with an open event stream; any thread.
  int pagesOpen() const;
  // Ends every event stream (the daemon is stopping).
  void closeAll();

 private:
  struct Window {
    std::string name;
    std::function<json()> state;
    std::function<void(const Action&)> act;
    std::string sent = "null";  // the state the pages have
  };
  struct Series {
    std::string name;
    std::function<std::uint64_t()> end;
    std::function<Slice(std::uint64_t, std::uint64_t)> slice;
    std::uint64_t sent = 0;
  };
  struct OpenPage {
    std::shared_ptr<http::EventStream> stream;
    std::string token;  // the page's own, given in its "hello"
  };
  struct Hold {
    std::string page, window, control;
    std::uint64_t generation = 0;
    platform::Clock::Nanos deadline{};
  };

  void events(const http::Request& req, const http::Responder& responder);
  void action(const http::Request& req, const http::Responder& responder);
  void renew(const http::Request& req, const http::Responder& responder);
  // Why `req` may not act for `page`, if it may not: no page, a page not
  // open, another page's token. Any thread.
  std::optional<std::string> unproven(const http::Request& req, const std::string& page) const;
  // Apartment.
  void welcome(const std::string& page, const std::shared_ptr<http::EventStream>& stream);
  std::vector<std::string> refresh();
  void publish();
  void broadcast(const std::vector<std::string>& events);
  http::Response run(const Action& a);
  void release(const std::string& key, const std::string& page);
  void checkLeases();
  void pageClosed(const std::string& page);
  Window* find(const std::string& name);

  platform::Apartment& apartment_;
  std::vector<Window> windows_;
  std::vector<std::function<void(const std::string&)>> pageClosed_;
  std::vector<Series> series_;
  std::map<std::string, std::string> pagePaths_;  // path → asset
  std::unique_ptr<platform::MessageTimer> leaseTimer_, pingTimer_;
  std::atomic<bool> publishing_{false};  // a publication is queued
  std::uint64_t holdGeneration_ = 0;

  mutable std::mutex mutex_;  // guards what follows
  std::map<std::string, OpenPage> pages_;
  std::map<std::string, Hold> holds_;  // "window/control" → hold
  std::uint64_t nextPage_ = 1;
};

}  // namespace vorkii::ui::web
