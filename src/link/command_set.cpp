#include "link/command_set.h"

#include <array>
#include <cstdio>
#include <mutex>

#include "link/serial_link.h"
#include "support/trace_log.h"

namespace vorkii::link {

using support::LogEnter;
using support::LogExit;
using support::LogTagged;

namespace {

constexpr int kProbeTries = 3;
constexpr int kEncoderTries = 5;

std::mutex g_hookMutex;
std::function<bool()> g_backlashPending;

std::uint8_t Address(int axis) { return static_cast<std::uint8_t>(Link.AxisBaseAddress + axis); }

// One short command: its reply byte, or -1 when none came.
int ShortCommand(int axis, std::uint8_t command) {
  const std::array<std::uint8_t, 2> out = {Address(axis), command};
  std::array<std::uint8_t, 1> in{};
  return FlushWriteRead(out, 2, 1, in).bytesRead == 1 ? in[0] : -1;
}

int Probe(int axis) {
  for (int i = 0; i < kProbeTries; ++i)
    if (const int b = ShortCommand(axis, CMD_PROBE); b >= 0) return b;
  return -1;
}

}  // namespace

std::string SendFrame(const CommandAndParams& commandAndParams, int n, int axis) {
  const Frame frame = EncodeFrame(Address(axis), commandAndParams);
  std::array<std::uint8_t, 256> reply{};
  const auto r = FlushWriteRead(frame, frame.size(), static_cast<std::size_t>(n) + 1, reply);
  return ReplyText(reply.data(), r.bytesRead, n);
}

int AxisPresent(int axis) {
  const int b = Probe(axis);
  return b < 0 ? -1 : (b == 1 ? 1 : 0);
}

bool IsAxisMoving(int axis) {
  const int b = Probe(axis);
  if (b < 0) throw LinkError("Erreur lecture état mouvement " + Link.ProductName + ", pas de réponse !");
  return b != 1;
}

void SetBacklashPendingHook(std::function<bool()> hook) {
  std::lock_guard lock(g_hookMutex);
  g_backlashPending = std::move(hook);
}

bool AxisBusy(int axis) {
  if (IsAxisMoving(axis)) return true;
  std::function<bool()> hook;
  {
    std::lock_guard lock(g_hookMutex);
    hook = g_backlashPending;
  }
  return hook && hook();
}

bool StopSlewing(int axis) {
  LogEnter("StopSlewing");
  const bool answered = ShortCommand(axis, CMD_STOP) >= 0;
  LogExit("StopSlewing");
  return answered;
}

std::uint8_t ReadEncoder(int byteIndex, int axis) {
  try {
    const auto command = static_cast<std::uint8_t>(CMD_READ_ENCODER + byteIndex);
    for (int i = 0; i < kEncoderTries; ++i) {
      if (const int b = ShortCommand(axis, command); b >= 0) {
        LogTagged("ReadEncoder", "Abyte " + std::to_string(b));
        return static_cast<std::uint8_t>(b);
      }
    }
    const std::string message = "Lecture codeurs, pas de données venant de VORKII";
    LogTagged("ReadEncoder", message);
    throw LinkError(message);
  } catch (const std::exception& e) {
    LogTagged("ReadEncoder", std::string("Exception dans ReadEncoder : ") + e.what());
    throw;
  }
}

namespace {

constexpr int kCarryRereads = 3;

// The cards do not latch their counters: a byte read comes from the count of
// that moment. Byte 1 of `axis` read again after byte 0 tells whether a carry
// out of byte 0 came between the first reading of byte 1 (`b1`) and it (a
// tracking axis carries every few seconds); while byte 1 moved, bytes 0 and 1
// are read again, so that byte 0 lies between two equal readings of byte 1.
// Returns the last reading of byte 1. An axis that carries at every try is
// slewing: its last bytes stand, and the caller checks the reading.
std::uint8_t Byte1AfterByte0(int axis, std::uint8_t& b0, std::uint8_t b1) {
  std::uint8_t again = ReadEncoder(1, axis);
  for (int n = 0; again != b1 && n < kCarryRereads; ++n) {
    b0 = ReadEncoder(0, axis);
    b1 = again;
    again = ReadEncoder(1, axis);
  }
  return again;
}

}  // namespace

EncoderCounts ReadAlphaDeltaEncoder() {
  EncoderCounts out;
  std::uint8_t alpha[4] = {}, delta[4] = {};  // index = byte number
  std::uint8_t alphaB1Again = 0, deltaB1Again = 0;
  try {
    for (int k = 3; k >= 0; --k) {
      alpha[k] = ReadEncoder(k, 0);
      delta[k] = ReadEncoder(k, 1);
    }
    alphaB1Again = Byte1AfterByte0(0, alpha[0], alpha[1]);
    deltaB1Again = Byte1AfterByte0(1, delta[0], delta[1]);
  } catch (const LinkLost&) {
    throw;  // not a silent controller: the caller says why
  } catch (const std::exception& e) {
    LogTagged("ReadAlphaDeltaEncoder", std::string("Exception dans ReadAlphaDeltaEncoder : ") + e.what());
    out.result = -1;
  }
  out.alpha = CarriedEncoderCount(alpha[3], alpha[2], alpha[1], alphaB1Again, alpha[0]);
  out.delta = CarriedEncoderCount(delta[3], delta[2], delta[1], deltaB1Again, delta[0]);
  char buf[48];
  std::snprintf(buf, sizeof buf, " %d , %d", out.alpha, out.delta);
  LogTagged("ReadAlphaDeltaEncoder", buf);
  return out;
}

VersionResult QueryVersion(int port, int axis) {
  try {
    if (!PortOpen()) return GetVersionAxes(port, axis);
    VersionResult out;
    if (AxisPresent(axis) != 1) return out;
    const std::string text = SendFrame({CMD_VERSION, 0, 0, 0, 0}, kVersionBytes, axis);
    if (text.size() != static_cast<std::size_t>(kVersionBytes)) return out;
    out.version = ParseVersionText(text);
    out.ok = true;
    return out;
  } catch (const LinkError& e) {
    LogTagged("QueryVersion", e.what());
    return {};
  }
}

std::string ProbeRefusal(int axis, int present) {
  const std::string card = "the card " + std::to_string(axis);
  if (present == 0)
    return "opened; " + card + " answers but is busy (a move still running?): connect again once it has stopped";
  return "opened, but " + card + " does not answer its probe";
}

VersionResult GetVersionAxes(int port, int axis) {
  struct CloseAtEnd {
    ~CloseAtEnd() { CloseCom(); }
  } closeAtEnd;
  VersionResult out;
  if (PortOpen()) {
    NotePortFailure(port, "already open");
    return out;
  }
  if (!Open_Cod_Eng(port)) return out;
  PurgePort();
  if (const int present = AxisPresent(axis); present != 1) {
    NotePortFailure(port, ProbeRefusal(axis, present));
    return out;
  }
  const std::string text = SendFrame({CMD_VERSION, 0, 0, 0, 0}, kVersionBytes, axis);
  if (text.empty()) {
    LogTagged("GetVersionAxes", "Empty string !");
    NotePortFailure(port, "opened, but the card " + std::to_string(axis) + " gives no version");
    return out;
  }
  out.version = ParseVersionText(text);
  out.ok = true;
  return out;
}

}  // namespace vorkii::link
