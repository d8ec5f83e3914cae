// Where and for whom the daemon serves: the HTTP server's address, allow
// list and limits, and the Alpaca discovery port.
#pragma once

#include "http/allow_list.h"
#include "http/http_server.h"

namespace vorkii::app {

struct ServerOptions {
  http::Endpoint listen;      // default 127.0.0.1:11111; port 0: any free port (tests)
  http::AllowList allow;      // empty: everyone who can reach the address
  int discoveryPort = 32227;  // 0: any free port (tests)
  http::Limits limits;
};

}  // namespace vorkii::app
