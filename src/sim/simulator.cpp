/*
 * Runs a simulated two-card controller on the master side of a pseudo-terminal. A serving thread
 * blocks in poll on the master and an eventfd, cuts incoming bytes into messages and hands each to
 * the card with the matching address. It then writes the reply back, paced at the serial byte time
 * and optionally damaged by the line faults. Cards, the wire log, the faults and the dice are
 * shared with callers under mutex_. Closing, unplugging and replugging are requests that the
 * serving thread carries out and acknowledges through atomic flags, and changed blocks or parked
 * flags are saved to the optional state file.
 */
#include "sim/simulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace vorkii::sim {

namespace {

using namespace std::chrono;

// 10 bits a byte at 19200 baud.
constexpr auto kByteTime = nanoseconds{1'000'000'000LL * 10 / 19200};
// A partial message older than this is dropped, so the line resynchronises.
constexpr double kStaleMessageS = 0.1;
// Entries past this count are not recorded, so a long run keeps the log's memory bounded until it
// is cleared or taken.
constexpr std::size_t kWireLogLimit = 100000;

// Two upper-case hex digits per byte, high nibble first, so a 48-byte block becomes the 96
// characters FromHex reads back; byte 0xA7 gives "A7".
std::string Hex(const Block& b) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (auto v : b) {
    s += digits[v >> 4];
    s += digits[v & 15];
  }
  return s;
}

// Any length other than 96 characters is rejected, and so is the whole block if any pair fails to
// parse with %2x.
std::optional<Block> FromHex(const std::string& s) {
  if (s.size() != 2 * kBlockBytes) return std::nullopt;
  Block b{};
  for (std::size_t i = 0; i < b.size(); ++i) {
    unsigned v = 0;
    if (std::sscanf(s.c_str() + 2 * i, "%2x", &v) != 1) return std::nullopt;
    b[i] = static_cast<std::uint8_t>(v);
  }
  return b;
}

}  // namespace

Simulator::Simulator(SimulatorOptions options, platform::Clock* clock)
    : options_(std::move(options)),
      clock_(clock ? *clock : platform::clock()),
      pty_(std::make_unique<platform::PseudoTerminal>()),
      dice_(options_.seed),
      pacing_(options_.pacing) {
  cards_.emplace_back(0xE0, true);
  cards_.emplace_back(0xE1, false);
  cards_[0].version = options_.versionRa;
  cards_[1].version = options_.versionDec;
  // Loaded before the serving thread exists, so no lock is needed and the first message already
  // sees the stored block and parked flag.
  loadState();
  // Created before the thread that polls it; non-blocking, so draining it in serve never stalls.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { serve(); });
}

Simulator::~Simulator() {
  // Set before the wake, so serve sees it at the loop test after poll returns and exits before the
  // join.
  stop_ = true;
  wake();
  thread_.join();
  ::close(wake_);
}

// Adds one to the eventfd counter; serve reads the counter back to zero, so several wakes before
// it runs count as one.
void Simulator::wake() {
  const std::uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
}

void Simulator::paceUntil(platform::Clock::Nanos deadline) {
  const auto now = clock_.monotonic();
  // A deadline already passed returns at once, so later bytes catch up instead of adding delay.
  if (deadline > now) clock_.sleepFor(deadline - now);
}

// Monotonic seconds: the time base the cards advance on and the wire log records.
double Simulator::nowS() const { return duration<double>(clock_.monotonic()).count(); }

