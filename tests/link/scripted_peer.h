// A scripted controller on the master side of a pseudo-terminal: it cuts the
// bytes it receives into messages (2 bytes for a short command, 8 for a
// framed one), records them, and answers each as the script says, possibly
// late, in part, or not at all.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/pseudo_terminal.h"

namespace vorkii::testing {

using Bytes = std::vector<std::uint8_t>;

struct PeerReply {
  Bytes bytes;                           // empty: stay silent
  std::chrono::milliseconds delay{0};    // before answering
};

class ScriptedPeer {
 public:
  using Script = std::function<PeerReply(const Bytes& message)>;

  explicit ScriptedPeer(Script script) : script_(std::move(script)), thread_([this] { serve(); }) {}
  ~ScriptedPeer() {
    stop_ = true;
    thread_.join();
  }

  const std::string& path() const { return pty_.slavePath(); }

  std::vector<Bytes> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // Waits (at most 5 s) until `count` replies have been written.
  bool waitReplies(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds{5}, [&] { return replies_ >= count; });
  }

 private:
  void serve() {
    Bytes pending;
    while (!stop_) {
      pollfd p{pty_.masterFd(), POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
      std::uint8_t buf[256];
      const ssize_t n = ::read(pty_.masterFd(), buf, sizeof buf);
      if (n <= 0) continue;
      pending.insert(pending.end(), buf, buf + n);
      while (pending.size() >= 2) {
        const std::size_t length = pending[1] >= 0xF0 ? 2 : 8;
        if (pending.size() < length) break;
        const Bytes message(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
        {
          std::lock_guard lock(mutex_);
          received_.push_back(message);
        }
        const PeerReply reply = script_(message);
        if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
        if (!reply.bytes.empty()) (void)!::write(pty_.masterFd(), reply.bytes.data(), reply.bytes.size());
        {
          std::lock_guard lock(mutex_);
          ++replies_;
        }
        changed_.notify_all();
      }
    }
  }

  platform::PseudoTerminal pty_;
  Script script_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Bytes> received_;
  std::size_t replies_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vorkii::testing
