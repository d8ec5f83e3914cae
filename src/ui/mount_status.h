// What the pages say at their top about the mount: whether it is connected
// (and through which port, or that the link is lost) and what it is doing.
// A pure function of the driver's flags, so that the wording is tested with
// a table; the web view gathers the flags on the apartment.
#pragma once

#include <cstdint>
#include <string>

namespace vorkii::ui {

struct MountFlags {
  bool connected = false;
  bool connecting = false;
  bool portOpen = false;  // the connection's port is still open
  std::string port;       // "COM1"
  bool parking = false, atPark = false, slewing = false;
  bool moving = false;  // an axis still moves (a hold, a stop still decelerating)
  bool guiding = false, tracking = false;
  std::int32_t rateKind = 0;  // TrackingRateKinds
};

struct MountStatus {
  // "offline", "connecting", "connected", "lost": the kind, for the page's
  // colours; the caption says it to the person.
  std::string link, linkCaption;
  // "", "parking", "parked", "slewing", "moving", "guiding", "tracking",
  // "still".
  std::string activity, activityCaption;
  // The connect button: "Connecter" or "Déconnecter"; disabled while a
  // connection is under way.
  std::string button;
  bool buttonEnabled = true;
};

MountStatus DescribeMount(const MountFlags& f);

}  // namespace vorkii::ui
