/*
 * Owns the driver's timers between connection and disconnection and installs the coordinate
 * reading. CreateCoreTimers builds every timer disabled on the caller's apartment and hooks the
 * link's backlash check to the backlash timer. Connect enables the coordinate timer, whose tick
 * reads the position, saves it once a slew or park has ended and passes its ticket to the display.
 * DisableCoreTimers ends any park, then stops every timer; FreeCoreTimers removes the hook before
 * destroying them.
 */
#include "core/core_timers.h"

#include "core/connection.h"
#include "core/core_error.h"
#include "core/driver_state.h"
#include "core/park.h"
#include "core/position.h"
#include "link/command_set.h"
#include "support/trace_log.h"

namespace vorkii::core {

namespace {
std::unique_ptr<CoreTimers> g_timers;
std::function<void(std::uint64_t)> g_display;
}  // namespace

void SetCoordinateDisplay(std::function<void(std::uint64_t)> display) { g_display = std::move(display); }

CoreTimers* Timers() { return g_timers.get(); }

void CreateCoreTimers() {
  platform::Apartment* apartment = platform::Apartment::current();
  if (!apartment) throw CoreError("CreateCoreTimers : pas de boucle de messages sur ce fil");
  auto t = std::make_unique<CoreTimers>();
  for (int axis = 0; axis < 2; ++axis) {
    t->TTimerPulse[axis] = std::make_unique<support::THiResTimer>("TTimerPulse" + std::to_string(axis));
    // Pulse timers tick with a resolution of 50.
    t->TTimerPulse[axis]->SetResolution(50);
  }
  // The delayed-start, backlash and park timers share a 1000 ms interval.
  for (auto* timer : {&t->TTimerRetardateur, &t->TTimerBacklash, &t->TTimerPark}) {
    *timer = std::make_unique<platform::MessageTimer>(*apartment, 1000);
    (*timer)->SetEnabled(false);
  }
  t->CoordinateTimer = std::make_unique<platform::MessageTimer>(*apartment, 2000);
  t->CoordinateTimer->SetEnabled(false);
  t->CoordinateTimer->OnTimer = [] {
    // The ticket is taken before the read, so the display receives it even when the reading
    // throws.
    const ReadingTicket ticket = NextReadingTicket();
    try {
      const bool fresh = RetrieveDataAlphaDelta_Internal();
      // The pending save waits until neither axis is busy, so the stored position is the one where
      // the motion stopped.
      if (PositionSavePending && !link::AxisBusy(0) && !link::AxisBusy(1)) {
        PositionSavePending = false;
        SavePosition(fresh, Drv.Tracking && !Drv.AtPark);
      }
    } catch (const std::exception& e) {
      support::LogTagged("CoordinateTimer", e.what());
    }
    if (g_display) g_display(ticket);
  };
  // The timers are published before the hook that reads them is installed; the hook answers false
  // while none exist.
  g_timers = std::move(t);
  // A pending backlash correction keeps both axes busy.
  link::SetBacklashPendingHook([] {
    CoreTimers* timers = Timers();
    return timers && timers->TTimerBacklash->Enabled();
  });
}

void DisableCoreTimers() {
  // Does nothing between connections.
  if (!g_timers) return;
  // The park timer stops with the others: a park on its way cannot complete.
  EndParkOnFailure("the controller stopped answering, or the mount was disconnected");
  for (auto& pulse : g_timers->TTimerPulse) pulse->SetEnabled(false);
  for (auto* timer : {&g_timers->TTimerRetardateur, &g_timers->TTimerBacklash, &g_timers->TTimerPark,
                      &g_timers->CoordinateTimer})
    (*timer)->SetEnabled(false);
}

void FreeCoreTimers() {
  // The hook is cleared first, so it no longer reaches the timers that reset destroys.
  link::SetBacklashPendingHook({});
  g_timers.reset();
}

}  // namespace vorkii::core
