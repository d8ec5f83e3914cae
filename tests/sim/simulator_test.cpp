/*
 * Drives the simulated two-card controller through a pseudo-terminal with SimClient, one command
 * at a time. With pacing off and a fake clock, a test moves time with fake.advance and then reads
 * the cards' angles, counters and flags from the simulator. Faults are injected with setter calls
 * or with control commands through RunControlCommand. Separate tests cover a restart from the
 * state file, an unplug and replug at a symbolic link, and a delayed reply on the real clock.
 */
#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <thread>

#include "common/test_env.h"
#include "sim/control.h"
#include "sim/sim_client.h"

namespace vorkii::sim {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using vorkii::testing::SimClient;

// Addresses of the two cards. Card index 0 answers at RA and index 1 at DEC, as the sim.card,
// counter and angleSteps calls use them.
constexpr std::uint8_t RA = 0xE0, DEC = 0xE1;

// A simulator without pacing on a fake clock, and a client on its line.
class SimulatorTest : public ::testing::Test {
 protected:
  // The state file goes in the test's temporary folder, so a second Simulator built from these
  // options reloads what the first one saved.
  SimulatorOptions options() {
    SimulatorOptions o;
    o.pacing = false;
    o.stateFile = dir / "sim.state";
    return o;
  }
  // Steps the fake clock by `step` until the card is idle, at most `limit`.
  bool waitIdle(std::uint8_t address, std::chrono::milliseconds step = 10ms,
                std::chrono::seconds limit = 600s) {
    for (auto t = 0ms; t < limit; t += step) {
      if (client.probe(address) == 1) return true;
      fake.advance(step);
    }
    return false;
  }

