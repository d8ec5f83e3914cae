/*
 * Forks a simulated vorkii that listens on a loopback port the system picks, with its output sent
 * to the log file, and learns that port by reading the log until the announcing line appears. The
 * destructor sends SIGTERM and waits up to 15 s for the process to end, then sends SIGKILL.
 */
#include "indi/private_service.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vorkii::indi {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string Contents(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for `pid` at most `limit`; true when it ended.
bool Reaped(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // r < 0, for instance when there is no such child any more, counts as ended, so the caller
    // does not wait on.
    if (r == pid || r < 0) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

fs::path ProgramBesideThisOne(const std::string& name) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // Without /proc/self/exe the bare name is returned, and execv takes it as relative to the
  // current directory; it does not search PATH.
  return ec ? fs::path(name) : self.parent_path() / name;
}

PrivateService::PrivateService(const fs::path& program, const fs::path& settingsFile, const fs::path& logFile) {
  std::error_code ec;
  fs::create_directories(logFile.parent_path(), ec);
  fs::create_directories(settingsFile.parent_path(), ec);
  const int out = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot write " + logFile.string());
  // Port 0 lets the system choose a free port; the constructor reads the chosen port back from the
  // log below.
  std::vector<std::string> args = {program.string(), "--sim", "--listen", "127.0.0.1:0", "--settings",
                                   settingsFile.string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = ::fork();
  // In the child: stdin comes from /dev/null and stdout and stderr go to the log; exit status 127
  // means the program could not be run.
  if (pid_ == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out);
  if (pid_ < 0) throw std::runtime_error("cannot start " + program.string());
  // It says where it serves once it does.
  const std::string mark = "Alpaca on http://127.0.0.1:";
  const auto end = Clock::now() + std::chrono::seconds(20);
  for (;;) {
    const std::string text = Contents(logFile);
    if (const auto at = text.find(mark); at != std::string::npos) {
      // The digits after the mark are read; a line still half written may give 0, and then the
      // loop reads the log again.
      port_ = std::atoi(text.c_str() + at + mark.size());
      if (port_ > 0) return;
    }
    int status = 0;
    // The child ended before it announced a port: the log text becomes the error message.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the simulated mount did not start: " + text);
    }
    if (Clock::now() > end) {
      ::kill(pid_, SIGKILL);
      Reaped(pid_, std::chrono::seconds(5));
      pid_ = -1;
      throw std::runtime_error("the simulated mount did not start within 20 s: " + text);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

PrivateService::~PrivateService() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (!Reaped(pid_, std::chrono::seconds(15))) {
    ::kill(pid_, SIGKILL);
    Reaped(pid_, std::chrono::seconds(5));
  }
}

}  // namespace vorkii::indi
