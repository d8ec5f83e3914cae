/*
 * Pure encoders and decoders for the controller's byte formats: command frames, reply text, move,
 * speed and guide-pulse parameters, step counters and version text. None of them touch the port;
 * callers send or read the bytes.
 */
#include "link/frame_codec.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace vorkii::link {

Frame EncodeFrame(std::uint8_t address, const CommandAndParams& cp) {
  Frame f{};
  f[0] = address;
  f[1] = cp[0];
  static constexpr std::uint8_t kFlag[4] = {8, 4, 2, 1};
  for (int i = 0; i < 4; ++i) {
    std::uint8_t p = cp[static_cast<std::size_t>(i + 1)];
    if (p >= 128) {
      // Example: P1 = 0x90 goes out as 0x10 and adds 8 to byte 6, so byte 6 collects one flag for
      // each parameter of 128 or more.
      f[6] = static_cast<std::uint8_t>(f[6] + kFlag[i]);
      p = static_cast<std::uint8_t>(p & 0x7F);
    }
    f[static_cast<std::size_t>(i + 2)] = p;
  }
  unsigned sum = 0;
  for (int i = 0; i < 7; ++i) sum += f[static_cast<std::size_t>(i)];
  // The sum includes byte 6 with its flags; bytes 0..6 summing to 300 give 300 & 0x7F = 44.
  f[7] = static_cast<std::uint8_t>(sum & 0x7F);
  return f;
}

std::string ReplyText(const std::uint8_t* reply, std::size_t bytesRead, int n) {
  const std::uint8_t first = bytesRead > 0 ? reply[0] : 0;
  // An ack with n = 0 gives "6", and an empty read gives "0".
  if (n > 0 && first == 6) {
    std::string text(static_cast<std::size_t>(n), '\0');
    // Data starts after the ack byte; bytes that did not arrive stay NUL, so the text keeps n
    // characters.
    for (std::size_t i = 0; i < text.size() && i + 1 < bytesRead; ++i)
      text[i] = static_cast<char>(reply[i + 1]);
    if (n == 80) {
      const auto cr = text.find('\r');
      if (cr != std::string::npos) text.resize(cr);
    }
    return text;
  }
  return std::to_string(first);
}

Params StepParams(std::int32_t steps) {
  // Taken in 64 bits, so llabs of INT32_MIN does not overflow.
  const std::int64_t a = std::llabs(static_cast<std::int64_t>(steps));
  Params p{};
  // Sign in bit 7 of P1 over the magnitude: -300 (0x12C) gives 0x80, 0x00, 0x01, 0x2C.
  p[0] = static_cast<std::uint8_t>(((a >> 24) & 0x7F) | (steps < 0 ? 0x80 : 0));
  p[1] = static_cast<std::uint8_t>((a >> 16) & 0xFF);
  p[2] = static_cast<std::uint8_t>((a >> 8) & 0xFF);
  p[3] = static_cast<std::uint8_t>(a & 0xFF);
  return p;
}

Params SpeedParams(double period) {
  if (!std::isfinite(period)) throw LinkError("CMD_SET_SPEED : période invalide");
  // nearbyint rounds halves to even.
  const double whole = std::nearbyint(std::fabs(period));
  // Checked after rounding: 65535.4 passes, while 65535.5 rounds to 65536 and fails.
  if (whole > 65535.0) throw LinkError("CMD_SET_SPEED : période hors limites (" + std::to_string(period) + ")");
  const auto w = static_cast<unsigned>(whole);
  Params p{};
  p[0] = static_cast<std::uint8_t>((w >> 8) & 0xFF);
  p[1] = static_cast<std::uint8_t>(w & 0xFF);
  // Example: 1234.4 gives 0x04, 0xD2, 4 and P4 1; zero or a negative period gives P4 0.
  p[2] = static_cast<std::uint8_t>(std::nearbyint(std::fabs(period - std::trunc(period)) * 10.0));
  p[3] = period > 0 ? 1 : 0;
  return p;
}

