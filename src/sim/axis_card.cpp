/*
 * Simulates one axis card. handle() first brings the motion model up to the message time, then
 * answers a 2-byte short command or a checksummed 8-byte frame. The angle is the sum of tracked_,
 * driven by driveRate(), and moved_, integrated from the move velocity by step() in slices of at
 * most kMaxStepS. Speeds and acceleration are read from the parameter block on every slice, so an
 * "L" write changes a running move at once. The counter is a signed, offset view of the angle,
 * wrapped to 32 bits.
 */
#include "sim/axis_card.h"

#include <algorithm>
#include <cmath>

namespace vorkii::sim {

namespace {

constexpr double kMaxStepS = 0.001;         // integration step
constexpr double kParamWriteBusyS = 0.020;  // a parameter write keeps the card busy
// Braking never goes below this speed, so a step move cannot stall short of its target.
constexpr double kCreepRate = 50.0;         // slowest speed near the end of a step move

}  // namespace

AxisCard::AxisCard(std::uint8_t address, bool rightAscension)
    : version(kDefaultVersion), address_(address), ra_(rightAscension), block_(DefaultBlock(rightAscension)) {}

// Example: direction byte 0, angle 100.4, offset 0 gives floor(-100.4) = -101, and fmod keeps the
// sign, so -101 comes back through the uint32 cast unchanged; a sum beyond 2^32 keeps only its low
// 32 bits.
std::int32_t AxisCard::counter() const {
  const long double sign = block_[12] == 1 ? 1.0L : -1.0L;
  const long double c = std::floor(sign * angle() + offset_);
  // A 32-bit register: wraps like one.
  const auto wide = static_cast<std::int64_t>(std::fmod(c, 4294967296.0L));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(wide));
}

// The double modulo keeps the result in 0..kMicrostepsPerMotorTurn-1 for negative counters too;
// -101 becomes kMicrostepsPerMotorTurn - 101.
int AxisCard::motorPosition() const {
  return ((counter() % kMicrostepsPerMotorTurn) + kMicrostepsPerMotorTurn) % kMicrostepsPerMotorTurn;
}

void AxisCard::resetCounter() {
  const long double sign = block_[12] == 1 ? 1.0L : -1.0L;
  // The offset cancels sign*angle now, so counter() reads floor(0) = 0 until the angle changes.
  offset_ = -sign * angle();
}

// RA correction takes precedence over an "R" speed, which takes precedence over tracking; with
// none of them the tracked angle stands still.
double AxisCard::driveRate() const {
  if (raCorrection_) return raCorrectionRate_;
  if (customRate_) return rate_;
  return tracking_ ? SpeedsFromBlock(block_).guiding : 0.0;
}

void AxisCard::advanceTo(double nowS) {
  // Before the first message (lastS_ < 0) or when time goes backwards, nothing is integrated; the
  // clock only moves forward.
  if (lastS_ < 0 || nowS <= lastS_) {
    lastS_ = std::max(lastS_, nowS);
    return;
  }
  double t = lastS_;
  while (t < nowS) {
    double dt = std::min(kMaxStepS, nowS - t);
    // Slices end exactly at the pulse end, so the pulse covers its stated time and correctionEndS_
    // records that end, not the end of the slice.
    if (move_ == Move::Pulse && pulseEndS_ > t) dt = std::min(dt, pulseEndS_ - t);
    step(dt);
    t += dt;
    if (move_ == Move::Pulse && t >= pulseEndS_) {
      correctionEndS_ = pulseEndS_;
      move_ = Move::None;
      velocity_ = 0;
      // A pulse's end also ends an RA correction that it started.
      raCorrection_ = false;
    }
  }
  lastS_ = nowS;
}

