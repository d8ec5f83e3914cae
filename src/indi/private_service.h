// INDI's SIMULATION switch: a vorkii of the driver's own on the simulated
// controller (`vorkii --sim`), on a loopback port of its own and with its
// own settings file, so that it touches neither a running service nor the
// user's settings. It ends with the driver's disconnection.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace vorkii::indi {

class PrivateService {
 public:
  // Starts `program` (a vorkii) and waits, at most 20 s, until it serves;
  // raises std::runtime_error with what it printed otherwise. Its output
  // goes to `logFile`.
  PrivateService(const std::filesystem::path& program, const std::filesystem::path& settingsFile,
                 const std::filesystem::path& logFile);
  // Stops it in order (the mount disconnected, its position saved).
  ~PrivateService();
  PrivateService(const PrivateService&) = delete;
  PrivateService& operator=(const PrivateService&) = delete;

  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The vorkii program installed beside the running one.
std::filesystem::path ProgramBesideThisOne(const std::string& name);

}  // namespace vorkii::indi
