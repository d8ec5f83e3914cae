// Which processes hold a device open: named in the message of a port that
// another program uses, so that the person knows what to stop.
#pragma once

#include <string>

namespace vorkii::platform {

// "vorkii (pid 1234)", several joined by ", ", of the processes other than
// this one whose open descriptors lead to `device` (symbolic links
// followed); "" when none is found (a process of another user, unreadable
// without privileges, is not seen).
std::string DeviceHolders(const std::string& device);

}  // namespace vorkii::platform
