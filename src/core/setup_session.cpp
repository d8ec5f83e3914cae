/*
 * Backs the setup dialog. LoadSetupValues fills a SetupValues from the stored file, taking per
 * value the setup default, then the connection default, when the file has none usable.
 * SaveSetupValues writes the edited values in one batch; when connected it compares them with the
 * values the dialog opened with and hands each changed group to the running mount, or lists it as
 * taking effect later, and when disconnected it sets the link's time-outs and purge method.
 * BeginSetupSession and EndSetupSession bracket a dialog, letting only one be open and pausing the
 * coordinate timer meanwhile.
 */
#include "core/setup_session.h"

#include <atomic>
#include <mutex>
#include <cmath>
#include <numbers>

#include "core/core_timers.h"
#include "core/driver_state.h"
#include "core/settings_access.h"
#include "core/settings_table.h"
#include "core/slew.h"
#include "link/serial_link.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"
#include "support/user_settings.h"

namespace vorkii::core {

namespace {

constexpr double kPi = std::numbers::pi;

int RoundHalfEven(double x) { return static_cast<int>(std::nearbyint(x)); }

// A stored value, or the session's default for it (the connection's when
// the session has none).
template <class T>
T Get(const std::string& name) {
  // A stored value that fails its check is reported once by ReadStoredValue and then falls through
  // to the defaults; Get never writes, even a default marked W.
  if (const auto v = ReadStoredValue<T>(name)) return *v;
  const StoredValue* row = FindStoredValue(name);
  // std::get throws when T is not the default's alternative, so T must be the row's kind.
  if (row && row->atSetup) return std::get<T>(row->atSetup->value);
  if (row && row->atConnection) return std::get<T>(row->atConnection->value);
  // With no row, or a row no loader here reads, T's zero value: false, 0, 0.0 or an empty text.
  return T{};
}

// sfx is "_AD" or "_DEC"; the reduction name is passed apart because it is ReducAlpha or
// ReducDelta, not a suffixed name. Resol is not loaded: AxisWrites derives it from the reduction.
SetupAxis LoadAxis(const std::string& sfx, const std::string& reduction) {
  SetupAxis a;
  a.DIR = Get<bool>("DIR" + sfx);
  a.Reduc = Get<std::int32_t>(reduction);
  a.V_Guidage = Get<double>("V_Guidage" + sfx);
  a.V_Corr_P = Get<double>("V_Corr_P" + sfx);
  a.V_Corr_M = Get<double>("V_Corr_M" + sfx);
  a.V_Point_L = Get<double>("V_Point_L" + sfx);
  a.V_Point_R = Get<double>("V_Point_R" + sfx);
  a.Accel = Get<std::int32_t>("Accel" + sfx);
  a.Courant_Guidage = Get<std::int32_t>("Courant_Guidage" + sfx);
  a.Courant_Lent = Get<std::int32_t>("Courant_Lent" + sfx);
  a.Courant_Rapide = Get<std::int32_t>("Courant_Rapide" + sfx);
  return a;
}

void AxisWrites(std::vector<platform::SettingWrite>& w, const SetupAxis& a, const std::string& sfx,
                const std::string& reduction) {
  w.push_back({"DIR" + sfx, a.DIR});
  w.push_back({reduction, a.Reduc});
  // Resol is written as Reduc × 25600: 360 gives 9216000, and the largest reduction the range
  // allows, 65535, gives 1677696000, still within 32 bits and within Resol_*'s range.
  w.push_back({"Resol" + sfx, static_cast<std::int32_t>(a.Reduc * 25600)});
  w.push_back({"V_Guidage" + sfx, a.V_Guidage});
  w.push_back({"V_Corr_P" + sfx, a.V_Corr_P});
  w.push_back({"V_Corr_M" + sfx, a.V_Corr_M});
  w.push_back({"V_Point_L" + sfx, a.V_Point_L});
  w.push_back({"V_Point_R" + sfx, a.V_Point_R});
  w.push_back({"Accel" + sfx, a.Accel});
  w.push_back({"Courant_Guidage" + sfx, a.Courant_Guidage});
  w.push_back({"Courant_Lent" + sfx, a.Courant_Lent});
  w.push_back({"Courant_Rapide" + sfx, a.Courant_Rapide});
}

// Atomic, so BeginSetupSession's exchange lets only one caller open a session.
std::atomic<bool> g_sessionOpen{false};

}  // namespace

// π radians are 720 minutes of time: 60 minutes give π/12, 15 degrees.
double MinutesOfTimeToRad(double minutes) { return minutes * kPi / 720; }
// The inverse, rounded to a whole minute: π/12 gives 60, and an exact half goes to the even
// neighbour.
int RadToMinutesOfTime(double rad) { return RoundHalfEven(rad * 720 / kPi); }
double DegreesToRad(double degrees) { return degrees * kPi / 180; }
int RadToWholeDegrees(double rad) { return RoundHalfEven(rad * 180 / kPi); }

Sexagesimal SplitSexagesimal(double a) {
  // In whole hundredths of an arc-second, so that what was entered shows
  // again as it was entered (2°20′ is 2.33333333333333348 in binary).
  const long long total = std::llround(a * 360000);
  // 2.3333333333333335 × 360000 rounds to 840000 hundredths, which split into 2, 20, 0 and 0. For
  // a negative angle integer division truncates toward zero, so each part carries the sign: -1.5
  // gives -1, -30, 0, 0.
  return {static_cast<int>(total / 360000), static_cast<int>(total / 6000 % 60), static_cast<int>(total / 100 % 60),
          static_cast<int>(total % 100)};
}

// Expects each part with the same sign, as SplitSexagesimal gives them: 2, 20, 0, 0 joins to 20/60
// + 2 = 2.3333.
double JoinSexagesimal(double D, double M, double S, double C) { return ((C / 100 + S) / 60 + M) / 60 + D; }

SetupValues LoadSetupValues() {
  SetupValues v;
  v.Port = Get<std::int32_t>("Port");
  // With no Port stored the port search counts as on, whatever FindAutoPort holds.
  v.FindAutoPort = StoredValuePresent("Port") ? Get<bool>("FindAutoPort") : true;
  // An absent or unusable time-out shows the link's value in use, not the table default, and is
  // not clamped here.
  v.TimeOutMs_ConnectionsWrite = ReadStoredValue<std::int32_t>("TimeOutMs_ConnectionsWrite")
                                     .value_or(link::Link.TimeOutMs_ConnectionsWrite);
  v.TimeOutMs_ConnectionsRead = ReadStoredValue<std::int32_t>("TimeOutMs_ConnectionsRead")
                                    .value_or(link::Link.TimeOutMs_ConnectionsRead);
  v.PurgeCommMethod = Get<bool>("PurgeCommMethod");
  v.LogEnabled = Get<bool>("LogEnabled");
  v.TraceEnabled = Get<bool>("TraceEnabled");
  v.FreeSpeed = Get<bool>("FreeSpeed");
  v.Raq_Can = Get<bool>("Raq_Can");
  v.AD = LoadAxis("_AD", "ReducAlpha");
  v.DEC = LoadAxis("_DEC", "ReducDelta");
  v.Backlash_Activated = Get<bool>("Backlash_Activated");
  v.Backlash = Get<double>("Backlash");
  v.Backlash_Delta_Mode = Get<std::int32_t>("Backlash_Delta_Mode");
  v.Backlash_Pause = Get<std::int32_t>("Backlash_Pause");

  const bool german = Get<bool>("Monture_Allemande");
  const bool horseshoe = Get<bool>("Monture_FerACheval");
  // Both flags set reads as German; neither set reads as Fork.
  v.Mount = german ? MountType::German : horseshoe ? MountType::Horseshoe : MountType::Fork;
  v.TelescopeZenithOuest = Get<bool>("TelescopeZenithOuest");
  v.Retournement_Autorise = Get<bool>("Retournement_Autorise");
  v.Delai_Decision = Get<std::int32_t>("Delai_Decision");
  v.Angle_horaire_critique_Est = Get<double>("Angle_horaire_critique_Est");
  v.Angle_horaire_critique_Ouest = Get<double>("Angle_horaire_critique_Ouest");
  v.Angle_horaire_Retournement = Get<double>("Angle_horaire_Retournement");
  // ReadStoredValue is asked again so that only a missing or rejected value is replaced; a stored
  // 0 stays 0 for a horseshoe mount.
  if (v.Mount == MountType::Horseshoe && !ReadStoredValue<double>("Angle_horaire_Retournement"))
    v.Angle_horaire_Retournement = kPi / 2;  // an anticipation of 0
  v.Rayon_minimal = Get<double>("Rayon_minimal");
  v.Declinaison_Critique_Est = Get<double>("Declinaison_Critique_Est");
  v.Declinaison_Critique_Ouest = Get<double>("Declinaison_Critique_Ouest");
  v.Optimiser_Allemande = Get<bool>("Optimiser_Allemande");
  v.Optimiser_FerACheval = Get<bool>("Optimiser_FerACheval");
  v.Angle_horaire_limite_Est_FerACheval = Get<double>("Angle_horaire_limite_Est_FerACheval");
  v.Angle_horaire_limite_Ouest_FerACheval = Get<double>("Angle_horaire_limite_Ouest_FerACheval");
  v.Declinaison_Limite_FerACheval = Get<double>("Declinaison_Limite_FerACheval");
  v.Declinaison_Polaire_Limite = Get<double>("Declinaison_Polaire_Limite");
  v.Passage_Interdit = Get<bool>("Passage_Interdit");

  v.Longitude = Get<double>("Longitude");
  v.Latitude = Get<double>("Latitude");
  v.Altitude = Get<double>("Altitude");
  v.External_PEC = Get<bool>("External_PEC");
  v.King_Activated = Get<bool>("King_Activated");
  // Orders, phases and amplitudes only: the periods are neither loaded nor written by the setup.
  for (int i = 0; i < 4; ++i) {
    const std::string n = std::to_string(i);
    v.Ordre[i] = Get<std::int32_t>("Ordre" + n);
    v.Phase[i] = Get<double>("Phase" + n);
    v.Amplitude[i] = Get<double>("Amplitude" + n);
  }
  return v;
}

// Every value in the batch is written on each save except the other mounts' limits and an
// unchanged tube orientation.
std::vector<platform::SettingWrite> SetupWrites(const SetupValues& v, const SetupValues& opened) {
  std::vector<platform::SettingWrite> w;
  w.push_back({"Port", v.Port});
  w.push_back({"FindAutoPort", v.FindAutoPort});
  // The firmware file name is always stored empty.
  w.push_back({"FirmwareFile", std::string()});
  w.push_back({"Raq_Can", v.Raq_Can});
  // The mount type as its integer value; on reading, the table checks it against 0..2.
  w.push_back({"Type_Monture", static_cast<std::int32_t>(v.Mount)});
  AxisWrites(w, v.AD, "_AD", "ReducAlpha");
  AxisWrites(w, v.DEC, "_DEC", "ReducDelta");
  w.push_back({"Backlash", v.Backlash});
  w.push_back({"Backlash_Activated", v.Backlash_Activated});
  w.push_back({"Backlash_Delta_Mode", v.Backlash_Delta_Mode});
  w.push_back({"LogEnabled", v.LogEnabled});
  w.push_back({"Backlash_Pause", v.Backlash_Pause});
  // Only the selected mount's limits are written, so those stored for the other types stay in the
  // file as they were.
  switch (v.Mount) {
    case MountType::Fork:
      w.push_back({"Passage_Interdit", v.Passage_Interdit});
      w.push_back({"Declinaison_Polaire_Limite", v.Declinaison_Polaire_Limite});
      break;
    case MountType::German:
      w.push_back({"Angle_horaire_critique_Est", v.Angle_horaire_critique_Est});
      w.push_back({"Angle_horaire_critique_Ouest", v.Angle_horaire_critique_Ouest});
      w.push_back({"Declinaison_Critique_Est", v.Declinaison_Critique_Est});
      w.push_back({"Declinaison_Critique_Ouest", v.Declinaison_Critique_Ouest});
      w.push_back({"Retournement_Autorise", v.Retournement_Autorise});
      w.push_back({"Optimiser_Allemande", v.Optimiser_Allemande});
      break;
    case MountType::Horseshoe:
      w.push_back({"Angle_horaire_limite_Est_FerACheval", v.Angle_horaire_limite_Est_FerACheval});
      w.push_back({"Angle_horaire_limite_Ouest_FerACheval", v.Angle_horaire_limite_Ouest_FerACheval});
      w.push_back({"Declinaison_Limite_FerACheval", v.Declinaison_Limite_FerACheval});
      w.push_back({"Retournement_Autorise", v.Retournement_Autorise});
      w.push_back({"Optimiser_FerACheval", v.Optimiser_FerACheval});
      break;
  }
  // Both flags are written, so changing the mount type also clears the previous type's flag.
  w.push_back({"Monture_Allemande", v.Mount == MountType::German});
  w.push_back({"Monture_FerACheval", v.Mount == MountType::Horseshoe});
  w.push_back({"Delai_Decision", v.Delai_Decision});
  w.push_back({"Angle_horaire_Retournement", v.Angle_horaire_Retournement});
  w.push_back({"Rayon_minimal", v.Rayon_minimal});
  // Written only when the dialog changed it, so an unchanged field does not write over the
  // orientation the file holds at save time, which may have been stored since the dialog opened.
  if (v.TelescopeZenithOuest != opened.TelescopeZenithOuest)
    w.push_back({"TelescopeZenithOuest", v.TelescopeZenithOuest});
  w.push_back({"Longitude", v.Longitude});
  w.push_back({"Latitude", v.Latitude});
  w.push_back({"Altitude", v.Altitude});
  // The time-outs are stored as entered; clamping happens only where they are applied to the link.
  w.push_back({"TimeOutMs_ConnectionsWrite", v.TimeOutMs_ConnectionsWrite});
  w.push_back({"TimeOutMs_ConnectionsRead", v.TimeOutMs_ConnectionsRead});
  w.push_back({"PurgeCommMethod", v.PurgeCommMethod});
  w.push_back({"External_PEC", v.External_PEC});
  for (int i = 0; i < 4; ++i) w.push_back({"Ordre" + std::to_string(i), v.Ordre[i]});
  for (int i = 0; i < 4; ++i) w.push_back({"Phase" + std::to_string(i), v.Phase[i]});
  for (int i = 0; i < 4; ++i) w.push_back({"Amplitude" + std::to_string(i), v.Amplitude[i]});
  w.push_back({"King_Activated", v.King_Activated});
  w.push_back({"TraceEnabled", v.TraceEnabled});
  w.push_back({"FreeSpeed", v.FreeSpeed});
  return w;
}

namespace {

// Exact comparisons: a value the dialog did not touch comes back equal to the one it opened with.
bool SiteChanged(const SetupValues& v, const SetupValues& o) {
  return v.Longitude != o.Longitude || v.Latitude != o.Latitude || v.Altitude != o.Altitude;
}

bool BacklashChanged(const SetupValues& v, const SetupValues& o) {
  return v.Backlash_Activated != o.Backlash_Activated || v.Backlash != o.Backlash ||
         v.Backlash_Delta_Mode != o.Backlash_Delta_Mode || v.Backlash_Pause != o.Backlash_Pause;
}

bool KingPecChanged(const SetupValues& v, const SetupValues& o) {
  return v.King_Activated != o.King_Activated || v.External_PEC != o.External_PEC || v.Ordre != o.Ordre ||
         v.Phase != o.Phase || v.Amplitude != o.Amplitude;
}

bool PointingChanged(const SetupValues& v, const SetupValues& o) {
  return v.Retournement_Autorise != o.Retournement_Autorise ||
         v.Angle_horaire_critique_Est != o.Angle_horaire_critique_Est ||
         v.Angle_horaire_critique_Ouest != o.Angle_horaire_critique_Ouest ||
         v.Angle_horaire_Retournement != o.Angle_horaire_Retournement || v.Rayon_minimal != o.Rayon_minimal ||
         v.Declinaison_Critique_Est != o.Declinaison_Critique_Est ||
         v.Declinaison_Critique_Ouest != o.Declinaison_Critique_Ouest ||
         v.Angle_horaire_limite_Est_FerACheval != o.Angle_horaire_limite_Est_FerACheval ||
         v.Angle_horaire_limite_Ouest_FerACheval != o.Angle_horaire_limite_Ouest_FerACheval ||
         v.Declinaison_Limite_FerACheval != o.Declinaison_Limite_FerACheval ||
         v.Declinaison_Polaire_Limite != o.Declinaison_Polaire_Limite || v.Passage_Interdit != o.Passage_Interdit;
}

bool CardsChanged(const SetupValues& v, const SetupValues& o) {
  // The dialog shows speeds with 2 or 3 decimals: what it gives back of an
  // unchanged speed differs from the stored one by its rounding.
  const auto other = [](double a, double b) { return std::fabs(a - b) > 0.006 + 1e-9 * std::fabs(b); };
  const auto axis = [&other](const SetupAxis& a, const SetupAxis& b) {
    return a.DIR != b.DIR || a.Reduc != b.Reduc || other(a.V_Guidage, b.V_Guidage) || other(a.V_Corr_P, b.V_Corr_P) ||
           other(a.V_Corr_M, b.V_Corr_M) || other(a.V_Point_L, b.V_Point_L) || other(a.V_Point_R, b.V_Point_R) ||
           a.Accel != b.Accel;
  };
  // Any difference on either axis puts the card values in the later list; nothing here applies
  // them.
  return axis(v.AD, o.AD) || axis(v.DEC, o.DEC);
}

bool LinkChanged(const SetupValues& v, const SetupValues& o) {
  return v.TimeOutMs_ConnectionsWrite != o.TimeOutMs_ConnectionsWrite ||
         v.TimeOutMs_ConnectionsRead != o.TimeOutMs_ConnectionsRead || v.PurgeCommMethod != o.PurgeCommMethod;
}

// The values that a connected mount can take while it runs (apartment).
void ApplySite(const SetupValues& v) {
  Drv.Longitude = v.Longitude;
  Drv.Latitude = v.Latitude;
  Drv.Altitude = v.Altitude;
}

void ApplyBacklash(const SetupValues& v) {
  Drv.Backlash = v.Backlash;
  Drv.Backlash_Delta_Mode = v.Backlash_Delta_Mode;
  Drv.Backlash_Pause = v.Backlash_Pause;
  // Steps are taken from the resolutions the connected cards run with, not from the dialog's
  // reduction, which reaches the cards only at the next connection.
  Drv.Backlash_Steps_AD = BacklashSteps(Drv.SpeedIntVORK.Resol_AD, v.Backlash);
  Drv.Backlash_Steps_DEC = BacklashSteps(Drv.SpeedIntVORK.Resol_DEC, v.Backlash);
  // A park switches the correction off for its passes and restores the
  // saved switch at its end: the new switch is the one restored.
  Drv.BacklashActivatedSaved = v.Backlash_Activated;
  // During a park the live switch stays as the park set it.
  if (!ParkEnCours) Drv.Backlash_Activated = v.Backlash_Activated;
}

void ApplyKingPec(const SetupValues& v) {
  Drv.King_Activated = v.King_Activated;
  Drv.External_PEC = v.External_PEC;
  for (int i = 0; i < 4; ++i) {
    Drv.PEC_Ordre[i] = v.Ordre[i];
    Drv.PEC_Phase[i] = v.Phase[i];
    Drv.PEC_Amplitude[i] = v.Amplitude[i];
  }
}

// Only the selected mount type's values are saved, so only they are taken.
void ApplyPointing(const SetupValues& v) {
  switch (v.Mount) {
    case MountType::Fork:
      Drv.Passage_Interdit = v.Passage_Interdit;
      Drv.Declinaison_Polaire_Limite = v.Declinaison_Polaire_Limite;
      break;
    case MountType::German:
      Drv.Angle_horaire_critique_Est = v.Angle_horaire_critique_Est;
      Drv.Angle_horaire_critique_Ouest = v.Angle_horaire_critique_Ouest;
      Drv.Declinaison_Critique_Est = v.Declinaison_Critique_Est;
      Drv.Declinaison_Critique_Ouest = v.Declinaison_Critique_Ouest;
      Drv.Retournement_Autorise = v.Retournement_Autorise;
      break;
    case MountType::Horseshoe:
      Drv.Angle_horaire_limite_Est_FerACheval = v.Angle_horaire_limite_Est_FerACheval;
      Drv.Angle_horaire_limite_Ouest_FerACheval = v.Angle_horaire_limite_Ouest_FerACheval;
      Drv.Declinaison_Limite_FerACheval = v.Declinaison_Limite_FerACheval;
      Drv.Retournement_Autorise = v.Retournement_Autorise;
      break;
  }
  Drv.Angle_horaire_Retournement = v.Angle_horaire_Retournement;
  Drv.Rayon_minimal = v.Rayon_minimal;
}

void ApplyMount(const SetupValues& v) {
  Drv.Monture_Allemande = v.Mount == MountType::German;
  Drv.Monture_FerACheval = v.Mount == MountType::Horseshoe;
  // The orientation is written under OrientationLock; a fork mount always stores false for it,
  // whatever the dialog holds.
  std::lock_guard lock(OrientationLock);
  Drv.TelescopeZenithOuest = v.TelescopeZenithOuest && v.Mount != MountType::Fork;
}

// Groups are checked in a fixed order; each changed group is named in applied when taken now and
// in later when it waits.
SetupOutcome ApplyToConnectedMount(const SetupValues& v, const SetupValues& o) {
  SetupOutcome out;
  if (SiteChanged(v, o)) {
    ApplySite(v);
    out.applied.push_back("site");
  }
  if (BacklashChanged(v, o)) {
    ApplyBacklash(v);
    out.applied.push_back("jeux mécaniques");
  }
  if (KingPecChanged(v, o)) {
    ApplyKingPec(v);
    out.applied.push_back("King et PEC");
  }
  if (v.Delai_Decision != o.Delai_Decision) {
    Drv.Delai_Decision = v.Delai_Decision;
    out.applied.push_back("délai de décision");
  }
  if (PointingChanged(v, o)) {
    ApplyPointing(v);
    out.applied.push_back("limites de pointage et retournements");
  }
  if (v.Mount != o.Mount || v.TelescopeZenithOuest != o.TelescopeZenithOuest) {
    // The pointing rules change under a slew on its way: not now.
    if (SlewUnderway || ParkEnCours) {
      out.later.push_back("type de monture et côté du tube (un pointage est en cours)");
    } else {
      ApplyMount(v);
      out.applied.push_back("type de monture et côté du tube");
    }
  }
  // Port, link and card changes are never applied to a running connection; they only go into
  // later.
  if (v.Port != o.Port || v.FindAutoPort != o.FindAutoPort) out.later.push_back("port série");
  if (LinkChanged(v, o)) out.later.push_back("délais et purge de la liaison série");
  if (CardsChanged(v, o))
    out.later.push_back("vitesses, sens de rotation, réductions et accélérations (tenus par les cartes, relus à "
                        "la connexion : « &Ecrire » les y met)");
  return out;
}

}  // namespace

// The file is written first, whether connected or not, and the log and trace switches take effect
// at once in both cases.
SetupOutcome SaveSetupValues(const SetupValues& v, const SetupValues& opened) {
  support::Settings().writeAll(SetupWrites(v, opened));
  support::LogEnabled = v.LogEnabled;
  support::TraceEnabled = v.TraceEnabled;
  // When connected the link values wait for the next connection (listed in later); the writes
  // below happen only when disconnected.
  if (Drv.Connected) return ApplyToConnectedMount(v, opened);
  link::Link.TimeOutMs_ConnectionsWrite = link::ClampTimeOut(v.TimeOutMs_ConnectionsWrite);
  link::Link.TimeOutMs_ConnectionsRead = link::ClampTimeOut(v.TimeOutMs_ConnectionsRead);
  link::Link.PurgeCommMethod = v.PurgeCommMethod;
  // Nothing is listed when disconnected: everything saved is taken up at the next connection.
  return {};
}

bool BeginSetupSession() {
  // exchange returns the previous state: a second caller gets false and the timer is left as it
  // is.
  if (g_sessionOpen.exchange(true)) return false;
  // The coordinate timer is stopped while the dialog is open.
  if (CoreTimers* t = Timers()) t->CoordinateTimer->SetEnabled(false);
  return true;
}

void EndSetupSession() {
  // Ending a session that is not open does nothing, so a second call cannot restart the timer.
  if (!g_sessionOpen.exchange(false)) return;
  // The timer is restarted only when the mount is connected.
  if (CoreTimers* t = Timers(); t && Drv.Connected) t->CoordinateTimer->SetEnabled(true);
}

bool SetupSessionOpen() { return g_sessionOpen; }

}  // namespace vorkii::core
