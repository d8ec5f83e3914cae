// Why a TCP address cannot be listened on, in the system's words: used after
// the HTTP server failed to bind, to tell the user the reason.
#pragma once

#include <string>

namespace vorkii::platform {

// Tries to bind and listen on `host`:`port` (then lets go). Returns the
// system's reason for a failure ("Address already in use", "Permission
// denied", "Cannot assign requested address", a name-lookup error), or an
// empty text when it succeeds now.
std::string TcpListenFailure(const std::string& host, int port);

}  // namespace vorkii::platform
