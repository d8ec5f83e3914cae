// The bar at the top of every page: whether the mount is connected, what it
// is doing, and a button that connects or disconnects it as an Alpaca
// client would (the pages are a client of the same driver). Window
// "MountStatus" of a PageHub.
//
// What the mount does comes from the driver's flags, and, after a stop of
// the pad or while a slew or a park runs, from a probe of both cards every
// kProbe until they stand still: from the fast speed the axes coast for
// seconds after ■. The port and whether it is still open are looked at on
// the same tick while a mount is connected and a page is open, never when
// the pages are drawn: the serial lock may be held for seconds (a search
// trying a silent port), and drawing must not wait for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ui/main_window.h"
#include "ui/mount_status.h"
#include "ui/web/page_hub.h"

namespace vorkii::ui::web {

class MountStatusView {
 public:
  static constexpr std::chrono::milliseconds kProbe{500};

  // `form` must outlive the view.
  MountStatusView(PageHub& hub, TForm2& form);
  MountStatusView(const MountStatusView&) = delete;
  MountStatusView& operator=(const MountStatusView&) = delete;

  // The flags as they stand (apartment).
  MountFlags Flags() const;
  json State();

 private:
  void Act(const Action& a);
  void Probe();
  void CheckLink();
  bool MayMove() const;

  PageHub& hub_;
  TForm2& form_;
  std::unique_ptr<platform::MessageTimer> probe_;
  std::uint64_t stopsSeen_ = 0;
  bool moving_ = false;
  std::string port_;  // the connection's port, "" before the first tick
  bool portOpen_ = true;
  std::string shown_;  // the captions the pages were last given
};

}  // namespace vorkii::ui::web
