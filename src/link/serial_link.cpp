#include "link/serial_link.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <cstdio>
#include <optional>

#include "link/frame_codec.h"
#include "platform/clock.h"
#include "platform/port_map.h"
#include "support/trace_log.h"
#include "support/user_notice.h"
#include "support/user_settings.h"

namespace vorkii::link {

using support::LogEnter;
using support::LogExit;
using support::LogTagged;

LinkState Link;

namespace {

constexpr std::uint8_t kCmdStop = 0xF0;
constexpr std::uint8_t kCmdProbe = 0xFF;
constexpr std::uint8_t kCmdReadPark = 0x72;
constexpr auto kStopPause = std::chrono::milliseconds{100};
constexpr auto kOpenPause = std::chrono::milliseconds{100};
const std::string kAts(37, '@');

// SerialLock: held for a whole exchange. Opening and closing take it too, so
// that a worker thread's exchange never meets a port being replaced.
// Recursive, and with priority inheritance: a thread that holds it for an
// exchange runs at the priority of a pulse timer waiting behind it, so that a
// busy machine cannot hold the stop of a guide pulse behind a thread that is
// not given the processor.
class SerialMutex {
 public:
  SerialMutex() {
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setprotocol(&a, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m_, &a);
    pthread_mutexattr_destroy(&a);
  }
  ~SerialMutex() { pthread_mutex_destroy(&m_); }
  SerialMutex(const SerialMutex&) = delete;
  SerialMutex& operator=(const SerialMutex&) = delete;
  void lock() { pthread_mutex_lock(&m_); }
  void unlock() { pthread_mutex_unlock(&m_); }

