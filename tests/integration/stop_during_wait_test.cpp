// Stopping the daemon while a client's request waits for the mount: every
// wait ends and the orderly stop runs, within seconds.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "integration/live_mount.h"

namespace vorkii::testing {
namespace {

TEST(StopDuringWait, SigtermEndsAWaitingMoveAxisAndStopsInOrder) {
  LiveMount mount({});
  mount.put("connected", {{"Connected", "true"}});
  const double lst = mount.get("siderealtime").get<double>();
  mount.put("slewtocoordinatesasync", {{"RightAscension", std::to_string(WrapHours(lst - 8))}, {"Declination", "70"}});
  ASSERT_TRUE(mount.get("slewing").get<bool>());
  // Another client asks to move the slewing axis: its request waits.
  std::thread waiting([port = mount.port()] {
    httplib::Client other("127.0.0.1", port);
    other.set_read_timeout(30, 0);
    other.Put("/api/v1/telescope/0/moveaxis", httplib::Params{{"Axis", "0"}, {"Rate", "0.5"}});
  });
  std::this_thread::sleep_for(std::chrono::milliseconds{500});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mount.stopDaemon(SIGTERM, 10000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds{5});
  waiting.join();
}

}  // namespace
}  // namespace vorkii::testing
