// The setup session's side of the mount core: the values the setup dialog
// edits, read from the settings with the session's defaults and saved back
// all at once; the conversions between stored radians and the dialog's
// minutes of time, degrees and sexagesimal fields; one session at a time.
//
// A session changes nothing until it is accepted: opening it writes no
// default and sets no driver variable, and a cancelled or failed session
// leaves the settings and the driver as they were. Accepting it writes every
// value in one replacement of the settings file; the next connection loads
// them all, and a connected mount takes at once what can change under it
// (SaveSetupValues).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/pointing.h"
#include "platform/settings_store.h"

namespace vorkii::core {

// --- Conversions ---------------------------------------------------------

// Minutes of time ↔ radians: m × π / 720; round(rad × 720 / π), halves to
// even.
double MinutesOfTimeToRad(double minutes);
int RadToMinutesOfTime(double rad);
// Degrees ↔ radians, the degrees rounded to whole ones (halves to even).
double DegreesToRad(double degrees);
int RadToWholeDegrees(double rad);

// An angle a ≥ 0 in degrees as degrees, minutes, seconds and hundredths of a
// second, rounded to the nearest hundredth of a second.
struct Sexagesimal {
  int D = 0, M = 0, S = 0, C = 0;
  bool operator==(const Sexagesimal&) const = default;
};
Sexagesimal SplitSexagesimal(double degrees);
// ((C / 100 + S) / 60 + M) / 60 + D.
double JoinSexagesimal(double D, double M, double S, double C);

// --- The values of the dialog ----------------------------------------------

struct SetupAxis {
  bool DIR = false;
  std::int32_t Reduc = 360;
  double V_Guidage = 1, V_Corr_P = 1, V_Corr_M = 1, V_Point_L = 1, V_Point_R = 1;  // micro-steps/s
  std::int32_t Accel = 0;  // -1: none selected
  std::int32_t Courant_Guidage = 25, Courant_Lent = 25, Courant_Rapide = 25;
  bool operator==(const SetupAxis&) const = default;
};

// Angles in radians, as stored.
struct SetupValues {
  std::int32_t Port = 1;
  bool FindAutoPort = true;
  std::int32_t TimeOutMs_ConnectionsWrite = 500, TimeOutMs_ConnectionsRead = 4000;
  bool PurgeCommMethod = false;
  bool LogEnabled = false, TraceEnabled = false, FreeSpeed = false;
  bool Raq_Can = false;
  SetupAxis AD, DEC;
  bool Backlash_Activated = false;
  double Backlash = 20;  // arc-minutes
  std::int32_t Backlash_Delta_Mode = 0, Backlash_Pause = 0;  // item, ms

  MountType Mount = MountType::Fork;  // the item of "Type de monture"
  bool TelescopeZenithOuest = false, Retournement_Autorise = false;
  std::int32_t Delai_Decision = 25;
  double Angle_horaire_critique_Est = 0, Angle_horaire_critique_Ouest = 0;
  double Angle_horaire_Retournement = 0, Rayon_minimal = 0;
  double Declinaison_Critique_Est = 0, Declinaison_Critique_Ouest = 0;
  bool Optimiser_Allemande = true, Optimiser_FerACheval = true;
  double Angle_horaire_limite_Est_FerACheval = 0, Angle_horaire_limite_Ouest_FerACheval = 0;
  double Declinaison_Limite_FerACheval = 0;
  double Declinaison_Polaire_Limite = 0;
  bool Passage_Interdit = false;

  double Longitude = 0, Latitude = 0, Altitude = 0;  // west positive; north positive; metres

  bool External_PEC = false, King_Activated = false;
  std::array<std::int32_t, 4> Ordre{1, 1, 1, 1};
  std::array<double, 4> Phase{}, Amplitude{};
  bool operator==(const SetupValues&) const = default;
};

// The stored values with the session's defaults for those absent or
// unusable (a horseshoe mount without a flip hour angle gets π/2: an
// anticipation of 0). Writes nothing.
SetupValues LoadSetupValues();

// What accepting the dialog stores, in order: the port group, the hand pad,
// the mount type, both axes, backlash, log switch, the values of the
// selected mount type, the site, the serial settings, PEC, King, trace and
// free speed. The tube's side of the pier is the driver's to keep while the
// session is open (a slew, a reading or a disconnection stores it): it is
// stored only when the person chose another side than the session `opened`
// with.
std::vector<platform::SettingWrite> SetupWrites(const SetupValues& values, const SetupValues& opened);

// What a save changed, by the names of the dialog's groups: what the
// connected mount uses from now on, and what waits for the next connection.
struct SetupOutcome {
  std::vector<std::string> applied, later;
};

// Stores SetupWrites(values, opened) at once (raises SettingsError, storing
// nothing, when the file cannot be written), then applies the trace
// switches, and the serial settings when no client is connected. With a
// client connected, what changed and can change under a running mount takes
// effect at once: the site, backlash, King and PEC, the decision delay, the
// pointing limits and flip parameters, and the mount type with the tube's
// side unless a slew or a park runs. The port and the serial settings wait
// for the next connection; so do the speeds, directions, reductions and
// accelerations, which the cards hold and the connection reads from them.
SetupOutcome SaveSetupValues(const SetupValues& values, const SetupValues& opened);

// --- The session ----------------------------------------------------------

// Opens the one setup session: false when one is open already. The
// coordinate timer pauses until it ends.
bool BeginSetupSession();
// Ends it; the coordinate timer runs again when a client is connected.
void EndSetupSession();
bool SetupSessionOpen();

}  // namespace vorkii::core
