// The driver values that the connection takes from a card's 48-byte
// parameter block (block byte k is the parameter at address k).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vorkii::link {

inline constexpr int kParameterBlockBytes = 48;
using ParameterBlock = std::array<std::uint8_t, kParameterBlockBytes>;

struct AxisParameters {
  double V_Guidage = 0;  // 625000 / (word(0,1) + byte 2 / 10)
  double V_Corr_P = 0;   // 625000 / word(3,4)
  double V_Corr_M = 0;   // 625000 / word(5,6)
  double V_Point_L = 0;  // 625000 / word(7,8)
  double V_Point_R = 0;  // 625000 / word(9,10)
  std::int32_t Accel = 0;       // byte 11
  bool DIR = false;             // byte 12 = 1
  std::int32_t Resol = 0;       // (byte 28 × 256 + byte 29) × 25600
};

// The block carried by a "K" reply text; nullopt when the text is not a block
// (not acknowledged: a short decimal text) or its first two bytes are both 0.
std::optional<ParameterBlock> ParameterBlockFromReply(const std::string& replyText);

// The values of one axis; a period of 0 gives a speed of 0.
AxisParameters DecodeParameterBlock(const ParameterBlock& block);

}  // namespace vorkii::link
