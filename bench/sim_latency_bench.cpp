// The simulated controller must not distort the driver's measurements: with
// pacing off, the time from the last byte of a request to the first byte of
// its reply, median and 99th percentile, against a pseudo-terminal peer that
// echoes at once, in the same run.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "platform/clock.h"
#include "platform/pseudo_terminal.h"
#include "sim/simulator.h"

namespace {

using namespace vorkii;

// Opened blocking and raw, so a read waits for bytes and returns them unchanged, without echo or
// line buffering.
int OpenRaw(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  return fd;
}

// Microseconds from the write of `request` to the first reply byte, `n` times.
std::vector<double> Latencies(int fd, const std::vector<std::uint8_t>& request, std::size_t replyBytes, int n) {
  std::vector<double> out;
  std::vector<std::uint8_t> in(replyBytes);
  for (int i = 0; i < n; ++i) {
    if (::write(fd, request.data(), request.size()) < 0) std::abort();
    // The clock starts after write returns and stops when poll reports input, before any byte is
    // read; a missing reply counts as about 1 s, the poll timeout.
    const auto sent = platform::clock().monotonic();
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 1000);
    out.push_back(static_cast<double>((platform::clock().monotonic() - sent).count()) / 1000.0);
    std::size_t got = 0;
    // The whole reply is drained so that the next request starts with empty input.
    while (got < replyBytes) {
      const ssize_t k = ::read(fd, in.data() + got, replyBytes - got);
      if (k <= 0) break;
      got += static_cast<std::size_t>(k);
    }
  }
  // Sorted here, so that Percentile can index it directly.
  std::sort(out.begin(), out.end());
  return out;
}

// Index is floor(q × (size − 1)): with 3000 samples, q = 0.5 picks index 1499 and q = 0.99 picks
// 2969; the vector must not be empty.
double Percentile(const std::vector<double>& sorted, double q) {
  return sorted[static_cast<std::size_t>(q * static_cast<double>(sorted.size() - 1))];
}

// Writes back every chunk it reads, so a request of n bytes returns n bytes, which is why
// Latencies is given request.size() reply bytes for it.
class EchoPeer {
 public:
  // pty_ and stop_ are declared before thread_, so both exist when the thread starts; the 10 ms
  // poll lets the destructor's join return soon after stop_ is set.
  EchoPeer() : thread_([this] {
      std::uint8_t buf[64];
      while (!stop_) {
        pollfd p{pty_.masterFd(), POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0) continue;
        const ssize_t n = ::read(pty_.masterFd(), buf, sizeof buf);
        if (n > 0) (void)!::write(pty_.masterFd(), buf, static_cast<std::size_t>(n));
      }
    }) {}
  ~EchoPeer() {
    stop_ = true;
    thread_.join();
  }
  const std::string& path() const { return pty_.slavePath(); }

 private:
  platform::PseudoTerminal pty_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int main() {
  constexpr int kRuns = 3000;
  sim::SimulatorOptions options;
  // With pacing off the simulator does not model line time, so its latency is compared directly
  // with the echo peer's.
  options.pacing = false;
  sim::Simulator simulator(options);
  EchoPeer echo;
  const int simFd = OpenRaw(simulator.slavePath());
  const int echoFd = OpenRaw(echo.path());
  for (auto [name, request, reply] :
       {std::tuple{"probe (2 bytes, 1 back)", std::vector<std::uint8_t>{0xE0, 0xFF}, 1u},
        std::tuple{"encoder byte (2 bytes, 1 back)", std::vector<std::uint8_t>{0xE1, 0xF3}, 1u}}) {
    // The first kRuns / 4 = 750 exchanges on each path are discarded.
    Latencies(simFd, request, reply, kRuns / 4);  // warm-up of both paths
    Latencies(echoFd, request, request.size(), kRuns / 4);
    const auto s = Latencies(simFd, request, reply, kRuns);
    const auto e = Latencies(echoFd, request, request.size(), kRuns);
    std::printf("%-32s simulator median %7.1f us p99 %7.1f us | echo median %7.1f us p99 %7.1f us | ratio %.2f / %.2f\n",
                name, Percentile(s, 0.5), Percentile(s, 0.99), Percentile(e, 0.5), Percentile(e, 0.99),
                Percentile(s, 0.5) / Percentile(e, 0.5), Percentile(s, 0.99) / Percentile(e, 0.99));
  }
  // 10 bits a byte at 19200 baud: 10 / 19200 s ≈ 520.8 us.
  std::printf("(one byte at 19200 baud takes 520.8 us)\n");
  ::close(simFd);
  ::close(echoFd);
  return 0;
}
