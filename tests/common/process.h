// A child program for integration tests: started with its output on a pipe,
// waited for with bounds, killed if it does not end.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace vorkii::testing {

// How a program built for another machine runs here (qemu-user), or empty.
#ifdef VORKII_TEST_EMULATOR
inline const std::string kEmulator = VORKII_TEST_EMULATOR;
#else
inline const std::string kEmulator;
#endif

// The machine an ELF file is built for (0 when it is not one).
inline int ElfMachine(const std::string& path) {
  unsigned char head[20] = {};
  std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(head), sizeof head);
  if (head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' || head[3] != 'F') return 0;
  return head[18] | head[19] << 8;  // little-endian e_machine
}

// Whether `path` is a program that this machine runs only under the emulator.
inline bool NeedsEmulator(const std::string& path) {
  if (kEmulator.empty()) return false;
  const int machine = ElfMachine(path);
  return machine != 0 && machine != ElfMachine("/bin/sh");
}

class Child {
 public:
  // `journal`: standard error looks like the journal's stream to the child
  // ($JOURNAL_STREAM names it), as under systemd.
  explicit Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                 bool journal = false) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(out[1], STDERR_FILENO);
      ::close(out[0]);
      for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
      if (journal) {
        struct stat st {};
        ::fstat(STDERR_FILENO, &st);
        ::setenv("JOURNAL_STREAM", (std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino)).c_str(), 1);
      }
      // The emulator goes before the first program built for another machine
      // (after a prefix such as setpriv's).
      std::vector<char*> args;
      bool emulated = false;
      for (const auto& a : argv) {
        if (!emulated && NeedsEmulator(a)) {
          args.push_back(const_cast<char*>(kEmulator.c_str()));
          emulated = true;
        }
        args.push_back(const_cast<char*>(a.c_str()));
      }
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(out[1]);
    fd_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Reads output until `marker` shows, for at most `timeoutMs`.
  bool waitForOutput(const std::string& marker, int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    for (int waited = 0; waited < timeoutMs && output_.find(marker) == std::string::npos; waited += 50) {
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[512];
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      output_.append(buf, static_cast<std::size_t>(n));
    }
    return output_.find(marker) != std::string::npos;
  }
  const std::string& output() const { return output_; }
  pid_t pid() const { return pid_; }
  bool running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
    exited_ = true;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  // Waits at most `timeoutMs` for the exit; returns the status as stop does.
  // Collects what it printed last.
  int wait(int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
      if (!running()) {
        waitForOutput("\x01 until the end", 1000);
        return status_;
      }
      ::usleep(10000);
    }
    return -1;
  }

  // Sends `sig` and waits at most `timeoutMs` for the exit; returns the exit
  // status, or -1 when it had to be killed.
  int stop(int sig, int timeoutMs) {
    if (!exited_) ::kill(pid_, sig);
    return wait(timeoutMs);
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool exited_ = false;
  int status_ = -1;
  std::string output_;
};

}  // namespace vorkii::testing
