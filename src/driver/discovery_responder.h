// Alpaca discovery: answers "alpacadiscovery1" on a UDP port (IPv4
// broadcast and unicast, IPv6 unicast and the group ff12::a1:9aca) with the
// HTTP port, to the askers that the allow list admits. Its thread sleeps
// until a datagram or the stop comes.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "http/allow_list.h"

namespace vorkii::driver {

class DiscoveryResponder {
 public:
  DiscoveryResponder(int port, int alpacaPort, http::AllowList allow);
  ~DiscoveryResponder();
  DiscoveryResponder(const DiscoveryResponder&) = delete;
  DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

  // False when the port is taken (logged; the server runs without discovery).
  bool start();
  void stop();
  int port() const { return boundPort_; }
  bool onIpv6() const { return fd6_ >= 0; }
  bool joinedIpv6Group() const { return joined6_; }

 private:
  void loop();

  int port_, alpacaPort_;
  http::AllowList allow_;
  int boundPort_ = 0;
  int fd_ = -1, fd6_ = -1, wake_ = -1;
  bool joined6_ = false;
  std::thread thread_;
};

}  // namespace vorkii::driver