Params GuidePulseParams(bool eastOrNorth, int durationMs) {
  if (durationMs < 0 || durationMs > 65535)
    throw LinkError("CMD_GUIDE_PULSE : durée hors limites (" + std::to_string(durationMs) + " ms)");
  // Example: 1500 ms east gives 0x80, 0, 0x05, 0xDC.
  return {static_cast<std::uint8_t>(eastOrNorth ? 0x80 : 0), 0,
          static_cast<std::uint8_t>(durationMs >> 8), static_cast<std::uint8_t>(durationMs & 0xFF)};
}

std::int32_t EncoderCount(std::uint8_t b3, std::uint8_t b2, std::uint8_t b1, std::uint8_t b0) {
  const std::uint32_t u = (std::uint32_t{b3} << 24) | (std::uint32_t{b2} << 16) |
                          (std::uint32_t{b1} << 8) | std::uint32_t{b0};
  // Bytes FF FF FF FE give -2.
  return static_cast<std::int32_t>(u);
}

std::int32_t CarriedEncoderCount(std::uint8_t b3, std::uint8_t b2, std::uint8_t b1, std::uint8_t b1Again,
                                 std::uint8_t b0) {
  const std::uint32_t high = (std::uint32_t{b3} << 16) | (std::uint32_t{b2} << 8) | std::uint32_t{b1};
  // The step between the two byte-1 reads is taken as a signed byte: 0xFF to 0x00 is +1, and 0x00
  // to 0xFF is -1.
  const auto carried = static_cast<std::int8_t>(static_cast<std::uint8_t>(b1Again - b1));
  // Example: bytes 00 00 FF, byte 1 again 00, byte 0 05: 0xFF + 1 = 0x100, shifted and joined with
  // byte 0 gives 0x10005.
  const std::uint32_t u = ((high + static_cast<std::uint32_t>(static_cast<std::int32_t>(carried))) << 8) | b0;
  return static_cast<std::int32_t>(u);
}

namespace {

// The decimal number that starts the text, ended by its end or a NUL (a
// version text arrives padded); trailing blanks and line ends are allowed.
std::optional<std::uint8_t> VersionNumber(std::string_view s) {
  const auto nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  unsigned value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole rest must be digits; empty text, a sign, a letter or a value above 255 fail.
  if (s.empty() || ec != std::errc{} || ptr != s.data() + s.size() || value > 255) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

FirmwareVersion ParseVersionText(const std::string& received) {
  const LinkError bad("Mauvaise version de version.dll, est ce VORK I [" + received + "] ?");
  std::string text = received;
  FirmwareVersion v;
  // Numbers are peeled from the right: "VORK2 V2.7.21" gives last 21, then middle 7 from "VORK2
  // V2.7", then major 2 after the last V of "VORK2 V2".
  std::uint8_t* parts[2] = {&v.last, &v.middle};
  for (std::uint8_t* part : parts) {
    const auto dot = text.rfind('.');
    // A dot at position 0 is refused, as is a V at position 0 below.
    if (dot == std::string::npos || dot == 0) throw bad;
    const auto number = VersionNumber(std::string_view(text).substr(dot + 1));
    if (!number) throw bad;
    *part = *number;
    text.resize(dot);
  }
  const auto vee = text.rfind('V');
  if (vee == std::string::npos || vee == 0) throw bad;
  const auto major = VersionNumber(std::string_view(text).substr(vee + 1));
  if (!major) throw bad;
  v.major = *major;
  return v;
}

bool FirmwareAccepted(std::uint8_t a0, std::uint8_t b0, std::uint8_t c0, std::uint8_t a1,
                      std::uint8_t b1, std::uint8_t c1) {
  return a0 >= 2 && b0 >= 7 && c0 >= 1 && a1 >= 2 && b1 >= 7 && c1 >= 1;
}

std::string HexBytes(const std::uint8_t* bytes, std::size_t n) {
  std::string out;
  out.reserve(n * 5);
  char buf[8];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, " 0x%02X", bytes[i]);
    out += buf;
  }
  return out;
}

}  // namespace vorkii::link