 private:
  pthread_mutex_t m_;
};
SerialMutex SerialLock;
std::unique_ptr<platform::SerialPort> PortHandle;
int g_openPort = 0;  // the number of PortHandle's port
// Why the device went away (read by any thread without waiting for an
// exchange).
std::mutex g_lostMutex;
std::string g_lostReason;
std::function<std::unique_ptr<platform::SerialPort>()> g_factory;

// Exchanges that must go out on time (the end of a guide pulse) pass before
// the others: while one waits, other threads hold back at the gate before
// their next exchange (a reading makes eight in a row, and a mutex hands
// itself back to the thread that just released it). Booked instants close
// the gate ahead of time to the exchanges that would still hold the line then.
using Nanos = platform::Clock::Nanos;
std::atomic<int> g_priorityWaiting{0};
thread_local int t_priorityDepth = 0;
thread_local Nanos t_lastWrite{0};
std::mutex g_gateMutex;  // guards the bookings
std::condition_variable g_gate;
std::map<WireBooking, Nanos> g_bookings;
WireBooking g_nextBooking = 1;
std::atomic<int> g_heldBack{0};
// Bounds of a wait at the gate, in real time: the whole wait (a safety
// bound: a booking no longer holds the line once overdue), and one look (a
// clock stepped by a test, a booking that becomes overdue).
constexpr auto kGateLimit = std::chrono::seconds{2};
constexpr auto kGateSlice = std::chrono::milliseconds{2};

// The earliest booked instant that still holds the line; g_gateMutex.
std::optional<Nanos> NextDue(Nanos now) {
  std::optional<Nanos> next;
  for (const auto& [id, due] : g_bookings)
    if (now <= due + kOverdueBooking && (!next || due < *next)) next = due;
  return next;
}

// g_gateMutex.
bool TurnOpen(Nanos wireTime) {
  if (g_priorityWaiting.load() != 0) return false;
  const Nanos now = platform::clock().monotonic();
  return MayStartExchange(now, wireTime, NextDue(now));
}

// The serial lock, taken when an exchange of `wireTime` may start: at once
// for an exchange that goes first, otherwise once no booked instant or
// priority exchange stands in the way, or the wait's bound has passed.
std::unique_lock<SerialMutex> LockForExchange(Nanos wireTime) {
  if (t_priorityDepth > 0) return std::unique_lock(SerialLock);
  const auto giveUp = std::chrono::steady_clock::now() + kGateLimit;
  for (;;) {
    {
      std::unique_lock gate(g_gateMutex);
      if (!TurnOpen(wireTime)) {
        ++g_heldBack;
        while (!TurnOpen(wireTime) && std::chrono::steady_clock::now() < giveUp) g_gate.wait_for(gate, kGateSlice);
        --g_heldBack;
      }
    }
    std::unique_lock lock(SerialLock);
    // Another thread's exchange may have taken the line meanwhile.
    bool open;
    {
      std::lock_guard gate(g_gateMutex);
      open = TurnOpen(wireTime);
    }
    if (open) return lock;
    if (std::chrono::steady_clock::now() >= giveUp) {
      LogTagged("FlushWriteRead", "Échange retenu 2 s par les arrêts réservés : il passe");
      return lock;
    }
  }
}

// Why ports failed since the last ClearPortFailures, by number.
std::mutex g_failuresMutex;
std::map<int, std::string> g_portFailures;

std::string Format(const char* pattern, std::size_t a, std::size_t b) {
  char buf[96];
  std::snprintf(buf, sizeof buf, pattern, static_cast<int>(a), static_cast<int>(b));
  return buf;
}

void SetLostReason(const std::string& reason) {
  std::lock_guard lock(g_lostMutex);
  g_lostReason = reason;
}

std::size_t WritePort(const std::uint8_t* data, std::size_t n) {
  return PortHandle ? PortHandle->write(data, n) : 0;
}

std::size_t ReadPort(std::uint8_t* data, std::size_t n) {
  return PortHandle ? PortHandle->read(data, n) : 0;
}

}  // namespace

int ClampTimeOut(int ms) { return std::clamp(ms, kMinTimeOutMs, kMaxTimeOutMs); }

std::string ComPortName(int n) {
  return n <= 9 ? "COM" + std::to_string(n) : "\\\\.\\COM" + std::to_string(n);
}

void SetSerialPortFactory(std::function<std::unique_ptr<platform::SerialPort>()> factory) {
  std::lock_guard lock(SerialLock);
  g_factory = std::move(factory);
}

std::string LinkLostReason() {
  std::lock_guard lock(g_lostMutex);
  return g_lostReason;
}

bool PortOpen() {
  std::lock_guard lock(SerialLock);
  return PortHandle && PortHandle->isOpen();
}

int OpenPortNumber() {
  std::lock_guard lock(SerialLock);
  return PortHandle ? g_openPort : 0;
}

void NotePortFailure(int n, const std::string& why) {
  std::lock_guard lock(g_failuresMutex);
  g_portFailures[n] = why;
}

void ClearPortFailures() {
  std::lock_guard lock(g_failuresMutex);
  g_portFailures.clear();
}

std::string PortFailures() {
  std::lock_guard lock(g_failuresMutex);
  std::string out;
  for (const auto& [n, why] : g_portFailures) out += (out.empty() ? "" : "; ") + ComPortName(n) + ": " + why;
  return out;
}

bool Open_Cod_Eng(int n) {
  LogEnter("Open_Cod_Eng");
  const std::string name = ComPortName(n);
  std::string refused;  // told to the user once the lock is released
  bool opened = false;
  {
    std::lock_guard lock(SerialLock);
    CloseCom();
    try {
      const std::string device = platform::PortDevice(n, support::Settings());
      auto port = g_factory ? g_factory() : platform::MakeTermiosSerialPort();
      port->open(device);
      PortHandle = std::move(port);
      g_openPort = n;
      SetLostReason("");
      LogTagged("Open_Cod_Eng", kAts + " " + name + " Opened! (" + device + ")");
    } catch (const std::exception& e) {
      LogTagged("Open_Cod_Eng", name + " open failed! " + e.what());
      NotePortFailure(n, e.what());
      PortHandle.reset();
      LogTagged("CloseCom", kAts + " COM closed!");
      if (dynamic_cast<const platform::SerialPermissionError*>(&e))
        refused = "port " + std::to_string(n) + ": " + e.what();
    }
    opened = PortHandle != nullptr;
    if (opened) SetPortTimeouts(Link.TimeOutMs_ConnectionsRead, Link.TimeOutMs_ConnectionsWrite);
  }
  // A port that exists but may not be opened is not "no controller": the
  // user is told why, and how to fix it.
  if (!refused.empty()) support::NotifyUser(refused);
  if (!opened) return false;
  platform::clock().sleepFor(kOpenPause);
  LogExit("Open_Cod_Eng");
  return true;
}

void CloseCom() {
  std::lock_guard lock(SerialLock);
  if (!PortHandle) return;
  PortHandle->close();
  PortHandle.reset();
  LogTagged("CloseCom", kAts + " COM closed!");
}

void SetPortTimeouts(int readMs, int writeMs) {
  std::lock_guard lock(SerialLock);
  if (PortHandle) PortHandle->setTimeouts(readMs, writeMs);
}

void PurgePort() {
  std::lock_guard lock(SerialLock);
  if (!PortHandle) return;
  if (Link.PurgeCommMethod) {
    PortHandle->purge();
  } else {
    // Let pending output leave, then drop replies that came too late for an
    // earlier exchange, so that they cannot pass for this one's.
    PortHandle->drain();
    PortHandle->purgeInput();
  }
}

Nanos ExchangeWireTime(std::size_t nWrite, std::size_t nRead, std::uint8_t address, std::uint8_t command) {
  std::size_t bytes = nWrite + nRead;
  if (command == kCmdReadPark) bytes += 3;  // the probe and its answer
  Nanos t = Nanos{kByteTimeNs} * static_cast<long>(bytes) + kExchangeTurnRound;
  if (command == kCmdStop && (address == 224 || address == 225)) t += kStopPause;
  return t;
}

bool MayStartExchange(Nanos now, Nanos wireTime, std::optional<Nanos> nextDue) {
  if (!nextDue || now > *nextDue + kOverdueBooking) return true;
  return now + wireTime <= *nextDue;
}

Nanos LastWriteTime() { return t_lastWrite; }

WireBooking BookWire(Nanos due) {
  std::lock_guard lock(g_gateMutex);
  const WireBooking id = g_nextBooking++;
  g_bookings[id] = due;
  return id;
}

void ReleaseWire(WireBooking booking) {
  if (booking == 0) return;
  {
    std::lock_guard lock(g_gateMutex);
    g_bookings.erase(booking);
  }
  g_gate.notify_all();
}

int ExchangesHeldBack() { return g_heldBack.load(); }

PriorityExchanges::PriorityExchanges() {
  ++t_priorityDepth;
  ++g_priorityWaiting;
}

PriorityExchanges::~PriorityExchanges() {
  --t_priorityDepth;
  if (--g_priorityWaiting == 0) {
    std::lock_guard lock(g_gateMutex);
    g_gate.notify_all();
  }
}

ExchangeResult FlushWriteRead(std::span<const std::uint8_t> writeBuf, std::size_t nWrite,
                              std::size_t nRead, std::span<std::uint8_t> readBuf) {
  const std::uint8_t address0 = writeBuf.size() > 0 ? writeBuf[0] : 0;
  const std::uint8_t command0 = writeBuf.size() > 1 ? writeBuf[1] : 0;
  const auto lock = LockForExchange(ExchangeWireTime(nWrite, nRead, address0, command0));
  if (!PortHandle) {
    // Gone with its device: no exchange waits on a port that is not there.
    if (std::string lost = LinkLostReason(); !lost.empty()) throw LinkLost("Serial link lost: " + lost);
  }
  try {
    if (readBuf.size() < nRead)
      throw LinkError(Format("FlushWriteRead -> Receive Buffer overflow  (%d>%d) !", nRead, readBuf.size()));
    if (writeBuf.size() < std::max<std::size_t>(nWrite, 2))
      throw LinkError(Format("FlushWriteRead -> Write Buffer overflow  (%d>%d) !",
                             std::max<std::size_t>(nWrite, 2), writeBuf.size()));
    ExchangeResult r;
    const std::uint8_t address = writeBuf[0];
    const std::uint8_t command = writeBuf[1];
    if (command == kCmdStop && (address == 224 || address == 225)) platform::clock().sleepFor(kStopPause);
    PurgePort();
    if (command == kCmdReadPark) {
      const std::uint8_t probe[2] = {address, kCmdProbe};
      r.bytesWritten = WritePort(probe, 2);
      std::uint8_t ready = 0;
      r.bytesRead = ReadPort(&ready, 1);
      if (r.bytesRead == 1 && ready != 0) {
        t_lastWrite = platform::clock().monotonic();
        r.bytesWritten = WritePort(writeBuf.data(), nWrite);
        r.bytesRead = ReadPort(readBuf.data(), nRead);
      } else if (!readBuf.empty()) {
        readBuf[0] = 0;
      }
    } else {
      t_lastWrite = platform::clock().monotonic();
      r.bytesWritten = WritePort(writeBuf.data(), nWrite);
      r.bytesRead = ReadPort(readBuf.data(), nRead);
    }
    if (support::LogEnabled.load(std::memory_order_relaxed)) {
      LogTagged("FlushWriteRead", "Write :" + HexBytes(writeBuf.data(), nWrite));
      LogTagged("FlushWriteRead", "Read :" + (r.bytesRead ? HexBytes(readBuf.data(), r.bytesRead)
                                                          : std::string(" NO BYTE READ-ERROR")));
    }
    return r;
  } catch (const platform::SerialDeviceLost& e) {
    const std::string reason = ComPortName(g_openPort) + " (" + e.what() + ")";
    LogTagged("FlushWriteRead", "Liaison perdue : " + reason);
    SetLostReason(reason);
    PortHandle->close();
    PortHandle.reset();
    LogTagged("CloseCom", kAts + " COM closed!");
    throw LinkLost("Serial link lost: " + reason);
  } catch (const std::exception& e) {
    LogTagged("FlushWriteRead", std::string("Exception dans FlushWriteRead : ") + e.what());
    throw;
  }
}

}  // namespace vorkii::link