void AxisCard::step(double dt) {
  // Tracking runs under every move kind, so moves are added on top of the sky-following motion.
  tracked_ += static_cast<long double>(driveRate() * dt);
  const CardSpeeds s = SpeedsFromBlock(block_);
  const double a = s.accel;
  switch (move_) {
    case Move::None:
    case Move::Pulse:
      break;
    case Move::Continuous:
      if (velocity_ < targetVelocity_) velocity_ = std::min(targetVelocity_, velocity_ + a * dt);
      if (velocity_ > targetVelocity_) velocity_ = std::max(targetVelocity_, velocity_ - a * dt);
      break;
    case Move::Stopping:
      velocity_ = velocity_ > 0 ? std::max(0.0, velocity_ - a * dt) : std::min(0.0, velocity_ + a * dt);
      if (velocity_ == 0) move_ = Move::None;
      break;
    case Move::Steps: {
      const long double left = stepTarget_ - moved_;
      const double dir = left >= 0 ? 1.0 : -1.0;
      const double distance = static_cast<double>(std::fabs(left));
      double speed = std::fabs(velocity_);
      // Braking starts once the stopping distance v²/(2a) reaches what is left: at 1000 steps/s
      // and a = 500 steps/s² that is 1000 steps, so with 800 left it brakes.
      if (speed * speed / (2 * a) >= distance) {
        speed = std::max(kCreepRate, speed - a * dt);  // braking to land on the target
      } else {
        speed = std::min(s.fast > 0 ? s.fast : kCreepRate, speed + a * dt);
      }
      velocity_ = dir * speed;
      // If the next slice would overshoot, the move snaps to the target; the early return skips
      // the shared integration below, so moved_ is never advanced twice.
      if (speed * dt >= distance) {
        moved_ = stepTarget_;  // ends exactly on its step count
        velocity_ = 0;
        move_ = Move::None;
      } else {
        moved_ += static_cast<long double>(velocity_ * dt);
      }
      return;
    }
  }
  moved_ += static_cast<long double>(velocity_ * dt);
}

void AxisCard::startContinuous(double velocity) {
  move_ = Move::Continuous;
  targetVelocity_ = velocity;
}

std::vector<std::uint8_t> AxisCard::handle(const std::vector<std::uint8_t>& m, double nowS) {
  // Setting lastS_ first makes the first message integrate nothing instead of the time since zero.
  if (lastS_ < 0) lastS_ = nowS;
  advanceTo(nowS);
  // A silent card still moves its axis; it only withholds the reply.
  if (silent) return {};
  if (m.size() == 2) return handleShort(m[1]);
  if (m.size() != 8) return {kNak};
  std::array<std::uint8_t, 8> bytes{};
  std::copy(m.begin(), m.end(), bytes.begin());
  const auto frame = DecodeFrame(bytes);
  if (!frame) return {kNak};  // changes nothing
  return handleFrame(*frame, nowS);
}

std::vector<std::uint8_t> AxisCard::handleShort(std::uint8_t command) {
  switch (command) {
    case 0xFF:  // probe
      // Busy (0) while stuck, while any move or RA correction runs, or within the 20 ms after a
      // parameter write.
      return {static_cast<std::uint8_t>(stuckBusy || moving() || lastS_ < busyUntilS_ ? 0 : 1)};
    case 0xF0:  // stop: decelerate, then idle
      // Records the end of a running correction: RA correction, pulse, or any continuous move on
      // DEC (where Q and D run).
      if (raCorrection_ || move_ == Move::Pulse || (move_ == Move::Continuous && !ra_)) correctionEndS_ = lastS_;
      // Step and continuous moves decelerate to idle through step(); a pulse stops dead.
      if (move_ == Move::Steps || move_ == Move::Continuous) move_ = Move::Stopping;
      if (move_ == Move::Pulse) {
        move_ = Move::None;
        velocity_ = 0;
      }
      raCorrection_ = false;
      return {kAck};
    case 0xF1:
    case 0xF2:
    case 0xF3:
    case 0xF4: {
      const auto c = static_cast<std::uint32_t>(counter());
      // F1 returns bits 0..7 of the counter and F4 bits 24..31, so four commands read it least
      // significant byte first.
      return {static_cast<std::uint8_t>(c >> (8 * (command - 0xF1)))};
    }
    default:
      return {kNak};
  }
}

