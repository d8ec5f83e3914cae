/*
 * Checks the conversion between a card's parameter block and the dialog's AxisMemory values in
 * both directions, then the write and read procedures end to end. The pure tests decode hand-built
 * blocks with MemoryFromBlock, turn speeds into divisors, encode AxisMemory into ParamWrite lists
 * and replay them with ApplyWrites. ParameterMemorySimTest runs WriteParameterMemory and
 * ReadParameterMemory against the simulator on port 1 with a fake clock. The peer tests use
 * LinkTest's scripted peer, through CardsThatStore, to build cards that stay silent, keep only
 * some writes, stay busy or send half a block.
 */
#include "link/parameter_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <chrono>
#include <cmath>

#include "link/command_set.h"
#include "link/link_fixture.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "platform/port_map.h"
#include "sim/simulator.h"

namespace vorkii::link {
namespace {

using namespace std::chrono_literals;
using vorkii::testing::Bytes;
using vorkii::testing::PeerReply;

// Builds a block from (offset, value) pairs; every byte not listed stays 0, which the second case
// below relies on to show divisors of 0 as "0".
ParameterBlock BlockWith(std::initializer_list<std::pair<int, std::uint8_t>> bytes) {
  ParameterBlock b{};
  for (auto [at, v] : bytes) b[static_cast<std::size_t>(at)] = v;
  return b;
}

TEST(ParameterMemoryTest, BlockToDialog) {
  struct Case {
    const char* what;
    ParameterBlock block;
    std::string guiding, corrPlus, corrMinus, slow, fast;
    int accel;
    bool dir;
    int currents[3];
    int reduc;
    std::int64_t resol;
    int handPad;
  };
  // Speeds are 625000 over a divisor. In the first case bytes 0–1 hold N = 0x16D3 = 5843 and byte
  // 2 the tenths T = 3, so guiding is 625000 / 5843.3 ≈ 106.960. Bytes 3–4 = 5000 give 125 and
  // bytes 5–6 = 10000 give 62.5. Slow and fast carry factors 8 and 32: 8 × 625000 / 5000 = 1000
  // and 32 × 625000 / 10000 = 2000. The reduction is byte 28 × 256 + byte 29 = 1 × 256 + 104 =
  // 360.
  const Case cases[] = {
      {"N 5843, T 3: 106.960; reduction 360",
       BlockWith({{0, 0xD3}, {1, 0x16}, {2, 3}, {3, 0x88}, {4, 0x13}, {5, 0x10}, {6, 0x27}, {7, 0x88}, {8, 0x13},
                  {9, 0x10}, {10, 0x27}, {11, 2}, {12, 1}, {24, 0}, {25, 1}, {26, 3}, {28, 1}, {29, 104}, {42, 1}}),
       "106.960", "125.00", "62.50", "1000.00", "2000.00", 2, true, {25, 50, 100}, 360, 9216000, 1},
      {"divisors of 0 show 0; direction 2 is normal; currents beyond 100 % limited",
       BlockWith({{12, 2}, {24, 7}, {25, 255}, {26, 3}, {42, 2}}), "0", "0", "0", "0", "0", 0, false,
       {100, 100, 100}, 0, 0, 0},
      {"T of 10 adds one to N; largest divisors; reduction 65535",
       BlockWith({{0, 0xD3}, {1, 0x16}, {2, 10}, {3, 0xFF}, {4, 0xFF}, {5, 1}, {7, 0xF8}, {8, 0xFF}, {9, 0xE0},
                  {10, 0xFF}, {28, 255}, {29, 255}}),
       "106.947", "9.54", "625000.00", "76.30", "305.32", 0, false, {25, 25, 25}, 65535, 1677696000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // In the third case T = 10 turns the divisor into 5844, so 625000 / 5844 ≈ 106.947. The
    // largest divisors 0xFFFF, 0xFFF8 and 0xFFE0 give the floors 9.54, 8 × 625000 / 65528 ≈ 76.30
    // and 32 × 625000 / 65504 ≈ 305.32.
    const AxisMemory m = MemoryFromBlock(c.block);
    EXPECT_EQ(SpeedText(m.V_Guidage, true), c.guiding);
    EXPECT_EQ(SpeedText(m.V_Corr_P, false), c.corrPlus);
    EXPECT_EQ(SpeedText(m.V_Corr_M, false), c.corrMinus);
    EXPECT_EQ(SpeedText(m.V_Point_L, false), c.slow);
    EXPECT_EQ(SpeedText(m.V_Point_R, false), c.fast);
    EXPECT_EQ(m.Accel, c.accel);
    EXPECT_EQ(m.DIR, c.dir);
    // Bytes 24–26 hold current codes: 0, 1 and 3 read as 25, 50 and 100 %, and larger codes such
    // as 7 and 255 are held at 100.
    EXPECT_EQ(m.Courant_Guidage, c.currents[0]);
    EXPECT_EQ(m.Courant_Lent, c.currents[1]);
    EXPECT_EQ(m.Courant_Rapide, c.currents[2]);
    EXPECT_EQ(m.Reduc, c.reduc);
    // In these cases ResolutionOf is 25600 times Reduc: 360 × 25600 = 9216000 and 65535 × 25600 =
    // 1677696000.
    EXPECT_EQ(ResolutionOf(m.Reduc), c.resol);
    EXPECT_EQ(m.Raq_Can, c.handPad);
  }
}

TEST(ParameterMemoryTest, SpeedsToDivisors) {
  struct GuidingCase {
    double v;
    std::optional<GuidingDivisor> expected;
  };
  // GuidingDivisorOf splits q = 625000 / v into a whole divisor and rounded tenths, and a tenths
  // value of 10 stays 10 instead of carrying into N. A v of 0 or below gives {0, 0}. A q above
  // 65535 (9.5 gives about 65789) or a NaN gives no divisor.
  const GuidingCase guiding[] = {
      {106.96, GuidingDivisor{5843, 3}},              // q = 5843.31
      {625000 / 5843.96, GuidingDivisor{5843, 10}},  // the tenths round up to 10
      {160, GuidingDivisor{3906, 2}},                // q = 3906.25: halves to even
      {0, GuidingDivisor{0, 0}},
      {-5, GuidingDivisor{0, 0}},
      {625000.0 / 65535, GuidingDivisor{65535, 0}},  // the floor, ≈ 9.537
      {9.5, std::nullopt},
      {NAN, std::nullopt},
  };
  for (const auto& c : guiding) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(GuidingDivisorOf(c.v), c.expected);
  }
  struct SpeedCase {
    double v;
    unsigned multiple;
    std::optional<unsigned> expected;
  };
  // SpeedDivisorOf gives multiple × the rounded 625000 / v, as 8 × 625 = 5000 shows. The result
  // must fit 16 bits, so each multiple has its own floor (65535, 8 × 8191, 32 × 2047). A quotient
  // that rounds to 0, as with 2e6, or an infinite speed, whose quotient is 0, gets no divisor.
  const SpeedCase speeds[] = {
      {125, 1, 5000u},
      {1000, 8, 5000u},                         // slow 1000 µpas/s: 8 × 625
      {0, 8, 0u},
      {-1, 32, 0u},
      {625000.0 / 65535, 1, 65535u},            // the correction floor, ≈ 9.537
      {9.5, 1, std::nullopt},                   // below the correction floor
      {625000.0 / 8191, 8, 65528u},             // the slow floor, ≈ 76.30
      {76.2, 8, std::nullopt},
      {625000.0 / 2047, 32, 65504u},            // the fast floor, ≈ 305.3
      {305.0, 32, std::nullopt},
      {2e6, 1, std::nullopt},                   // rounds to a divisor of 0
      {INFINITY, 1, std::nullopt},
  };
  for (const auto& c : speeds) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(SpeedDivisorOf(c.v, c.multiple), c.expected);
  }
}

// A dialog state whose every field encodes without error; the encoding, refusal and procedure
// tests all start from it.
AxisMemory Typical() {
  AxisMemory m;
  m.V_Guidage = 106.96;
  m.V_Corr_P = 125;
  m.V_Corr_M = 62.5;
  m.V_Point_L = 1000;
  m.V_Point_R = 5000;
  m.Accel = 2;
  m.DIR = true;
  m.Courant_Guidage = 60;  // written as code 1
  m.Courant_Lent = 75;
  m.Courant_Rapide = 100;
  m.Reduc = 360;
  m.Raq_Can = 1;
  return m;
}

TEST(ParameterMemoryTest, DialogToWrites) {
  const MemoryEncoding e = EncodeAxisMemory(Typical());
  ASSERT_TRUE(e.errors.empty());
  // Each write is an address and two bytes, with 16-bit values low byte first. Both correction
  // plus (625000 / 125) and slow (8 × 625000 / 1000) come out as 0x1388 = 5000, and fast comes out
  // as 0x0FA0 = 4000 (32 × 625000 / 5000). The reduction 360 goes out as byte 28 = 1 and byte 29 =
  // 104, and the currents come last at 24–26.
  const std::vector<ParamWrite> expected = {
      {0, 0xD3, 0x16}, {2, 3, 0},   {3, 0x88, 0x13}, {5, 0x10, 0x27}, {7, 0x88, 0x13},
      {9, 0xA0, 0x0F}, {11, 2, 0},  {12, 1, 0},      {28, 1, 0},      {29, 104, 0},
      {42, 1, 0},      {24, 1, 0},  {25, 2, 0},      {26, 3, 0}};
  EXPECT_EQ(e.writes, expected);

  AxisMemory none = Typical();
  none.Accel = -1;  // no acceleration selected: "douce"
  none.V_Corr_M = 0;
  const auto w = EncodeAxisMemory(none).writes;
  // An acceleration of -1 is written as 0 at address 11, the seventh write, and a correction-minus
  // speed of 0 as a zero divisor at address 5, the fourth. These indices hold only while the write
  // order stays as above.
  EXPECT_EQ(w[6], (ParamWrite{11, 0, 0}));
  EXPECT_EQ(w[3], (ParamWrite{5, 0, 0}));
}

TEST(ParameterMemoryTest, ValuesACardCannotHoldAreRefusedByField) {
  struct Case {
    void (*spoil)(AxisMemory&);
    const char* field;
  };
  // Each case spoils one field of Typical(). Guiding 9 needs q ≈ 69444 and slow 70 needs 8 × 8929,
  // both past 16 bits. 3e6 rounds to a divisor of 0, and reductions must lie in 1..65535. One
  // refused field is enough to leave the write list empty and give a single error naming that
  // field.
  const Case cases[] = {
      {[](AxisMemory& m) { m.V_Guidage = 9; }, "V_Guidage"},
      {[](AxisMemory& m) { m.V_Corr_P = NAN; }, "V_Corr_P"},
      {[](AxisMemory& m) { m.V_Corr_M = 3e6; }, "V_Corr_M"},
      {[](AxisMemory& m) { m.V_Point_L = 70; }, "V_Point_L"},
      {[](AxisMemory& m) { m.V_Point_R = 300; }, "V_Point_R"},
      {[](AxisMemory& m) { m.Reduc = 0; }, "Reduc"},
      {[](AxisMemory& m) { m.Reduc = 65536; }, "Reduc"},
      {[](AxisMemory& m) { m.Courant_Lent = 101; }, "Courant_Lent"},
      {[](AxisMemory& m) { m.Accel = 4; }, "Accel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    AxisMemory m = Typical();
    c.spoil(m);
    const MemoryEncoding e = EncodeAxisMemory(m);
    EXPECT_TRUE(e.writes.empty());
    ASSERT_EQ(e.errors.size(), 1u);
    EXPECT_EQ(e.errors[0].field, c.field);
    EXPECT_FALSE(e.errors[0].reason.empty());
  }
}

TEST(ParameterMemoryTest, WhatIsWrittenReadsBack) {
  AxisMemory m = Typical();
  // Code 1 reads back as 50 %, so the 60 in Typical() would not survive the round trip; 50 does.
  m.Courant_Guidage = 50;
  const AxisMemory back = MemoryFromBlock(ApplyWrites(ParameterBlock{}, EncodeAxisMemory(m).writes));
  EXPECT_EQ(SpeedText(back.V_Guidage, true), "106.960");
  AxisMemory expect = m;
  expect.V_Guidage = back.V_Guidage;  // 625000 / 5843.3
  EXPECT_EQ(back, expect);
  // A speed between two divisors reads back as the nearest one the card
  // holds, which then writes the same bytes again.
  m.V_Point_R = 51200;
  // Fast 51200 gives round(625000 / 51200) = round(12.2) = 12, hence a divisor of 32 × 12 = 384.
  // That reads back as 32 × 625000 / 384 ≈ 52083.33, and encoding that value yields 384 again.
  const auto writes = EncodeAxisMemory(m).writes;
  const AxisMemory quantised = MemoryFromBlock(ApplyWrites(ParameterBlock{}, writes));
  EXPECT_EQ(SpeedText(quantised.V_Point_R, false), "52083.33");
  EXPECT_EQ(EncodeAxisMemory(quantised).writes, writes);
  // Bytes the procedures leave alone stay as they were.
  ParameterBlock before{};
  // None of these offsets is among the write addresses, so ApplyWrites must carry them over from
  // the block it is given.
  before[13] = 0x5A;
  before[31] = 7;
  before[47] = 0xEE;
  const ParameterBlock after = ApplyWrites(before, EncodeAxisMemory(m).writes);
  EXPECT_EQ(after[13], 0x5A);
  EXPECT_EQ(after[31], 7);
  EXPECT_EQ(after[47], 0xEE);
}

// The procedures against the simulated controller on port 1, on a fake clock.
class ParameterMemorySimTest : public ::testing::Test {
 protected:
  // Port 1 is mapped to the simulator's pseudo-terminal, so the procedures' own Open_Cod_Eng(1)
  // reaches it. LinkState is reset so that no earlier test's link state carries over.
  void SetUp() override {
    support::UseSettingsFile(dir / "VORKIIASCOM.toml");
    Link = LinkState{};
    Link.ProductName = "VORKII";
    platform::BindPortDevice(1, sim.slavePath());
  }
  // The port is closed before port 1 is unmapped.
  void TearDown() override {
    CloseCom();
    platform::UnbindPortDevice(1);
  }
  // The state file goes into the test's temporary folder, where the first simulator test looks for
  // the written memory.
  static sim::SimulatorOptions Options(const vorkii::testing::TempDir& d) {
    sim::SimulatorOptions o;
    o.pacing = false;
    o.stateFile = d / "sim.state";
    return o;
  }

  vorkii::testing::TempDir dir;
  vorkii::testing::ScopedEnv state{"XDG_STATE_HOME", dir.path().string()};
  // Declared before sim, which is given its address. Members are built in declaration order, so
  // dir and fake exist when sim is constructed, and sim is destroyed before them.
  platform::FakeClock fake;
  platform::ScopedClock scoped{fake};
  sim::Simulator sim{Options(dir), &fake};
};

TEST_F(ParameterMemorySimTest, WriteThenReadGivesTheSameValuesAndTheCardRunsAtThem) {
  AxisMemory ra = Typical();
  ra.DIR = false;
  AxisMemory dec = Typical();
  dec.V_Guidage = 0;
  dec.V_Corr_P = dec.V_Corr_M = 50;
  dec.V_Point_L = 2500;
  dec.V_Point_R = 62500;
  dec.Reduc = 180;
  // DEC's slow divisor is 8 × 625000 / 2500 = 2000 and its fast one 32 × 625000 / 62500 = 320; RA
  // differs from Typical() only in direction.
  const MemoryOutcome written = WriteParameterMemory(1, ra, dec);
  ASSERT_TRUE(written.ok) << written.message;
  // The write procedure closes the port it opened.
  EXPECT_FALSE(PortOpen());

  const MemoryRead read = ReadParameterMemory(1);
  ASSERT_TRUE(read.opened);
  EXPECT_TRUE(read.messages.empty());
  ASSERT_TRUE(read.block[0] && read.block[1]);
  for (int axis = 0; axis < 2; ++axis) {
    const AxisMemory& sent = axis == 0 ? ra : dec;
    const AxisMemory got = MemoryFromBlock(*read.block[axis]);
    SCOPED_TRACE(axis);
    EXPECT_EQ(SpeedText(got.V_Guidage, true), SpeedText(sent.V_Guidage, true));
    EXPECT_EQ(SpeedText(got.V_Corr_P, false), SpeedText(sent.V_Corr_P, false));
    EXPECT_EQ(SpeedText(got.V_Point_L, false), SpeedText(sent.V_Point_L, false));
    EXPECT_EQ(SpeedText(got.V_Point_R, false), SpeedText(sent.V_Point_R, false));
    EXPECT_EQ(got.Reduc, sent.Reduc);
    EXPECT_EQ(got.Accel, sent.Accel);
    EXPECT_EQ(got.Courant_Lent, sent.Courant_Lent);
    EXPECT_EQ(got.Raq_Can, sent.Raq_Can);
  }
  // The cards run at what was written: RA tracks at its guiding speed, DEC
  // moves slowly at its slow speed once its ramp is over.
  ASSERT_TRUE(Open_Cod_Eng(1));
  ASSERT_EQ(SendFrame({CMD_TRACK_ON, 0, 0, 0, 0}, 0, 0), "6");
  ASSERT_EQ(SendFrame({CMD_SLOW_B, 0, 0, 0, 0}, 0, 1), "6");
  // The first 10 s let DEC's ramp end; only the next 10 s are measured. Dividing by 10 gives steps
  // per second: 625000 / 5843.3 ≈ 106.96 for RA and 2500 for DEC.
  fake.advance(10s);
  const long double ra0 = sim.angleSteps(0), dec0 = sim.angleSteps(1);
  fake.advance(10s);
  EXPECT_NEAR(static_cast<double>(sim.angleSteps(0) - ra0) / 10, 625000 / 5843.3, 0.01);
  EXPECT_NEAR(static_cast<double>(sim.angleSteps(1) - dec0) / 10, 2500, 0.5);
  // And the memory outlives the simulator: it is in its state file.
  EXPECT_NE(vorkii::testing::ReadFile(dir / "sim.state").find("card1"), std::string::npos);
}

TEST_F(ParameterMemorySimTest, NothingIsWrittenUnlessBothCardsAreReady) {
  // Card 1 never becomes ready, so the procedure must give up before any write, and card 0 still
  // holds the simulator's default block.
  sim.setStuckBusy(1, true);
  const MemoryOutcome out = WriteParameterMemory(1, Typical(), Typical());
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.message, "Erreur deviceready de VorkII  1!");
  // The simulator's mutex is held while card 0's block is read.
  std::lock_guard lock(sim.mutex());
  EXPECT_EQ(sim.card(0).block(), sim::DefaultBlock(true));
}

class ParameterMemoryPeerTest : public vorkii::testing::LinkTest {};

// Two ready cards that store what "L" frames write and give their block to
// "K"; `reply(card, address)` is what a card answers to a write (empty:
// nothing), `keeps(card, address)` whether it stores it. Peer's thread.
struct Cards {
  // Guards blocks, which the peer's thread writes while the test reads them through block().
  std::mutex mutex;
  std::array<ParameterBlock, 2> blocks{};
  ParameterBlock block(int card) {
    std::lock_guard lock(mutex);
    return blocks[static_cast<std::size_t>(card)];
  }
};

// Probes (2-byte messages) get 1, ready, and a message of any length other than 8 gets no reply.
// The card is the address byte minus 0xE0. Byte 6 carries the high bits of payload bytes 2–5, bit
// 8 >> i for byte i, which param puts back as 0x80. 'K' returns 6 followed by the card's block. An
// 'L' stores param(1) and param(2) at address param(0) when keeps allows, then answers whatever
// reply gives.
PeerReply CardsThatStore(const Bytes& m, Cards& cards,
                         const std::function<Bytes(int, int)>& reply, const std::function<bool(int, int)>& keeps) {
  if (m.size() == 2) return PeerReply{{1}};
  if (m.size() != 8) return PeerReply{};
  const auto card = static_cast<std::size_t>(m[0] - 0xE0);
  std::lock_guard lock(cards.mutex);
  auto& blocks = cards.blocks;
  const auto param = [&m](int i) { return static_cast<std::uint8_t>(m[2 + i] | ((m[6] & (8 >> i)) ? 0x80 : 0)); };
  if (m[1] == 'K') {
    Bytes out{6};
    out.insert(out.end(), blocks[card].begin(), blocks[card].end());
    return PeerReply{out};
  }
  if (m[1] != 'L') return PeerReply{};
  const int address = param(0);
  if (keeps(static_cast<int>(card), address)) blocks[card] = ApplyWrites(blocks[card], {{param(0), param(1), param(2)}});
  return PeerReply{reply(static_cast<int>(card), address)};
}

TEST_F(ParameterMemoryPeerTest, CardsThatDoNotAcknowledgeAreWrittenAndTheReadBackProvesIt) {
  Cards cards;
  connect([&cards](const Bytes& m) {
    return CardsThatStore(m, cards, [](int, int) { return Bytes{}; }, [](int, int) { return true; });
  });
  CloseCom();  // the procedure opens the port itself
  const MemoryOutcome out = WriteParameterMemory(1, Typical(), Typical(), 200);
  EXPECT_TRUE(out.ok) << out.message;
  int frames = 0;
  for (const Bytes& m : peer->received()) frames += m.size() == 8 && m[1] == 'L';
  // The cards stay silent, so success rests on the read-back. The count of 'L' frames shows that
  // each write of Typical() went once to each card.
  EXPECT_EQ(frames, 2 * static_cast<int>(EncodeAxisMemory(Typical()).writes.size()));
  EXPECT_EQ(MemoryFromBlock(cards.block(1)).Reduc, Typical().Reduc);
  EXPECT_FALSE(PortOpen());
}

TEST_F(ParameterMemoryPeerTest, AReadBackThatDiffersNamesTheCardAndItsParametersAndTheOtherCardIsWritten) {
  // RA acknowledges everything but keeps neither the fast speed (9) nor the
  // reduction's low byte (29); one refusal byte changes nothing.
  Cards cards;
  connect([&cards](const Bytes& m) {
    return CardsThatStore(
        m, cards, [](int card, int address) { return Bytes{static_cast<std::uint8_t>(card == 1 && address == 3 ? 0x15 : 6)}; },
        [](int card, int address) { return card == 1 || (address != 9 && address != 29); });
  });
  CloseCom();
  const MemoryOutcome out = WriteParameterMemory(1, Typical(), Typical(), 200);
  EXPECT_FALSE(out.ok);
  // RA is card 0 (address 0xE0) and appears as ALPHA in the message.
  EXPECT_EQ(out.message, "La relecture de la carte ALPHA de VORKII diffère pour les paramètres 9, 29.");
  // differing lists, card by card, the parameter addresses whose read-back did not match; DELTA's
  // list is empty.
  EXPECT_EQ(out.differing[0], (std::vector<std::uint8_t>{9, 29}));
  EXPECT_TRUE(out.differing[1].empty());
  EXPECT_EQ(MemoryFromBlock(cards.block(1)).Reduc, Typical().Reduc);  // DELTA written all the same
}

TEST_F(ParameterMemoryPeerTest, ACardThatStaysBusyIsReported) {
  // RA stays busy after its fifth parameter (address 7), within a bound.
  std::atomic<int> writes = 0;  // counted on the peer's thread
  // Counts 'L' frames from both cards. RA is written first, so its fifth write, to address 7
  // (after 0, 2, 3 and 5), is the last before every probe answers 0.
  connect([&writes](const Bytes& m) {
    if (m.size() == 2) return PeerReply{{static_cast<std::uint8_t>(writes >= 5 ? 0 : 1)}};
    if (m[1] == 'L') ++writes;
    return PeerReply{{6}};
  });
  CloseCom();
  MemoryOutcome out = WriteParameterMemory(1, Typical(), Typical(), 200);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.message,
            "La carte ALPHA de VORKII ne répond plus ou reste occupée après l'écriture du paramètre 7 !");
}