  vorkii::testing::TempDir dir;
  platform::FakeClock fake;
  // Members are built in declaration order. dir and fake must exist before sim, because options()
  // reads dir and sim gets &fake. client must come after sim to open its slave path.
  Simulator sim{options(), &fake};
  SimClient client{sim.slavePath()};
};

TEST_F(SimulatorTest, EveryCommandAnswersWithItsLength) {
  struct Case {
    Bytes out;
    std::size_t replyBytes;
    std::uint8_t first;
  };
  auto frame = [](std::uint8_t a, link::CommandAndParams cp) {
    const auto f = link::EncodeFrame(a, cp);
    return Bytes(f.begin(), f.end());
  };
  const Case cases[] = {
      {{RA, 0xFF}, 1, 1},
      {{DEC, 0xF0}, 1, 6},
      {{RA, 0xF1}, 1, 0},
      {{DEC, 0xF4}, 1, 0},
      {frame(RA, {'K', 0, 0, 0, 0}), 49, 6},
      {frame(DEC, {'V', 0, 0, 0, 0}), 14, 6},
      {frame(RA, {'r', 0, 0, 0, 0}), 11, 6},
      {frame(RA, {'N', 0, 0, 0, 0}), 1, 6},
      {frame(RA, {'R', 0x16, 0xD3, 4, 1}), 1, 6},
      {frame(RA, {'S', 0, 0, 0, 0}), 1, 6},
      {frame(RA, {'P', 0, 0, 0, 0}), 1, 6},
      {frame(DEC, {'G', 0, 0, 0, 0}), 1, 6},
      {{DEC, 0xF0}, 1, 6},
      {frame(DEC, {'L', 11, 2, 0, 0}), 1, 6},
      {frame(DEC, {'Z', 0, 0, 0, 0}), 1, kNak},  // unknown command
  };
  for (const Case& c : cases) {
    // Asking for one byte more than the reply holds makes the read time out. A reply longer or
    // shorter than expected then shows up as a size mismatch.
    const Bytes reply = client.exchange(c.out, c.replyBytes + 1);  // one more than due
    ASSERT_EQ(reply.size(), c.replyBytes) << int(c.out[1]);
    EXPECT_EQ(reply[0], c.first) << int(c.out[1]);
  }
  const Bytes v = client.frame(RA, {'V', 0, 0, 0, 0}, 14);
  EXPECT_EQ(std::string(v.begin() + 1, v.end()), "VORK2 V2.7.21");
  // Nothing answers at 0xE2, so the probe gets no bytes back.
  EXPECT_EQ(client.exchange({0xE2, 0xFF}, 1), Bytes{});  // no third card
}

TEST_F(SimulatorTest, AFrameWithABadChecksumChangesNothing) {
  auto f = link::EncodeFrame(RA, {'L', 12, 1, 0, 0});
  // Whether a parameter byte or byte 3 is corrupted, the card answers with kNak and acts on
  // nothing. Parameter 12 stays 0, and tracking never starts.
  f[7] ^= 0x01;
  EXPECT_EQ(client.exchange({f.begin(), f.end()}, 1), Bytes{kNak});
  auto n = link::EncodeFrame(RA, {'N', 0, 0, 0, 0});
  n[3] = 0x05;  // corrupted on the way
  EXPECT_EQ(client.exchange({n.begin(), n.end()}, 1), Bytes{kNak});
  // The simulator's lock is held while card state is read, since that state is shared with the
  // thread serving the line.
  std::lock_guard lock(sim.mutex());
  EXPECT_EQ(sim.card(0).block()[12], 0);
  EXPECT_FALSE(sim.card(0).tracking());
}

TEST_F(SimulatorTest, AStepMoveEndsWithTheCounterChangedByExactlyN) {
  for (auto [dirByte, n] : {std::pair{0, 1234567}, std::pair{1, -300}, std::pair{0, -9216000}}) {
    // Parameter 12 sets the direction. The angle always moves by n, while the counter moves by n
    // when the byte is 1 and by -n when it is 0.
    client.frame(DEC, {'L', 12, static_cast<std::uint8_t>(dirByte), 0, 0}, 1);
    ASSERT_TRUE(waitIdle(DEC));
    const std::int32_t before = sim.counter(1);
    const long double angleBefore = sim.angleSteps(1);
    const auto p = link::StepParams(n);
    EXPECT_EQ(client.frame(DEC, {'p', p[0], p[1], p[2], p[3]}, 1), Bytes{6});
    EXPECT_EQ(client.probe(DEC), 0);  // busy while it moves
    ASSERT_TRUE(waitIdle(DEC));
    EXPECT_EQ(sim.angleSteps(1) - angleBefore, n);
    EXPECT_EQ(sim.counter(1) - before, dirByte == 1 ? n : -n);
  }
}

TEST_F(SimulatorTest, TrackingTurnsTheRaAxisWestAtTheStoredSpeedAndIsNotAMove) {
  const double guiding = SpeedsFromBlock(DefaultBlock()).guiding;
  client.frame(RA, {'N', 0, 0, 0, 0}, 1);
  const long double before = sim.angleSteps(0);
  const std::int32_t counterBefore = sim.counter(0);
  fake.advance(60s);
  EXPECT_NEAR(static_cast<double>(sim.angleSteps(0) - before), 60 * guiding, 1e-6);
  // The counter runs against the angle while tracking. Its tolerance is one step because it is
  // whole, while the angle is compared within 1e-6.
  EXPECT_NEAR(counterBefore - sim.counter(0), 60 * guiding, 1.0);
  // Tracking alone leaves the card idle, so it is not a move.
  EXPECT_EQ(client.probe(RA), 1);
  // A step move on top of tracking moves relative to the sky.
  const auto p = link::StepParams(100000);
  client.frame(RA, {'p', p[0], p[1], p[2], p[3]}, 1);
  const long double start = sim.angleSteps(0);
  const auto t0 = fake.monotonic();
  ASSERT_TRUE(waitIdle(RA));
  const double seconds = std::chrono::duration<double>(fake.monotonic() - t0).count();
  // The move, plus tracking while it ran.
  EXPECT_NEAR(static_cast<double>(sim.angleSteps(0) - start), 100000 + seconds * guiding, 1e-6);
  // Off: the drive stops and the card is marked parked.
  client.frame(RA, {'P', 0, 0, 0, 0}, 1);
  const long double parkedAt = sim.angleSteps(0);
  fake.advance(10s);
  EXPECT_EQ(sim.angleSteps(0), parkedAt);
  EXPECT_TRUE(sim.parked(0));
  EXPECT_EQ(client.frame(RA, {'r', 0, 0, 0, 0}, 11)[10], 1);
}

// 'X' starts a move. After 5 s, 0xF0 asks it to stop and is answered with 6, but the card stays
// busy while braking. It goes more than 1000 further steps before it reports idle, then stays
// still.
TEST_F(SimulatorTest, AStopDeceleratesBeforeTheCardReportsIdle) {
  client.frame(DEC, {'X', 0, 0, 0, 0}, 1);
  fake.advance(5s);
  const long double atStop = sim.angleSteps(1);
  EXPECT_EQ(client.exchange({DEC, 0xF0}, 1), Bytes{6});
  EXPECT_EQ(client.probe(DEC), 0);  // still decelerating
  ASSERT_TRUE(waitIdle(DEC));
  EXPECT_GT(sim.angleSteps(1), atStop + 1000);  // ran on while braking
  const long double idle = sim.angleSteps(1);
  fake.advance(5s);
  EXPECT_EQ(sim.angleSteps(1), idle);
}

TEST_F(SimulatorTest, ACardTimedPulseLastsItsDuration) {
  const CardSpeeds s = SpeedsFromBlock(DefaultBlock());
  const CardSpeeds d = SpeedsFromBlock(DefaultBlock(false));
  const long double before = sim.angleSteps(1);
  const auto p = link::GuidePulseParams(true, 500);  // north
  client.frame(DEC, {'Y', p[0], p[1], p[2], p[3]}, 1);
  // The 500 ms pulse is still running at 499 ms and over at 501 ms. It moved the declination axis
  // by half a second at its plus-correction speed.
  fake.advance(499ms);
  EXPECT_EQ(client.probe(DEC), 0);
  fake.advance(2ms);
  EXPECT_EQ(client.probe(DEC), 1);
  EXPECT_NEAR(static_cast<double>(sim.angleSteps(1) - before), 0.5 * d.corrPlus, 1e-6);
  // West on RA: the tracking speed becomes the plus-correction speed.
  client.frame(RA, {'N', 0, 0, 0, 0}, 1);
  const long double ra = sim.angleSteps(0);
  const auto w = link::GuidePulseParams(false, 1000);
  client.frame(RA, {'Y', w[0], w[1], w[2], w[3]}, 1);
  fake.advance(2s);
  // Over 2 s, the 1 s pulse runs at the plus-correction speed instead of tracking, and the second
  // after it runs at the guiding speed.
  EXPECT_NEAR(static_cast<double>(sim.angleSteps(0) - ra), s.corrPlus + s.guiding, 1e-6);
}

TEST_F(SimulatorTest, ParameterWritesAndTheParkedFlagSurviveARestart) {
  // The two parameter bytes 0x80, 0x01 are 0x0180 = 384 in low-byte-first order. The K reply shows
  // them one byte later, at 10 and 11, after its leading byte.
  EXPECT_EQ(client.frame(RA, {'L', 9, 0x80, 0x01, 0}, 1), Bytes{6});  // fast divisor 384
  EXPECT_EQ(client.probe(RA), 0);  // busy while it stores
  ASSERT_TRUE(waitIdle(RA));
  client.frame(RA, {'P', 0, 0, 0, 0}, 1);
  client.frame(DEC, {'L', 42, 1, 0, 0}, 1);
  // A second simulator on the same state file must serve the stored divisor, the RA parked flag
  // and DEC parameter 42 set to 1.
  Simulator again(options(), &fake);
  SimClient second(again.slavePath());
  const Bytes r = second.frame(RA, {'r', 0, 0, 0, 0}, 11);
  ASSERT_EQ(r.size(), 11u);
  EXPECT_EQ(r[10], 1);
  EXPECT_NE(r[1], 0);
  const Bytes k = second.frame(RA, {'K', 0, 0, 0, 0}, 49);
  EXPECT_EQ(k[10], 0x80);
  EXPECT_EQ(k[11], 0x01);
  EXPECT_EQ(second.frame(DEC, {'K', 0, 0, 0, 0}, 49)[43], 1);
}

TEST_F(SimulatorTest, FaultsBehaveAsNamed) {
  sim.setSilent(1, true);
  EXPECT_EQ(client.probe(DEC), -1);
  EXPECT_EQ(client.probe(RA), 1);
  sim.setSilent(1, false);

  sim.setStuckBusy(0, true);
  EXPECT_EQ(client.probe(RA), 0);
  sim.setStuckBusy(0, false);

  const auto p = link::StepParams(5000);
  client.frame(DEC, {'p', p[0], p[1], p[2], p[3]}, 1);
  ASSERT_TRUE(waitIdle(DEC));
  EXPECT_NE(sim.counter(1), 0);
  sim.resetCounter(1);
  // After resetCounter, each of the queries 0xF1 to 0xF4 answers 0.
  for (std::uint8_t k = 0xF1; k <= 0xF4; ++k) EXPECT_EQ(client.exchange({DEC, k}, 1), Bytes{0});

  EXPECT_EQ(RunControlCommand(sim, "drop 1"), "ok");
  EXPECT_EQ(client.probe(RA), -1);
  EXPECT_EQ(RunControlCommand(sim, "drop 0"), "ok");
  EXPECT_EQ(RunControlCommand(sim, "corrupt 1"), "ok");
  // With corruption on, each reply byte is XORed with 0x5A, so the idle reply 1 arrives as 0x5B.
  EXPECT_EQ(client.probe(RA), 1 ^ 0x5A);
  EXPECT_EQ(RunControlCommand(sim, "corrupt 0"), "ok");
  EXPECT_EQ(client.probe(RA), 1);

  // A card number out of range, a fractional argument and an unknown command each give an answer
  // starting with "error:".
  EXPECT_EQ(RunControlCommand(sim, "silent 2 on").substr(0, 6), "error:");
  EXPECT_EQ(RunControlCommand(sim, "drop 1.5").substr(0, 6), "error:");
  EXPECT_EQ(RunControlCommand(sim, "fly away").substr(0, 6), "error:");
  EXPECT_NE(RunControlCommand(sim, "angles").find("dec_counter="), std::string::npos);

  const auto log = sim.wireLog();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.front().toController);
  EXPECT_NE(RunControlCommand(sim, "wirelog").find("> E1 FF"), std::string::npos);

