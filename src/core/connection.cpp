/*
 * Connects the driver to the controller and disconnects it, keeping the settings store and both
 * cards' parameter blocks in step. Set_Connected_Core runs Connect or Disconnect. Connect loads
 * every setting through Load, finds the port, checks both cards' firmware and opens the port. It
 * then reconciles each axis's speeds with its card, learns the park state, tracking and tube side,
 * creates the timers and calibrates from the last position. Disconnect takes one last reading,
 * stops the timers, closes the port and hands the position to SavePosition. At the next
 * connection, RestoreSavedAlpha uses the stored time and tracking flag to turn the right ascension
 * by the sky's rotation.
 */
#include "core/connection.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "astro/angles.h"
#include "astro/sidereal_time.h"
#include "core/core_error.h"
#include "core/core_timers.h"
#include "core/driver_state.h"
#include "core/link_loss.h"
#include "core/mount_state.h"
#include "core/motion.h"
#include "core/operator_panel.h"
#include "core/park.h"
#include "core/position.h"
#include "core/pulse_guiding.h"
#include "core/settings_access.h"
#include "core/settings_table.h"
#include "core/slew.h"
#include "link/command_set.h"
#include "link/controller_discovery.h"
#include "link/parameter_block.h"
#include "link/serial_link.h"
#include "support/operational_log.h"
#include "support/trace_log.h"
#include "support/trace_pane.h"
#include "support/user_notice.h"
#include "support/user_settings.h"

