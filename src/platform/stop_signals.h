// Orderly stop on SIGINT and SIGTERM: the signals are blocked in every thread
// and taken by one watcher thread, which calls the handler outside of signal
// context (where logging, locking and posting to the apartment are safe).
#pragma once

#include <functional>
#include <thread>

namespace vorkii::platform {

class StopSignals {
 public:
  // Construct before any other thread starts, so that all threads inherit
  // the blocked mask. `onStop` gets the signal number, on the watcher thread.
  explicit StopSignals(std::function<void(int)> onStop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  std::function<void(int)> onStop_;
  std::thread watcher_;
};

}  // namespace vorkii::platform
