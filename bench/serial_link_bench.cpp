// Round trip of one exchange through the controller link (lock, discard,
// write, read; log off) against the same bytes written and read with bare
// system calls on the same pseudo-terminal, with a peer that answers at once.
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <fcntl.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <thread>

#include "bench_util.h"
#include "link/frame_codec.h"
#include "link/serial_link.h"
#include "platform/pseudo_terminal.h"
#include "support/user_settings.h"

namespace {

using namespace vorkii;

// Answers 1 to a 2-byte command and 6 to an 8-byte frame, at once.
class InstantPeer {
 public:
  // The peer thread starts in the initializer list, but pty_ and stop_ are declared before
  // thread_, so both exist before serve() first runs.
  InstantPeer() : thread_([this] { serve(); }) {}
  ~InstantPeer() {
    // serve() polls with a 10 ms timeout, so it sees stop_ and join() returns within about that
    // time.
    stop_ = true;
    thread_.join();
  }
  const std::string& path() const { return pty_.slavePath(); }

 private:
  void serve() {
    // The count of bytes of the current message gathered in msg so far.
    std::size_t have = 0;
    std::uint8_t msg[8];
    while (!stop_) {
      pollfd p{pty_.masterFd(), POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      // Asks only for the bytes still missing, first up to 2 and then up to 8, so one read never
      // takes bytes of the next message.
      const ssize_t n = ::read(pty_.masterFd(), msg + have, (have < 2 ? 2 : 8) - have);
      if (n <= 0) continue;
      have += static_cast<std::size_t>(n);
      // A second byte below 0xF0 starts an 8-byte frame; at 0xF0 or above the 2 bytes are a whole
      // command, e.g. the probe {0xE0, 0xFF} is answered at once.
      if (have == 2 && msg[1] < 0xF0) continue;  // a frame: 6 more bytes
      if (have < 2) continue;
      if (have == 2 || have == 8) {
        const std::uint8_t reply = have == 2 ? 1 : 6;
        (void)!::write(pty_.masterFd(), &reply, 1);
        have = 0;
      }
    }
  }
  platform::PseudoTerminal pty_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The descriptor is non-blocking, so read may fail after a 1 s poll timeout; the loop retries
// until one reply byte arrives.
double BareRoundTrip(int fd, const std::uint8_t* out, std::size_t n, int ops) {
  return bench::NsPerOp(ops, [&](int) {
    // A short write ends the run instead of timing a partial exchange.
    if (::write(fd, out, n) != static_cast<ssize_t>(n)) std::abort();
    std::uint8_t in = 0;
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 1000);
      if (::read(fd, &in, 1) == 1) break;
    }
  });
}

}  // namespace

int main() {
  const auto dir = bench::MakeTempDir();
  support::UseSettingsFile(dir / "VORKIIASCOM.toml");
  InstantPeer peer;
  // COM1 is bound to the peer's slave path, so Open_Cod_Eng(1) opens the peer.
  support::Settings().writeString("COM1", peer.path());
  if (!link::Open_Cod_Eng(1)) return 1;

  constexpr int kOps = 2000;
  const std::array<std::uint8_t, 2> probe = {0xE0, 0xFF};
  const link::Frame frame = link::EncodeFrame(0xE0, {'N', 0, 0, 0, 0});
  std::array<std::uint8_t, 4> in{};
  const double probeNs = bench::NsPerOp(kOps, [&](int) { link::FlushWriteRead(probe, 2, 1, in); });
  const double frameNs = bench::NsPerOp(kOps, [&](int) { link::FlushWriteRead(frame, 8, 1, in); });
  // The link is closed before the bare run opens the same slave, so the two measurements never
  // share the line.
  link::CloseCom();

  // cfmakeraw below turns off echo, line buffering and byte translation, so 0xFF passes unchanged
  // and a single reply byte is readable at once.
  const int fd = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  const double bareProbeNs = BareRoundTrip(fd, probe.data(), 2, kOps);
  const double bareFrameNs = BareRoundTrip(fd, frame.data(), 8, kOps);
  ::close(fd);

  bench::PrintRatio("FlushWriteRead, 2-byte probe", probeNs, "bare write/poll/read", bareProbeNs);
  // NsPerOp gives nanoseconds; dividing by 1000 prints microseconds.
  std::printf("  overhead of the link layer: %.1f us\n", (probeNs - bareProbeNs) / 1000.0);
  bench::PrintRatio("FlushWriteRead, 8-byte frame", frameNs, "bare write/poll/read", bareFrameNs);
  std::printf("  overhead of the link layer: %.1f us\n", (frameNs - bareFrameNs) / 1000.0);
  std::filesystem::remove_all(dir);
  return 0;
}
