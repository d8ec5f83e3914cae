// Requests from web browsers. A page of another site may make a browser
// send requests here; it cannot read the answers, unless its name is made
// to point at this machine (DNS rebinding), where its requests carry its
// own name as Host. So a browser's request must name this machine by an
// address or a local name. Native clients (ASCOM programs, scripts) send no
// browser headers and are not concerned.
#pragma once

#include <optional>
#include <string>

#include "driver/http_server.h"

namespace vorkii::driver {

// True for a Host header (as sent) that names this machine by an address or
// a local name (one without a dot, or under .local, .lan, .home.arpa,
// .internal, .localhost), with or without a port.
bool LocalHostName(const std::string& host);

// True when a browser sent the request: it bears Origin or Sec-Fetch-Site,
// which browsers add and scripts cannot remove.
bool FromBrowser(const http::Request& req);

// Why a request from a browser is refused, if it is: another name than one
// of this machine in Host.
std::optional<std::string> ForeignHost(const http::Request& req);

}  // namespace vorkii::driver
