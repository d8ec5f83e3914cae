/*
 * Checks the mount mapping helpers against fixed cases. Longitudes convert between INDI values and
 * a signed site longitude. Alpaca pier sides and drive rates map to INDI values. Slew rates and
 * their labels are built from axis rate ranges.
 */
#include "indi/mount_mapping.h"

#include <gtest/gtest.h>

namespace vorkii::indi {
namespace {

TEST(MountMapping, LongitudesRoundTripBetweenIndiAndTheSite) {
  const struct {
    double indi, site;
  } cases[] = {{0, 0}, {2.5, 2.5}, {180, 180}, {180.5, -179.5}, {357.75, -2.25}, {360, 0}, {-2.25, -2.25}};
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(SiteLongitudeOfIndi(c.indi), c.site) << c.indi;
    // Site to INDI and back must return the site value, whichever INDI form the first conversion
    // picks.
    EXPECT_DOUBLE_EQ(SiteLongitudeOfIndi(IndiLongitudeOfSite(c.site)), c.site) << c.site;
  }
}

TEST(MountMapping, PierSidesAndTrackModes) {
  EXPECT_EQ(IndiPierSideOfAlpaca(0), 1);   // Alpaca east → INDI east
  EXPECT_EQ(IndiPierSideOfAlpaca(1), 0);   // west → west
  EXPECT_EQ(IndiPierSideOfAlpaca(-1), -1);
  EXPECT_EQ(IndiPierSideOfAlpaca(7), -1);
  // Each drive rate 0 to 3 must find a mode whose own driveRate points back to it, so the table
  // and the lookup agree.
  for (int rate = 0; rate < 4; ++rate) {
    const int mode = TrackModeOfDriveRate(rate);
    ASSERT_GE(mode, 0) << rate;
    EXPECT_EQ(TrackModes()[static_cast<std::size_t>(mode)].driveRate, rate);
  }
  EXPECT_EQ(TrackModeOfDriveRate(4), -1);
  EXPECT_STREQ(TrackModes()[0].name, "TRACK_SIDEREAL");  // the default mode
}

TEST(MountMapping, SlewRatesAreTheDistinctMaximaLowestFirst) {
  // Zero and duplicates drop out; the second argument caps the count, so four distinct maxima with
  // a cap of 3 keep the lowest three.
  EXPECT_EQ(SlewRatesDegPerS({{2, 2}, {0.0042, 0.0042}, {0.1, 0.1}}, 3), (std::vector<double>{0.0042, 0.1, 2}));
  EXPECT_EQ(SlewRatesDegPerS({{0.1, 0.1}, {0.1, 0.1}, {0, 0}}, 3), (std::vector<double>{0.1}));
  EXPECT_EQ(SlewRatesDegPerS({{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 3), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(SlewRateLabel(0.00417807), "0.0042°/s (1×)");
  // The factor compares with 0.00417807 °/s, shown as 1×: 10.016 / 0.00417807 ≈ 2397.3, shown as
  // 2397×.
  EXPECT_EQ(SlewRateLabel(10.016), "10.02°/s (2397×)");
}

}  // namespace
}  // namespace vorkii::indi
