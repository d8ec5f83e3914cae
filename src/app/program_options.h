// The command line of vorkii. Errors name the argument and say what is wrong
// with it.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/server_options.h"

namespace vorkii::app {

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The automation server's switches, recognised with "-", "--" or "/" in any
// letter case: registering installs and enables the systemd unit, for the
// machine or for the current user; unregistering disables and removes it.
enum class Registration { None, Register, Unregister, RegisterPerUser, UnregisterPerUser };

struct ProgramOptions {
  enum class Action { Serve, Help, Version, Typelib, Ports, Registration };
  Action action = Action::Serve;
  bool sim = false;
  ServerOptions server;
  std::optional<std::string> settingsFile;
  Registration registration = Registration::None;
  std::optional<std::string> root;  // registration into a system image at this folder
  bool startedByAutomation = false;  // AUTOMATION or EMBEDDING: runs as usual
};

// Raises UsageError.
ProgramOptions ParseProgramOptions(const std::vector<std::string>& args);

// A TCP or UDP port number: 0..65535 (0: any free port). Raises UsageError
// naming `what`.
int ParsePortNumber(const std::string& what, const std::string& text);

extern const char* const kUsage;

}  // namespace vorkii::app
