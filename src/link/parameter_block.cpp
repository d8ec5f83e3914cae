/*
 * Turns a "K" reply text into a 48-byte block and reads one axis's speeds and settings from it.
 * Words are low byte first, and each speed is 625000 over its period, with 0 for a zero period.
 */
#include "link/parameter_block.h"

namespace vorkii::link {

namespace {

constexpr double kTimeBaseHz = 625000.0;

unsigned Word(const ParameterBlock& b, std::size_t low) { return b[low] + 256u * b[low + 1]; }

double SpeedOf(double period) { return period == 0 ? 0.0 : kTimeBaseHz / period; }

}  // namespace

std::optional<ParameterBlock> ParameterBlockFromReply(const std::string& text) {
  if (text.size() != kParameterBlockBytes || (text[0] == 0 && text[1] == 0)) return std::nullopt;
  ParameterBlock b{};
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(text[i]);
  return b;
}

AxisParameters DecodeParameterBlock(const ParameterBlock& b) {
  AxisParameters p;
  p.V_Guidage = SpeedOf(Word(b, 0) + b[2] / 10.0);
  p.V_Corr_P = SpeedOf(Word(b, 3));
  p.V_Corr_M = SpeedOf(Word(b, 5));
  p.V_Point_L = SpeedOf(Word(b, 7));
  p.V_Point_R = SpeedOf(Word(b, 9));
  p.Accel = b[11];
  p.DIR = b[12] == 1;
  // Reduction bytes 0x01, 0x2C (300) give 7680000.
  p.Resol = static_cast<std::int32_t>((256u * b[28] + b[29]) * 25600u);
  return p;
}

}  // namespace vorkii::link
