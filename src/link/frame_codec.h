// The controller's wire encodings, as pure functions over bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vorkii::link {

// An error of the controller link; the message is the one shown to users.
class LinkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Frame = std::array<std::uint8_t, 8>;
// A framed command's command byte and its four parameters P1..P4.
using CommandAndParams = std::array<std::uint8_t, 5>;
using Params = std::array<std::uint8_t, 4>;

// The 8-byte frame: address, command, P1..P4 with their high bits moved to
// byte 6 (8 for P1, 4, 2, 1 for P4), and the checksum (sum of bytes 0..6
// modulo 256, AND 0x7F).
Frame EncodeFrame(std::uint8_t address, const CommandAndParams& commandAndParams);

// The text of a framed reply for a command expecting `n` data bytes, of which
// `bytesRead` (acknowledgement included) arrived in `reply`: the data bytes
// when n > 0 and the first byte is 6 (for n = 80, up to the first CR);
// otherwise the first byte in decimal. Missing bytes count as 0.
std::string ReplyText(const std::uint8_t* reply, std::size_t bytesRead, int n);

// Parameters of a relative move of N micro-steps ("p").
Params StepParams(std::int32_t steps);
// Parameters of a running speed from a period T ("R"): P1, P2 the high and
// low bytes of round(|T|), P3 round(|frac T| × 10), P4 1 when T > 0. Raises
// LinkError for a period that is not finite or whose |T| rounds above 65535.
Params SpeedParams(double period);
// Parameters of a card-timed guide pulse ("Y"): P1 0x80 east (RA) or north
// (DEC), 0 west or south; P3, P4 the duration in ms, high byte first. Raises
// LinkError for a duration outside 0..65535.
Params GuidePulseParams(bool eastOrNorth, int durationMs);

// The step counter from its four encoder bytes, byte 3 most significant, as
// a 32-bit two's-complement value.
std::int32_t EncoderCount(std::uint8_t b3, std::uint8_t b2, std::uint8_t b1, std::uint8_t b0);
// The counter from bytes 3, 2, 1 read in that order, byte 1 read again after
// byte 0 (`b1Again`), and byte 0: the high part moved on by the step from
// `b1` to `b1Again` (a carry out of byte 0, and on into bytes 2 and 3 when
// byte 1 wraps), taken as the smaller way round.
std::int32_t CarriedEncoderCount(std::uint8_t b3, std::uint8_t b2, std::uint8_t b1, std::uint8_t b1Again,
                                 std::uint8_t b0);

struct FirmwareVersion {
  std::uint8_t major = 0;
  std::uint8_t middle = 0;
  std::uint8_t last = 0;
  bool operator==(const FirmwareVersion&) const = default;
};
// The numbers of a version text such as "VORK2 V2.7.21": after the last "V",
// between the two last ".", and after the last ".". Raises LinkError
// "Mauvaise version de version.dll, est ce VORK I [text] ?" when a separator
// is missing or first, or a number is not a decimal number of 0..255.
FirmwareVersion ParseVersionText(const std::string& text);

// True when both cards have major ≥ 2, middle ≥ 7 and last ≥ 1.
bool FirmwareAccepted(std::uint8_t a0, std::uint8_t b0, std::uint8_t c0, std::uint8_t a1,
                      std::uint8_t b1, std::uint8_t c1);

// " 0xE0 0xFF": each byte as " 0x" and two upper-case hex digits.
std::string HexBytes(const std::uint8_t* bytes, std::size_t n);

}  // namespace vorkii::link