std::vector<std::uint8_t> AxisCard::handleFrame(const FrameIn& f, double nowS) {
  const CardSpeeds s = SpeedsFromBlock(block_);
  std::vector<std::uint8_t> ack = {kAck};
  switch (f.command) {
    case 'K': {
      ack.insert(ack.end(), block_.begin(), block_.end());
      return ack;
    }
    case 'V': {
      std::string text = version;
      // Shorter text is padded with NUL and longer text cut, so the reply is always ACK plus 13
      // bytes.
      text.resize(13, '\0');
      ack.insert(ack.end(), text.begin(), text.end());
      return ack;
    }
    case 'r': {
      std::vector<std::uint8_t> r(11, 0);
      r[0] = kAck;
      r[1] = 1;  // status: valid
      r[2] = tracking_ ? 1 : 0;
      r[3] = moving() ? 1 : 0;
      const int g = motorPosition();
      // Motor position goes out high byte first in bytes 5 and 6; the other status bytes stay 0.
      r[5] = static_cast<std::uint8_t>(g >> 8);
      r[6] = static_cast<std::uint8_t>(g & 0xFF);
      r[10] = parked_ ? 1 : 0;
      return r;
    }
    case 'N':
      tracking_ = true;
      customRate_ = false;
      parked_ = false;
      return ack;
    case 'P':
      tracking_ = false;
      customRate_ = false;
      parked_ = true;
      return ack;
    case 'R':
      customRate_ = true;
      rate_ = RateFromSpeedParams(f.p);
      return ack;
    case 'S':
      if (raCorrection_) correctionEndS_ = lastS_;
      customRate_ = false;
      raCorrection_ = false;
      // On RA a continuous move keeps running after "S"; only DEC ones decelerate.
      if (move_ == Move::Continuous && !ra_) move_ = Move::Stopping;
      return ack;
    case 'W': startContinuous(-s.fast); return ack;
    case 'X': startContinuous(s.fast); return ack;
    case 'F': startContinuous(-s.slow); return ack;
    case 'G': startContinuous(s.slow); return ack;
    case 'Q':
    case 'D': {
      const bool towardsB = f.command == 'D';
      // On RA a correction changes the drive speed rather than starting a move; on DEC it is a
      // continuous move at the correction speed.
      if (ra_) {
        raCorrection_ = true;
        raCorrectionRate_ = towardsB ? s.corrPlus : s.corrMinus;
      } else {
        startContinuous(towardsB ? s.corrPlus : -s.corrMinus);
      }
      return ack;
    }
    case 'p':
      move_ = Move::Steps;
      // The target is relative to where the move stands now, so a "p" during a move keeps the
      // current velocity and aims from here.
      stepTarget_ = moved_ + StepsFromParams(f.p);
      return ack;
    case 'Y': {
      // P1 0x80: east on RA (direction A), north on DEC (direction B).
      const bool flag = f.p[0] & 0x80;
      // Pulse length in ms from P3 and P4, high byte first; with the restored bit 7 it reaches
      // 65535 ms.
      const double ms = (f.p[2] << 8) | f.p[3];
      if (ra_) {
        raCorrection_ = true;
        raCorrectionRate_ = flag ? s.corrMinus : s.corrPlus;
        velocity_ = 0;
      } else {
        velocity_ = flag ? s.corrPlus : -s.corrMinus;
      }
      move_ = Move::Pulse;
      pulseEndS_ = nowS + ms / 1000.0;
      return ack;
    }
    case 'L': {
      const int at = f.p[0];
      // Addresses outside the block get a NAK and change nothing; at a word address P3 fills the
      // high byte.
      if (at >= kBlockBytes) return {kNak};
      block_[static_cast<std::size_t>(at)] = f.p[1];
      if (IsWordAddress(at)) block_[static_cast<std::size_t>(at) + 1] = f.p[2];
      busyUntilS_ = nowS + kParamWriteBusyS;
      return ack;
    }
    default:
      return {kNak};
  }
}

}  // namespace vorkii::sim