namespace vorkii::core {

using support::LogTagged;

namespace {

// Tag of the log lines written while connecting, disconnecting and loading settings.
constexpr char kTag[] = "Set_Connected_Core";

platform::SettingsStore& Store() { return support::Settings(); }

// A stored value, or its connection default (written back when the table
// says so).
// A value that cannot be used (another kind, out of range) is reported and
// replaced by the default, which is then not written over it.
template <class T>
T Load(const std::string& name) {
  auto& store = Store();
  const StoredValue* row = FindStoredValue(name);
  // A stored value of the right kind wins; otherwise the table row's atConnection default is used,
  // or T{} (false, 0, 0.0) when the name has no row or no default.
  if (const auto stored = ReadStoredValue<T>(name)) return *stored;
  const T value = row && row->atConnection ? std::get<T>(row->atConnection->value) : T{};
  if (row && row->atConnection && row->atConnection->written && !StoredValuePresent(name)) {
    // The if constexpr branches pick the store writer that matches T; a T other than these three
    // writes nothing.
    if constexpr (std::is_same_v<T, bool>) store.writeBool(name, value);
    if constexpr (std::is_same_v<T, std::int32_t>) store.writeInteger(name, value);
    if constexpr (std::is_same_v<T, double>) store.writeFloat(name, value);
  }
  return value;
}

// Formats two doubles with a printf pattern; snprintf cuts any output longer than 95 characters.
std::string Fmt(const char* pattern, double a, double b) {
  char buf[96];
  std::snprintf(buf, sizeof buf, pattern, a, b);
  return buf;
}

// Booleans as the log shows them: -1 for true, 0 for false.
std::string Flag(bool b) { return b ? "-1" : "0"; }

struct SearchResult {
  bool found = false;
  int port = 0;
};

// Whether FindController searches every listed port (true) or tries only g_port; Connect sets it
// true and LoadConnectionSettings may replace it with FindAutoPort.
bool g_searchSwitch = true;
// Read by ConnectionUnderWay and set only by the UnderWay guard in Set_Connected_Core.
bool g_connecting = false;
// The fixed port tried when g_searchSwitch is false.
int g_port = 1;

// Takes a speed from the controller: 0 for a period of 0; a new value is
// written in the settings' unit (× 8 or × 32 for the slew speeds).
void ReconcileSpeed(const char* name, double& field, double controller, double storedScale) {
  LogTagged(kTag, Fmt((std::string(name) + "=%1.3f / %1.3f").c_str(), field, controller));
  if (controller == 0) {
    field = 0;
  } else if (controller != field) {
    field = controller;
    Store().writeFloat(name, field * storedScale);
  }
}

// Reads one card's parameter block (axis 0 right ascension, 1 declination) and brings the
// in-memory speeds, acceleration, direction and resolution to the card's values, writing each
// changed one to its _AD or _DEC setting. A reply that yields no block leaves everything as
// loaded.
void ReconcileAxis(int axis) {
  auto& s = Drv.SpeedIntVORK;
  const std::string text = link::SendFrame({link::CMD_READ_PARAMS, 0, 0, 0, 0}, link::kReadParamsBytes, axis);
  if (axis == 1) LogTagged(kTag, "Receivestring = " + text);
  const auto block = link::ParameterBlockFromReply(text);
  if (!block) return;
  const link::AxisParameters p = link::DecodeParameterBlock(*block);
  const bool ra = axis == 0;
  const std::string sfx = ra ? "_AD" : "_DEC";
  ReconcileSpeed(("V_Guidage" + sfx).c_str(), ra ? s.V_Guidage_AD : s.V_Guidage_DEC, p.V_Guidage, 1);
  ReconcileSpeed(("V_Corr_P" + sfx).c_str(), ra ? s.V_Corr_P_AD : s.V_Corr_P_DEC, p.V_Corr_P, 1);
  ReconcileSpeed(("V_Corr_M" + sfx).c_str(), ra ? s.V_Corr_M_AD : s.V_Corr_M_DEC, p.V_Corr_M, 1);
  ReconcileSpeed(("V_Point_L" + sfx).c_str(), ra ? s.V_Point_L_AD : s.V_Point_L_DEC, p.V_Point_L, 8);
  ReconcileSpeed(("V_Point_R" + sfx).c_str(), ra ? s.V_Point_R_AD : s.V_Point_R_DEC, p.V_Point_R, 32);
  std::int32_t& accel = ra ? s.Accel_AD : s.Accel_DEC;
  char buf[64];
  std::snprintf(buf, sizeof buf, "Accel%s= %d / %d", sfx.c_str(), accel, p.Accel);
  LogTagged(kTag, buf);
  if (accel != p.Accel) {
    accel = p.Accel;
    Store().writeInteger("Accel" + sfx, accel);
  }
  bool& dir = ra ? s.DIR_AD : s.DIR_DEC;
  LogTagged(kTag, "DIR" + sfx + " = " + Flag(dir) + " / " + Flag(p.DIR));
  if (dir != p.DIR) {
    dir = p.DIR;
    Store().writeBool("DIR" + sfx, dir);
  }
  LogTagged(kTag, "ValueLong=" + std::to_string(p.Resol));
  std::int32_t& resol = ra ? s.Resol_AD : s.Resol_DEC;
  // A resolution of 0 or less from the card is ignored, which keeps the non-zero one that
  // LoadConnectionSettings required.
  if (p.Resol > 0 && p.Resol != resol) {
    resol = p.Resol;
    Store().writeInteger("Resol" + sfx, resol);
  }
}

// Steps 7 and 8: where the controller is; raises with the message shown.
// The failure message, with why each port tried could not be used.
std::string WithReasons(const std::string& message) {
  const std::string reasons = link::PortFailures();
  // With no recorded port failures the message stands alone; otherwise the reasons follow it in
  // parentheses.
  return reasons.empty() ? message : message + " (" + reasons + ")";
}

// Returns the port where the controller answers, or notifies the user and throws CoreError. Port
// failures are cleared first, so a message lists only this search's reasons.
int FindController() {
  const std::string product = link::Link.ProductName;
  link::ClearPortFailures();
  if (g_searchSwitch) {
    const std::vector<int> ports = link::ListComPorts();
    if (ports.empty()) {
      const std::string m = "Aucun port série n'a été detecté automatiquement sur cette machine !";
      support::NotifyUser(m);
      throw CoreError(m);
    }
    // The operator panel searches the listed ports. A cancel, reported by the panel or by the
    // link's SearchCancelled flag, gives the stopped-by-user message instead of the failure
    // reasons.
    const SearchOutcome outcome = Operator().SearchController(ports);
    if (outcome.found) return outcome.port;
    const std::string m = outcome.cancelled || link::SearchCancelled
                              ? "La détection " + product + " a été stoppée par l'utilisateur !"
                              : WithReasons("Le programme n'a pas pu détecter " + product +
                                            " sur les ports COMs détectés sur cette machine !");
    support::NotifyUser(m);
    throw CoreError(m);
  }
  // Without a search, only the fixed port is tried, with the right-ascension card's version
  // request.
  if (link::GetVersionAxes(g_port, 0).ok) return g_port;
  char buf[160];
  std::snprintf(buf, sizeof buf, "Le programme n'a pas pu détecter %s sur le port COM %d fixé par l'utilisateur!",
                product.c_str(), g_port);
  const std::string m = WithReasons(buf);
  support::NotifyUser(m);
  throw CoreError(m);
}

// Reads both cards' versions through the port before the connection opens it; the status line is
// cleared whether or not a read throws.
void CheckFirmware(int port) {
  Operator().ShowStatus("Lecture version firmware et init " + link::Link.ProductName + " ....");
  link::VersionResult v0, v1;
  try {
    v0 = link::GetVersionAxes(port, 0);
    v1 = link::GetVersionAxes(port, 1);
  } catch (...) {
    Operator().ShowStatus("");
    throw;
  }
  Operator().ShowStatus("");
  // FirmwareNew needs a last version part of at least 20 on both cards, so 19 on either one leaves
  // it false. It is set even when the pair is then refused.
  Drv.FirmwareNew = v0.version.last >= 20 && v1.version.last >= 20;
  // Either read failing, or a pair that FirmwareAccepted refuses, ends the connection attempt.
  if (!v0.ok || !v1.ok ||
      !link::FirmwareAccepted(v0.version.major, v0.version.middle, v0.version.last, v1.version.major,
                              v1.version.middle, v1.version.last)) {
    const std::string m = "Erreur Fatale, La version firmware de " + link::Link.ProductName +
                          " n'est pas la bonne pour cette DLL, mettre à jour le firmware de VORK !";
    support::NotifyUser(m);
    throw CoreError(m);
  }
}

// Shows the parked status for about 2000 ms, dispatching the apartment's pending messages every 20
// ms meanwhile, then clears it.
void ShowParkedStatus() {
  const std::string text = Drv.Monture_Allemande    ? "Telescope parké : orientation tube monture Allemande connue..."
                           : Drv.Monture_FerACheval ? "Telescope parké : orientation tube monture Fer à Cheval connue..."
                                                    : "Telescope parké...";
  Operator().ShowStatus(text);
  const auto start = platform::clock().monotonic();
  while (platform::clock().monotonic() - start < std::chrono::milliseconds{2000}) {
    if (platform::Apartment* a = platform::Apartment::current()) a->processPending();
    platform::clock().sleepFor(std::chrono::milliseconds{20});
  }
  Operator().ShowStatus("");
}

// The right ascension of the saved position, now: a card that was not
// tracking when it was saved has held its hour angle since, so the sky has
// turned by the sidereal angle of the time elapsed.
void RestoreSavedAlpha() {
  const bool tracked = Load<bool>("LastTracking");
  const platform::DateTime when = Load<double>("LastPositionTime");
  // Nothing to turn when the card tracked, or when the saved time is 0 or less; SavePosition
  // stores 0 for a reading that was not fresh.
  if (tracked || when <= 0) return;
  const platform::DateTime now = platform::UtcNowDateTime();
  // A clock earlier than the saved time leaves the alpha as loaded.
  if (now < when) return;
  std::lock_guard lock(PositionLock);
  // For example, 0.5 day elapsed adds 0.5 × 6.3004 ≈ 3.150 rad before NormalizeAngle brings the
  // sum back into range.
  double alpha = Drv.LastAlpha + (now - when) * astro::kSiderealRadPerDay;
  astro::NormalizeAngle(alpha);
  Drv.LastAlpha = alpha;
}

// The card does what the Tracking flag says; the driver does not rely on how
// the card was left.
void ApplyTracking() {
  if (Drv.Tracking) {
    StartTracking();
    // From here the card tracks: the saved position holds from now on.
    RestoreSavedAlpha();
  } else {
    StopTracking();
  }
}

// Order matters: the settings come before the search because they give the port and the search
// mode. The firmware check comes before the port is opened, and the timers only after the park
// state and tracking are known. Any failure after opening closes the port; one after creating the
// timers also frees them.
void Connect() {
  g_searchSwitch = true;
  Drv.SpeedIntVORK.UTOffsetHours = platform::clock().utOffsetHours();
  support::EnsureDebugFile();
  LoadConnectionSettings();
  StopMovesLeftByLinkLoss();
  const int port = FindController();
  CheckFirmware(port);
  ParkEnCours = false;
  if (!link::Open_Cod_Eng(port)) {
    const std::string m = "Le port " + link::ComPortName(port) + " n'a pas pu être ouvert";
    support::NotifyUser(m);
    throw CoreError(m);
  }
  try {
    ReconcileAxis(0);
    // Tracking comes from the setting, loaded between the two axis reads; the card's own tracking
    // state is not read.
    Drv.Tracking = Load<bool>("Tracking");
    LogTagged(kTag, "Tracking = " + Flag(Drv.Tracking));
    ReconcileAxis(1);
    const std::string park = link::SendFrame({link::CMD_READ_PARK, 0, 0, 0, 0}, link::kReadParkBytes, 0);
    // Parked only when the reply has exactly kReadParkBytes bytes and byte 9 is 1; a short reply
    // counts as not parked.
    Drv.AtPark = park.size() == static_cast<std::size_t>(link::kReadParkBytes) && park[9] == 1;
    const double parkAH = Load<double>("Park_AH");
    const double parkDec = Load<double>("Park_Dec");
    // Park goes where it was last set, also after a restart.
    ParkTargetHourAngle = parkAH * 12 / astro::kPi;
    // Radians to hours and degrees: a Park_AH of π/2 gives 6 hours and a Park_Dec of π/4 gives 45
    // degrees.
    ParkTargetDeclination = parkDec * 180 / astro::kPi;
    if (Drv.AtPark) {
      ShowParkedStatus();
      // After the status wait: the park position holds in hour angle.
      double alpha = astro::LocalSiderealTime(Drv.Longitude, platform::UtcNowDateTime()) - parkAH;
      // Alpha is LST − Park_AH, since an hour angle is sidereal time minus right ascension.
      astro::NormalizeAngle(alpha);
      std::lock_guard lock(PositionLock);
      Drv.LastAlpha = alpha;
      Drv.LastDelta = parkDec;
    } else {
      ApplyTracking();
      // The orientation question is asked only when not parked and only for the two mount flags
      // that keep a tube side.
      if (Drv.Monture_Allemande || Drv.Monture_FerACheval) AskTelescopeOrientation(Drv.Latitude);
    }
    // Timers are created only now, on the calling thread's apartment; CreateCoreTimers throws
    // without one.
    CreateCoreTimers();
    ResetPulseState();
    try {
      // When ResumeAfterLinkLoss returns false, the mount is calibrated at the last alpha and
      // delta, and a false from Calibrate is fatal.
      if (!ResumeAfterLinkLoss()) {
        // A card that stood still while the driver was away let the sky turn by.
        if (!Drv.AtPark && !Drv.Tracking) RestoreSavedAlpha();
        if (!Calibrate(Drv.LastAlpha, Drv.LastDelta))
          throw CoreError(link::Link.ProductName + " initialisation -> Erreur fatale, Calibrate a échoué !");
      }
    } catch (...) {
      FreeCoreTimers();
      throw;
    }
  } catch (...) {
    link::CloseCom();  // the next attempt must find the port free
    throw;
  }
  // Connected is set only after every step has succeeded, and the coordinate timer is enabled
  // last, so its first reading runs on a complete connection.
  Drv.Connected = true;
  NoteConnectedPort(port);
  FillMoveAxisSpeeds();  // the axis rates follow the speeds just reconciled
  if (CoreTimers* t = Timers()) t->CoordinateTimer->SetEnabled(true);
  support::Report(support::Severity::Info, link::Link.ProductName + " connected on port " + std::to_string(port));
}

void Disconnect() {
  // A fresh reading, so that the next connection starts where the mount is.
  bool fresh = false;
  try {
    fresh = RetrieveDataAlphaDelta_Internal();
  } catch (const std::exception& e) {
    LogTagged(kTag, std::string("dernière lecture impossible : ") + e.what());
  }
  // Taken before DisableCoreTimers, which ends any park under way.
  const bool cardTracks = Drv.Tracking && !Drv.AtPark;
  DisableCoreTimers();
  link::CloseCom();
  FreeCoreTimers();
  Drv.Connected = false;
  // Saving runs after the port is closed and the timers freed, from the values already in memory.
  SavePosition(fresh, cardTracks);
}

}  // namespace

bool PositionSavePending = false;

// Copies the position and its time under PositionLock and the orientation under OrientationLock,
// then writes outside the locks. A reading that is not fresh is saved with time 0, which
// RestoreSavedAlpha ignores. A std::exception from the store is logged, and the writes after it
// are skipped.
void SavePosition(bool fresh, bool cardTracks) {
  try {
    double alpha, delta;
    platform::DateTime when;
    {
      std::lock_guard lock(PositionLock);
      alpha = Drv.LastAlpha;
      delta = Drv.LastDelta;
      when = fresh ? Position.LastReadTime : platform::DateTime{0};
    }
    Store().writeFloat("LastAlpha", alpha);
    Store().writeFloat("LastDelta", delta);
    Store().writeFloat("LastPositionTime", when);
    Store().writeBool("LastTracking", cardTracks);
    bool west;
    {
      std::lock_guard lock(OrientationLock);
      west = Drv.TelescopeZenithOuest;
    }
    WriteSettingBool("TelescopeZenithOuest", west);
  } catch (const std::exception& e) {
    LogTagged(kTag, std::string("sauvegarde impossible : ") + e.what());
  }
}

// Fills Drv and Drv.SpeedIntVORK from the store, each value through Load so that marked defaults
// get written. A zero resolution on either axis throws CoreError at that point, and the settings
// after it stay unloaded.
void LoadConnectionSettings() {
  auto& s = Drv.SpeedIntVORK;
  auto& store = Store();
  support::LogEnabled = Load<bool>("LogEnabled");
  support::TraceEnabled = Load<bool>("TraceEnabled");
  link::Link.ProductName = "VORKII";
  // With a Port stored, Port and FindAutoPort are read as stored, falling back to 1 and true when
  // a value is unreadable. Without one, Port takes its default through Load and the search mode
  // stays as Connect set it.
  if (store.valueExists("Port")) {
    g_port = ReadStoredValue<std::int32_t>("Port").value_or(1);
    g_searchSwitch = ReadStoredValue<bool>("FindAutoPort").value_or(true);
  } else {
    g_port = Load<std::int32_t>("Port");
  }
  link::Link.TimeOutMs_ConnectionsWrite = link::ClampTimeOut(Load<std::int32_t>("TimeOutMs_ConnectionsWrite"));
  link::Link.TimeOutMs_ConnectionsRead = link::ClampTimeOut(Load<std::int32_t>("TimeOutMs_ConnectionsRead"));
  link::Link.PurgeCommMethod = Load<bool>("PurgeCommMethod");
  LogTagged(kTag, link::Link.PurgeCommMethod ? "PurgeComm enabled, fileflushbuffer disabled !"
                                             : "PurgeComm disabled, fileflushbuffer enabled !");
  {
    std::lock_guard lock(PositionLock);
    Drv.LastDelta = Load<double>("LastDelta");
    Drv.LastAlpha = Load<double>("LastAlpha");
  }
  s.DIR_AD = Load<bool>("DIR_AD");
  s.DIR_DEC = Load<bool>("DIR_DEC");
  s.Resol_AD = Load<std::int32_t>("Resol_AD");
  if (s.Resol_AD == 0) throw CoreError("Fatal : La résolution en Alpha est nulle ! Verifier dans le panneau de configuration...");
  // Fixed card geometry: 128 micro-steps × 200 motor steps = 25600 micro-steps per motor turn.
  s.Micropas_AD = 128;
  s.Pas_Moteur_AD = 200;
  s.ReducAlpha = Load<std::int32_t>("ReducAlpha");
  s.Micropas_Tour_AD = 25600;
  s.Resol_DEC = Load<std::int32_t>("Resol_DEC");
  if (s.Resol_DEC == 0) throw CoreError("Fatal : La résolution en Delta est nulle ! Verifier dans le panneau de configuration...");
  s.Micropas_DEC = 128;
  s.Pas_Moteur_DEC = 200;
  s.Micropas_Tour_DEC = 25600;
  LoadV_Guidage_AD(Drv, Load<double>("V_Guidage_AD"));
  s.V_Guidage_DEC = Load<double>("V_Guidage_DEC");
  s.V_Corr_P_AD = Load<double>("V_Corr_P_AD");
  s.V_Corr_P_DEC = Load<double>("V_Corr_P_DEC");
  s.V_Corr_M_AD = Load<double>("V_Corr_M_AD");
  s.V_Corr_M_DEC = Load<double>("V_Corr_M_DEC");
  // The two slewing speeds are stored at 8 and 32 times their in-memory value; ReconcileSpeed
  // multiplies back when it writes.
  s.V_Point_L_AD = Load<double>("V_Point_L_AD") / 8;
  s.V_Point_L_DEC = Load<double>("V_Point_L_DEC") / 8;
  s.V_Point_R_AD = Load<double>("V_Point_R_AD") / 32;
  s.V_Point_R_DEC = Load<double>("V_Point_R_DEC") / 32;
  s.Accel_AD = Load<std::int32_t>("Accel_AD");
  s.Accel_DEC = Load<std::int32_t>("Accel_DEC");
  Drv.Backlash_Activated = Load<bool>("Backlash_Activated");
  Drv.Backlash = Load<double>("Backlash");
  Drv.Backlash_Delta_Mode = Load<std::int32_t>("Backlash_Delta_Mode");
  Drv.Backlash_Pause = Load<std::int32_t>("Backlash_Pause");
  (void)Load<double>("Park_AH");
  (void)Load<double>("Park_Dec");
  // A Delai_Decision the store cannot read is reset to 0 and written back.
  try {
    Drv.Delai_Decision = Load<std::int32_t>("Delai_Decision");
  } catch (const platform::SettingsError&) {
    Drv.Delai_Decision = 0;
    store.writeInteger("Delai_Decision", 0);
  }
  Drv.Declinaison_Polaire_Limite = Load<double>("Declinaison_Polaire_Limite");
  Drv.Passage_Interdit = Load<bool>("Passage_Interdit");
  Drv.Monture_Allemande = Load<bool>("Monture_Allemande");
  Drv.Angle_horaire_critique_Est = Load<double>("Angle_horaire_critique_Est");
  Drv.Angle_horaire_critique_Ouest = Load<double>("Angle_horaire_critique_Ouest");
  Drv.Angle_horaire_Retournement = Load<double>("Angle_horaire_Retournement");
  Drv.Rayon_minimal = Load<double>("Rayon_minimal");
  Drv.Retournement_Autorise = Load<bool>("Retournement_Autorise");
  Drv.Declinaison_Critique_Est = Load<double>("Declinaison_Critique_Est");
  Drv.Declinaison_Critique_Ouest = Load<double>("Declinaison_Critique_Ouest");
  const bool storedWest = Load<bool>("TelescopeZenithOuest");
  Drv.Monture_FerACheval = Load<bool>("Monture_FerACheval");
  {
    // A fork mount has no tube orientation: the stored one is for the other
    // mount types (the position reading says the same on a fork).
    std::lock_guard lock(OrientationLock);
    Drv.TelescopeZenithOuest = storedWest && (Drv.Monture_Allemande || Drv.Monture_FerACheval);
  }
  Drv.Angle_horaire_limite_Est_FerACheval = Load<double>("Angle_horaire_limite_Est_FerACheval");
  Drv.Angle_horaire_limite_Ouest_FerACheval = Load<double>("Angle_horaire_limite_Ouest_FerACheval");
  Drv.Declinaison_Limite_FerACheval = Load<double>("Declinaison_Limite_FerACheval");
  Drv.Longitude = Load<double>("Longitude");
  Drv.Latitude = Load<double>("Latitude");
  Drv.Altitude = Load<double>("Altitude");
  Drv.BacklashActivatedSaved = Drv.Backlash_Activated;
  // Backlash step counts need both resolutions, loaded above.
  Drv.Backlash_Steps_AD = BacklashSteps(s.Resol_AD, Drv.Backlash);
  Drv.Backlash_Steps_DEC = BacklashSteps(s.Resol_DEC, Drv.Backlash);
  Drv.King_Activated = Load<bool>("King_Activated");
  Drv.External_PEC = Load<bool>("External_PEC");
  for (int i = 0; i < 4; ++i) Drv.PEC_Ordre[i] = Load<std::int32_t>("Ordre" + std::to_string(i));
  // Periode starts at index 1, so PEC_Periode[0] is not loaded here.
  for (int i = 1; i < 4; ++i) Drv.PEC_Periode[i] = Load<double>("Periode" + std::to_string(i));
  for (int i = 0; i < 4; ++i) Drv.PEC_Phase[i] = Load<double>("Phase" + std::to_string(i));
  for (int i = 0; i < 4; ++i) Drv.PEC_Amplitude[i] = Load<double>("Amplitude" + std::to_string(i));
}

// Offers the stored side as the default (item 1 west, 0 east) and stores the answer both in Drv
// and in the settings. Any failure sets west in memory only and writes nothing.
void AskTelescopeOrientation(double latitude) {
  bool west = true;
  try {
    bool stored;
    {
      std::lock_guard lock(OrientationLock);
      stored = Drv.TelescopeZenithOuest;
    }
    LogTagged("ASK_FortelescopeOrientation", stored ? "Telescope_Ouest" : "Telescope_Est");
    const int item = Operator().AskTelescopeOrientation(latitude, Drv.Monture_Allemande, Drv.Monture_FerACheval,
                                                        stored ? 1 : 0, Drv.Delai_Decision);
    west = item == 1;
    {
      std::lock_guard lock(OrientationLock);
      Drv.TelescopeZenithOuest = west;
    }
    WriteSettingBool("TelescopeZenithOuest", west);
  } catch (...) {
    std::lock_guard lock(OrientationLock);
    Drv.TelescopeZenithOuest = true;
  }
}

void Set_Connected_Core(bool value) {
  support::LogEnter(kTag);
  support::TraceToWindow(value ? "Connected<--true" : "Connected<--false");
  if (value && !Drv.Connected) {
    // g_connecting stays true for the whole of Connect, and the destructor clears it even when
    // Connect throws.
    struct UnderWay {
      UnderWay() { g_connecting = true; }
      ~UnderWay() { g_connecting = false; }
    } underWay;
    try {
      Connect();
    } catch (const std::exception& e) {
      Drv.Connected = false;
      const std::string m = "Erreur d'initialisation de " + link::Link.ProductName + " -> " + e.what();
      support::Report(support::Severity::Error, m);
      throw CoreError(m);
    }
  } else if (!value && Drv.Connected) {
    Disconnect();
    support::Report(support::Severity::Info, link::Link.ProductName + " disconnected");
  }
  support::LogExit(kTag);
}

bool ConnectionUnderWay() { return g_connecting; }

// Answers from the MountState passed in, not from Drv.
bool Get_Connected_Core(const MountState& s) {
  support::LogEnter("Get_Connected_Core");
  support::TraceToWindow(s.connected ? "Connected=true" : "Connected=false");
  support::LogExit("Get_Connected_Core");
  return s.connected;
}

}  // namespace vorkii::core
