#include "core/link_loss.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "core/connection.h"
#include "core/core_timers.h"
#include "core/driver_state.h"
#include "core/position.h"
#include "core/pulse_guiding.h"
#include "link/command_set.h"
#include "link/serial_link.h"
#include "platform/clock.h"
#include "support/operational_log.h"
#include "support/trace_log.h"
#include "support/user_notice.h"

namespace vorkii::core {

namespace {

constexpr char kTag[] = "LinkLost";
constexpr auto kStopWait = std::chrono::seconds{15};  // a slew decelerating
constexpr auto kStopPoll = std::chrono::milliseconds{100};

// What the driver knew when the link was lost (apartment).
struct LossRecord {
  bool resumable = false;  // the calibration below may be taken up
  TPositionBookkeeping position;
  std::int32_t resolAD = 0, resolDEC = 0;
  bool dirAD = false, dirDEC = false, german = false, horseshoe = false;
};
LossRecord g_loss;
int g_connectedPort = 0;
int g_lostPort = 0;  // where moves may be left running
// Why the last disconnection happened, when a lost link made it.
std::mutex g_causeMutex;
std::string g_cause;

std::string Cause() {
  std::lock_guard lock(g_causeMutex);
  return g_cause;
}

void SetCause(const std::string& cause) {
  std::lock_guard lock(g_causeMutex);
  g_cause = cause;
}

// The most micro-steps an axis can have covered in `seconds`: a tenth of a
// turn, or its fast slewing speed (with a margin) plus tracking for that
// long, as the position reading allows between two readings.
double Reach(std::int32_t resol, double fastPerS, double seconds) {
  return std::max(static_cast<double>(resol) / 10, (1.2 * fastPerS + Drv.SpeedIntVORK.V_Guidage_AD) * seconds);
}

}  // namespace

bool TakeInLinkLoss() {
  if (!Drv.Connected) return false;
  const std::string reason = link::LinkLostReason();
  if (reason.empty()) return false;
  const auto& s = Drv.SpeedIntVORK;
  {
    std::lock_guard lock(PositionLock);
    g_loss.position = Position;
  }
  g_loss.resolAD = s.Resol_AD;
  g_loss.resolDEC = s.Resol_DEC;
  g_loss.dirAD = s.DIR_AD;
  g_loss.dirDEC = s.DIR_DEC;
  g_loss.german = Drv.Monture_Allemande;
  g_loss.horseshoe = Drv.Monture_FerACheval;
  g_loss.resumable = true;
  g_lostPort = g_connectedPort;
  const bool cardTracks = Drv.Tracking && !Drv.AtPark;
  DisableCoreTimers();
  link::CloseCom();
  FreeCoreTimers();
  Drv.Connected = false;
  ResetPulseState();  // a pulse whose end could not be sent is over for the driver
  SavePosition(true, cardTracks);
  SetCause(reason);
  const std::string m = link::Link.ProductName + " disconnected, serial link lost: " + reason +
                        "; last position saved. Set Connected to true once the adapter is back.";
  support::LogTagged(kTag, m);
  support::Report(support::Severity::Error, m);
  support::NotifyUser(m);
  return true;
}

std::string NotConnectedMessage() {
  const std::string cause = Cause();
  if (cause.empty()) return "Not connected: set Connected to true first";
  return "Not connected: serial link lost (" + cause + "); set Connected to true once the adapter is back";
}

void NoteConnectedPort(int port) {
  g_connectedPort = port;
  SetCause("");
}

void StopMovesLeftByLinkLoss() {
  if (g_lostPort == 0 || link::PortOpen() || !link::Open_Cod_Eng(g_lostPort)) return;
  g_lostPort = 0;
  support::LogTagged(kTag, "arrêt des mouvements laissés par la liaison perdue");
  try {
    for (int axis = 0; axis < 2; ++axis) {
      link::SendFrame({link::CMD_END_CORRECTION, 0, 0, 0, 0}, 0, axis);  // a correction, a pulse
      link::StopSlewing(axis);                                          // any other move
    }
    const auto until = platform::clock().monotonic() + kStopWait;
    while (platform::clock().monotonic() < until && (link::AxisPresent(0) == 0 || link::AxisPresent(1) == 0))
      platform::clock().sleepFor(kStopPoll);
  } catch (const std::exception& e) {
    support::LogTagged(kTag, e.what());
  }
  link::CloseCom();  // the connection finds its port closed, as always
}

bool ResumeAfterLinkLoss() {
  if (!std::exchange(g_loss.resumable, false)) return false;
  const auto& s = Drv.SpeedIntVORK;
  // Another mount, or other cards: the old calibration means nothing.
  if (Drv.AtPark || s.Resol_AD != g_loss.resolAD || s.Resol_DEC != g_loss.resolDEC || s.DIR_AD != g_loss.dirAD ||
      s.DIR_DEC != g_loss.dirDEC || Drv.Monture_Allemande != g_loss.german ||
      Drv.Monture_FerACheval != g_loss.horseshoe)
    return false;
  const link::EncoderCounts now = link::ReadAlphaDeltaEncoder();
  if (now.result != 0) return false;
  const double sinceS =
      std::max(0.0, (platform::UtcNowDateTime() - g_loss.position.L_RawRefTime) * 86400);
  const auto moved = [](std::int32_t a, std::int32_t b) {
    return static_cast<double>(std::llabs(static_cast<long long>(a) - b));
  };
  // Counters that the axes cannot have reached (a card restarted, counting
  // from 0 again): the saved position is all there is.
  if (moved(now.alpha, g_loss.position.L_AlphaRawRef) > Reach(s.Resol_AD, 32 * s.V_Point_R_AD, sinceS) ||
      moved(now.delta, g_loss.position.L_DeltaRawRef) > Reach(s.Resol_DEC, 32 * s.V_Point_R_DEC, sinceS)) {
    support::LogTagged(kTag, "compteurs inexplicables après la liaison perdue : recalage sur la dernière position");
    return false;
  }
  {
    std::lock_guard lock(PositionLock);
    Position = g_loss.position;
  }
  try {
    const bool read = RetrieveDataAlphaDelta_Internal();
    std::lock_guard lock(PositionLock);
    if (read && Position.L_RawRefTime != g_loss.position.L_RawRefTime) {
      support::LogTagged(kTag, "calibration reprise après la liaison perdue");
      return true;
    }
  } catch (const std::exception& e) {
    support::LogTagged(kTag, e.what());
  }
  return false;
}

}  // namespace vorkii::core
