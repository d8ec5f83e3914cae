// Messages for the user that never block the driver: written to the trace
// log, and shown through the installed sink (by default standard error, as
// warnings of the operational log; the pages once they exist).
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
