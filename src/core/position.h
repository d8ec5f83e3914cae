// Position retrieval: the two step counters turned into right ascension and
// declination relative to the last calibration, the pier side, and the
// tracking-rate corrections (lunar, solar, King, periodic error).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace vorkii::core {

// The references and last readings; PositionLock.
struct TPositionBookkeeping {
  double LastAlphaCopy = 0, LastDeltaCopy = 0;
  std::int32_t LastRawAlpha = 0, LastRawDelta = 0;
  std::int32_t L_AlphaRawRef = 0, L_DeltaRawRef = 0;
  platform::DateTime L_RawRefTime = 0;  // UT of the counters above
  double L_AlphaInit = 0, L_DeltaInit = 0;  // radians; L_DeltaInit in 0..2π
  double LastSlewAlpha = 0, LastSlewDelta = 0;
  double L_AlphaCodeurInit = 0, L_DeltaCodeurInit = 0;
  platform::DateTime CalibrationTime = 0;  // UT
  platform::DateTime LastReadTime = 0;     // UT
};
extern TPositionBookkeeping Position;

// Rate-correction state (apartment thread).
struct TRateState {
  // The rate kind asked for, by a client or the hand pad alike (one state:
  // the last one to set it wins), and the kind whose speed the RA card runs.
  std::int32_t RequestedRateKind = 0;
  std::int32_t AppliedRateKind = 0;
  platform::DateTime RateUpdateTime = 0;  // UT
  double SpeedFactor = 0;
  double SpeedRatio = 1;
  std::uint16_t BadReadCount = 0;
  double ReportedRightAscension = 0;  // hours
  double ReportedDeclination = 0;     // degrees
};
extern TRateState Rate;

// Motor position of the RA axis; PECLock.
struct TPECState {
  std::int32_t PECCodeur = 0;
  std::int32_t PECCodeurPrevious = 0;
  double RawAlphaArcsec = 0;
};
extern TPECState PEC;

// Synchronises the references to (alpha, delta) radians; false when the RA
// axis is busy or the counters cannot be read.
bool Calibrate(double alpha, double delta);

// Reads the counters and updates LastAlpha, LastDelta, the pier side and the
// rate corrections; true when a reading was taken or skipped by the jump
// test. Raises CoreError "Erreur VORKII, lecture périodique des codeurs -> …".
bool RetrieveDataAlphaDelta_Internal();

// Readings are numbered in the order they start. A reader that needs a
// reading made after its question takes a ticket when it asks (any thread)
// and is served by the first reading numbered at least that: readers that
// ask while a reading is under way share the next one, and one reading
// serves right ascension and declination alike.
using ReadingTicket = std::uint64_t;
ReadingTicket NextReadingTicket();
// Apartment: makes a reading unless one numbered at least `ticket` has
// ended; the result (or the failure) of the last ended reading otherwise. A
// reading made here ends with the position: its rate corrections follow as
// a task of their own on the apartment.
bool RetrieveDataAlphaDelta_For(ReadingTicket ticket);

double Get_RightAscension_Core(ReadingTicket ticket = NextReadingTicket());  // hours
double Get_Declination_Core(ReadingTicket ticket = NextReadingTicket());     // degrees
struct MountState;
double Get_SiderealTime_Core();    // hours, at the site's longitude
double Get_SiderealTime_Core(const MountState& s);  // at the published site's
double Get_SiderealTime_Core(double longitude);     // radians, west positive

// Where the telescope points on the site's sky, from a reading as for the
// coordinates: altitude in degrees (up positive), azimuth in degrees from
// north through east, in [0, 360).
struct AltAz {
  double altitude = 0, azimuth = 0;
};
AltAz Get_AltAz_Core(ReadingTicket ticket = NextReadingTicket());

// Sets the tracking rate kind (0 sidereal, 1 lunar, 2 solar, 3 King) for the
// client's TrackingRate and the hand pad's choice alike; the next reading
// applies its speed.
void SetTrackingRateKind(std::int32_t kind);

// Resets the bookkeeping, rate and PEC state (program start, tests).
void ResetPositionState();

}  // namespace vorkii::core
