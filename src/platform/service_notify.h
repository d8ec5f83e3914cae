// Readiness and status for the service manager, by the notification protocol
// of systemd (a datagram of "NAME=value" lines to the socket named by
// $NOTIFY_SOCKET; a leading "@" names an abstract socket). Outside a service
// of Type=notify the variable is absent and nothing is sent.
#pragma once

#include <string>

namespace vorkii::platform {

// Sends `state` (for example "READY=1\nSTATUS=serving on 127.0.0.1:11111").
// Returns false when there is no manager to tell or the datagram could not
// be sent.
bool NotifyServiceManager(const std::string& state);

}  // namespace vorkii::platform
