// The cards' parameter memory as the setup shows it: the conversions between
// a card's 48-byte block and the values of the setup dialog (micro-steps per
// second, percent, reduction), and the procedures that read both cards'
// blocks and write one card's parameters.
//
// Layout (block byte k is the parameter at address k; words low byte first):
//   0-1 guiding divisor N, 2 its tenths T: 625000 / (N + T/10) micro-steps/s
//   3-4 plus-correction divisor D, 5-6 minus-correction D: 625000 / D
//   7-8 slow slew D: 5000000 / D; 9-10 fast slew D: 20000000 / D
//   11 acceleration 0..3, 12 direction (1 reversed), 24-26 current codes c of
//   guiding, slow, fast: (c + 1) × 25 percent, 28-29 reduction (high byte
//   first), 42 hand-pad type (0 or 1).
// Other bytes are neither interpreted nor written.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/parameter_block.h"

namespace vorkii::link {

// Where the cards keep the hand-pad type: the same address for reading and
// writing, so that what is written reads back.
inline constexpr std::uint8_t kHandPadAddress = 42;

// One axis card's parameters in the units of the setup dialog.
struct AxisMemory {
  // Micro-steps per second; 0 stands for a divisor of 0 (and is written so).
  double V_Guidage = 0, V_Corr_P = 0, V_Corr_M = 0, V_Point_L = 0, V_Point_R = 0;
  int Accel = 0;  // 0 "douce" … 3 "brusque"; -1 none selected (written as 0)
  bool DIR = false;  // "Inverse"
  int Courant_Guidage = 25, Courant_Lent = 25, Courant_Rapide = 25;  // percent
  int Reduc = 0;  // motor turns per axis turn, 1..65535
  int Raq_Can = 0;  // hand-pad type: 0 « Valméca », 1 « Canadienne »
  bool operator==(const AxisMemory&) const = default;
};

// Micro-steps per axis turn for a reduction: R × 128 × 200.
std::int64_t ResolutionOf(int reduction);

// The dialog values of a block. Currents are limited to 25..100.
AxisMemory MemoryFromBlock(const ParameterBlock& block);

// A speed as the dialog shows it: "0" for 0, else "%1.3f" for the guiding
// speed and "%1.2f" for the others.
std::string SpeedText(double microstepsPerS, bool guiding);

// The guiding divisor of a speed: N = trunc(q), T = round(frac(q) × 10)
// (0..10) with q = 625000 / V; {0, 0} for V ≤ 0; nullopt when N does not fit
// in 16 bits or V is not finite.
struct GuidingDivisor {
  unsigned N = 0;
  unsigned T = 0;
  bool operator==(const GuidingDivisor&) const = default;
};
std::optional<GuidingDivisor> GuidingDivisorOf(double microstepsPerS);
// The divisor of a correction (multiple 1), slow (8) or fast (32) speed:
// multiple × round(625000 / V); 0 for V ≤ 0; nullopt when it does not fit in
// 16 bits, V is not finite, or V is so high that it rounds to 0.
std::optional<unsigned> SpeedDivisorOf(double microstepsPerS, unsigned multiple);

// One "L" command: the address and its two value bytes.
struct ParamWrite {
  std::uint8_t address = 0;
  std::uint8_t first = 0;
  std::uint8_t second = 0;
  bool operator==(const ParamWrite&) const = default;
};

// A dialog value that the card cannot store.
struct MemoryFieldError {
  std::string field;  // the AxisMemory member: "V_Guidage", "Reduc", …
  std::string reason;
};

// The parameter writes of one axis, in the order the card takes them
// (guiding N, T, corrections, slews, acceleration, direction, reduction high
// and low, hand pad, currents), or the fields that cannot be stored.
struct MemoryEncoding {
  std::vector<ParamWrite> writes;
  std::vector<MemoryFieldError> errors;
};
MemoryEncoding EncodeAxisMemory(const AxisMemory& values);

// The block bytes that `writes` set.
ParameterBlock ApplyWrites(ParameterBlock block, const std::vector<ParamWrite>& writes);

// The outcome of a procedure; `message` tells the user what went wrong.
// `differing`: the parameter addresses of each card (RA, DEC) whose
// read-back is not what was written.
struct MemoryOutcome {
  bool ok = false;
  std::string message;
  std::array<std::vector<std::uint8_t>, 2> differing{};
};

// Reads both cards' blocks through port `port` (or the connection's port
// when it is already open, which then stays open). A card that is not ready
// is skipped (nullopt) without a message; a block that does not come whole
// gives nullopt and "Erreur deviceready du device <axis> <port>!".
struct MemoryRead {
  bool opened = false;
  std::optional<ParameterBlock> block[2];
  std::vector<std::string> messages;
};
MemoryRead ReadParameterMemory(int port);

// Writes both cards: each card must be ready first; after every parameter
// the card's reply is awaited for at most kWriteReplyMs but not required
// (cards are not known to acknowledge), and the card must be ready again
// within `readyWaitMs` (busy while it stores). Each card's block is then
// read back and compared: that is what proves the write. A card that stops
// answering ends the procedure; a read-back that differs does not keep the
// other card from being written, and the outcome names the parameters of
// each card that differ. The waits process no messages. The port is used as
// ReadParameterMemory does.
inline constexpr int kWriteReplyMs = 250;
MemoryOutcome WriteParameterMemory(int port, const AxisMemory& ra, const AxisMemory& dec,
                                   int readyWaitMs = 2000);

}  // namespace vorkii::link
