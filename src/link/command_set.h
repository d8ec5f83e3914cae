// The controller's commands: short commands (address, command byte; one byte
// back) and framed commands (see frame_codec.h), and the small routines that
// wrap them. Axis 0 is right ascension, axis 1 declination; direction A is
// east (RA) or south (DEC), direction B west or north.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link/frame_codec.h"

namespace vorkii::link {

// Short commands.
inline constexpr std::uint8_t CMD_PROBE = 0xFF;         // 1 = card ready, other = busy
inline constexpr std::uint8_t CMD_STOP = 0xF0;          // stop a move
inline constexpr std::uint8_t CMD_READ_ENCODER = 0xF1;  // + k for encoder byte k (0..3)
// Framed commands (data bytes of the reply in brackets).
inline constexpr std::uint8_t CMD_READ_PARAMS = 'K';   // [48] parameter block
inline constexpr std::uint8_t CMD_VERSION = 'V';       // [13] version text
inline constexpr std::uint8_t CMD_READ_PARK = 'r';     // [10] byte 10 = 1 when parked
inline constexpr std::uint8_t CMD_TRACK_ON = 'N';      // RA: track at the stored speed
inline constexpr std::uint8_t CMD_TRACK_OFF = 'P';     // RA: stop tracking
inline constexpr std::uint8_t CMD_SET_SPEED = 'R';     // running speed from a period
inline constexpr std::uint8_t CMD_END_CORRECTION = 'S';  // back to the normal speed
inline constexpr std::uint8_t CMD_FAST_A = 'W';
inline constexpr std::uint8_t CMD_FAST_B = 'X';
inline constexpr std::uint8_t CMD_SLOW_A = 'F';
inline constexpr std::uint8_t CMD_SLOW_B = 'G';
inline constexpr std::uint8_t CMD_CORR_A = 'Q';
inline constexpr std::uint8_t CMD_CORR_B = 'D';
inline constexpr std::uint8_t CMD_MOVE_STEPS = 'p';    // relative move of N micro-steps
inline constexpr std::uint8_t CMD_GUIDE_PULSE = 'Y';   // card-timed guide pulse
inline constexpr std::uint8_t CMD_WRITE_PARAM = 'L';   // store one parameter

inline constexpr int kReadParamsBytes = 48;
inline constexpr int kVersionBytes = 13;
inline constexpr int kReadParkBytes = 10;

// Sends a framed command to `axis` and returns its reply text for `n`
// expected data bytes ("6" for an acknowledged command with n = 0, "0" for a
// silent card).
std::string SendFrame(const CommandAndParams& commandAndParams, int n, int axis);

// 1 ready, 0 busy, -1 silent (after 3 probes).
int AxisPresent(int axis);
// Why a port whose card `axis` answered `present` to its probe is not
// taken: a silent card, or one still busy with a move (a slew that went on
// after a disconnection), which a later connection will find.
std::string ProbeRefusal(int axis, int present);
// True while the card executes a move; raises LinkError when it stays silent
// for 3 probes.
bool IsAxisMoving(int axis);
// IsAxisMoving, or the backlash correction of the axis is pending.
bool AxisBusy(int axis);
// Installs the test of a pending backlash correction (empty: none).
void SetBacklashPendingHook(std::function<bool()> hook);
// Sends the stop; true if the card answered.
bool StopSlewing(int axis);
// Encoder byte 0..3 of `axis` (5 tries); raises LinkError when silent.
std::uint8_t ReadEncoder(int byteIndex, int axis);

struct EncoderCounts {
  int result = 0;  // 0 read, -1 failed
  std::int32_t alpha = 0;
  std::int32_t delta = 0;
};
// Both step counters, from kEncoderPassExchanges encoder-byte exchanges:
// bytes 3 to 0 of each axis in turn, then byte 1 of each again (more when a
// carry came between bytes 1 and 0). Result -1 when a card stays silent;
// LinkLost goes on up.
EncoderCounts ReadAlphaDeltaEncoder();
constexpr int kEncoderPassExchanges = 10;

struct VersionResult {
  bool ok = false;
  FirmwareVersion version;
};
// Opens `port` (which must be closed), asks `axis` for its version and closes
// the port again, whatever happens. Raises LinkError for a version text it
// cannot read.
VersionResult GetVersionAxes(int port, int axis);
// Asks `axis` for its version through the open port when one is open (and
// leaves it open), otherwise as GetVersionAxes does. A version text it
// cannot read gives ok = false.
VersionResult QueryVersion(int port, int axis);

}  // namespace vorkii::link
