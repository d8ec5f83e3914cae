/*
 * Pure conversions between INDI's telescope values and the Alpaca mount's: longitudes are wrapped
 * between 0..360 and −180..180, pier sides swapped, track modes looked up in one static table by
 * index or by drive rate, and slew rates chosen from axis rate ranges and labelled.
 */
#include "indi/mount_mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vorkii::indi {

namespace {
constexpr double kSiderealDegPerS = 360.0 / 86164.0905;
}

double SiteLongitudeOfIndi(double indiDeg) {
  double lon = std::fmod(indiDeg, 360.0);
  if (lon < 0) lon += 360;
  // Examples: −10 becomes 350 after the wrap and then −10 again; 200 gives −160; 180 stays 180.
  return lon > 180 ? lon - 360 : lon;
}

double IndiLongitudeOfSite(double siteDeg) {
  double lon = std::fmod(siteDeg, 360.0);
  // Examples: −10 gives 350 and 370 gives 10.
  return lon < 0 ? lon + 360 : lon;
}

int IndiPierSideOfAlpaca(int sideOfPier) {
  switch (sideOfPier) {
    case 0: return 1;  // pierEast
    case 1: return 0;  // pierWest
    default: return -1;
  }
}

const std::vector<TrackMode>& TrackModes() {
  static const std::vector<TrackMode> modes = {{"TRACK_SIDEREAL", "Sidereal", 0},
                                               {"TRACK_SOLAR", "Solar", 2},
                                               {"TRACK_LUNAR", "Lunar", 1},
                                               {"TRACK_KING", "King", 3}};
  return modes;
}

int TrackModeOfDriveRate(int driveRate) {
  const auto& modes = TrackModes();
  for (std::size_t i = 0; i < modes.size(); ++i)
    if (modes[i].driveRate == driveRate) return static_cast<int>(i);
  return -1;
}

std::vector<double> SlewRatesDegPerS(const std::vector<std::pair<double, double>>& ranges, std::size_t count) {
  std::vector<double> rates;
  for (const auto& [minimum, maximum] : ranges)
    if (maximum > 0) rates.push_back(maximum);
  std::sort(rates.begin(), rates.end());
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  if (rates.size() > count) rates.resize(count);
  return rates;
}

std::string SlewRateLabel(double degPerS) {
  char text[64];
  const double multiple = degPerS / kSiderealDegPerS;
  // Slow rates get four decimals so that a value such as 0.0042 does not print as 0.00; 0.0042
  // divided by 360/86164.0905 (about 0.004178) prints as 1×.
  if (degPerS < 0.1) std::snprintf(text, sizeof text, "%.4f°/s (%.0f×)", degPerS, multiple);
  else std::snprintf(text, sizeof text, "%.2f°/s (%.0f×)", degPerS, multiple);
  return text;
}

}  // namespace vorkii::indi
