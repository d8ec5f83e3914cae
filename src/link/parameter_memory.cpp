/*
 * Reads both cards' parameter blocks and writes new values to them, converting between user units
 * and raw bytes. EncodeAxisMemory validates an AxisMemory and turns it into address writes.
 * WriteParameterMemory encodes both axes before touching the port; then, for each card, it waits
 * until the card is ready, sends one "L" frame per write, reads the block back and compares it
 * with the same writes applied by ApplyWrites. PortUse borrows an open connection or opens and
 * closes the port itself, and ShortReplies shortens the read time-out only around the write loop.
 * A LinkLost raised by the link becomes a message.
 */
#include "link/parameter_memory.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "link/command_set.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "support/trace_log.h"

namespace vorkii::link {

using support::LogEnter;
using support::LogExit;
using support::LogTagged;

namespace {

constexpr double kTimeBaseHz = 625000.0;
constexpr unsigned kMaxDivisor = 65535;
constexpr std::uint8_t kAck = 6;

// Words are stored low byte first at `low`, high byte at low + 1.
unsigned Word(const ParameterBlock& b, std::size_t low) { return b[low] + 256u * b[low + 1]; }

// A zero divisor yields 0, the speed given to a zero period.
double Over(double numerator, double divisor) { return divisor == 0 ? 0.0 : numerator / divisor; }

// Code 0 is 25 % and code 3 is 100 %; higher codes clamp to 100.
int CurrentPercent(std::uint8_t code) { return std::clamp((code + 1) * 25, 25, 100); }

// Rounds down to a 25 % step: 60 % gives code 1, which reads back as 50 %.
std::uint8_t CurrentCode(int percent) { return static_cast<std::uint8_t>(std::clamp(percent / 25 - 1, 0, 3)); }

// Addresses whose value spans two bytes; ApplyWrites sets address + 1 only for these.
bool IsWordAddress(std::uint8_t address) {
  return address == 0 || address == 3 || address == 5 || address == 7 || address == 9;
}

std::uint8_t Low(unsigned v) { return static_cast<std::uint8_t>(v & 0xFF); }
std::uint8_t High(unsigned v) { return static_cast<std::uint8_t>(v >> 8); }

// The port of a procedure: the connection's when it is open (left open),
// otherwise `port`, opened here and closed at the end.
class PortUse {
 public:
  // Decided once: an already open connection is borrowed and never closed here.
  explicit PortUse(int port) : own_(!PortOpen()) {
    if (own_) opened_ = Open_Cod_Eng(port);
  }
  ~PortUse() {
    if (own_) CloseCom();
  }
  PortUse(const PortUse&) = delete;
  PortUse& operator=(const PortUse&) = delete;
  bool opened() const { return !own_ || opened_; }

