// Runs another program (systemctl) and collects what it printed.
#pragma once

#include <string>
#include <vector>

namespace vorkii::platform {

struct CommandResult {
  int exitStatus = -1;  // 127: could not be started; 128 + n: ended by signal n
  std::string output;   // standard output and standard error together
};

// Runs argv[0] (looked up in PATH) with its arguments, standard input from
// /dev/null, and waits for it.
CommandResult RunCommand(const std::vector<std::string>& argv);

}  // namespace vorkii::platform
