/*
 * Runs one control line. The first word picks the verb, and its arguments are read in order from
 * the same stream; a missing or out-of-range argument makes every verb test fail, so the line ends
 * in the error reply. Line faults are copied from the simulator first and only the parsed field is
 * changed before writing back, so drop, corrupt and delay keep each other's settings.
 */
#include "sim/control.h"

#include <cstdio>
#include <sstream>

namespace vorkii::sim {

namespace {

// Only axis 0 or 1 is accepted.
bool ParseAxis(std::istringstream& in, int& axis) { return static_cast<bool>(in >> axis) && (axis == 0 || axis == 1); }

bool ParseSwitch(std::istringstream& in, bool& on) {
  std::string word;
  if (!(in >> word) || (word != "on" && word != "off")) return false;
  on = word == "on";
  return true;
}

// Accepts 0 and 1 inclusive; text that is not a number fails the stream read.
bool ParseProbability(std::istringstream& in, double& p) {
  return static_cast<bool>(in >> p) && p >= 0 && p <= 1;
}

// One line per entry: the time with six decimals, ">" for bytes towards the controller and "<"
// otherwise, then the bytes in hex, as "12.500000 > 06 01".
std::string WireLogText(const std::vector<WireEntry>& log) {
  std::string out;
  char head[48];
  for (const WireEntry& e : log) {
    std::snprintf(head, sizeof head, "%.6f %s", e.timeS, e.toController ? ">" : "<");
    out += head;
    for (auto b : e.bytes) {
      std::snprintf(head, sizeof head, " %02X", b);
      out += head;
    }
    out += "\n";
  }
  return out;
}

}  // namespace

std::string RunControlCommand(Simulator& sim, const std::string& line) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  int axis = 0;
  bool on = false;
  LineFaults faults = sim.lineFaults();
  if (verb == "angles") {
    char buf[160];
    std::snprintf(buf, sizeof buf, "ra_steps=%.3Lf dec_steps=%.3Lf ra_counter=%d dec_counter=%d",
                  sim.angleSteps(0), sim.angleSteps(1), sim.counter(0), sim.counter(1));
    return buf;
  }
  if (verb == "corrections") {
    char buf[96];
    std::snprintf(buf, sizeof buf, "ra_end=%.6f dec_end=%.6f", sim.correctionEndS(0), sim.correctionEndS(1));
    return buf;
  }
  if (verb == "silent" && ParseAxis(in, axis) && ParseSwitch(in, on)) {
    sim.setSilent(axis, on);
    return "ok";
  }
  if (verb == "busy" && ParseAxis(in, axis) && ParseSwitch(in, on)) {
    sim.setStuckBusy(axis, on);
    return "ok";
  }
  if (verb == "reset" && ParseAxis(in, axis)) {
    sim.resetCounter(axis);
    return "ok";
  }
  if (verb == "drop" && ParseProbability(in, faults.dropProbability)) {
    sim.setLineFaults(faults);
    return "ok";
  }
  if (verb == "corrupt" && ParseProbability(in, faults.corruptProbability)) {
    sim.setLineFaults(faults);
    return "ok";
  }
  // P is read before MS, and MS is bounded to 0..60000 ms.
  if (verb == "delay" && ParseProbability(in, faults.delayProbability) && (in >> faults.delayMs) &&
      faults.delayMs >= 0 && faults.delayMs <= 60000) {
    sim.setLineFaults(faults);
    return "ok";
  }
  if (verb == "pacing" && ParseSwitch(in, on)) {
    sim.setPacing(on);
    return "ok";
  }
  if (verb == "close") {
    sim.closeLine();
    return "ok";
  }
  if (verb == "unplug") {
    sim.unplug();
    return "ok";
  }
  if (verb == "replug") {
    sim.replug();
    return "ok " + sim.slavePath();
  }
  if (verb == "wirelog") return WireLogText(sim.wireLog());
  // Unlike wirelog, this empties the simulator's log after reading it.
  if (verb == "wiretake") return WireLogText(sim.takeWireLog());
  return "error: unknown or malformed command: " + line;
}

}  // namespace vorkii::sim
