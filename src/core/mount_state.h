// What the front-ends read of the mount without going to the apartment: one
// immutable snapshot of the driver's state, published by the apartment after
// each task that may have changed it. A reader on any thread takes the
// latest snapshot whole and never sees a variable that the apartment is
// writing; what needs the controller (a position reading, Slewing) is asked
// on the apartment instead.
//
// Adding a value that front-ends read: one field here, filled in
// CurrentMountState().
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/driver_state.h"
#include "platform/clock.h"

namespace vorkii::core {

struct MountState {
  bool connected = false;
  std::string productName;  // the controller's name, "" before any connection

  // The last position read (radians) and the universal time of the reading.
  double lastAlpha = 0, lastDelta = 0;
  platform::DateTime positionTime = 0;

  bool tracking = false;
  std::int32_t trackingRate = 0;  // TrackingRateKinds
  double rightAscensionRate = 0;  // seconds of right ascension per sidereal second
  double declinationRate = 0;     // arcseconds per second
  std::int32_t slewSettleTime = 0;

  // The site: latitude north and longitude west positive (radians),
  // elevation (metres).
  double latitude = 0, longitude = 0, elevation = 0;

  // Targets: written by a client (readable), and their values.
  bool targetRightAscensionSet = false, targetDeclinationSet = false;
  double targetRightAscension = 0;  // hours
  double targetDeclination = 0;     // degrees

  bool atPark = false;
  bool tubeWest = false;  // TelescopeZenithOuest
  bool german = false, horseshoe = false;

  // Correction speeds on the sky (degrees per second): the guide rates.
  double guideRateRightAscension = 0, guideRateDeclination = 0;
  // The axis rates of axes 0..2, degrees per second: (minimum, maximum).
  std::array<std::vector<std::pair<double, double>>, 3> axisRates;  // AxisRatesNow()

  std::int32_t pecCodeur = 0;  // the RA motor's position within its turn
};

// The axis rates of axes 0..2 (degrees per second, minimum and maximum):
// from the cards' speeds while connected, from the stored settings before
// (they may have changed since the last look). Apartment only.
using AxisRateTable = std::array<std::vector<std::pair<double, double>>, 3>;
AxisRateTable AxisRatesNow();
// The speeds behind the axis rates as the settings store them, over `s`.
TSpeedIntVORK StoredRateSpeeds(TSpeedIntVORK s, bool& freeSpeed);

// The state as it is now. Apartment only.
MountState CurrentMountState();
// Publishes CurrentMountState() for the readers, once a lost serial link
// has disconnected the mount (TakeInLinkLoss): what is published never says
// Connected over a dead link. Apartment only.
void PublishMountState();
// The latest published state. Any thread.
std::shared_ptr<const MountState> PublishedMountState();

}  // namespace vorkii::core
