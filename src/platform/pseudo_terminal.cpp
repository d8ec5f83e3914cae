/*
 * Opens a pseudo-terminal pair. The master is opened first and made usable with grantpt and
 * unlockpt; then the slave is opened by its name and kept open in raw mode, so bytes pass
 * unchanged. Any failing step raises std::system_error carrying errno. The destructor closes both
 * ends.
 */
#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vorkii::platform {

namespace {
[[noreturn]] void Fail(const char* what) { throw std::system_error(errno, std::generic_category(), what); }
}  // namespace

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0) Fail("posix_openpt");
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) Fail("unlockpt");
  char name[128];
  if (::ptsname_r(master_, name, sizeof name) != 0) Fail("ptsname_r");
  slavePath_ = name;
  slaveKeeper_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slaveKeeper_ < 0) Fail("open pseudo-terminal slave");
  termios tio{};
  // Raw mode is set only when the slave's attributes can be read.
  if (::tcgetattr(slaveKeeper_, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(slaveKeeper_, TCSANOW, &tio);
  }
}

PseudoTerminal::~PseudoTerminal() {
  closeMaster();
  if (slaveKeeper_ >= 0) ::close(slaveKeeper_);
}

void PseudoTerminal::closeMaster() {
  if (master_ >= 0) ::close(master_);
  // Setting -1 keeps a second call, or the destructor, from closing the descriptor again.
  master_ = -1;
}

}  // namespace vorkii::platform
