// Errors as a client sees them: an automation error code and its message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vorkii::driver {

inline constexpr std::uint32_t kNotImplemented = 0x80040400;  // Alpaca 1024
inline constexpr std::uint32_t kInvalidValue = 0x80040401;    // Alpaca 1025: the driver's own refusals
inline constexpr std::uint32_t kValueNotSet = 0x80040402;     // Alpaca 1026
inline constexpr std::uint32_t kNotConnected = 0x80040407;    // Alpaca 1031
inline constexpr std::uint32_t kInvalidWhileParked = 0x80040408;  // Alpaca 1032
inline constexpr std::uint32_t kInvalidOperation = 0x8004040B;  // Alpaca 1035
inline constexpr std::uint32_t kUnexpected = 0x8000FFFF;      // Alpaca 0x4FF (1279)

class AutomationError : public std::runtime_error {
 public:
  AutomationError(std::uint32_t code, const std::string& message) : std::runtime_error(message), code_(code) {}
  std::uint32_t code() const { return code_; }

 private:
  std::uint32_t code_;
};

// The Alpaca error number of an automation error code.
inline int AlpacaErrorNumber(std::uint32_t code) {
  if ((code & 0xFFFF0000u) == 0x80040000u) return static_cast<int>(code & 0xFFFF);
  return 0x4FF;
}

}  // namespace vorkii::driver
