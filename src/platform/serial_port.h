// The serial port as the controller link sees it. Protocol code talks only to
// this interface; TermiosSerialPort is the real one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace vorkii::platform {

class SerialError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The device exists but this process may not open it; the message names the
// device, its owner group and the fix (see PermissionAdvice).
class SerialPermissionError : public SerialError {
 public:
  using SerialError::SerialError;
};

// The device went away while open (a USB adapter unplugged, the line hung
// up): nothing will pass until it is opened again. The message names the
// device and the system's reason.
class SerialDeviceLost : public SerialError {
 public:
  using SerialError::SerialError;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens `device` for this program alone and sets the line: 19200 baud,
  // 8 data bits, no parity, 1 stop bit, raw, no flow control, DTR and RTS
  // low. Raises SerialError with the reason on failure (absent, not a
  // terminal, used by another program), SerialPermissionError when refused
  // for lack of permission.
  virtual void open(const std::string& device) = 0;
  virtual bool isOpen() const = 0;
  virtual void close() = 0;

  // Total time-outs of one read and one write, in milliseconds.
  virtual void setTimeouts(int readTimeoutMs, int writeTimeoutMs) = 0;
  // Discards pending input and output.
  virtual void purge() = 0;
  // Discards pending input only.
  virtual void purgeInput() = 0;
  // Waits until pending output has left, at most the write time-out.
  virtual void drain() = 0;
  // Writes up to `n` bytes within the write time-out; returns the count
  // written. Raises SerialDeviceLost when the device has gone.
  virtual std::size_t write(const std::uint8_t* data, std::size_t n) = 0;
  // Returns when `n` bytes have arrived or the read time-out has passed since
  // the call; returns the count read. Raises SerialDeviceLost when the device
  // has gone (an input/output error, or a hang-up with nothing left to read).
  virtual std::size_t read(std::uint8_t* data, std::size_t n) = 0;
};

// A POSIX terminal device.
class TermiosSerialPort final : public SerialPort {
 public:
  TermiosSerialPort() = default;
  ~TermiosSerialPort() override;
  TermiosSerialPort(const TermiosSerialPort&) = delete;
  TermiosSerialPort& operator=(const TermiosSerialPort&) = delete;

  void open(const std::string& device) override;
  bool isOpen() const override { return fd_ >= 0; }
  void close() override;
  void setTimeouts(int readTimeoutMs, int writeTimeoutMs) override;
  void purge() override;
  void purgeInput() override;
  void drain() override;
  std::size_t write(const std::uint8_t* data, std::size_t n) override;
  std::size_t read(std::uint8_t* data, std::size_t n) override;

 private:
  [[noreturn]] void lost(const char* what) const;

  int fd_ = -1;
  std::string device_;
  int readTimeoutMs_ = 4000;
  int writeTimeoutMs_ = 500;
};

std::unique_ptr<SerialPort> MakeTermiosSerialPort();

}  // namespace vorkii::platform
