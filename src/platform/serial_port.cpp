#include "platform/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/device_access.h"
#include "platform/device_holders.h"

namespace vorkii::platform {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds left before `deadline`, at least 0. Serial waits are real
// time: they wait on a real device.
int MsLeft(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string Reason(const std::string& device, const std::string& what) {
  return device + ": " + what + " (" + std::strerror(errno) + ")";
}

// Asks a USB-serial adapter to pass short replies at once instead of holding
// them for its latency timer. Devices that refuse are left as they are.
void AskLowLatency(int fd) {
  serial_struct ss{};
  if (::ioctl(fd, TIOCGSERIAL, &ss) != 0) return;
  ss.flags |= ASYNC_LOW_LATENCY;
  (void)::ioctl(fd, TIOCSSERIAL, &ss);
}

// "port /dev/ttyUSB0 is in use by vorkii (pid 1234)", the holder named
// when this process may see it.
std::string InUse(const std::string& device) {
  const std::string holders = DeviceHolders(device);
  return device + " is in use by " + (holders.empty() ? std::string("another program") : holders);
}

}  // namespace

TermiosSerialPort::~TermiosSerialPort() { close(); }

std::unique_ptr<SerialPort> MakeTermiosSerialPort() { return std::make_unique<TermiosSerialPort>(); }

void TermiosSerialPort::open(const std::string& device) {
  close();
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && (errno == EACCES || errno == EPERM)) throw SerialPermissionError(PermissionAdvice(device));
  // A port kept for exclusive use by another process refuses the open.
  if (fd < 0 && errno == EBUSY) throw SerialError(InUse(device));
  if (fd < 0) throw SerialError(Reason(device, "cannot open"));
  auto fail = [&](const std::string& what) {
    const std::string message = Reason(device, what);
    ::close(fd);
    throw SerialError(message);
  };
  if (!::isatty(fd)) {
    errno = ENOTTY;
    fail("not a serial port");
  }
  // The advisory lock keeps out other programs that lock (and another
  // instance of this driver); TIOCEXCL keeps out the others.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    throw SerialError(InUse(device));
  }
  if (::ioctl(fd, TIOCEXCL) != 0) fail("cannot get exclusive use");
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) fail("cannot read the line settings");
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, B19200);
  ::cfsetospeed(&tio, B19200);
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) fail("cannot set the line settings");
  // DTR and RTS low; a pseudo-terminal has no modem lines and refuses.
  int lines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(fd, TIOCMBIC, &lines);
  AskLowLatency(fd);
  fd_ = fd;
  device_ = device;
}

void TermiosSerialPort::lost(const char* what) const {
  throw SerialDeviceLost(errno ? Reason(device_, what) : device_ + ": " + what);
}

void TermiosSerialPort::close() {
  if (fd_ < 0) return;
  ::ioctl(fd_, TIOCNXCL);
  ::close(fd_);  // also releases the advisory lock
  fd_ = -1;
}

void TermiosSerialPort::setTimeouts(int readTimeoutMs, int writeTimeoutMs) {
  readTimeoutMs_ = readTimeoutMs;
  writeTimeoutMs_ = writeTimeoutMs;
}

void TermiosSerialPort::purge() {
  if (fd_ >= 0) ::tcflush(fd_, TCIOFLUSH);
}

void TermiosSerialPort::purgeInput() {
  if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
}

// Polls the output queue rather than calling tcdrain, which has no time-out.
void TermiosSerialPort::drain() {
  if (fd_ < 0) return;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds{writeTimeoutMs_};
  for (;;) {
    int pending = 0;
    if (::ioctl(fd_, TIOCOUTQ, &pending) != 0 || pending <= 0) return;
    if (MsLeft(deadline) == 0) return;
    ::usleep(500);
  }
}

std::size_t TermiosSerialPort::write(const std::uint8_t* data, std::size_t n) {
  if (fd_ < 0) return 0;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds{writeTimeoutMs_};
  std::size_t done = 0;
  while (done < n) {
    const ssize_t k = ::write(fd_, data + done, n - done);
    if (k > 0) {
      done += static_cast<std::size_t>(k);
      continue;
    }
    if (k < 0 && errno != EAGAIN && errno != EINTR) lost("the device is gone");
    const int left = MsLeft(deadline);
    if (left == 0) break;
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, left) < 0 && errno != EINTR) break;
  }
  return done;
}

std::size_t TermiosSerialPort::read(std::uint8_t* data, std::size_t n) {
  if (fd_ < 0) return 0;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds{readTimeoutMs_};
  std::size_t done = 0;
  while (done < n) {
    const ssize_t k = ::read(fd_, data + done, n - done);
    if (k > 0) {
      done += static_cast<std::size_t>(k);
      continue;
    }
    if (k < 0 && errno != EAGAIN && errno != EINTR) lost("the device is gone");  // EIO: unplugged
    const int left = MsLeft(deadline);
    if (left == 0) break;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, left);
    if (r < 0 && errno != EINTR) break;
    if (r > 0 && (p.revents & (POLLHUP | POLLERR))) {
      // A hung-up terminal reads as an empty file: what is left, then
      // nothing for ever.
      const ssize_t last = ::read(fd_, data + done, n - done);
      if (last > 0) {
        done += static_cast<std::size_t>(last);
        continue;
      }
      if (last == 0) errno = 0;
      lost("the device hung up");
    }
  }
  return done;
}

}  // namespace vorkii::platform
