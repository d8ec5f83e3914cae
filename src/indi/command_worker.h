// Calls to the service that may take long run on a thread of their own with
// a connection of their own, one at a time, so that the driver's event loop
// goes on answering clients (and questions) meanwhile: the long calls (a
// connection that asks the operator, a slew whose decision may wait for an
// answer, a park) on one, the polls of the state (a position reading holds
// the controller's wire) on another. What a call leaves to do afterwards
// runs back on the event loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "indi/alpaca_client.h"

namespace vorkii::indi {

class CommandWorker {
 public:
  using Job = std::function<void(AlpacaClient&)>;
  // "" when the job succeeded, else its error's message.
  using Done = std::function<void(const std::string& error)>;

  // Its connection's calls are bounded by `timeout`.
  CommandWorker(const std::string& host, int port, std::chrono::milliseconds timeout);
  // Waits for the job in progress (bounded by the time-out); the
  // jobs still queued are dropped.
  ~CommandWorker();
  CommandWorker(const CommandWorker&) = delete;
  CommandWorker& operator=(const CommandWorker&) = delete;

  // Event loop thread. `done` runs on the event loop once `job` has run.
  void submit(Job job, Done done);

 private:
  void run();
  void deliver();

  AlpacaClient client_;
  int wake_[2] = {-1, -1};  // the pipe that tells the event loop
  int callbackId_ = -1;
  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::pair<Job, Done>> jobs_;
  std::deque<std::pair<Done, std::string>> finished_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vorkii::indi
