// A byte-level client of the simulated controller: writes a message to the
// pseudo-terminal and reads the reply.
#pragma once

#include <cstdint>
#include <vector>

#include "link/frame_codec.h"
#include "platform/serial_port.h"

namespace vorkii::testing {

class SimClient {
 public:
  // The path is opened as a serial port, and readTimeoutMs bounds how long a read waits for a
  // reply.
  explicit SimClient(const std::string& path, int readTimeoutMs = 200) {
    port_.open(path);
    port_.setTimeouts(readTimeoutMs, 500);
  }
  // Purging first drops bytes left over from an earlier exchange, so a late reply is not taken as
  // this one. The result is cut to the bytes actually read, so it is shorter than nRead when the
  // line answers with less or not at all.
  std::vector<std::uint8_t> exchange(const std::vector<std::uint8_t>& out, std::size_t nRead) {
    port_.purge();
    port_.write(out.data(), out.size());
    std::vector<std::uint8_t> in(nRead);
    in.resize(port_.read(in.data(), nRead));
    return in;
  }
  // Encodes address, command and parameters with the driver's own codec, so the bytes are exactly
  // what the driver would send.
  std::vector<std::uint8_t> frame(std::uint8_t address, const link::CommandAndParams& cp, std::size_t nRead) {
    const link::Frame f = link::EncodeFrame(address, cp);
    return exchange({f.begin(), f.end()}, nRead);
  }
  // Sends the two-byte status query. It returns the single reply byte, or -1 when nothing arrives
  // within the read timeout.
  int probe(std::uint8_t address) {
    const auto r = exchange({address, 0xFF}, 1);
    return r.empty() ? -1 : r[0];
  }

 private:
  platform::TermiosSerialPort port_;
};

}  // namespace vorkii::testing
