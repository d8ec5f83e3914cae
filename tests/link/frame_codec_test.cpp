/*
 * Pure-function tests of the frame codec and the parameter block decoder, with no link or peer:
 * literal bytes or numbers go in and are compared with results worked by hand. They fix the 8-byte
 * frame layout, how acknowledgement and length shape reply text, how steps, speeds and pulse
 * lengths become four parameter bytes, how encoder bytes and a carry between readings make a
 * count, how version text is parsed and checked, and how the connection parameter block becomes
 * axis speeds. Rejected input throws LinkError.
 */
#include "link/frame_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "link/command_set.h"
#include "link/parameter_block.h"

namespace vorkii::link {
namespace {

TEST(FrameCodec, FramesMoveHighBitsToByte6AndCarryAChecksum) {
  struct Case {
    std::uint8_t address;
    CommandAndParams cp;
    Frame expected;
  };
  const Params steps = StepParams(-300);
  // Each parameter's high bit is cleared in place and gathered into byte 6, the first parameter as
  // 0x08 down to the fourth as 0x01. 'L' with 128 gives 0x08. The last case, all four high, gives
  // 0x0F and bytes 7F 00 01 10.
  const Case cases[] = {
      {0xE0, {'N', 0, 0, 0, 0}, {0xE0, 0x4E, 0, 0, 0, 0, 0, 0x2E}},
      {0xE1, {'p', steps[0], steps[1], steps[2], steps[3]}, {0xE1, 0x70, 0, 0, 0x01, 0x2C, 0x08, 0x06}},
      {0xE0, {'L', 128, 0, 0, 0}, {0xE0, 0x4C, 0, 0, 0, 0, 0x08, 0x34}},
      {0xE0, {'R', 0xFF, 0x80, 0x81, 0x90}, {0xE0, 0x52, 0x7F, 0x00, 0x01, 0x10, 0x0F, 0x51}},
  };
  for (const Case& c : cases) EXPECT_EQ(EncodeFrame(c.address, c.cp), c.expected) << c.cp[0];
}

TEST(FrameCodec, ReplyTextFollowsAcknowledgementAndLength) {
  struct Case {
    std::vector<std::uint8_t> reply;
    int n;
    std::string expected;
  };
  const Case cases[] = {
      {{6}, 0, "6"},
      {{21}, 0, "21"},
      {{}, 0, "0"},                                  // silent card
      {{}, 13, "0"},
      {{21, 'A', 'B'}, 2, "21"},                     // not acknowledged
      {{6, 'V', 0, '2'}, 3, std::string("V\0" "2", 3)},  // zero bytes kept
      {{6, 'V', '2'}, 4, std::string("V2\0\0", 4)},  // missing bytes count as 0
      {{6, 'a', 'b', '\r', 'c'}, 80, "ab"},          // n = 80 stops at CR
      {{6, 'a', '\r', 'c'}, 3, "a\rc"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplyText(c.reply.data(), c.reply.size(), c.n), c.expected);
}

TEST(FrameCodec, StepSpeedAndPulseParameters) {
  // The sign is the top bit of byte 0 and the magnitude is big-endian in the rest: 9216000 =
  // 0x8CA000, so -9216000 gives 80 8C A0 00.
  EXPECT_EQ(StepParams(-300), (Params{0x80, 0x00, 0x01, 0x2C}));
  EXPECT_EQ(StepParams(300), (Params{0x00, 0x00, 0x01, 0x2C}));
  EXPECT_EQ(StepParams(0), (Params{0, 0, 0, 0}));
  EXPECT_EQ(StepParams(0x7FFFFFFF), (Params{0x7F, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(StepParams(-9216000), (Params{0x80, 0x8C, 0xA0, 0x00}));

  // Halves round to even; the whole part is rounded, not truncated.
  EXPECT_EQ(SpeedParams(5843.96), (Params{0x16, 0xD4, 10, 1}));
  // Bytes are the rounded whole part high first, rounded tenths, then 1 for a positive speed and 0
  // otherwise. For example 58433.77 gives 58434 = 0xE442, round(7.7) = 8 and 1. Here -101.5 rounds
  // to the even 102, with sign byte 0.
  EXPECT_EQ(SpeedParams(-101.5), (Params{0x00, 102, 5, 0}));
  EXPECT_EQ(SpeedParams(100.5), (Params{0x00, 100, 5, 1}));
  EXPECT_EQ(SpeedParams(6188.1188), (Params{0x18, 0x2C, 1, 1}));
  EXPECT_EQ(SpeedParams(0.0), (Params{0, 0, 0, 0}));
  EXPECT_EQ(SpeedParams(62500.25), (Params{0xF4, 0x24, 2, 1}));  // tenths 2.5 round to the even 2
  EXPECT_EQ(SpeedParams(-62500.25), (Params{0xF4, 0x24, 2, 0}));
  EXPECT_EQ(SpeedParams(58433.77), (Params{0xE4, 0x42, 8, 1}));
  EXPECT_THROW(SpeedParams(std::numeric_limits<double>::quiet_NaN()), LinkError);
  EXPECT_THROW(SpeedParams(std::numeric_limits<double>::infinity()), LinkError);
  // 65535.6 rounds to 65536, which two bytes cannot hold. 65535.4 rounds to 0xFFFF.
  EXPECT_THROW(SpeedParams(65535.6), LinkError);  // would wrap to a fast speed
  EXPECT_EQ(SpeedParams(65535.4), (Params{0xFF, 0xFF, 4, 1}));

  // True sets 0x80 in byte 0. The duration goes big-endian into bytes 2 and 3: 1500 = 0x05DC.
  // 70000 does not fit 16 bits, and negative durations throw.
  EXPECT_EQ(GuidePulseParams(true, 1500), (Params{0x80, 0, 0x05, 0xDC}));
  EXPECT_EQ(GuidePulseParams(false, 20), (Params{0x00, 0, 0x00, 0x14}));
  EXPECT_THROW(GuidePulseParams(false, 70000), LinkError);
  EXPECT_THROW(GuidePulseParams(true, -1), LinkError);
}

TEST(FrameCodec, EncoderCountIsBigEndianTwosComplement) {
  EXPECT_EQ(EncoderCount(0x01, 0x02, 0x03, 0x04), 16909060);
  EXPECT_EQ(EncoderCount(0xFF, 0xFF, 0xFF, 0xFF), -1);
  EXPECT_EQ(EncoderCount(0xFF, 0x73, 0x60, 0x00), -9216000);
}

TEST(FrameCodec, ACarryBetweenTheTwoReadingsOfByte1MovesTheHighBytes) {
  struct Case {
    std::uint8_t b3, b2, b1, b1Again, b0;
    std::int32_t count;
  };
  // When the two readings of byte 1 differ, the count is built from the second reading and byte 0,
  // with the carry applied to the bytes above. So 12 34/35 02 gives 0x123502, and a wrap of byte 1
  // from FF to 00 lifts byte 2 from 0x12 to 0x13.
  const Case cases[] = {
      {0x00, 0x12, 0x34, 0x34, 0x56, 0x00123456},  // no carry
      {0x00, 0x12, 0x34, 0x35, 0x02, 0x00123502},  // counting up: byte 0 read after the carry
      {0x00, 0x12, 0x34, 0x33, 0xFE, 0x001233FE},  // counting down
      {0x00, 0x12, 0xFF, 0x00, 0x01, 0x00130001},  // byte 1 wraps: the carry goes on into byte 2
      {0x00, 0x13, 0x00, 0xFF, 0xFF, 0x0012FFFF},
      {0x00, 0x00, 0x00, 0xFF, 0xF0, -16},        // down through zero
      {0xFF, 0xFF, 0xFF, 0x00, 0x05, 5},          // up through zero
      {0x7F, 0xFF, 0xFF, 0x00, 0x00, std::numeric_limits<std::int32_t>::min()},  // the register wraps
  };
  for (const Case& c : cases)
    EXPECT_EQ(CarriedEncoderCount(c.b3, c.b2, c.b1, c.b1Again, c.b0), c.count)
        << std::hex << int{c.b3} << ' ' << int{c.b2} << ' ' << int{c.b1} << '/' << int{c.b1Again} << ' ' << int{c.b0};
}

TEST(FrameCodec, VersionTextsParseOrEndInTheVersionMessage) {
  struct Good {
    std::string text;
    FirmwareVersion v;
  };
  // A word, a space, 'V', then three dot-separated numbers. A trailing NUL or space is allowed.
  const Good good[] = {
      {"VORK2 V2.7.21", {2, 7, 21}},
      {std::string("VORK2 V2.7.1\0", 13), {2, 7, 1}},
      {"VORK II V3.0.5 ", {3, 0, 5}},
  };
  for (const Good& g : good) EXPECT_EQ(ParseVersionText(g.text), g.v) << g.text;

  const std::string bad[] = {"0", "21", "VORK2 V2.x.21", "VORK2 V2.7.", ".7.21", "VORK2 2.7.21",
                             "V2.7.21", "VORK2 V300.7.1", "VORK2 V2.7.-1", "VORK2 V2..21", ""};
  for (const std::string& text : bad) {
    try {
      ParseVersionText(text);
      ADD_FAILURE() << "accepted " << text;
    } catch (const LinkError& e) {
      // Every rejection carries the offending text in brackets, the empty string included.
      EXPECT_EQ(std::string(e.what()), "Mauvaise version de version.dll, est ce VORK I [" + text + "] ?");
    }
  }
}

TEST(FrameCodec, FirmwareAcceptedComparesEachNumberByItself) {
  EXPECT_TRUE(FirmwareAccepted(2, 7, 1, 2, 7, 1));
  EXPECT_TRUE(FirmwareAccepted(2, 7, 19, 2, 9, 25));
  // Each number meets its bound on its own, so 3.0.5 fails on its 0 even though its 3 is higher.
  EXPECT_FALSE(FirmwareAccepted(3, 0, 5, 3, 0, 5));  // 0 < 7
  EXPECT_FALSE(FirmwareAccepted(2, 7, 1, 2, 7, 0));
  EXPECT_FALSE(FirmwareAccepted(1, 9, 9, 2, 7, 1));
  // Each byte becomes " 0x" and two uppercase hex digits.
  EXPECT_EQ(HexBytes(std::array<std::uint8_t, 3>{0xE0, 0xFF, 0x0A}.data(), 3), " 0xE0 0xFF 0x0A");
}

TEST(ParameterBlock, DecodesTheConnectionValues) {
  ParameterBlock b{};
  // Periods are stored low byte first: 0x16D3 = 5843. Speeds are 625000 divided by the period,
  // e.g. 625000 / 10000 = 62.5, and a zero period gives speed 0.
  b[0] = 0xD3;  // tracking: 5843 + 10 tenths = 5844
  b[1] = 0x16;
  b[2] = 10;
  b[3] = 0x10;  // correction plus: 10000
  b[4] = 0x27;
  // correction minus: period 0
  b[7] = 0xE8;  // slow: 1000
  b[8] = 0x03;
  b[9] = 0x64;  // fast: 100
  b[11] = 2;
  b[12] = 1;
  b[28] = 0x01;  // reduction 360, high byte first
  b[29] = 0x68;
  const AxisParameters p = DecodeParameterBlock(b);
  EXPECT_DOUBLE_EQ(p.V_Guidage, 625000.0 / 5844);
  EXPECT_DOUBLE_EQ(p.V_Corr_P, 62.5);
  EXPECT_EQ(p.V_Corr_M, 0.0);
  EXPECT_DOUBLE_EQ(p.V_Point_L, 625.0);
  EXPECT_DOUBLE_EQ(p.V_Point_R, 6250.0);
  EXPECT_EQ(p.Accel, 2);
  // Byte 12 equal to 1 gives DIR true; 2 gives false.
  EXPECT_TRUE(p.DIR);
  EXPECT_EQ(p.Resol, 9216000);
  b[12] = 2;
  EXPECT_FALSE(DecodeParameterBlock(b).DIR);

  const std::string text(reinterpret_cast<const char*>(b.data()), b.size());
  // The block's own bytes as reply text decode back to it. A one-byte reply and 48 zero bytes give
  // no block.
  EXPECT_EQ(ParameterBlockFromReply(text), b);
  EXPECT_FALSE(ParameterBlockFromReply("6").has_value());
  EXPECT_FALSE(ParameterBlockFromReply(std::string(48, '\0')).has_value());
}

}  // namespace
}  // namespace vorkii::link
