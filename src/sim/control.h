// Text commands that steer a running simulator (vorkii-sim's control socket).
#pragma once

#include <string>

#include "sim/simulator.h"

namespace vorkii::sim {

// Runs one command line and returns its answer (one line, "error: ..." when
// the command is not understood):
//   angles                      mechanical angles and counters of both axes
//   corrections                 when each axis's last pulse or correction ended
//   silent AXIS on|off          the card answers nothing
//   busy AXIS on|off            the card's probe always answers busy
//   reset AXIS                  the card's counter reads 0 from now
//   drop P | corrupt P          drop or corrupt each reply byte with probability P
//   delay P MS                  delay each reply byte by MS ms with probability P
//   pacing on|off               bytes at 19200 baud, or at once
//   close                       close the line
//   unplug                      the adapter pulled out: the pseudo-terminal
//                               and the link to it go away
//   replug                      a new pseudo-terminal at the same link
//                               ("ok <its path>")
//   wirelog                     the wire log so far, one exchange a line
//   wiretake                    the same, and the log starts afresh
std::string RunControlCommand(Simulator& sim, const std::string& line);

}  // namespace vorkii::sim
