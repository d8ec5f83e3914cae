// A pseudo-terminal pair: the master side for a simulated device, the slave
// side's path for the driver, which opens it as it opens any serial port.
#pragma once

#include <string>

namespace vorkii::platform {

class PseudoTerminal {
 public:
  // Opens a new pair in raw mode; raises std::system_error on failure.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  int masterFd() const { return master_; }
  const std::string& slavePath() const { return slavePath_; }
  // Closes the master: the line goes dead for the slave's user.
  void closeMaster();

 private:
  int master_ = -1;
  // Kept open so that the master does not see a hang-up between two users
  // of the slave.
  int slaveKeeper_ = -1;
  std::string slavePath_;
};

}  // namespace vorkii::platform
