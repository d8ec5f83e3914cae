// One simulated axis card: its parameter memory, version text, parked flag,
// and the motion of its axis.
//
// Conventions the driver relies on:
//  - The mechanical angle, in micro-steps, grows for a step move of +N, for
//    direction B (west on RA, north on DEC) and for tracking; it shrinks for
//    direction A (east, south).
//  - The step counter of the encoder commands is -angle when the direction
//    byte (address 12) is 0 and +angle when it is 1, plus an offset (a reset
//    zeroes the counter); "r" reports the counter modulo 25600.
//  - The probe answers 1 only while no move runs: step, continuous (any
//    class, corrections included) or card-timed pulse. Tracking is not a
//    move; it runs underneath moves, so that moves are relative to the sky.
// Not thread-safe: the simulator serialises access.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_protocol.h"

namespace vorkii::sim {

class AxisCard {
 public:
  AxisCard(std::uint8_t address, bool rightAscension);

  // Answers one short command (2 bytes) or frame (8 bytes) at time `nowS`
  // (seconds); an empty reply means the card says nothing.
  std::vector<std::uint8_t> handle(const std::vector<std::uint8_t>& message, double nowS);
  // Moves the axis on to `nowS`.
  void advanceTo(double nowS);

  std::uint8_t address() const { return address_; }
  // Mechanical angle in micro-steps (fractional while tracking).
  long double angle() const { return tracked_ + moved_; }
  std::int32_t counter() const;
  int motorPosition() const;
  bool moving() const { return move_ != Move::None || raCorrection_; }
  // When the last guide pulse or correction ended (the card's clock, s; 0
  // before any): the truth that a pulse's reported end is judged by.
  double correctionEndS() const { return correctionEndS_; }
  bool tracking() const { return tracking_; }

  const Block& block() const { return block_; }
  void setBlock(const Block& b) { block_ = b; }
  bool parked() const { return parked_; }
  void setParked(bool p) { parked_ = p; }
  std::string version;  // 13-byte text of "V"

  // Faults.
  bool silent = false;      // answers nothing
  bool stuckBusy = false;   // the probe always answers busy
  void resetCounter();      // the counter reads 0 from here

 private:
  enum class Move { None, Continuous, Steps, Pulse, Stopping };

  std::vector<std::uint8_t> handleShort(std::uint8_t command);
  std::vector<std::uint8_t> handleFrame(const FrameIn& f, double nowS);
  void startContinuous(double velocity);
  double driveRate() const;
  void step(double dt);

  std::uint8_t address_;
  bool ra_;
  Block block_;
  bool parked_ = false;

  double lastS_ = -1;
  long double tracked_ = 0;  // angle from tracking and drive speeds
  long double moved_ = 0;    // angle from moves
  long double offset_ = 0;   // counter offset

  bool tracking_ = false;
  bool customRate_ = false;   // "R" set the running speed
  double rate_ = 0;           // running speed while customRate_
  bool raCorrection_ = false; // RA correction: tracking speed changed
  double raCorrectionRate_ = 0;

  Move move_ = Move::None;
  double velocity_ = 0;        // of the move, micro-steps/s, B positive
  double targetVelocity_ = 0;  // continuous moves
  long double stepTarget_ = 0; // moved_ at the end of a step move
  double pulseEndS_ = 0;
  double correctionEndS_ = 0;
  double busyUntilS_ = 0;      // parameter write in progress
};

}  // namespace vorkii::sim
