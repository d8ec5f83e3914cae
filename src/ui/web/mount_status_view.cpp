/*
 * Builds the status bar from the driver's flags plus the view's own moving_ and port fields, and
 * keeps those fields current with a timer. State notices a new pad stop and turns the timer on
 * while a mount is connected; Probe polls the link and both axes and turns itself off once the
 * mount is disconnected, still connecting or watched by no page. Probe tells the hub only when the
 * captions differ from those State last gave. Act connects or disconnects.
 */
#include "ui/web/mount_status_view.h"

#include <stdexcept>

#include "core/connection.h"
#include "core/controller.h"
#include "core/driver_state.h"
#include "core/motion.h"
#include "core/position.h"
#include "core/pulse_guiding.h"
#include "core/slew.h"
#include "support/trace_log.h"

namespace vorkii::ui::web {

namespace {

// An empty caption also hides its control.
json Caption(const std::string& text, bool enabled = true) {
  return {{"caption", text}, {"visible", !text.empty()}, {"enabled", enabled}};
}

}  // namespace

MountStatusView::MountStatusView(PageHub& hub, TForm2& form)
    : hub_(hub), form_(form),
      probe_(std::make_unique<platform::MessageTimer>(hub.apartment(), static_cast<int>(kProbe.count()))) {
  // The probe stays off until State first sees a connected mount.
  probe_->SetEnabled(false);
  probe_->OnTimer = [this] { Probe(); };
  hub_.addWindow("MountStatus", [this] { return State(); }, [this](const Action& a) { Act(a); });
}

MountFlags MountStatusView::Flags() const {
  using core::Drv;
  MountFlags f;
  f.connected = Drv.Connected;
  f.connecting = core::ConnectionUnderWay();
  f.portOpen = portOpen_;
  f.port = port_;
  f.parking = core::ParkEnCours;
  f.atPark = Drv.AtPark;
  f.slewing = core::SlewUnderway;
  f.moving = moving_;
  for (const TLED* lamp : {&form_.LED_Nord, &form_.LED_Sud, &form_.LED_Est, &form_.LED_Ouest})
    f.moving = f.moving || lamp->Inner != TLED::kGrey;
  f.guiding = Drv.Connected && (core::PulseOwnsAxis(0) || core::PulseOwnsAxis(1));
  f.tracking = Drv.Tracking;
  f.rateKind = core::Rate.RequestedRateKind;
  return f;
}

bool MountStatusView::MayMove() const {
  return core::Drv.Connected && (moving_ || core::SlewUnderway || core::ParkEnCours);
}

void MountStatusView::CheckLink() {
  const int port = core::OpenPortNumber();
  portOpen_ = port != 0;
  if (port != 0) port_ = core::ComPortName(port);
}

json MountStatusView::State() {
  // A stop of the pad, a slew or a park: watch the cards until they stand.
  if (form_.MotionStops != stopsSeen_) {
    // MotionStops counts stops; a count not yet seen means the axes may still be coasting, so
    // moving_ is set for Probe to watch, but only with a mount connected.
    stopsSeen_ = form_.MotionStops;
    moving_ = core::Drv.Connected;
  }
  if (!core::Drv.Connected) {
    // With no mount, port_ and portOpen_ go back to the values they hold before the first tick.
    port_.clear();
    portOpen_ = true;
  }
  // The tick looks at the link while a page shows it.
  if (core::Drv.Connected && !core::ConnectionUnderWay() && !probe_->Enabled()) probe_->SetEnabled(true);
  const MountStatus s = DescribeMount(Flags());
  shown_ = s.linkCaption + s.activityCaption;
  json j = {{"caption", ""}, {"modal", false}, {"link", s.link}, {"activity", s.activity}};
  j["controls"] = {{"Link", Caption(s.linkCaption)},
                   {"Activity", Caption(s.activityCaption)},
                   {"Connect", Caption(s.button, s.buttonEnabled)}};
  return j;
}

void MountStatusView::Probe() {
  // On stopping, moving_ is cleared and one change is sent, so the pages drop the activity shown.
  if (!core::Drv.Connected || core::ConnectionUnderWay() || hub_.pagesOpen() == 0) {
    moving_ = false;
    probe_->SetEnabled(false);
    hub_.Changed();
    return;
  }
  CheckLink();
  // The axes are polled only while something may move and the port is open; a failed poll is
  // logged and the axes are taken as standing.
  if (MayMove() && portOpen_) {
    try {
      if (core::SlewUnderway) core::SlewStillMoving();  // ends SlewUnderway once the axes stand
      moving_ = core::IsAxisMoving(0) || core::IsAxisMoving(1);
    } catch (const std::exception& e) {
      support::LogTagged("MountStatus", e.what());
      moving_ = false;
    }
  }
  // The pages are told only of a change.
  const MountStatus now = DescribeMount(Flags());
  if (now.linkCaption + now.activityCaption != shown_) hub_.Changed();
}

void MountStatusView::Act(const Action& a) {
  if (a.control != "Connect" || a.event != "click") throw std::invalid_argument("no event " + a.event + " on " + a.control);
  // A second click while a connection is under way is ignored.
  if (core::ConnectionUnderWay()) return;
  const bool connect = !core::Drv.Connected;
  hub_.Changed();  // "connecting" goes out while the connection waits
  core::Set_Connected_Core(connect);
}

}  // namespace vorkii::ui::web
