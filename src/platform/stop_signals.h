// Orderly stop on SIGINT, SIGTERM and SIGHUP: the signals are blocked in every
// thread and taken by one watcher thread, which calls the handler outside of
// signal context (where logging, locking and posting to the apartment are
// safe). A second stop signal while the first stop is still running ends the
// process at once, by that signal's default action, for a stop that hangs.
// SIGHUP is left ignored when the program started with it ignored (nohup).
#pragma once

#include <functional>
#include <thread>

namespace vorkii::platform {

class StopSignals {
 public:
  // Construct before any other thread starts, so that all threads inherit
  // the blocked mask. `onStop` gets the signal number, on the watcher thread,
  // for the first stop signal; `onForced` (optional) gets the second one just
  // before the process ends.
  explicit StopSignals(std::function<void(int)> onStop, std::function<void(int)> onForced = {});
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  std::function<void(int)> onStop_;
  std::function<void(int)> onForced_;
  std::thread watcher_;
};

// Ends the process now by `sig`'s default action (as if the signal had not
// been caught), so that the parent sees the signal as the cause.
[[noreturn]] void EndBySignal(int sig);

}  // namespace vorkii::platform