TEST_F(ParameterMemoryPeerTest, ABlockThatDoesNotComeWholeIsNotTakenAndOnlyReadyCardsAreRead) {
  // RA sends half a block; DEC a whole one; the read goes through the
  // connection's port when it is open and leaves it open.
  connect([](const Bytes& m) {
    if (m.size() == 2) return PeerReply{{1}};
    if (m[1] != 'K') return PeerReply{};
    // Card 0 sends 21 bytes, short of the 49 that card 1 sends with its leading 6, so card 0's
    // block is not taken and a message is given. Card 1 puts 90 at block offset 29, the
    // reduction's low byte.
    Bytes reply(m[0] == 0xE0 ? 21 : 49, 0);
    reply[0] = 6;
    if (m[0] == 0xE1) reply[1 + 29] = 90;
    return PeerReply{reply};
  });
  const MemoryRead read = ReadParameterMemory(1);
  // ReadParameterMemory used the port that connect() had opened and did not close it.
  EXPECT_TRUE(PortOpen());
  EXPECT_FALSE(read.block[0]);
  ASSERT_TRUE(read.block[1]);
  EXPECT_EQ(MemoryFromBlock(*read.block[1]).Reduc, 90);
  EXPECT_EQ(read.messages, std::vector<std::string>{"Erreur deviceready du device 0 1!"});
}

TEST_F(ParameterMemoryPeerTest, ACardThatIsNotReadyIsSkippedWithoutAMessage) {
  connect([](const Bytes& m) {
    // Card 0 answers its probe with 0, not ready, and is skipped without a message, unlike the
    // short block in the previous test.
    if (m.size() == 2) return PeerReply{{static_cast<std::uint8_t>(m[0] == 0xE0 ? 0 : 1)}};
    Bytes reply(49, 0);
    reply[0] = 6;
    return PeerReply{reply};
  });
  const MemoryRead read = ReadParameterMemory(1);
  EXPECT_FALSE(read.block[0]);
  EXPECT_TRUE(read.block[1]);
  EXPECT_TRUE(read.messages.empty());
}

}  // namespace
}  // namespace vorkii::link
