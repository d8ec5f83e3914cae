/*
 * Each Host value below, with or without a port, goes through LocalHostName, and the result must
 * match the table; the host is printed with any mismatch.
 */
#include "driver/browser_check.h"

#include <gtest/gtest.h>

namespace vorkii::driver {
namespace {

// Public names fail even with a trailing dot or an embedded address, and so do an empty string, an
// unclosed bracket and a space.
TEST(BrowserCheck, OnlyAddressesAndLocalNamesAreThisMachine) {
  const struct {
    const char* host;
    bool local;
  } cases[] = {
      {"127.0.0.1:11111", true}, {"192.168.1.20", true},      {"[::1]:11111", true},    {"[fe80::1]", true},
      {"localhost:11111", true}, {"telescope.local", true},   {"raspberrypi:80", true}, {"pi.home.arpa", true},
      {"evil.example", false},   {"evil.example.:80", false}, {"1.2.3.4.nip.io", false}, {"", false},
      {"[::1", false},           {"a b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalHostName(c.host), c.local) << c.host;
}

}  // namespace
}  // namespace vorkii::driver
