#include "http/browser_check.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vorkii::http {
namespace {

TEST(BrowserCheck, OnlyThisMachinesAddressesAndLocalNamesAreThisMachine) {
  const std::vector<IpAddress> own = {*IpAddress::Parse("192.168.1.20"), *IpAddress::Parse("fe80::1")};
  const struct {
    const char* host;
    bool local;
  } cases[] = {
      // Addresses: loopback and the machine's own, nothing else.
      {"127.0.0.1:11111", true}, {"127.5.5.5", true}, {"[::1]:11111", true}, {"[::ffff:127.0.0.1]", true},
      {"192.168.1.20", true}, {"192.168.1.20:80", true}, {"[fe80::1]", true}, {"[FE80::1]:80", true},
      {"192.168.1.21", false}, {"[fe80::2]", false}, {"1.2.3.4", false}, {"1.2.3.4:11111", false},
      {"0.0.0.0", false}, {"[::]", false}, {"[1.2.3.4]", false},
      // Numbers that a browser reads as IPv4 addresses are not names.
      {"2130706433", false}, {"2130706433:11111", false}, {"0x7f000001", false}, {"0X7F000001:80", false},
      {"017700000001", false}, {"127.1", false}, {"0177.0.0.1", false}, {"192.168.1.020", false}, {"0x", false},
      // Local names.
      {"localhost:11111", true}, {"localhost.", true}, {"telescope.local", true}, {"raspberrypi:80", true},
      {"pi.home.arpa", true}, {"scope.lan", true}, {"mount.internal", true}, {"a.localhost", true},
      {"0xbeef-pi", true}, {"1e100", true},
      // Other names and broken ones.
      {"evil.example", false}, {"evil.example.:80", false}, {"1.2.3.4.nip.io", false}, {"", false},
      {".", false}, {":80", false}, {"[::1", false}, {"a b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalHostName(c.host, own), c.local) << c.host;
}

// The rule as requests meet it: the addresses this machine's interfaces have
// now are accepted, loopback among them.
TEST(BrowserCheck, ABrowserMayNameAnyAddressThisMachineHas) {
  const auto own = MachineAddresses();
  EXPECT_NE(std::find(own.begin(), own.end(), *IpAddress::Parse("127.0.0.1")), own.end());
  for (const IpAddress& a : own) {
    if (a.v6) continue;
    Request req;
    const std::string host = std::to_string(a.bytes[0]) + "." + std::to_string(a.bytes[1]) + "." +
                             std::to_string(a.bytes[2]) + "." + std::to_string(a.bytes[3]);
    req.headers = {{"Host", host + ":11111"}, {"Origin", "http://" + host + ":11111"}};
    EXPECT_EQ(ForeignHost(req), std::nullopt) << host;
  }
  Request foreign;
  foreign.headers = {{"Host", "2130706433:11111"}};
  EXPECT_NE(ForeignHost(foreign), std::nullopt);
}

}  // namespace
}  // namespace vorkii::http
