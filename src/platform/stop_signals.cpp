#include "platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>

namespace vorkii::platform {

namespace {

bool Ignored(int sig) {
  struct sigaction current {};
  return ::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// SIGUSR2 is used only to wake the watcher when the object is destroyed.
// SIGHUP stays ignored when the program was started ignoring it (nohup: the
// user asked it to outlive the terminal).
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (!Ignored(SIGHUP)) sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR2);
  return set;
}

}  // namespace

void EndBySignal(int sig) {
  std::signal(sig, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::raise(sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);  // delivers the pending signal
  ::_exit(128 + sig);
}

StopSignals::StopSignals(std::function<void(int)> onStop, std::function<void(int)> onForced)
    : onStop_(std::move(onStop)), onForced_(std::move(onForced)) {
  const sigset_t set = WatchedSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  // A shell starts background jobs with SIGINT ignored; an ignored signal
  // never reaches sigwait.
  for (int sig : {SIGINT, SIGTERM}) std::signal(sig, SIG_DFL);
  watcher_ = std::thread([this, set] {
    bool stopping = false;
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (sig == SIGUSR2) return;
      if (!stopping) {
        stopping = true;
        if (onStop_) onStop_(sig);
        continue;
      }
      if (onForced_) onForced_(sig);
      EndBySignal(sig);
    }
  });
}

StopSignals::~StopSignals() {
  pthread_kill(watcher_.native_handle(), SIGUSR2);
  watcher_.join();
}

}  // namespace vorkii::platform
