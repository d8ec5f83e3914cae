// Messages for the user that must not block the driver: shown on open pages
// once they exist, and always written to standard error.
#pragma once

#include <functional>
#include <string>

namespace vorkii::support {

using NoticeSink = std::function<void(const std::string&)>;

// Shows `text` to the user through the installed sink.
void NotifyUser(const std::string& text);
// Installs a sink (an empty one restores the default: standard error).
void SetNoticeSink(NoticeSink sink);

}  // namespace vorkii::support