void Simulator::serve() {
  std::vector<std::uint8_t> pending;
  double pendingSinceS = 0;
  // Asleep until the driver writes or the simulator stops: no polling.
  while (!stop_) {
    if (lineClosed_ && !lineDown_) {
      // Closed here, where the master is read and written, so that no read
      // or write can meet a descriptor that is closed or already reused.
      pty_->closeMaster();
      lineDown_ = true;
      lineDown_.notify_all();
    }
    // A replug request is taken up only while unplugged. The new terminal replaces the old under
    // the lock, and bytes pending from the old line are discarded. The line flags are reset before
    // plugged_ releases replug().
    if (!plugged_) {
      std::lock_guard lock(mutex_);
      if (nextPty_) {
        pty_ = std::move(nextPty_);
        pending.clear();
        lineClosed_ = false;
        lineDown_ = false;
        plugged_ = true;
        plugged_.notify_all();
      }
    }
    pollfd p[2] = {{wake_, POLLIN, 0}, {pty_->masterFd(), POLLIN, 0}};  // -1 once the line is down: ignored
    // No timeout; an interrupted or failed poll just goes round the loop again.
    if (::poll(p, 2, -1) <= 0) continue;
    // A wake is served before any read, so stop and line requests at the loop top act first; data
    // on the master is still readable on the next pass.
    if (p[0].revents) {
      std::uint64_t drained;
      (void)!::read(wake_, &drained, sizeof drained);
      continue;
    }
    if (!(p[1].revents & POLLIN)) {
      // A hang-up with nobody on the slave side: wait for a writer or a stop
      // without spinning.
      if (p[1].revents) ::poll(p, 1, 100);
      continue;
    }
    std::uint8_t buf[256];
    const ssize_t n = ::read(pty_->masterFd(), buf, sizeof buf);
    if (n <= 0) continue;
    const double now = nowS();
    // If three bytes of a frame came and the rest arrive 0.15 s after they began, the three are
    // dropped first, since more than 0.1 s has passed.
    if (!pending.empty() && now - pendingSinceS > kStaleMessageS) pending.clear();
    if (pending.empty()) pendingSinceS = now;
    pending.insert(pending.end(), buf, buf + n);
    {
      std::lock_guard lock(mutex_);
      if (wire_.size() < kWireLogLimit) wire_.push_back({now, true, {buf, buf + n}});
    }
    // Cut the stream into messages: an address byte, then a short command
    // (0xF0..0xFF) or a command letter that starts an 8-byte frame.
    while (!pending.empty()) {
      if (pending[0] < 0x80) {  // not an address: resynchronise
        pending.erase(pending.begin());
        continue;
      }
      if (pending.size() < 2) break;
      // A second byte of 0xF0..0xFF makes a two-byte short command; anything else waits for an
      // 8-byte frame.
      const std::size_t length = pending[1] >= 0xF0 ? 2 : 8;
      if (pending.size() < length) break;
      const std::vector<std::uint8_t> message(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
      // Restarts the staleness clock after each whole message, so leftover bytes count as a
      // message begun now.
      pendingSinceS = now;
      handleMessage(message);
    }
  }
}

void Simulator::handleMessage(const std::vector<std::uint8_t>& message) {
  // Paced to absolute deadlines from the message's arrival, so that the
  // lateness of each sleep does not add up over a message and its reply.
  const auto arrival = clock_.monotonic();
  // The reply may start once the message has taken its wire time: an 8-byte frame puts replyStart
  // 8 × 520833 ns, about 4.17 ms, after arrival.
  const auto replyStart = arrival + kByteTime * static_cast<long>(message.size());
  if (pacing_) paceUntil(replyStart);
  std::vector<std::uint8_t> reply;
  bool persist = false;
  {
    std::lock_guard lock(mutex_);
    // A message for an address with no card gets no reply.
    for (AxisCard& card : cards_) {
      if (card.address() != message[0]) continue;
      const bool parkedBefore = card.parked();
      const Block blockBefore = card.block();
      reply = card.handle(message, nowS());
      persist = card.parked() != parkedBefore || card.block() != blockBefore;
    }
  }
  // Saved after the lock is released, because saveState takes the same lock.
  if (persist) saveState();
  if (!reply.empty()) sendReply(std::move(reply), replyStart);
}

void Simulator::sendReply(std::vector<std::uint8_t> reply, platform::Clock::Nanos start) {
  LineFaults f;
  {
    std::lock_guard lock(mutex_);
    // Copied once, so a change made during a reply does not mix two settings within it.
    f = faults_;
  }
  const bool faulty = f.dropProbability > 0 || f.corruptProbability > 0 || f.delayProbability > 0;
  std::vector<std::uint8_t> sent;
  if (!faulty && !pacing_) {
    // The common case in tests: the whole reply at once.
    if (!lineClosed_ && ::write(pty_->masterFd(), reply.data(), reply.size()) > 0) sent = std::move(reply);
  } else {
    // Three dice per byte, always in the same order, so one seed gives the same faults for the
    // same traffic.
    for (std::uint8_t byte : reply) {
      double dropDie, corruptDie, delayDie;
      {
        std::lock_guard lock(mutex_);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        dropDie = u(dice_);
        corruptDie = u(dice_);
        delayDie = u(dice_);
      }
      if (dropDie < f.dropProbability) continue;
      // XOR with 0x5A flips four bits; 0x06 becomes 0x5C.
      if (corruptDie < f.corruptProbability) byte = static_cast<std::uint8_t>(byte ^ 0x5A);
      if (delayDie < f.delayProbability) {
        clock_.sleepFor(milliseconds{f.delayMs});
        // The deadline moves with the delay, so the pacing that follows does not catch up and
        // shorten it.
        start += milliseconds{f.delayMs};
      }
      start += kByteTime;
      if (pacing_) paceUntil(start);
      // A line closing mid-reply ends the reply here, and the bytes already sent are not logged.
      if (lineClosed_) return;
      if (::write(pty_->masterFd(), &byte, 1) == 1) sent.push_back(byte);
    }
  }
  std::lock_guard lock(mutex_);
  // Only bytes that reached the master are logged: dropped bytes are absent, and corrupted ones
  // appear as sent.
  if (!sent.empty() && wire_.size() < kWireLogLimit) wire_.push_back({nowS(), false, sent});
}

std::vector<WireEntry> Simulator::wireLog() const {
  std::lock_guard lock(mutex_);
  return wire_;
}

void Simulator::clearWireLog() {
  std::lock_guard lock(mutex_);
  wire_.clear();
}

std::vector<WireEntry> Simulator::takeWireLog() {
  std::vector<WireEntry> taken;
  std::lock_guard lock(mutex_);
  taken.swap(wire_);
  return taken;
}

long double Simulator::angleSteps(int axis) {
  std::lock_guard lock(mutex_);
  // Each reading advances the card to now first, so it reflects motion up to the call and not just
  // to the last message.
  card(axis).advanceTo(nowS());
  return card(axis).angle();
}

std::int32_t Simulator::counter(int axis) {
  std::lock_guard lock(mutex_);
  card(axis).advanceTo(nowS());
  return card(axis).counter();
}

double Simulator::correctionEndS(int axis) {
  std::lock_guard lock(mutex_);
  card(axis).advanceTo(nowS());
  return card(axis).correctionEndS();
}

bool Simulator::moving(int axis) {
  std::lock_guard lock(mutex_);
  card(axis).advanceTo(nowS());
  return card(axis).moving();
}

bool Simulator::parked(int axis) {
  std::lock_guard lock(mutex_);
  return card(axis).parked();
}

void Simulator::setSilent(int axis, bool on) {
  std::lock_guard lock(mutex_);
  card(axis).silent = on;
}

void Simulator::setStuckBusy(int axis, bool on) {
  std::lock_guard lock(mutex_);
  card(axis).stuckBusy = on;
}

void Simulator::setLineFaults(const LineFaults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

LineFaults Simulator::lineFaults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}

void Simulator::resetCounter(int axis) {
  std::lock_guard lock(mutex_);
  card(axis).advanceTo(nowS());
  card(axis).resetCounter();
}

void Simulator::closeLine() {
  // Only the serving thread closes the master; this sets the request and then blocks until
  // lineDown_ reports it done.
  lineClosed_ = true;
  wake();
  lineDown_.wait(false);
}

void Simulator::unplug() {
  // A second unplug returns at once.
  if (!plugged_) return;
  closeLine();  // the device node goes with the master
  std::error_code ec;
  if (options_.linkPath) std::filesystem::remove(*options_.linkPath, ec);
  // Cleared only after the line is down, so serve can take up a replug only once the old master is
  // closed.
  plugged_ = false;
}

void Simulator::replug() {
  if (plugged_) return;
  // Created on the caller's thread so its slave path is known for the link; serve installs it and
  // sets plugged_.
  auto next = std::make_unique<platform::PseudoTerminal>();
  const std::string path = next->slavePath();
  {
    std::lock_guard lock(mutex_);
    nextPty_ = std::move(next);
  }
  wake();
  plugged_.wait(false);
  if (!options_.linkPath) return;
  // Made aside and renamed over: the path never names a stale device.
  const std::filesystem::path aside = options_.linkPath->string() + ".new";
  std::error_code ec;
  // Errors are ignored at each step: a leftover aside link is removed so create_symlink can
  // succeed, and rename replaces the link in one step.
  std::filesystem::remove(aside, ec);
  std::filesystem::create_symlink(path, aside, ec);
  std::filesystem::rename(aside, *options_.linkPath, ec);
}

std::string Simulator::slavePath() const {
  std::lock_guard lock(mutex_);
  return pty_->slavePath();
}

void Simulator::setPacing(bool on) { pacing_ = on; }

// The state file: one line per card, "card<N> <block in hex> <parked 0|1>".
void Simulator::loadState() {
  if (!options_.stateFile) return;
  std::ifstream in(*options_.stateFile);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string name, hex;
    int parked = 0;
    // Lines missing any of the three fields are skipped.
    if (!(words >> name >> hex >> parked)) continue;
    for (std::size_t i = 0; i < cards_.size(); ++i) {
      if (name != "card" + std::to_string(i)) continue;
      // A malformed block leaves the card's block unchanged, but the parked flag on the same line
      // is still applied.
      if (auto block = FromHex(hex)) cards_[i].setBlock(*block);
      cards_[i].setParked(parked != 0);
    }
  }
}

void Simulator::saveState() {
  if (!options_.stateFile) return;
  std::ostringstream out;
  {
    // The text is built under the lock and written to disk outside it.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < cards_.size(); ++i)
      out << "card" << i << " " << Hex(cards_[i].block()) << " " << (cards_[i].parked() ? 1 : 0) << "\n";
  }
  // Written aside and renamed over, so the state file is never half-written; if the write fails,
  // the old file stays as it was.
  const auto temp = options_.stateFile->string() + ".tmp";
  {
    std::ofstream f(temp, std::ios::trunc);
    f << out.str();
    if (!f) return;
  }
  std::error_code ec;
  std::filesystem::rename(temp, *options_.stateFile, ec);
}

}  // namespace vorkii::sim
