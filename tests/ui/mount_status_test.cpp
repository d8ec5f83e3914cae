/*
 * Checks that DescribeMount turns a set of mount flags into the link state, its caption, the
 * activity caption and the connect button's label and enablement, and that SavedText words which
 * saved settings reached a connected mount and which wait. The mount cases start from one mount
 * connected on COM3 and change a few flags each, so a case differs from that base only where its
 * lambda says. Every field of the description is compared for every case.
 */
#include "ui/mount_status.h"

#include <gtest/gtest.h>

#include "ui/setup_session.h"

namespace vorkii::ui {
namespace {

TEST(MountStatusText, TheLinkFirstThenTheMostTellingActivity) {
  MountFlags connected;
  // Both flags set make the base a working link; the "lost" case keeps connected true but closes
  // the port, which turns the button back to "Déconnecter" while the caption reports the lost
  // link.
  connected.connected = connected.portOpen = true;
  connected.port = "COM3";
  // Copies the base, lets the lambda edit the copy and returns it, so the cases never alter
  // `connected` itself.
  const auto with = [&connected](auto change) {
    MountFlags f = connected;
    change(f);
    return f;
  };
  const struct {
    MountFlags flags;
    const char *link, *linkCaption, *activityCaption, *button;
    bool buttonEnabled;
  } cases[] = {
      {MountFlags{}, "offline", "Monture non connectée", "", "Connecter", true},
      {with([](MountFlags& f) { f.connected = false, f.connecting = true; }), "connecting", "Connexion en cours…", "",
       "Connecter", false},
      {with([](MountFlags& f) { f.portOpen = false, f.port = ""; }), "lost", "Liaison perdue avec la monture", "",
       "Déconnecter", true},
      {connected, "connected", "Connectée sur COM3", "À l'arrêt, sans suivi", "Déconnecter", true},
      {with([](MountFlags& f) { f.tracking = true, f.rateKind = 1; }), "connected", "Connectée sur COM3",
       "Suivi lunaire", "Déconnecter", true},
      // A park under way wins over the parked flag and the motion it makes.
      {with([](MountFlags& f) { f.parking = f.atPark = f.moving = f.tracking = true; }), "connected",
       "Connectée sur COM3", "Parcage en cours…", "Déconnecter", true},
      {with([](MountFlags& f) { f.atPark = true; }), "connected", "Connectée sur COM3", "Parquée", "Déconnecter", true},
      {with([](MountFlags& f) { f.slewing = f.moving = f.tracking = true; }), "connected", "Connectée sur COM3",
       "Pointage en cours…", "Déconnecter", true},
      // After ■ the axes coast: still moving, not yet tracking quietly.
      {with([](MountFlags& f) { f.moving = f.tracking = true; }), "connected", "Connectée sur COM3", "En mouvement",
       "Déconnecter", true},
      {with([](MountFlags& f) { f.guiding = f.tracking = true; }), "connected", "Connectée sur COM3", "Guidage",
       "Déconnecter", true},
  };
  // Cases run in order in one test; a failure names its case only through the extra message
  // streamed after a check.
  for (const auto& c : cases) {
    const MountStatus s = DescribeMount(c.flags);
    EXPECT_EQ(s.link, c.link);
    EXPECT_EQ(s.linkCaption, c.linkCaption);
    // Several cases share an empty or identical activity caption, so the link caption is printed
    // to tell them apart.
    EXPECT_EQ(s.activityCaption, c.activityCaption) << c.linkCaption;
    EXPECT_EQ(s.button, c.button);
    EXPECT_EQ(s.buttonEnabled, c.buttonEnabled);
  }
}

TEST(SetupSavedText, SaysWhatWasAppliedAndWhatWaits) {
  // The first list in the second argument is joined with " ; " as what was applied, the second as
  // what waits for the next connection; with an empty list and a connected mount, the text says
  // nothing changed.
  EXPECT_EQ(SavedText(false, {}), "Réglages enregistrés : ils s'appliquent à la connexion de la monture.");
  EXPECT_EQ(SavedText(true, {{"site", "jeux mécaniques"}, {"port série"}}),
            "Réglages enregistrés. Appliqués à la monture connectée : site ; jeux mécaniques. "
            "À la prochaine connexion : port série.");
  EXPECT_EQ(SavedText(true, {}), "Réglages enregistrés. Rien n'a changé pour la monture connectée.");
}

}  // namespace
}  // namespace vorkii::ui
