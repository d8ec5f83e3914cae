// Requests from web browsers. A page of another site may make a browser
// send requests here; it cannot read the answers, unless its name is made
// to point at this machine (DNS rebinding), where its requests carry its
// own name as Host. So a browser's request must name this machine by one of
// its addresses or a local name. Native clients (ASCOM programs, scripts)
// send no browser headers and are not concerned.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "http/allow_list.h"
#include "http/http_server.h"

namespace vorkii::http {

// True for a Host header (as sent, with or without a port) that names this
// machine: a loopback address (127.0.0.0/8, ::1), one of `own` (its
// interfaces' addresses), or a local name (one without a dot, or under
// .local, .lan, .home.arpa, .internal, .localhost). A name whose last label
// is a number (2130706433, 0x7f000001, 10.0.0.011) is an IPv4 address to a
// browser, in a spelling of its own: never a local name.
bool LocalHostName(const std::string& host, const std::vector<IpAddress>& own);

// True when a browser sent the request: it bears Origin or Sec-Fetch-Site,
// which browsers add and scripts cannot remove.
bool FromBrowser(const Request& req);

// Why a request from a browser is refused, if it is: another name than one
// of this machine (MachineAddresses) in Host.
std::optional<std::string> ForeignHost(const Request& req);

}  // namespace vorkii::http