 private:
  bool own_;
  bool opened_ = false;
};

// A card's whole block, or nullopt when the reply is not acknowledged or
// incomplete (missing bytes are never taken for zeros).
std::optional<ParameterBlock> ReadBlock(int axis) {
  const auto address = static_cast<std::uint8_t>(Link.AxisBaseAddress + axis);
  const Frame frame = EncodeFrame(address, {CMD_READ_PARAMS, 0, 0, 0, 0});
  // The buffer holds 49 bytes: the ack followed by the block.
  std::array<std::uint8_t, kParameterBlockBytes + 1> reply{};
  const auto r = FlushWriteRead(frame, frame.size(), reply.size(), reply);
  if (r.bytesRead != reply.size() || reply[0] != kAck) return std::nullopt;
  ParameterBlock b{};
  std::copy(reply.begin() + 1, reply.end(), b.begin());
  return b;
}

const char* AxisName(int axis) { return axis == 0 ? "ALPHA" : "DELTA"; }

// Waits, without processing messages, until the card is ready: false when
// it stays silent or busy past the deadline.
bool WaitReady(int axis, int waitMs) {
  auto& clock = platform::clock();
  const auto deadline = clock.monotonic() + std::chrono::milliseconds{waitMs};
  for (;;) {
    // A silent card ends the wait at once; a busy one is probed every 5 ms until the deadline, and
    // at least one probe happens even with waitMs 0.
    const int present = AxisPresent(axis);
    if (present == 1) return true;
    if (present < 0 || clock.monotonic() >= deadline) return false;
    clock.sleepFor(std::chrono::milliseconds{5});
  }
}

std::string NotReadyMessage(int axis, const char* when) {
  return std::string("La carte ") + AxisName(axis) + " de " + Link.ProductName +
         " ne répond plus ou reste occupée " + when + " !";
}

// The parameters of `writes` that `block` does not hold as written.
std::vector<std::uint8_t> Differing(const ParameterBlock& block, const std::vector<ParamWrite>& writes) {
  std::vector<std::uint8_t> out;
  for (const ParamWrite& w : writes) {
    // Each write is applied alone to the read-back block; if that changes the block, the card does
    // not hold that value. Example: write {3, 0x10, 0x02} against bytes 0x10, 0x01 at 3 and 4
    // lists address 3.
    const ParameterBlock wanted = ApplyWrites(block, {w});
    if (wanted != block) out.push_back(w.address);
  }
  return out;
}

// The card's reply to a write is waited for briefly, then the read time-out
// of the connection is back.
class ShortReplies {
 public:
  // The destructor restores the connection's read time-out on every exit, including the early
  // returns of WriteAxis.
  ShortReplies() { SetPortTimeouts(kWriteReplyMs, Link.TimeOutMs_ConnectionsWrite); }
  ~ShortReplies() { SetPortTimeouts(Link.TimeOutMs_ConnectionsRead, Link.TimeOutMs_ConnectionsWrite); }
  ShortReplies(const ShortReplies&) = delete;
  ShortReplies& operator=(const ShortReplies&) = delete;
};

// Writes one card; `differing` gets the parameters whose read-back differs.
MemoryOutcome WriteAxis(int axis, const std::vector<ParamWrite>& writes, int waitMs,
                        std::vector<std::uint8_t>& differing) {
  // Stale input is dropped before the first readiness probe.
  PurgePort();
  if (!WaitReady(axis, waitMs)) return {false, NotReadyMessage(axis, "avant l'écriture")};
  {
    ShortReplies replies;
    for (const ParamWrite& w : writes) {
      const std::string reply = SendFrame({CMD_WRITE_PARAM, w.address, w.first, w.second, 0}, 0, axis);
      // A reply other than the ack is only logged; the read-back decides whether the write took.
      if (reply != std::to_string(kAck))
        LogTagged("WriteParameterMemory", "L " + std::to_string(w.address) + " -> " + (reply.empty() ? "(rien)" : reply));
      char where[64];
      std::snprintf(where, sizeof where, "après l'écriture du paramètre %d", w.address);
      // Each frame waits for the card to be ready again before the next one is sent.
      if (!WaitReady(axis, waitMs)) return {false, NotReadyMessage(axis, where)};
      // After the reduction, the right-ascension card is asked for its block
      // (the reply is not used), as its firmware expects.
      if (axis == 0 && w.address == 29) {
        (void)ReadBlock(axis);
        if (!WaitReady(axis, waitMs)) return {false, NotReadyMessage(axis, where)};
      }
    }
    PurgePort();  // a late reply is not taken for the block
  }
  // Read under the normal read time-out, since ShortReplies has ended.
  const auto back = ReadBlock(axis);
  if (!back)
    return {false, std::string("La relecture de la carte ") + AxisName(axis) + " de " + Link.ProductName +
                       " n'a pas abouti : rien ne prouve que ses paramètres ont été écrits !"};
  differing = Differing(*back, writes);
  return {true, {}};
}

std::string DifferingMessage(const std::array<std::vector<std::uint8_t>, 2>& differing) {
  std::string text;
  for (int axis = 0; axis < 2; ++axis) {
    const auto& list = differing[static_cast<std::size_t>(axis)];
    if (list.empty()) continue;
    std::string params;
    // Addresses are joined by ", ", and the two axes' sentences by a space.
    for (std::uint8_t a : list) params += (params.empty() ? "" : ", ") + std::to_string(a);
    text += std::string(text.empty() ? "" : " ") + "La relecture de la carte " + AxisName(axis) + " de " +
            Link.ProductName + " diffère pour " + (list.size() == 1 ? "le paramètre " : "les paramètres ") + params +
            ".";
  }
  return text;
}

}  // namespace

// Example: a reduction of 300 gives 7680000.
std::int64_t ResolutionOf(int reduction) { return static_cast<std::int64_t>(reduction) * 25600; }

AxisMemory MemoryFromBlock(const ParameterBlock& b) {
  AxisMemory m;
  m.V_Guidage = Over(kTimeBaseHz, Word(b, 0) + b[2] / 10.0);
  m.V_Corr_P = Over(kTimeBaseHz, Word(b, 3));
  m.V_Corr_M = Over(kTimeBaseHz, Word(b, 5));
  // The pointing words hold 8 and 32 times the period: word 100 at address 9 reads as 32 × 625000
  // / 100 = 200000.
  m.V_Point_L = Over(8 * kTimeBaseHz, Word(b, 7));
  m.V_Point_R = Over(32 * kTimeBaseHz, Word(b, 9));
  m.Accel = b[11];
  m.DIR = b[12] == 1;
  m.Courant_Guidage = CurrentPercent(b[24]);
  m.Courant_Lent = CurrentPercent(b[25]);
  m.Courant_Rapide = CurrentPercent(b[26]);
  m.Reduc = 256 * b[28] + b[29];
  // Only a stored 1 reads as 1; any other byte gives 0.
  m.Raq_Can = b[kHandPadAddress] == 1 ? 1 : 0;
  return m;
}

std::string SpeedText(double v, bool guiding) {
  // Zero prints as "0"; guiding speeds get three decimals, the others two.
  if (v == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, guiding ? "%1.3f" : "%1.2f", v);
  return buf;
}

std::optional<GuidingDivisor> GuidingDivisorOf(double v) {
  if (std::isnan(v)) return std::nullopt;
  // Zero or negative gives the all-zero divisor, and a quotient of 65536 or more cannot be stored.
  // Example: q = 1234.56 gives N 1234 and T 6.
  if (v <= 0) return GuidingDivisor{};
  const double q = kTimeBaseHz / v;
  if (!std::isfinite(q) || q >= kMaxDivisor + 1.0) return std::nullopt;
  const double n = std::trunc(q);
  return GuidingDivisor{static_cast<unsigned>(n), static_cast<unsigned>(std::nearbyint((q - n) * 10))};
}

std::optional<unsigned> SpeedDivisorOf(double v, unsigned multiple) {
  if (std::isnan(v)) return std::nullopt;
  // Zero or negative gives 0. Example: v = 1000 with multiple 8 gives round(625) × 8 = 5000; a
  // rounded quotient below 1, or a product above 65535, is refused.
  if (v <= 0) return 0u;
  const double d = std::nearbyint(kTimeBaseHz / v);  // halves to even
  if (!std::isfinite(d) || d < 1 || d * multiple > kMaxDivisor) return std::nullopt;
  return static_cast<unsigned>(d) * multiple;
}

MemoryEncoding EncodeAxisMemory(const AxisMemory& m) {
  MemoryEncoding out;
  // Every invalid field is collected rather than stopping at the first; any error returns no
  // writes.
  auto fail = [&out](const char* field, std::string reason) { out.errors.push_back({field, std::move(reason)}); };
  char floor[96];
  const auto guiding = GuidingDivisorOf(m.V_Guidage);
  if (!guiding) {
    // The floor quoted is 625000 / 65535, about 9.537.
    std::snprintf(floor, sizeof floor, "la carte ne tient pas moins de %.3f µpas/s", kTimeBaseHz / kMaxDivisor);
    fail("V_Guidage", floor);
  }
  struct Speed {
    const char* field;
    double v;
    unsigned multiple;
    std::uint8_t address;
  };
  const Speed speeds[] = {{"V_Corr_P", m.V_Corr_P, 1, 3},
                          {"V_Corr_M", m.V_Corr_M, 1, 5},
                          {"V_Point_L", m.V_Point_L, 8, 7},
                          {"V_Point_R", m.V_Point_R, 32, 9}};
  unsigned divisors[4] = {};
  for (int i = 0; i < 4; ++i) {
    const auto d = SpeedDivisorOf(speeds[i].v, speeds[i].multiple);
    if (d) {
      divisors[i] = *d;
    } else {
      // The range quoted uses the largest divisor for this multiple, for example 65535 / 32 = 2047
      // for V_Point_R.
      const unsigned largest = kMaxDivisor / speeds[i].multiple;
      std::snprintf(floor, sizeof floor, "la carte tient de %.2f à %.0f µpas/s", kTimeBaseHz / (largest + 0.5),
                    kTimeBaseHz / 0.5);
      fail(speeds[i].field, floor);
    }
  }
  if (m.Reduc < 1 || m.Reduc > 65535) fail("Reduc", "la réduction va de 1 à 65535");
  for (const auto& [field, percent] : {std::pair{"Courant_Guidage", m.Courant_Guidage},
                                       std::pair{"Courant_Lent", m.Courant_Lent},
                                       std::pair{"Courant_Rapide", m.Courant_Rapide}})
    if (percent < 25 || percent > 100) fail(field, "le courant va de 25 à 100 %");
  // -1 passes and is written as 0 by the max below.
  if (m.Accel < -1 || m.Accel > 3) fail("Accel", "accélération inconnue");
  if (m.Raq_Can != 0 && m.Raq_Can != 1) fail("Raq_Can", "type de raquette inconnu");
  if (!out.errors.empty()) return out;

  // Address 2 takes only the tenths of the guiding period, in `first`.
  out.writes.push_back({0, Low(guiding->N), High(guiding->N)});
  out.writes.push_back({2, static_cast<std::uint8_t>(guiding->T), 0});
  for (int i = 0; i < 4; ++i) out.writes.push_back({speeds[i].address, Low(divisors[i]), High(divisors[i])});
  out.writes.push_back({11, static_cast<std::uint8_t>(std::max(m.Accel, 0)), 0});
  out.writes.push_back({12, static_cast<std::uint8_t>(m.DIR ? 1 : 0), 0});
  // The reduction goes high byte at 28 and low byte at 29, the reverse of the word order at 0..10.
  out.writes.push_back({28, High(static_cast<unsigned>(m.Reduc)), 0});
  out.writes.push_back({29, Low(static_cast<unsigned>(m.Reduc)), 0});
  out.writes.push_back({kHandPadAddress, static_cast<std::uint8_t>(m.Raq_Can), 0});
  out.writes.push_back({24, CurrentCode(m.Courant_Guidage), 0});
  out.writes.push_back({25, CurrentCode(m.Courant_Lent), 0});
  out.writes.push_back({26, CurrentCode(m.Courant_Rapide), 0});
  return out;
}

ParameterBlock ApplyWrites(ParameterBlock block, const std::vector<ParamWrite>& writes) {
  for (const ParamWrite& w : writes) {
    // Addresses past the 48-byte block are skipped.
    if (w.address >= block.size()) continue;
    block[w.address] = w.first;
    if (IsWordAddress(w.address)) block[w.address + 1u] = w.second;
  }
  return block;
}

MemoryRead ReadParameterMemory(int port) {
  LogEnter("ReadParameterMemory");
  MemoryRead out;
  {
    PortUse use(port);
    out.opened = use.opened();
    try {
      if (out.opened) {
        for (int axis = 0; axis < 2; ++axis) {
          PurgePort();
          // A card that is not ready is skipped without a message, leaving its block empty; only a
          // failed read after a ready probe is reported.
          if (AxisPresent(axis) != 1) continue;
          out.block[axis] = ReadBlock(axis);
          if (!out.block[axis])
            out.messages.push_back("Erreur deviceready du device " + std::to_string(axis) + " " +
                                   std::to_string(port) + "!");
        }
        PurgePort();
      }
    } catch (const LinkLost& e) {
      out.messages.push_back(e.what());  // the adapter went: said as any other failure of the read
    }
  }
  LogExit("ReadParameterMemory");
  return out;
}

MemoryOutcome WriteParameterMemory(int port, const AxisMemory& ra, const AxisMemory& dec, int readyWaitMs) {
  // Both axes are encoded before the port is opened, so a bad value on either axis writes nothing;
  // only the first error of the first failing axis is reported.
  const MemoryEncoding encoded[2] = {EncodeAxisMemory(ra), EncodeAxisMemory(dec)};
  for (int axis = 0; axis < 2; ++axis)
    if (!encoded[axis].errors.empty())
      return {false, std::string("Axe ") + AxisName(axis) + " : " + encoded[axis].errors.front().field + ", " +
                         encoded[axis].errors.front().reason};
  LogEnter("WriteParameterMemory");
  MemoryOutcome outcome{true, {}};
  std::array<std::vector<std::uint8_t>, 2> differing{};
  {
    PortUse use(port);
    try {
      // Both cards must answer ready before either one is written.
      if (!use.opened() || AxisPresent(0) != 1 || AxisPresent(1) != 1) {
        outcome = {false, "Erreur deviceready de VorkII  " + std::to_string(port) + "!"};
      } else {
        // Stops after the first failing axis, so a right-ascension failure leaves the declination
        // card unwritten.
        for (int axis = 0; axis < 2 && outcome.ok; ++axis)
          outcome = WriteAxis(axis, encoded[axis].writes, readyWaitMs, differing[static_cast<std::size_t>(axis)]);
        PurgePort();
        // Writes that succeeded but read back differently still fail the outcome, with the
        // per-axis address lists attached.
        if (outcome.ok && (!differing[0].empty() || !differing[1].empty()))
          outcome = {false, DifferingMessage(differing), differing};
      }
    } catch (const LinkLost& e) {
      outcome = {false, e.what()};
    }
  }
  if (!outcome.ok) LogTagged("WriteParameterMemory", outcome.message);
  LogExit("WriteParameterMemory");
  return outcome;
}

}  // namespace vorkii::link
