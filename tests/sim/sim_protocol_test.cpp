/*
 * Checks the simulator's side of the wire protocol against the driver's encoders. Frames made by
 * link::EncodeFrame must decode to the same address, command and parameters, and step and speed
 * parameters must decode back to the value encoded. It also checks that the default parameter
 * block gives the speeds of a sidereal mount.
 */
#include "sim/sim_protocol.h"

#include <gtest/gtest.h>

#include "link/frame_codec.h"
#include "link/parameter_block.h"

namespace vorkii::sim {
namespace {

// After each good decode, one bit of byte 7 is flipped, and DecodeFrame must then refuse the
// frame.
TEST(SimProtocol, FramesDecodeToTheirParametersAndBadChecksumsAreRefused) {
  const link::CommandAndParams cases[] = {
      {'N', 0, 0, 0, 0}, {'p', 0x80, 0x00, 0x01, 0x2C}, {'R', 0xFF, 0x80, 0x81, 0x90}, {'L', 42, 1, 0, 0}};
  for (const auto& cp : cases) {
    auto f = link::EncodeFrame(0xE1, cp);
    const auto in = DecodeFrame(f);
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->address, 0xE1);
    EXPECT_EQ(in->command, cp[0]);
    EXPECT_EQ(in->p, (std::array<std::uint8_t, 4>{cp[1], cp[2], cp[3], cp[4]}));
    f[7] ^= 1;
    EXPECT_FALSE(DecodeFrame(f).has_value());
  }
}

TEST(SimProtocol, StepAndSpeedParametersInvertTheDriversEncoding) {
  // Covers zero, both signs, ±9216000 and the largest int32, so each byte and the sign must come
  // back exactly.
  for (std::int32_t n : {0, 1, -1, 300, -300, 9216000, -9216000, 0x7FFFFFFF}) {
    const auto p = link::StepParams(n);
    EXPECT_EQ(StepsFromParams({p[0], p[1], p[2], p[3]}), n);
  }
  // The expected rate is 625000 divided by the period, keeping the sign. For example, 5843.4 gives
  // about 106.96 steps/s, and a period of 0 must give a rate of 0.
  const std::pair<double, double> speeds[] = {{5843.4, 625000 / 5843.4}, {-6188.1, -625000 / 6188.1}, {0.0, 0.0}};
  for (auto [period, rate] : speeds) {
    const auto p = link::SpeedParams(period);
    EXPECT_NEAR(RateFromSpeedParams({p[0], p[1], p[2], p[3]}), rate, 1e-9) << period;
  }
}

TEST(SimProtocol, DefaultBlockIsASiderealMountWithAReductionOf360) {
  const Block b = DefaultBlock();
  const CardSpeeds s = SpeedsFromBlock(b);
  // Resol 9216000 steps per turn over a sidereal day of 86164.0905 s gives about 106.96 steps/s,
  // the tracking rate the block must produce.
  const double sidereal = 9216000 / 86164.0905;
  EXPECT_NEAR(s.guiding, sidereal, 0.01);
  EXPECT_NEAR(s.corrPlus / sidereal, 1.25, 0.001);
  EXPECT_NEAR(s.corrMinus / sidereal, 0.75, 0.001);
  // 9216000 steps per 360° is 25600 steps per degree. So 0.1°/s is 2560 steps/s, and 2°/s is 51200
  // steps/s.
  EXPECT_NEAR(s.slow, 2560, 10);     // 0.1 °/s
  EXPECT_NEAR(s.fast, 51200, 2500);  // 2 °/s
  link::ParameterBlock lb{};
  std::copy(b.begin(), b.end(), lb.begin());
  EXPECT_EQ(link::DecodeParameterBlock(lb).Resol, 9216000);
  EXPECT_FALSE(link::DecodeParameterBlock(lb).DIR);
  // The declination card corrects at the same rate both ways.
  const CardSpeeds dec = SpeedsFromBlock(DefaultBlock(false));
  EXPECT_NEAR(dec.corrPlus / sidereal, 0.25, 0.001);
  EXPECT_NEAR(dec.corrMinus / sidereal, 0.25, 0.001);
}

}  // namespace
}  // namespace vorkii::sim
