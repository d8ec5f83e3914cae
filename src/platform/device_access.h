// Whether this process may use a serial device, and if not for lack of
// permission, what to do about it: the device, its owner and group, its
// mode, and the fix (most often: join the group, usually "dialout").
#pragma once

#include <optional>
#include <string>

namespace vorkii::platform {

// The explanation of a refused open of `device`: "permission denied on
// /dev/ttyUSB0 (owner root, group dialout, crw-rw----): user obs is not in
// group dialout. Fix: sudo usermod -aG dialout obs, then log in again".
std::string PermissionAdvice(const std::string& device);

// PermissionAdvice when this process may not both read and write the
// existing `device`; nullopt when it may (or when it does not exist).
std::optional<std::string> PermissionProblem(const std::string& device);

}  // namespace vorkii::platform