  sim.closeLine();
  // Once the line is closed, the client's next exchange throws SerialDeviceLost instead of
  // waiting.
  EXPECT_THROW(client.probe(RA), platform::SerialDeviceLost);  // the line is dead; nothing hangs
}

// Taking the log while the line is busy loses nothing written meanwhile.
TEST_F(SimulatorTest, TakingTheWireLogWhileTheLineIsBusyLosesNoByte) {
  constexpr int kProbes = 3000;
  std::atomic<bool> done{false};
  std::thread line([&] {
    for (int i = 0; i < kProbes; ++i) client.probe(RA);
    done = true;
  });
  std::size_t bytesIn = 0;
  auto count = [&](const std::string& text) {
    std::istringstream lines(text);
    for (std::string l; std::getline(lines, l);)
      if (const auto at = l.find(" > "); at != std::string::npos) bytesIn += (l.size() - at - 2) / 3;
  };
  while (!done) count(RunControlCommand(sim, "wiretake"));
  line.join();
  count(RunControlCommand(sim, "wiretake"));
  EXPECT_EQ(bytesIn, 2u * kProbes);
}

// The adapter pulled out: the device and its link go, the cards go on; put
// back, a new device at the same link serves the same cards.
TEST(SimulatorUnplug, TheDeviceGoesAndComesBackAtTheSameLinkWithTheCardsUnchanged) {
  namespace fs = std::filesystem;
  vorkii::testing::TempDir dir;
  SimulatorOptions o;
  o.pacing = false;
  o.linkPath = dir / "vork";
  platform::FakeClock fake;
  Simulator sim(o, &fake);
  // The client opens the link, not the pseudo-terminal, as the driver would for a fixed device
  // name.
  fs::create_symlink(sim.slavePath(), *o.linkPath);
  const std::string before = sim.slavePath();
  SimClient client(o.linkPath->string());
  sim.resetCounter(1);
  const long double from = sim.angleSteps(1);
  EXPECT_EQ(client.frame(DEC, {'G', 0, 0, 0, 0}, 1), Bytes{6});  // a slow move north
  fake.advance(1s);

  EXPECT_EQ(RunControlCommand(sim, "unplug"), "ok");
  // Unplugging removes both the link and the pseudo-terminal, and the open client sees
  // SerialDeviceLost.
  EXPECT_FALSE(fs::exists(fs::symlink_status(*o.linkPath)));
  EXPECT_FALSE(fs::exists(before));
  EXPECT_THROW(client.probe(RA), platform::SerialDeviceLost);
  fake.advance(1s);

  const std::string answer = RunControlCommand(sim, "replug");
  // Replugging makes a new pseudo-terminal, points the link at it and names it in the answer. The
  // DEC card kept moving and counting through the unplug, so its counter still matches the angle
  // within one step.
  EXPECT_EQ(answer, "ok " + sim.slavePath());
  EXPECT_EQ(fs::read_symlink(*o.linkPath), sim.slavePath());
  SimClient again(o.linkPath->string());
  EXPECT_EQ(again.probe(DEC), 0);  // still moving
  const double moved = static_cast<double>(sim.angleSteps(1) - from);
  EXPECT_GT(moved, 1000);  // two seconds of a slow move
  EXPECT_NEAR(std::abs(sim.counter(1)), moved, 1);  // counted on through the unplug
}

// On the real clock: a delayed reply misses a read that gives up before it.
TEST(SimulatorRealTime, DelayedBytesArriveLate) {
  SimulatorOptions o;
  o.pacing = false;
  Simulator sim(o);
  SimClient client(sim.slavePath(), 100);
  EXPECT_EQ(client.probe(RA), 1);
  // With these faults set, the reply comes after the client's 100 ms read has already given up, so
  // the probe sees no byte and returns -1.
  sim.setLineFaults({0, 0, 1.0, 400});
  EXPECT_EQ(client.probe(RA), -1);
}

}  // namespace
}  // namespace vorkii::sim
