// The wire protocol as an axis card sees it: frames in, parameters out, and
// the speeds that a parameter block stands for. Pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vorkii::sim {

inline constexpr std::uint8_t kAck = 6;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr double kTimeBaseHz = 625000.0;
inline constexpr int kBlockBytes = 48;
inline constexpr int kMicrostepsPerMotorTurn = 25600;

using Block = std::array<std::uint8_t, kBlockBytes>;

// A framed command with its parameters restored (high bits from byte 6);
// nullopt when the checksum is wrong.
struct FrameIn {
  std::uint8_t address;
  std::uint8_t command;
  std::array<std::uint8_t, 4> p;
};
std::optional<FrameIn> DecodeFrame(const std::array<std::uint8_t, 8>& bytes);

// Micro-steps per second of each speed class, from a parameter block.
struct CardSpeeds {
  double guiding = 0;    // 625000 / (word(0,1) + byte 2 / 10)
  double corrPlus = 0;   // 625000 / word(3,4)
  double corrMinus = 0;  // 625000 / word(5,6)
  double slow = 0;       // 5000000 / word(7,8)
  double fast = 0;       // 20000000 / word(9,10)
  double accel = 0;      // micro-steps/s², from byte 11 and the fast speed
};
CardSpeeds SpeedsFromBlock(const Block& block);

// The block of a card with a reduction of 360: sidereal guiding, 0.1 °/s slow
// and 2 °/s fast slews, and corrections of a quarter of the sidereal rate on
// the sky either way: 1.25 and 0.75 times sidereal on the right-ascension
// card (its correction speeds replace tracking), 0.25 times both ways on the
// declination card.
Block DefaultBlock(bool rightAscension = true);

// Signed micro-steps of a "p" move.
std::int32_t StepsFromParams(const std::array<std::uint8_t, 4>& p);
// Signed micro-steps per second of an "R" speed (0 stops the drive).
double RateFromSpeedParams(const std::array<std::uint8_t, 4>& p);

// Parameter addresses that hold a 16-bit value, low byte first.
bool IsWordAddress(int address);

inline constexpr const char* kDefaultVersion = "VORK2 V2.7.21";  // card-timed pulses
inline constexpr const char* kOldVersion = "VORK2 V2.7.12";      // driver-timed pulses

}  // namespace vorkii::sim
