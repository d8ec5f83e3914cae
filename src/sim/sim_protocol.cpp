/*
 * Converts between the card's wire and memory formats and physical speeds. DecodeFrame checks an
 * 8-byte frame's 7-bit checksum and restores bit 7 of the four parameters from flag bits in byte
 * 6. SpeedsFromBlock turns the period words of the parameter memory into micro-steps per second by
 * dividing the time base, and DefaultBlock builds those words from the sidereal rate.
 * StepsFromParams and RateFromSpeedParams decode the parameters of step moves and "R" speeds.
 */
#include "sim/sim_protocol.h"

#include <cmath>

namespace vorkii::sim {

namespace {

// Parameter words are little-endian: low byte at `low`, high byte after it.
unsigned Word(const Block& b, int low) { return b[static_cast<std::size_t>(low)] + 256u * b[static_cast<std::size_t>(low) + 1]; }

void PutWord(Block& b, int low, unsigned value) {
  b[static_cast<std::size_t>(low)] = static_cast<std::uint8_t>(value & 0xFF);
  b[static_cast<std::size_t>(low) + 1] = static_cast<std::uint8_t>(value >> 8);
}

// A zero period gives speed 0 instead of a division by zero.
double Over(double numerator, double divisor) { return divisor == 0 ? 0.0 : numerator / divisor; }

// Seconds to reach the fast speed for acceleration index 0 (gentle) .. 3
// (abrupt).
constexpr double kRampSeconds[4] = {4.0, 2.0, 1.0, 0.25};

}  // namespace

std::optional<FrameIn> DecodeFrame(const std::array<std::uint8_t, 8>& f) {
  unsigned sum = 0;
  for (int i = 0; i < 7; ++i) sum += f[static_cast<std::size_t>(i)];
  // The checksum is the low 7 bits of the sum of the first seven bytes; the high nibble of the
  // flag byte must be 0.
  if ((sum & 0x7F) != f[7] || (f[6] & 0xF0) != 0) return std::nullopt;
  FrameIn in{f[0], f[1], {f[2], f[3], f[4], f[5]}};
  // Flag bit 3 belongs to P1 and bit 0 to P4: a flag byte of 0x0A sets bit 7 of P1 and P3.
  static constexpr std::uint8_t kFlag[4] = {8, 4, 2, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    if (in.p[i] & 0x80) return std::nullopt;  // parameters travel on 7 bits
    if (f[6] & kFlag[i]) in.p[i] = static_cast<std::uint8_t>(in.p[i] | 0x80);
  }
  return in;
}

CardSpeeds SpeedsFromBlock(const Block& b) {
  CardSpeeds s;
  s.guiding = Over(kTimeBaseHz, Word(b, 0) + b[2] / 10.0);
  s.corrPlus = Over(kTimeBaseHz, Word(b, 3));
  s.corrMinus = Over(kTimeBaseHz, Word(b, 5));
  // The slow and fast words are stored scaled by 8 and 32, matching the factors DefaultBlock
  // applies.
  s.slow = Over(8 * kTimeBaseHz, Word(b, 7));
  s.fast = Over(32 * kTimeBaseHz, Word(b, 9));
  const double top = s.fast > 0 ? s.fast : 50000.0;
  // Acceleration brings the fast speed within the ramp time: fast 1000 steps/s at index 1 gives
  // 500 steps/s².
  s.accel = top / kRampSeconds[b[11] & 3];
  return s;
}

Block DefaultBlock(bool rightAscension) {
  Block b{};
  const double turn = 360.0 * kMicrostepsPerMotorTurn;     // micro-steps per axis turn
  const double sidereal = turn / 86164.0905;               // micro-steps per second
  const double q = kTimeBaseHz / sidereal;                 // 5843.38
  PutWord(b, 0, static_cast<unsigned>(q));
  // The fraction goes into byte 2 in tenths: q = 5843.38 stores 5843 and lround(3.8) = 4.
  b[2] = static_cast<std::uint8_t>(std::lround((q - std::trunc(q)) * 10));
  const double plus = rightAscension ? 1.25 : 0.25, minus = rightAscension ? 0.75 : 0.25;
  PutWord(b, 3, static_cast<unsigned>(std::lround(kTimeBaseHz / (plus * sidereal))));
  PutWord(b, 5, static_cast<unsigned>(std::lround(kTimeBaseHz / (minus * sidereal))));
  // Slow speed is 0.1 degree per second of the axis and fast speed 2 degrees per second.
  PutWord(b, 7, 8 * static_cast<unsigned>(std::lround(kTimeBaseHz / (turn * 0.1 / 360))));
  PutWord(b, 9, 32 * static_cast<unsigned>(std::lround(kTimeBaseHz / (turn * 2.0 / 360))));
  b[11] = 1;  // moderate acceleration
  b[12] = 0;  // normal direction
  b[24] = b[25] = b[26] = 3;  // 100 % current
  b[28] = 360 >> 8;
  b[29] = 360 & 0xFF;
  return b;
}

std::int32_t StepsFromParams(const std::array<std::uint8_t, 4>& p) {
  // Sign and 31-bit magnitude: bit 7 of P1 is the sign, so 0x80 00 00 05 is -5 steps.
  const std::int32_t magnitude = ((p[0] & 0x7F) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  return (p[0] & 0x80) ? -magnitude : magnitude;
}

double RateFromSpeedParams(const std::array<std::uint8_t, 4>& p) {
  // Period from P1 and P2, high byte first, plus P3 tenths; P4 equal to 1 gives direction B
  // (positive), any other value A.
  const double period = (p[0] << 8 | p[1]) + p[2] / 10.0;
  if (period == 0) return 0;
  return (p[3] == 1 ? 1.0 : -1.0) * kTimeBaseHz / period;
}

// The five speed words: guiding, the two correction speeds, slow and fast.
bool IsWordAddress(int address) {
  return address == 0 || address == 3 || address == 5 || address == 7 || address == 9;
}

}  // namespace vorkii::sim
