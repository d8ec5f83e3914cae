/*
 * Tests the command layer above the frames against the scripted peer of LinkTest. Each test
 * installs a reply function with connect(), calls one command, then checks its result, the exact
 * frames the peer received and the log text. Replies are chosen by the frame's first byte, the
 * card address (axis n goes to 0xE0 + n), and its second byte, the command. The backlash hook is
 * process-wide, so TearDown empties it after every test and no later test sees a busy axis.
 */
#include "link/command_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "link/link_fixture.h"

namespace vorkii::link {
namespace {

using vorkii::testing::Bytes;
using vorkii::testing::PeerReply;

class CommandSetTest : public vorkii::testing::LinkTest {
 protected:
  void TearDown() override {
    SetBacklashPendingHook({});
    LinkTest::TearDown();
  }
};

TEST_F(CommandSetTest, SendFrameReturnsTheReplyText) {
  connect([](const Bytes& m) {
    if (m[1] == 'N') return PeerReply{{6}};
    if (m[1] == 'P') return PeerReply{{21}};
    return PeerReply{};
  });
  // With a length of 0 the result is the acknowledgement byte as decimal text: 6 gives "6", 21
  // gives "21", and a silent peer gives "0". The middle argument picks the card, so the third
  // frame goes to 0xE1.
  EXPECT_EQ(SendFrame({CMD_TRACK_ON, 0, 0, 0, 0}, 0, 0), "6");
  EXPECT_EQ(SendFrame({CMD_TRACK_OFF, 0, 0, 0, 0}, 0, 0), "21");
  EXPECT_EQ(SendFrame({CMD_END_CORRECTION, 0, 0, 0, 0}, 0, 1), "0");
  const auto got = peer->received();
  ASSERT_EQ(got.size(), 3u);
  // Eight bytes: address, the command letter 'N', five zero parameter bytes and the checksum byte.
  EXPECT_EQ(got[0], (Bytes{0xE0, 0x4E, 0, 0, 0, 0, 0, 0x2E}));
  EXPECT_EQ(got[2][0], 0xE1);
}

TEST_F(CommandSetTest, ProbesTellReadyBusyAndSilentCards) {
  // RA ready, DEC busy; address 0xE2 (a third card) silent.
  connect([](const Bytes& m) {
    if (m[0] == 0xE0) return PeerReply{{1}};
    if (m[0] == 0xE1) return PeerReply{{0}};
    return PeerReply{};
  });
  // AxisPresent gives 1 for a card answering 1, 0 for one answering 0 and -1 for no answer.
  // IsAxisMoving reads the same answer, taking 0 as moving.
  EXPECT_EQ(AxisPresent(0), 1);
  EXPECT_EQ(AxisPresent(1), 0);
  EXPECT_FALSE(IsAxisMoving(0));
  EXPECT_TRUE(IsAxisMoving(1));
  EXPECT_FALSE(AxisBusy(0));
  // AxisBusy is true while the hook reports a pending backlash, even though the card itself
  // answered ready.
  SetBacklashPendingHook([] { return true; });
  EXPECT_TRUE(AxisBusy(0));

  const auto before = peer->received().size();
  EXPECT_EQ(AxisPresent(2), -1);
  // A silent card costs three probe frames before -1 comes back. IsAxisMoving throws LinkError
  // instead of returning a value.
  EXPECT_EQ(peer->received().size() - before, 3u);  // three tries
  try {
    IsAxisMoving(2);
    FAIL();
  } catch (const LinkError& e) {
    EXPECT_STREQ(e.what(), "Erreur lecture état mouvement VORKII, pas de réponse !");
  }
}

TEST_F(CommandSetTest, StopSlewingTellsWhetherTheCardAnswered) {
  connect([](const Bytes& m) { return m[0] == 0xE0 ? PeerReply{{6}} : PeerReply{}; });
  EXPECT_TRUE(StopSlewing(0));
  EXPECT_FALSE(StopSlewing(1));
  // Stop is two bytes, address then 0xF0, with no parameters or checksum.
  EXPECT_EQ(peer->received()[0], (Bytes{0xE0, 0xF0}));
}

TEST_F(CommandSetTest, EncoderCountsAreReadHighBytesFirstAlternatingAxes) {
  // Byte k answers command 0xF1 + k. The array holds the bytes low first, so the count is
  // 0x01020304 = 16909060.
  const std::uint8_t ra[4] = {0x04, 0x03, 0x02, 0x01};  // byte 0..3: 0x01020304
  const std::uint8_t dec[4] = {0x00, 0x60, 0x73, 0xFF};  // -9216000
  connect([&](const Bytes& m) {
    const int k = m[1] - 0xF1;
    return PeerReply{{m[0] == 0xE0 ? ra[k] : dec[k]}};
  });
  const EncoderCounts c = ReadAlphaDeltaEncoder();
  EXPECT_EQ(c.result, 0);
  EXPECT_EQ(c.alpha, 16909060);
  EXPECT_EQ(c.delta, -9216000);
  // Bytes 3, 2, 1 and 0 are read in turn for RA then DEC, then byte 1 of each axis again. The
  // second reading of byte 1 is what reveals a carry.
  const std::vector<Bytes> expected = {{0xE0, 0xF4}, {0xE1, 0xF4}, {0xE0, 0xF3}, {0xE1, 0xF3}, {0xE0, 0xF2},
                                       {0xE1, 0xF2}, {0xE0, 0xF1}, {0xE1, 0xF1}, {0xE0, 0xF2}, {0xE1, 0xF2}};
  EXPECT_EQ(peer->received(), expected);
  EXPECT_NE(log().find("(ReadAlphaDeltaEncoder)  16909060 , -9216000"), std::string::npos);
}

TEST_F(CommandSetTest, ACounterThatCarriesWhileItIsReadIsNeverTorn) {
  // Both counters move by `step` at each exchange, as an axis moves while its
  // bytes are read one by one. The starts put a carry between the readings of
  // bytes 1 and 0, or between byte 0 and byte 1 read again, counting up and
  // down, into byte 2 and through zero.
  struct Case {
    std::int32_t start;
    int step;
  };
  // For {0x1EA, 4} the ten exchanges read 0x1EA up to 0x20E. RA byte 1 is read at 0x1FA (0x01) and
  // again at 0x20A (0x02), and byte 0 at 0x202 (0x02). Joined naively they would give 0x102, below
  // the range the test allows. {0x1234, 0} is the standing case.
  const Case cases[] = {{0x1EA, 4}, {0x1E6, 4}, {0x216, -4}, {0x21A, -4}, {0xFFEA, 4}, {22, -4}, {0x1234, 0}};
  for (const Case& c : cases) {
    std::atomic<int> exchanges{0};
    connect([&](const Bytes& m) {
      // The cast to uint32 gives two's-complement bytes once the {22, -4} case passes below zero.
      const auto count = static_cast<std::uint32_t>(c.start + c.step * exchanges++);
      return PeerReply{{static_cast<std::uint8_t>(count >> (8 * (m[1] - 0xF1)))}};
    });
    const EncoderCounts counts = ReadAlphaDeltaEncoder();
    const int last = c.start + c.step * (exchanges - 1);
    for (const std::int32_t got : {counts.alpha, counts.delta}) {
      EXPECT_GE(got, std::min(c.start, last)) << std::hex << c.start << " " << c.step;
      EXPECT_LE(got, std::max(c.start, last)) << std::hex << c.start << " " << c.step;
    }
    // The peer is destroyed while `exchanges` and `c`, which its thread reads, are still alive.
    // CloseCom lets the next case connect afresh.
    peer.reset();
    CloseCom();
  }
}

TEST_F(CommandSetTest, ASilentEncoderFailsTheReadAfterFiveTries) {
  connect([](const Bytes& m) { return m[0] == 0xE0 ? PeerReply{{7}} : PeerReply{}; });
  // A silent DEC card fails after five tries: 1 RA frame + 5 = 6 frames.
  EXPECT_EQ(ReadEncoder(2, 0), 7);
  try {
    ReadEncoder(3, 1);
    FAIL();
  } catch (const LinkError& e) {
    EXPECT_STREQ(e.what(), "Lecture codeurs, pas de données venant de VORKII");
  }
  EXPECT_EQ(peer->received().size(), 6u);
  // ReadAlphaDeltaEncoder catches the error, logs it and reports -1 instead of throwing.
  EXPECT_EQ(ReadAlphaDeltaEncoder().result, -1);
  const std::string text = log();
  EXPECT_NE(text.find("(ReadEncoder) Abyte 7"), std::string::npos);
  EXPECT_NE(text.find("(ReadAlphaDeltaEncoder) Exception dans ReadAlphaDeltaEncoder : Lecture codeurs"),
            std::string::npos);
}

TEST_F(CommandSetTest, VersionQueryOpensAsksAndAlwaysCloses) {
  std::atomic<const char*> version = "VORK2 V2.7.21";  // read on the peer's thread
  connect([&](const Bytes& m) {
    // The probe gets 1. Every other command gets ack 6, then the version text padded with zeros to
    // 14 bytes.
    if (m[1] == 0xFF) return PeerReply{{1}};
    Bytes reply = {6};
    const std::string text = version.load();
    reply.insert(reply.end(), text.begin(), text.end());
    reply.resize(14, 0);
    return PeerReply{reply};
  });
  // Already open: refused, and closed.
  EXPECT_FALSE(GetVersionAxes(1, 0).ok);
  EXPECT_FALSE(PortOpen());

  // After the refusal closed the port, the call opens port 1 itself, reads the version and closes
  // again.
  const VersionResult v = GetVersionAxes(1, 1);
  EXPECT_TRUE(v.ok);
  EXPECT_EQ(v.version, (FirmwareVersion{2, 7, 21}));
  EXPECT_FALSE(PortOpen());

  version = "VORK2 V2.7.2x";
  // Malformed text throws, yet the port still ends closed.
  EXPECT_THROW(GetVersionAxes(1, 0), LinkError);
  EXPECT_FALSE(PortOpen());
  EXPECT_FALSE(GetVersionAxes(9, 0).ok);  // no such port
}

}  // namespace
}  // namespace vorkii::link
