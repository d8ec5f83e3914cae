/*
 * Tests the serial link's exchanges against LinkTest's scripted peer on a pseudo-terminal with a
 * 150 ms read time-out. The pure tests check port names, the time-out clamp and the wire-time
 * scheduling rules. The fixture tests cover opening, reads that come short or late, the pause
 * before stops to the cards, the probe sent ahead of a park read, buffer-size checks and a device
 * that disappears. Assertions look at FlushWriteRead's counts together with what the trace log and
 * the peer recorded.
 */
#include "link/serial_link.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>

#include "link/frame_codec.h"
#include "link/link_fixture.h"
#include "platform/clock.h"
#include "platform/serial_port.h"

namespace vorkii::link {
namespace {

using namespace std::chrono_literals;
using vorkii::testing::Bytes;
using vorkii::testing::PeerReply;

class SerialLinkTest : public vorkii::testing::LinkTest {};

TEST(SerialLinkNames, PortNamesAndTimeOutClamps) {
  EXPECT_EQ(ComPortName(1), "COM1");
  EXPECT_EQ(ComPortName(9), "COM9");
  EXPECT_EQ(ComPortName(10), "\\\\.\\COM10");
  EXPECT_EQ(ComPortName(255), "\\\\.\\COM255");
  // Stored time-outs are held within 100..5000 ms, and a negative one also becomes 100.
  const std::pair<int, int> clamps[] = {{20, 100}, {50, 100}, {100, 100}, {4000, 4000}, {5000, 5000}, {9000, 5000}, {-1, 100}};
  for (auto [stored, used] : clamps) EXPECT_EQ(ClampTimeOut(stored), used) << stored;
}

// The line is kept free for a booked instant: an exchange starts only when
// it will have left the line by then, or once the booking is long overdue.
TEST(WireSchedule, ExchangesLeaveTheLineFreeForTheNextBookedInstant) {
  using ms = std::chrono::milliseconds;
  struct Case {
    int nowMs, wireMs;
    std::optional<int> dueMs;
    bool starts;
  } cases[] = {
      {0, 5, std::nullopt, true}, {0, 5, 10, true},   {0, 5, 5, true},  {0, 5, 4, false},
      {10, 5, 10, false},         {200, 5, 10, false}, {210, 5, 10, false}, {211, 5, 10, true},
  };
  // With no booking an exchange starts at once. Otherwise it starts when now + wire ≤ due (0 + 5 ≤
  // 5), or when now is more than 200 ms past due (211 − 10 = 201). At 210, exactly 200 ms late, it
  // still waits.
  for (const Case& c : cases) {
    const auto due = c.dueMs ? std::optional<platform::Clock::Nanos>(ms{*c.dueMs}) : std::nullopt;
    EXPECT_EQ(MayStartExchange(ms{c.nowMs}, ms{c.wireMs}, due), c.starts) << c.nowMs << " " << c.wireMs;
  }
  const platform::Clock::Nanos byte{kByteTimeNs};
  // Wire time is the bytes written plus the bytes read, times the byte time, plus the turn-round:
  // 2 + 1 = 3 for a probe. An 'r' (0x72) frame adds its probe's 3 bytes to 8 + 11, giving 22. A
  // 0xF0 stop to 0xE0 or 0xE1 adds the 100 ms pause, while one to 0xE5 does not.
  const struct {
    std::size_t nWrite, nRead;
    std::uint8_t address, command;
    platform::Clock::Nanos wire;
  } exchanges[] = {
      {2, 1, 0xE0, 0xFF, 3 * byte + kExchangeTurnRound},             // probe
      {8, 11, 0xE0, 0x72, 22 * byte + kExchangeTurnRound},           // motor position, behind its probe
      {8, 1, 0xE1, 'S', 9 * byte + kExchangeTurnRound},              // end of a correction
      {2, 1, 0xE1, 0xF0, 3 * byte + kExchangeTurnRound + ms{100}},   // a stop to a card pauses first
      {2, 1, 0xE5, 0xF0, 3 * byte + kExchangeTurnRound},
  };
  for (const auto& e : exchanges) EXPECT_EQ(ExchangeWireTime(e.nWrite, e.nRead, e.address, e.command), e.wire);
}

TEST_F(SerialLinkTest, OpenRefusesBadNumbersMissingDevicesNonTerminalsAndPortsInUse) {
  connect([](const Bytes&) { return PeerReply{}; });
  // A second program cannot share the port.
  platform::TermiosSerialPort other;
  // The port opened by connect() is held exclusively, so a second open of the same device throws.
  EXPECT_THROW(other.open(peer->path()), platform::SerialError);

  // COM2 names a device that is no terminal, COM3 a missing path and COM4 an integer. 0, 256 and
  // -3 are out of range and COM200 has no setting, so every number in the loop fails and no port
  // stays open.
  support::Settings().writeString("COM2", "/dev/null");
  support::Settings().writeString("COM3", (dir / "no-such-device").string());
  support::Settings().writeInteger("COM4", 7);
  for (int n : {0, 256, -3, 2, 3, 4, 200}) EXPECT_FALSE(Open_Cod_Eng(n)) << n;
  EXPECT_FALSE(PortOpen());
  // log() ends and restarts the trace log, so the file holds everything written so far.
  const std::string text = log();
  EXPECT_NE(text.find("COM2 open failed! /dev/null: not a serial port"), std::string::npos) << text;
  EXPECT_NE(text.find("port number 256 is outside 1..255"), std::string::npos) << text;
  EXPECT_NE(text.find("COM4 open failed! setting COM4 must hold a device path"), std::string::npos);
  EXPECT_NE(text.find("COM1 Opened!"), std::string::npos);
  EXPECT_NE(text.find("(CloseCom) @@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@ COM closed!"), std::string::npos);
}

TEST_F(SerialLinkTest, ExchangesReportWhatArrivedWithinTheReadTimeOut) {
  // The version reply stops at 5 of the 14 bytes asked for, and 0xF3 gets no answer at all; each
  // exchange returns what arrived within 150 ms instead of failing.
  connect([](const Bytes& m) {
    if (m[1] == 0xFF) return PeerReply{{1}};
    if (m[1] == 'V') return PeerReply{{6, 'V', 'O', 'R', 'K'}};  // 5 of 14
    return PeerReply{};
  });
  std::array<std::uint8_t, 2> probe = {0xE0, 0xFF};
  std::array<std::uint8_t, 256> in{};
  EXPECT_EQ(FlushWriteRead(probe, 2, 1, in).bytesRead, 1u);
  EXPECT_EQ(in[0], 1);

  const Frame version = EncodeFrame(0xE0, {'V', 0, 0, 0, 0});
  const auto r = FlushWriteRead(version, 8, 14, in);
  EXPECT_EQ(r.bytesRead, 5u);
  EXPECT_EQ(r.bytesWritten, 8u);

  const std::array<std::uint8_t, 2> silent = {0xE0, 0xF3};
  EXPECT_EQ(FlushWriteRead(silent, 2, 1, in).bytesRead, 0u);
  const std::string text = log();
  EXPECT_NE(text.find("(FlushWriteRead) Write : 0xE0 0xFF"), std::string::npos) << text;
  EXPECT_NE(text.find("(FlushWriteRead) Read : 0x01"), std::string::npos) << text;
  EXPECT_NE(text.find("(FlushWriteRead) Read : 0x06 0x56 0x4F 0x52 0x4B"), std::string::npos) << text;
  EXPECT_NE(text.find("(FlushWriteRead) Read : NO BYTE READ-ERROR"), std::string::npos) << text;
}

TEST_F(SerialLinkTest, StopsToTheCardsArePrecededByAPause) {
  connect([](const Bytes&) { return PeerReply{{6}}; });
  // With the fake clock installed, the pause shows up as fake time passing. Only a 0xF0 stop
  // addressed to 0xE0 or 0xE1 takes 100 ms; other addresses and a probe take none.
  platform::FakeClock fake;
  platform::ScopedClock scoped(fake);
  std::array<std::uint8_t, 1> in{};
  const std::pair<std::uint8_t, std::chrono::milliseconds> cases[] = {
      {0xE0, 100ms}, {0xE1, 100ms}, {0xE2, 0ms}, {0x10, 0ms}};
  for (auto [address, pause] : cases) {
    const auto before = fake.monotonic();
    FlushWriteRead(std::array<std::uint8_t, 2>{address, 0xF0}, 2, 1, in);
    EXPECT_EQ(fake.monotonic() - before, pause) << int(address);
  }
  const auto before = fake.monotonic();
  FlushWriteRead(std::array<std::uint8_t, 2>{0xE0, 0xFF}, 2, 1, in);
  EXPECT_EQ(fake.monotonic() - before, 0ms);
}

TEST_F(SerialLinkTest, AParkReadIsSentOnlyBehindAnAnsweredProbe) {
  std::atomic<std::uint8_t> probeAnswer = 0;  // read on the peer's thread
  connect([&](const Bytes& m) {
    if (m[1] == 0xFF) return PeerReply{{probeAnswer.load()}};
    Bytes reply(11, 0);
    reply[0] = 6;
    reply[10] = 1;
    return PeerReply{reply};
  });
  const Frame park = EncodeFrame(0xE0, {'r', 0, 0, 0, 0});
  std::array<std::uint8_t, 11> in{};
  in.fill(0x55);
  // A probe answer of 0 keeps the park frame from being sent: the exchange returns that single 0
  // as its result, and the peer saw only the probe.
  auto r = FlushWriteRead(park, 8, 11, in);
  EXPECT_EQ(in[0], 0);
  EXPECT_EQ(r.bytesRead, 1u);
  EXPECT_EQ(peer->received(), (std::vector<Bytes>{{0xE0, 0xFF}}));

  probeAnswer = 2;  // busy, but answered
  r = FlushWriteRead(park, 8, 11, in);
  EXPECT_EQ(r.bytesRead, 11u);
  EXPECT_EQ(in[10], 1);
  const auto got = peer->received();
  // The first probe, the second probe and then the park frame, which an answer of 2 let through.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2], Bytes(park.begin(), park.end()));
}

TEST_F(SerialLinkTest, ALateReplyIsNotTakenForTheNextExchangesReply) {
  std::atomic<int> probes = 0;
  connect([&](const Bytes&) {
    return ++probes == 1 ? PeerReply{{0x55}, 300ms} : PeerReply{{1}};
  });
  std::array<std::uint8_t, 1> in{};
  const std::array<std::uint8_t, 2> probe = {0xE0, 0xFF};
  EXPECT_EQ(FlushWriteRead(probe, 2, 1, in).bytesRead, 0u);  // timed out at 150 ms
  // The first probe's 0x55 arrives 300 ms late, after the 150 ms time-out. waitReplies makes sure
  // it is on the line before the next exchange, which must drop it and read the peer's 1.
  ASSERT_TRUE(peer->waitReplies(1));
  EXPECT_EQ(FlushWriteRead(probe, 2, 1, in).bytesRead, 1u);
  EXPECT_EQ(in[0], 1);
}

TEST_F(SerialLinkTest, BufferChecksRaiseTheirMessages) {
  connect([](const Bytes&) { return PeerReply{{6}}; });
  // Asking for 5 bytes into a 4-byte buffer throws before anything is sent, and so does a 6-byte
  // span given a write length of 8, as the peer's empty received list confirms.
  std::array<std::uint8_t, 4> small{};
  const Frame f = EncodeFrame(0xE0, {'N', 0, 0, 0, 0});
  try {
    FlushWriteRead(f, 8, 5, small);
    FAIL();
  } catch (const LinkError& e) {
    EXPECT_STREQ(e.what(), "FlushWriteRead -> Receive Buffer overflow  (5>4) !");
  }
  try {
    FlushWriteRead(std::span<const std::uint8_t>(f.data(), 6), 8, 1, small);
    FAIL();
  } catch (const LinkError& e) {
    EXPECT_STREQ(e.what(), "FlushWriteRead -> Write Buffer overflow  (8>6) !");
  }
  // The exception is also written to the trace log, after the function's name.
  EXPECT_NE(log().find("(FlushWriteRead) Exception dans FlushWriteRead : FlushWriteRead -> Receive"),
            std::string::npos);
  EXPECT_TRUE(peer->received().empty());
}

// The device going away (the peer's pseudo-terminal closed, as an unplugged
// USB adapter's node goes) is not a silent controller: the exchange raises
// LinkLost naming the port and its device, and so does every exchange after
// it, at once, until the port is opened again.
TEST_F(SerialLinkTest, ADeviceThatGoesAwayLosesTheLinkUntilAPortOpensAgain) {
  auto answer = [](const Bytes& m) { return m[1] == 0xFF ? PeerReply{{1}} : PeerReply{}; };
  connect(answer);
  const std::string device = peer->path();
  std::array<std::uint8_t, 2> probe = {0xE0, 0xFF};
  std::array<std::uint8_t, 8> in{};
  // A working exchange leaves no lost-link reason.
  ASSERT_EQ(FlushWriteRead(probe, 2, 1, in).bytesRead, 1u);
  EXPECT_EQ(LinkLostReason(), "");

  // Destroying the peer takes its pseudo-terminal away, so the link's device disappears.
  peer.reset();
  // The first exchange after the loss throws LinkLost, and so does the next one, both naming COM1
  // and the device path.
  for (int i = 0; i < 2; ++i) {
    try {
      FlushWriteRead(probe, 2, 1, in);
      ADD_FAILURE() << "no LinkLost, exchange " << i;
    } catch (const LinkLost& e) {
      EXPECT_NE(std::string(e.what()).find("Serial link lost: COM1 (" + device + ": the device"), std::string::npos)
          << e.what();
    }
  }
  EXPECT_FALSE(PortOpen());
  EXPECT_NE(LinkLostReason().find(device), std::string::npos);

  // Opening the port again clears the reason, and exchanges work as before.
  connect(answer);  // the adapter is back
  EXPECT_EQ(LinkLostReason(), "");
  EXPECT_EQ(FlushWriteRead(probe, 2, 1, in).bytesRead, 1u);
}

}  // namespace
}  // namespace vorkii::link
