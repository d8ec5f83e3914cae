// The automation server's registration switches on a systemd machine:
// registering installs the unit that starts this program and enables it;
// unregistering disables it and removes what registering wrote. Each step
// is told as it is done.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "app/program_options.h"

namespace vorkii::app {

inline constexpr const char* kUnitName = "vorkii.service";

// Exit statuses of a registration.
inline constexpr int kRegistrationDone = 0;
inline constexpr int kRegistrationFailed = 1;
inline constexpr int kRegistrationNotPermitted = 4;

// The unit that starts `executable`: the system unit (a user of its own in
// group dialout, hardened) or the unit of one user.
std::string SystemUnitText(const std::string& executable);
std::string UserUnitText(const std::string& executable);

// Carries out `what` (not None). `root`: a system image to work on instead
// of this machine (nothing is started or stopped then). Steps go to `out`,
// failures to standard error. Returns one of the statuses above.
int RunRegistration(Registration what, const std::optional<std::string>& root, std::ostream& out);

}  // namespace vorkii::app
