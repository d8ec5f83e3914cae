/*
 * Runs queued jobs one at a time on its own thread, each with its own AlpacaClient, and hands the
 * results back to the INDI event loop. After a job the thread stores its Done with the error
 * message in finished_ and writes a byte to a pipe. The read end of that pipe is registered with
 * IEAddCallback, so deliver then runs the Done callbacks on the loop.
 */
#include "indi/command_worker.h"

#include <indidevapi.h>
#include <fcntl.h>
#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <utility>

namespace vorkii::indi {

CommandWorker::CommandWorker(const std::string& host, int port, std::chrono::milliseconds timeout)
    : client_(host, port, timeout) {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make a pipe");
  callbackId_ = IEAddCallback(
      wake_[0], [](int, void* self) { static_cast<CommandWorker*>(self)->deliver(); }, this);
  thread_ = std::thread([this] { run(); });
}

CommandWorker::~CommandWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Queued jobs are dropped and their Done never runs; the thread returns after the job it is
    // running.
    jobs_.clear();
  }
  work_.notify_all();
  thread_.join();
  IERmCallback(callbackId_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void CommandWorker::submit(Job job, Done done) {
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back(std::move(job), std::move(done));
  }
  work_.notify_one();
}

void CommandWorker::run() {
  for (;;) {
    std::pair<Job, Done> next;
    {
      std::unique_lock lock(mutex_);
      work_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      next = std::move(jobs_.front());
      jobs_.pop_front();
    }
    std::string error;
    try {
      next.first(client_);
    } catch (const std::exception& e) {
      error = e.what();
      // An exception with an empty message still reports a failure, because "" means success to
      // Done.
      if (error.empty()) error = "failed";
    }
    {
      std::lock_guard lock(mutex_);
      finished_.emplace_back(std::move(next.second), std::move(error));
    }
    const char byte = 1;
    (void)!::write(wake_[1], &byte, 1);
  }
}

void CommandWorker::deliver() {
  char bytes[64];
  // Every pending wake byte is read, since several jobs may finish before the loop reacts; the
  // swap then takes all results at once, and their callbacks run outside the lock.
  while (::read(wake_[0], bytes, sizeof bytes) > 0) {
  }
  std::deque<std::pair<Done, std::string>> finished;
  {
    std::lock_guard lock(mutex_);
    finished.swap(finished_);
  }
  for (auto& [done, error] : finished)
    if (done) done(error);
}

}  // namespace vorkii::indi
