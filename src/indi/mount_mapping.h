// How the INDI telescope's standard values map onto the Alpaca members of
// the mount: pure conversions, one table each.
#pragma once

#include <string>
#include <vector>

namespace vorkii::indi {

// INDI's longitude is 0..360 east; the site's is −180..180 east.
double SiteLongitudeOfIndi(double indiDeg);
double IndiLongitudeOfSite(double siteDeg);

// INDI pier sides (−1 unknown, 0 west, 1 east) of Alpaca's SideOfPier
// (−1 unknown, 0 east, 1 west): both name where the tube points from.
int IndiPierSideOfAlpaca(int sideOfPier);

// The INDI track modes, in the order the driver offers them, and the Alpaca
// tracking rate of each (0 sidereal, 1 lunar, 2 solar, 3 King).
struct TrackMode {
  const char* name;
  const char* label;
  int driveRate;
};
const std::vector<TrackMode>& TrackModes();
// The index in TrackModes() of an Alpaca rate; −1 for none.
int TrackModeOfDriveRate(int driveRate);

// Alpaca's guide directions.
enum GuideDirection { kGuideNorth = 0, kGuideSouth = 1, kGuideEast = 2, kGuideWest = 3 };

// The slew rates offered: the card's speeds from the axis's rate ranges
// (degrees per second, each range's maximum), lowest first, at most `count`.
std::vector<double> SlewRatesDegPerS(const std::vector<std::pair<double, double>>& ranges, std::size_t count);
// "0.0042°/s (1×)": a rate's label, with its multiple of the sidereal rate.
std::string SlewRateLabel(double degPerS);

}  // namespace vorkii::indi
