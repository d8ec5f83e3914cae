// The controller's serial line: opening and closing the port, and the one
// transaction (discard, write, read) through which every command passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "link/frame_codec.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace vorkii::link {

// Link settings, read from the stored settings at each connection.
struct LinkState {
  std::uint8_t AxisBaseAddress = 224;  // RA card; DEC card is base + 1
  int TimeOutMs_ConnectionsRead = 4000;
  int TimeOutMs_ConnectionsWrite = 500;
  bool PurgeCommMethod = false;  // true: discard both ways; false: drain output
  std::string ProductName;  // "VORKII" once a connection has been attempted
};
extern LinkState Link;

// One byte on the line: 10 bits at 19200 baud (8N1).
inline constexpr std::int64_t kByteTimeNs = 1'000'000'000LL * 10 / 19200;

inline constexpr int kMinTimeOutMs = 100;
inline constexpr int kMaxTimeOutMs = 5000;
// A stored time-out clamped to 100..5000 ms.
int ClampTimeOut(int ms);

// "COM9", "\\.\COM10": the port's name in log lines.
std::string ComPortName(int n);

// Opens port n (1..255) through the port map, sets the line and the
// time-outs, and pauses 100 ms. False, with a log line, when the number is
// out of range or the device is absent, not a terminal, or in use.
bool Open_Cod_Eng(int n);
void CloseCom();
// Why ports could not be used, gathered while a connection looks for the
// controller: a port that does not open (absent, not a terminal, in use,
// no permission: the system's reason) or does not answer. PortFailures
// lists them as "COM1: reason; COM17: reason".
void NotePortFailure(int n, const std::string& why);
void ClearPortFailures();
std::string PortFailures();
bool PortOpen();
// The number of the open port, 0 when none is open.
int OpenPortNumber();
void SetPortTimeouts(int readMs, int writeMs);
// Discards stale bytes before an exchange (see PurgeCommMethod).
void PurgePort();

// The port's device went away while open (the USB adapter unplugged): the
// port is closed, and every exchange raises this at once until a port is
// opened again. The message names the port, its device and the reason.
class LinkLost : public LinkError {
 public:
  using LinkError::LinkError;
};
// Why the link was lost ("COM1 (/dev/serial/by-id/...): the device is gone
// (Input/output error)"), or "" when it was not, or a port has opened since.
// Any thread.
std::string LinkLostReason();

struct ExchangeResult {
  std::size_t bytesRead = 0;
  std::size_t bytesWritten = 0;
};
// One exchange under the serial lock: the 100 ms pause before a stop to a
// card, the discard, then writes nWrite bytes of writeBuf and reads nRead
// bytes into readBuf (a framed "r" is sent only after a probe of the card is
// answered with a non-zero byte). A silent controller gives bytesRead <
// nRead, not an error. Raises LinkError when a buffer is smaller than its
// count, LinkLost when the device has gone.
ExchangeResult FlushWriteRead(std::span<const std::uint8_t> writeBuf, std::size_t nWrite,
                              std::size_t nRead, std::span<std::uint8_t> readBuf);

// When the calling thread's last exchange had written its command (monotonic
// clock): a card acts on a command once its bytes have crossed the line,
// whenever the reply comes back.
platform::Clock::Nanos LastWriteTime();

// The wire is scheduled around exchanges that must go out at a known instant
// (the end of a guide pulse): such an instant is booked as soon as it is
// known, and from then on no other exchange starts that would still hold the
// line at that instant; those exchanges wait (bounded) until the booked one,
// sent under PriorityExchanges, has gone and its booking is released. A
// reading of eight exchanges is thus split around the instant, or waits.
using WireBooking = std::uint64_t;  // 0: none
WireBooking BookWire(platform::Clock::Nanos due);
void ReleaseWire(WireBooking booking);

// How long an exchange holds the line: its bytes both ways at 19200 baud,
// the probe in front of a framed "r", the pause before a stop to a card, and
// the turn-round of the card and the system.
platform::Clock::Nanos ExchangeWireTime(std::size_t nWrite, std::size_t nRead, std::uint8_t address,
                                        std::uint8_t command);
inline constexpr platform::Clock::Nanos kExchangeTurnRound{3'000'000};
// Whether an exchange holding the line for `wireTime` may start `now` with
// the next booked instant `nextDue` (none: nullopt). A booking overdue by more
// than kOverdueBooking no longer holds the line (its timer did not come).
inline constexpr platform::Clock::Nanos kOverdueBooking{200'000'000};
bool MayStartExchange(platform::Clock::Nanos now, platform::Clock::Nanos wireTime,
                      std::optional<platform::Clock::Nanos> nextDue);
// Threads now waiting for a booked instant to pass before their exchange.
int ExchangesHeldBack();

// While one lives, the exchanges of its thread go before those of other
// threads, which wait (bounded) before their next exchange: for commands that
// must reach the card on time, such as the end of a guide pulse.
class PriorityExchanges {
 public:
  PriorityExchanges();
  ~PriorityExchanges();
  PriorityExchanges(const PriorityExchanges&) = delete;
  PriorityExchanges& operator=(const PriorityExchanges&) = delete;
};

// Makes the ports that Open_Cod_Eng opens (tests; nullptr restores the
// termios port).
void SetSerialPortFactory(std::function<std::unique_ptr<platform::SerialPort>()> factory);

}  // namespace vorkii::link
