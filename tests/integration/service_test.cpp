// The daemon as systemd runs it: readiness sent once the HTTP port is bound,
// level prefixes on standard error when it is the journal, and a start that
// cannot listen tells the system's reason.
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

#include "common/process.h"
#include "common/test_env.h"

namespace {

namespace fs = std::filesystem;
using vorkii::testing::Child;
using vorkii::testing::TempDir;

// A datagram socket standing for systemd's notification socket.
class NotifySocket {
 public:
  explicit NotifySocket(const fs::path& path) : path_(path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~NotifySocket() { ::close(fd_); }
  // The next datagram, or "" after `timeoutMs`.
  std::string receive(int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return "";
    char buf[512];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
  }

 private:
  fs::path path_;
  int fd_ = -1;
};

TEST(Service, NotifiesReadinessOnceBoundAndWritesJournalLevels) {
  TempDir home;
  NotifySocket notify(home / "notify");
  const std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", (home / "config").string()},
                                               {"XDG_STATE_HOME", (home / "state").string()},
                                               {"NOTIFY_SOCKET", (home / "notify").string()}};
  Child vorkii({VORKII_BINARY, "--sim", "--listen", "127.0.0.1:0"}, env, /*journal=*/true);
  const std::string ready = notify.receive(10000);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(ready, m, std::regex("^READY=1\nSTATUS=Alpaca on 127\\.0\\.0\\.1:(\\d+)$"))) << ready;
  const int port = std::stoi(m[1]);
  // Ready means served.
  httplib::Client client("127.0.0.1", port);
  const auto reply = client.Get("/management/apiversions");
  ASSERT_TRUE(reply) << httplib::to_string(reply.error());
  EXPECT_EQ(reply->status, 200);
  ASSERT_TRUE(vorkii.waitForOutput("running", 1000));
  EXPECT_NE(vorkii.output().find("<6>vorkii 0.1.0 running; Alpaca on http://127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << vorkii.output();

  // A second driver on the same address is refused with the reason.
  Child second({VORKII_BINARY, "--listen", "127.0.0.1:" + std::to_string(port)}, env, /*journal=*/true);
  EXPECT_EQ(second.wait(10000), 1);
  second.waitForOutput("\n", 1000);
  EXPECT_EQ(second.output().rfind("<3>cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use", 0), 0u)
      << second.output();

  EXPECT_EQ(vorkii.stop(SIGTERM, 10000), 0);
  EXPECT_EQ(notify.receive(1000), "STOPPING=1");
}

}  // namespace
