/*
 * Builds the MountState snapshot that front-ends read, and publishes it through one shared
 * pointer. CurrentMountState copies fields from Drv and takes PositionLock, OrientationLock and
 * PECLock for the values those locks guard. It gets the rate table from AxisRatesNow, which uses
 * the live card speeds when connected and otherwise the stored settings. PublishMountState swaps
 * the pointer under g_publishedMutex and PublishedMountState copies it under the same mutex, so a
 * reader's snapshot stays whole after a later publish.
 */
#include "core/mount_state.h"

#include <mutex>

#include "core/driver_state.h"
#include "core/link_loss.h"
#include "core/motion.h"
#include "core/position.h"
#include "core/settings_access.h"
#include "core/slew.h"
#include "link/serial_link.h"

namespace vorkii::core {

namespace {

std::mutex g_publishedMutex;
// A reader that calls before the first publish gets a default state (not connected, every number
// zero), not an empty pointer.
std::shared_ptr<const MountState> g_published = std::make_shared<const MountState>();

double StoredDouble(const char* name, double fallback) { return ReadStoredValue<double>(name).value_or(fallback); }

}  // namespace

// Fields not read here keep the values of `s`. The slow and fast speeds are divided by 8 and 32 on
// reading, so a stored V_Point_R_AD of 3200 gives 100.
TSpeedIntVORK StoredRateSpeeds(TSpeedIntVORK s, bool& freeSpeed) {
  s.Resol_AD = ReadStoredValue<std::int32_t>("Resol_AD").value_or(4608000);
  s.Resol_DEC = ReadStoredValue<std::int32_t>("Resol_DEC").value_or(4608000);
  s.V_Guidage_AD = StoredDouble("V_Guidage_AD", 0);
  s.V_Corr_P_AD = StoredDouble("V_Corr_P_AD", 1);
  s.V_Corr_P_DEC = StoredDouble("V_Corr_P_DEC", 1);
  s.V_Point_L_AD = StoredDouble("V_Point_L_AD", 1) / 8;
  s.V_Point_L_DEC = StoredDouble("V_Point_L_DEC", 1) / 8;
  s.V_Point_R_AD = StoredDouble("V_Point_R_AD", 1) / 32;
  s.V_Point_R_DEC = StoredDouble("V_Point_R_DEC", 1) / 32;
  freeSpeed = ReadStoredValue<bool>("FreeSpeed").value_or(false);
  return s;
}

AxisRateTable AxisRatesNow() {
  TSpeedIntVORK s;
  bool freeSpeed = false;
  AxisSpeedTable speeds{};
  if (Drv.Connected) {
    s = Drv.SpeedIntVORK;
    freeSpeed = Drv.FreeSpeed;
    speeds = Drv.MoveAxisSpeeds;
  } else {
    s = StoredRateSpeeds(s, freeSpeed);
    speeds = MoveAxisSpeedsOf(s, freeSpeed, {});
  }
  AxisRateTable table;
  // Without free speed, each of the three MoveAxis speeds becomes a single-point range (v, v).
  // With free speed, one range runs from 0 to the fast speed on the sky: V_Point_R_AD 4608 over
  // Resol_AD 4608000 gives 0.36 °/s, and a zero resolution gives 0. The third entry of the table
  // stays empty.
  for (std::size_t axis = 0; axis < 2; ++axis) {
    const bool ra = axis == 0;
    if (!freeSpeed) {
      for (double v : speeds[axis]) table[axis].emplace_back(v, v);
    } else {
      const double resol = ra ? s.Resol_AD : s.Resol_DEC;
      table[axis].emplace_back(0, resol > 0 ? (ra ? s.V_Point_R_AD : s.V_Point_R_DEC) * 360.0 / resol : 0.0);
    }
  }
  return table;
}

MountState CurrentMountState() {
  MountState m;
  m.connected = Drv.Connected;
  m.productName = link::Link.ProductName;
  {
    std::lock_guard lock(PositionLock);
    m.lastAlpha = Drv.LastAlpha;
    m.lastDelta = Drv.LastDelta;
    m.positionTime = Position.LastReadTime;
  }
  m.tracking = Drv.Tracking;
  m.trackingRate = Drv.TrackingRateKind;
  m.rightAscensionRate = Drv.RightAscensionRate;
  m.declinationRate = Drv.DeclinationRate;
  m.slewSettleTime = Drv.SlewSettleTime;
  m.latitude = Drv.Latitude;
  m.longitude = Drv.Longitude;
  m.elevation = Drv.Altitude;
  m.targetRightAscensionSet = TargetRightAscensionWritten;
  m.targetDeclinationSet = TargetDeclinationWritten;
  m.targetRightAscension = TargetRightAscension;
  m.targetDeclination = TargetDeclination;
  m.atPark = Drv.AtPark;
  {
    std::lock_guard lock(OrientationLock);
    m.tubeWest = Drv.TelescopeZenithOuest;
  }
  m.german = Drv.Monture_Allemande;
  m.horseshoe = Drv.Monture_FerACheval;
  const TSpeedIntVORK& s = Drv.SpeedIntVORK;
  // The RA guide rate is the correction speed less the guiding speed, in degrees per second: 100
  // and 80 over 4608000 give 20/4608000·360 = 0.0015625. A zero resolution gives 0.
  m.guideRateRightAscension = s.Resol_AD ? (s.V_Corr_P_AD - s.V_Guidage_AD) / s.Resol_AD * 360 : 0.0;
  m.guideRateDeclination = s.Resol_DEC ? s.V_Corr_P_DEC / s.Resol_DEC * 360 : 0.0;
  m.axisRates = AxisRatesNow();
  {
    std::lock_guard lock(PECLock);
    m.pecCodeur = PEC.PECCodeur;
  }
  return m;
}

void PublishMountState() {
  TakeInLinkLoss();
  // The snapshot is built before the mutex is taken, so readers wait only for the pointer swap.
  auto next = std::make_shared<const MountState>(CurrentMountState());
  std::lock_guard lock(g_publishedMutex);
  g_published = std::move(next);
}

std::shared_ptr<const MountState> PublishedMountState() {
  std::lock_guard lock(g_publishedMutex);
  return g_published;
}

}  // namespace vorkii::core
