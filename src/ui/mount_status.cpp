/*
 * Turns the flags into captions by precedence: connecting first, then not connected, then a closed
 * port, and only with an open port an activity, chosen in the order parking, parked, slewing,
 * moving, guiding, tracking, still. The earlier cases return with the activity left empty.
 */
#include "ui/mount_status.h"

namespace vorkii::ui {

namespace {

// Kind 1 reads lunaire, 2 solaire, and every other value, unknown ones included, sidéral.
const char* RateName(std::int32_t kind) {
  switch (kind) {
    case 1: return "lunaire";
    case 2: return "solaire";
    default: return "sidéral";
  }
}

}  // namespace

MountStatus DescribeMount(const MountFlags& f) {
  MountStatus s;
  if (f.connecting) {
    s.link = "connecting";
    s.linkCaption = "Connexion en cours…";
    s.button = "Connecter";
    s.buttonEnabled = false;
    return s;
  }
  if (!f.connected) {
    s.link = "offline";
    s.linkCaption = "Monture non connectée";
    s.button = "Connecter";
    return s;
  }
  s.button = "Déconnecter";
  if (!f.portOpen) {
    s.link = "lost";
    // The port is added in parentheses only when known: "COM1" gives "Liaison perdue avec la
    // monture (COM1)".
    s.linkCaption = "Liaison perdue avec la monture" + (f.port.empty() ? std::string() : " (" + f.port + ")");
    return s;
  }
  s.link = "connected";
  s.linkCaption = "Connectée" + (f.port.empty() ? std::string() : " sur " + f.port);
  if (f.parking) {
    s.activity = "parking";
    s.activityCaption = "Parcage en cours…";
  } else if (f.atPark) {
    s.activity = "parked";
    s.activityCaption = "Parquée";
  } else if (f.slewing) {
    s.activity = "slewing";
    s.activityCaption = "Pointage en cours…";
  } else if (f.moving) {
    s.activity = "moving";
    s.activityCaption = "En mouvement";
  } else if (f.guiding) {
    s.activity = "guiding";
    s.activityCaption = "Guidage";
  } else if (f.tracking) {
    s.activity = "tracking";
    s.activityCaption = std::string("Suivi ") + RateName(f.rateKind);
  } else {
    s.activity = "still";
    s.activityCaption = "À l'arrêt, sans suivi";
  }
  return s;
}

}  // namespace vorkii::ui
