#include "core/slew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>

#include "astro/sidereal_time.h"
#include "core/connection_fixture.h"
#include "core/connection.h"
#include "core/core_error.h"
#include "core/core_timers.h"
#include "core/motion.h"
#include "core/park.h"
#include "link/command_set.h"
#include "sim/sim_protocol.h"

namespace vorkii::core {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kArcsec = kPi / 180 / 3600;

TEST(SlewGeometry, ForkShortestWayStepCountsAndBacklash) {
  double at = 6.2;
  Travel t = ForkTravel(0.1, 0.0, at, 0.0, 0.0, 1.0, false, 0.0);
  EXPECT_NEAR(t.w, 0.1 + 2 * kPi - 6.2, 1e-12);
  at = 0.1;
  t = ForkTravel(6.2, 0.0, at, 0.0, 0.0, 1.0, false, 0.0);
  EXPECT_NEAR(at, 0.1 + 2 * kPi, 1e-12);
  EXPECT_NEAR(t.w, 6.2 - 0.1 - 2 * kPi, 1e-12);
  // Halves to even; a quarter turn of declination.
  EXPECT_EQ(StepCount(5, kPi), 2);
  EXPECT_EQ(StepCount(7, kPi), 4);
  EXPECT_EQ(StepCount(9216000, kPi / 2), 2304000);
  EXPECT_EQ(StepCount(9216000, -kPi / 2), -2304000);

  ResetDriverState();
  Drv.Backlash_Activated = true;
  Drv.Backlash = 20;
  Drv.Backlash_Steps_AD = 8533;
  Drv.Backlash_Steps_DEC = 8533;
  Overshoot o = BacklashOvershoot(-1000, 0, 0, 0, 0, 0.8, 0);
  EXPECT_EQ(o.stepsAD, -9533);
  EXPECT_TRUE(o.alpha);
  Drv.Backlash_Delta_Mode = 1;  // northward moves, unless already near the pole
  o = BacklashOvershoot(0, 500, 0, 0, (90 - 20.0 / 60 + 0.01) * kPi / 180, 0.8, 0);
  EXPECT_FALSE(o.delta);
  o = BacklashOvershoot(0, 500, 0, 0, 0.2, 0.8, 0);
  EXPECT_TRUE(o.delta);
  EXPECT_EQ(o.stepsDEC, 9033);
  EXPECT_TRUE(o.decNegative);
  ResetDriverState();
}

TEST(SlewGeometry, GermanStagingRules) {
  PointingLimits lim;  // E = −π/2, W = π/2, D_E = −π/2, D_W = π/2
  // Rule 1: leaving the low eastern positions, right ascension first.
  Travel t = GermanTravel({-2.5, 0.5}, {0.0, 0.5}, 1, 1.0, lim, false);
  EXPECT_TRUE(t.staging.DabordAlpha);
  EXPECT_FALSE(t.staging.DabordDelta);
  EXPECT_NEAR(t.staging.Declanchement, -kPi / 2, 1e-12);
  EXPECT_EQ(t.log.front(), "Pointage précédé d'une sortie des positions basses Est");
  // Rule 5 replaces an earlier staging: the tube state and the sense of the
  // declination travel disagree and the declination is the shorter travel.
  t = GermanTravel({0.0, 0.5}, {1.0, 0.4}, 1, 1.0, lim, false);
  EXPECT_TRUE(t.staging.DabordAlpha);
  EXPECT_NEAR(t.staging.Declanchement, 1.0 - 0.1, 1e-12);
  EXPECT_EQ(t.log.back(), "Pointage avec retardement maximal du mouvement en déclinaison");
  // Nothing to stage: both axes together.
  t = GermanTravel({0.0, 0.5}, {0.2, 0.9}, 1, 1.0, lim, true);
  EXPECT_FALSE(t.staging.DabordAlpha || t.staging.DabordDelta);
}

class SlewTest : public vorkii::testing::ConnectionTest {
 protected:
  void SetUp() override {
    ConnectionTest::SetUp();
    settings().writeFloat("Latitude", 0.8);
    settings().writeFloat("LastAlpha", 0.0);
    settings().writeFloat("LastDelta", 0.0);
  }
  void start() {
    ASSERT_EQ(connect(), "");
    link::SendFrame({link::CMD_TRACK_ON, 0, 0, 0, 0}, 0, 0);  // the sky stays put
    // Aim at the meridian's equator to begin with.
    ASSERT_TRUE(Calibrate(astro::LocalSiderealTime(Drv.Longitude, platform::UtcNowDateTime()), 0.0));
  }
  double lstHours() { return astro::LocalSiderealTime(Drv.Longitude, platform::UtcNowDateTime()) * 12 / kPi; }
  // Separation between where the mount reads and (ra hours, dec degrees).
  double missArcsec(double ra, double dec) {
    const double a = Get_RightAscension_Core() * kPi / 12, d = Get_Declination_Core() * kPi / 180;
    return PointingDistance(a, d, ra * kPi / 12, dec * kPi / 180) / kArcsec;
  }
  int stepFrames() { return static_cast<int>(framesSent('p').size()); }
};

TEST_F(SlewTest, ForkSlewsLandOnTheirTargets) {
  start();
  std::vector<double> misses;
  const double targets[][2] = {{-1.5, 30}, {2.0, -20}, {0.5, 60}, {-0.2, 5}, {3.0, 45}, {-2.5, -30}, {0.05, 0.5}};
  for (const auto& t : targets) {
    double ra = std::fmod(lstHours() + t[0] + 24, 24);
    SlewToCoordinates_Core(ra, t[1]);
    EXPECT_FALSE(Get_Slewing_Core());
    misses.push_back(missArcsec(ra, t[1]));
    EXPECT_LT(misses.back(), 5.0) << t[0] << " " << t[1];
  }
  EXPECT_EQ(TargetDeclination, 0.5);  // the last target
  std::sort(misses.begin(), misses.end());
  std::printf("landing error over %zu slews: median %.2f\", worst %.2f\"\n", misses.size(),
              misses[misses.size() / 2], misses.back());
}

TEST_F(SlewTest, AGermanSlewAcrossTheMeridianChangesSides) {
  settings().writeBool("Monture_Allemande", true);
  settings().writeFloat("Angle_horaire_critique_Est", -10.0);
  settings().writeFloat("Angle_horaire_critique_Ouest", 10.0);
  start();
  const double east = std::fmod(lstHours() + 2 + 24, 24);  // an object east of the meridian (H = −2 h)
  SlewToCoordinates_Core(east, 40);
  EXPECT_LT(missArcsec(east, 40), 5.0);
  EXPECT_TRUE(ReadTelescopeZenithOuest());  // tube west of the pier
  const double west = std::fmod(lstHours() - 2 + 24, 24);  // and one west of it
  SlewToCoordinates_Core(west, 40);
  EXPECT_LT(missArcsec(west, 40), 5.0);
  EXPECT_FALSE(ReadTelescopeZenithOuest());
}

TEST_F(SlewTest, AStagedSlewStartsItsSecondAxisAfterTheTrigger) {
  start();
  const double ra = std::fmod(lstHours() - 3 + 24, 24);  // far west, declination going down
  SlewToCoordinatesAsync_Core(ra, -10);
  EXPECT_TRUE(Retardateur.DabordAlpha);
  EXPECT_EQ(stepFrames(), 1);                        // right ascension only
  EXPECT_TRUE(Timers()->TTimerRetardateur->Enabled());
  while (Get_Slewing_Core() || Timers()->TTimerRetardateur->Enabled()) support::LogWait("test");
  EXPECT_EQ(stepFrames(), 2);                        // then the declination
  EXPECT_LT(missArcsec(ra, -10), 5.0);
}

TEST_F(SlewTest, TheRedQuestionGivesUpAndAbortStopsEverything) {
  settings().writeFloat("Declinaison_Polaire_Limite", 0.5);  // fork limit: 28.6°
  start();
  const double ra = lstHours();
  sim.clearWireLog();
  // Nobody answers: the default gives up, and the client is told so.
  try {
    SlewToCoordinates_Core(ra, 40);
    FAIL();
  } catch (const SlewAbandoned& e) {
    EXPECT_NE(std::string(e.what()).find("Slew abandoned"), std::string::npos);
  }
  EXPECT_EQ(stepFrames(), 0);
  EXPECT_EQ(notices.back(), "Le régla de la déclinaison a-t-il été fait???");

  SlewToCoordinatesAsync_Core(std::fmod(ra - 3 + 24, 24), -10);
  EXPECT_TRUE(Get_Slewing_Core());
  AbortSlew_Core();
  EXPECT_FALSE(Timers()->TTimerRetardateur->Enabled());
  for (int i = 0; i < 1000 && Get_Slewing_Core(); ++i) support::LogWait("test");
  EXPECT_FALSE(Get_Slewing_Core());
  EXPECT_EQ(stepFrames(), 1);  // the delayed axis never started

  Drv.AtPark = true;
  try {
    SlewToCoordinatesAsync_Core(25, 0);
    FAIL();
  } catch (const DriverRefusal& e) {
    EXPECT_STREQ(e.what(), "Telescope is parked");  // before the range test
  }
  Drv.AtPark = false;
  EXPECT_THROW(Set_TargetDeclination_Core(90.0001), DriverRefusal);
  Set_TargetDeclination_Core(90);
  Set_TargetRightAscension_Core(24);
  EXPECT_THROW(Set_TargetRightAscension_Core(-0.1), DriverRefusal);
}


// The delayed-start tick waits for its axis while pumping the apartment;
// ticks that fall due meanwhile must not start the axis a second time.
TEST_F(SlewTest, ADelayedStartThatWaitsForItsAxisRunsOnce) {
  start();
  const double ra = std::fmod(lstHours() - 3 + 24, 24);
  SlewToCoordinatesAsync_Core(ra, -10);
  ASSERT_TRUE(Retardateur.DabordAlpha);
  sim.setStuckBusy(1, true);  // the declination card keeps saying busy
  const auto releaseAt = fake.monotonic() + std::chrono::seconds{40};
  std::function<void()> release = [&] {
    if (fake.monotonic() >= releaseAt) {
      sim.setStuckBusy(1, false);
    } else {
      apartment.post(release);
    }
  };
  apartment.post(release);
  while (Get_Slewing_Core() || Timers()->TTimerRetardateur->Enabled()) support::LogWait("test");
  int decMoves = 0;
  for (const auto& f : framesSent('p'))
    if (f[0] == 0xE1) ++decMoves;
  EXPECT_EQ(decMoves, 1);
  EXPECT_LT(missArcsec(ra, -10), 5.0);
}


// A delayed start that fails (it cannot read where the first axis is, or
// the second axis cannot start) tries again at the next tick; after three
// failed ticks the slew ends, and says why.
TEST_F(SlewTest, ADelayedStartThatKeepsFailingEndsTheSlew) {
  start();
  const double ra = std::fmod(lstHours() - 3 + 24, 24);
  SlewToCoordinatesAsync_Core(ra, -10);
  ASSERT_TRUE(Timers()->TTimerRetardateur->Enabled());
  sim.setStuckBusy(1, true);  // the declination card never becomes free
  for (int i = 0; i < 20000 && Timers()->TTimerRetardateur->Enabled(); ++i) support::LogWait("test");
  EXPECT_FALSE(Timers()->TTimerRetardateur->Enabled());
  ASSERT_FALSE(notices.empty());
  EXPECT_NE(notices.back().find("Slew failed: "), std::string::npos) << notices.back();
  int decMoves = 0;
  for (const auto& f : framesSent('p'))
    if (f[0] == 0xE1) ++decMoves;
  EXPECT_EQ(decMoves, 0);
  sim.setStuckBusy(1, false);
}

TEST_F(SlewTest, HorseshoeSlewsLandOnTheirTargets) {
  settings().writeBool("Monture_FerACheval", true);
  settings().writeFloat("Angle_horaire_limite_Est_FerACheval", -10.0);
  settings().writeFloat("Angle_horaire_limite_Ouest_FerACheval", 10.0);
  settings().writeFloat("Declinaison_Limite_FerACheval", -10.0);
  start();
  for (double offset : {2.0, -2.0, 0.5}) {
    const double ra = std::fmod(lstHours() + offset + 24, 24);
    SlewToCoordinates_Core(ra, 35);
    EXPECT_LT(missArcsec(ra, 35), 5.0) << offset;
    EXPECT_EQ(ReadTelescopeZenithOuest(), offset > 0) << offset;  // east of the meridian: non retourné
  }
}


// Clients plan meridian flips from DestinationSideOfPier: over a grid of
// targets, on German and horseshoe mounts at several settings, from either
// side of the pier, with a flip asked for (allowed or not) and without, the
// side it predicts is the side the slew then takes (a slew given up keeps
// its side). Each slew is stopped at once: its side is set as it starts.
TEST_F(SlewTest, DestinationSideOfPierIsTheSideTheSlewTakes) {
  start();
  constexpr double kDeg = kPi / 180;
  struct Setting {
    const char* name;
    bool german;
    double ahr, east, west, decEast, decWest;  // German critical angles, or horseshoe limits (decEast unused)
  };
  const Setting settings[] = {
      {"German, no forbidden zone", true, 0, -10, 10, 0, 0},
      {"German, the defaults", true, 0, 0, 0, 0, 0},
      {"German, tight, flip at +0.2", true, 0.2, -0.3, 0.4, 0.5, -0.3},
      {"horseshoe, no forbidden zone", false, kPi / 2, -10, 10, 0, -2},
      {"horseshoe, tight", false, kPi / 2 + 0.2, -1.6, 1.4, 0, -0.6},
  };
  const struct {
    double hourAngle, dec;
    bool west;
  } starts[] = {{-2, 20, true}, {1.5, 50, false}};
  enum Flip { kNone, kAllowed, kNotAllowed };
  const double hourAngles[] = {-10, -5, -2.5, -0.7, 0.4, 1.5, 4, 9};
  const double decs[] = {-60, -10, 35, 80};
  const auto stopped = [this] {
    AbortSlew_Core();
    for (int i = 0; i < 2000 && (sim.moving(0) || sim.moving(1)); ++i) support::LogWait("test");
    return !sim.moving(0) && !sim.moving(1);
  };
  for (const Setting& set : settings) {
    Drv.Monture_Allemande = set.german;
    Drv.Monture_FerACheval = !set.german;
    Drv.Angle_horaire_Retournement = set.ahr;
    Drv.Angle_horaire_critique_Est = Drv.Angle_horaire_limite_Est_FerACheval = set.east;
    Drv.Angle_horaire_critique_Ouest = Drv.Angle_horaire_limite_Ouest_FerACheval = set.west;
    Drv.Declinaison_Critique_Est = set.decEast;
    Drv.Declinaison_Critique_Ouest = Drv.Declinaison_Limite_FerACheval = set.decWest;
    for (double rayon : {0.0, 45.0, 90.0}) {
      Drv.Rayon_minimal = rayon * kDeg;
      for (const auto& from : starts) {
        for (Flip flip : {kNone, kAllowed, kNotAllowed}) {
          Drv.Retournement_Autorise = flip != kNotAllowed;
          for (double H : hourAngles) {
            for (double dec : decs) {
              // A flip on order ignores its target: a few targets do.
              if (flip != kNone && (dec != 35 || std::fabs(H) > 3)) continue;
              ASSERT_TRUE(stopped());
              {
                std::lock_guard lock(OrientationLock);
                Drv.TelescopeZenithOuest = from.west;
              }
              ASSERT_TRUE(Calibrate(std::fmod(lstHours() - from.hourAngle + 24, 24) * kPi / 12, from.dec * kDeg));
              RetrieveDataAlphaDelta_Internal();  // the reading the prediction starts from
              ASSERT_EQ(ReadTelescopeZenithOuest(), from.west);
              FlipOnNextSlew = flip != kNone;
              const double ra = std::fmod(lstHours() - H + 24, 24);
              const int predicted = DestinationSideOfPier_Core(ra, dec);
              try {
                SlewToCoordinatesAsync_Core(ra, dec);
              } catch (const SlewAbandoned&) {
                // a red question's default: nothing moved
              }
              FlipOnNextSlew = false;
              EXPECT_EQ(predicted, ReadTelescopeZenithOuest() ? 1 : 0)
                  << set.name << ", Rayon_minimal " << rayon << "°, from " << from.hourAngle << " h "
                  << from.dec << "° " << (from.west ? "west" : "east") << ", flip " << flip << ", to " << H
                  << " h " << dec << "°";
            }
          }
        }
      }
    }
  }
  ASSERT_TRUE(stopped());
}

// SideOfPier written on a horseshoe or a German mount that has tracked past
// the meridian: a flip to the same sky on the other side, waited for.
TEST_F(SlewTest, SideOfPierWrittenFlipsToTheSameSky) {
  for (int axis = 0; axis < 2; ++axis) {  // fast slews (10 °/s), so that a flip takes seconds
    std::lock_guard lock(sim.mutex());
    sim::Block b = sim.card(axis).block();
    b[9] = 78;
    b[10] = 0;
    b[11] = 3;
    sim.card(axis).setBlock(b);
  }
  settings().writeBool("Retournement_Autorise", true);
  start();
  Drv.Angle_horaire_limite_Est_FerACheval = -10;
  Drv.Angle_horaire_limite_Ouest_FerACheval = 10;
  Drv.Declinaison_Limite_FerACheval = -2;
  for (bool german : {false, true}) {
    Drv.Monture_Allemande = german;
    Drv.Monture_FerACheval = !german;
    {
      std::lock_guard lock(OrientationLock);
      Drv.TelescopeZenithOuest = true;
    }
    const double ra = std::fmod(lstHours() - 0.5 + 24, 24);  // half an hour west of the meridian
    ASSERT_TRUE(Calibrate(ra * kPi / 12, 30 * kPi / 180));
    Set_SideOfPier_Core(0);
    EXPECT_FALSE(Get_Slewing_Core()) << german;
    EXPECT_FALSE(ReadTelescopeZenithOuest()) << german;
    EXPECT_LT(missArcsec(ra, 30), 5.0) << german;
  }
}

// A second motion while the mount moves: a new slew ends at the new target; a
// start that waits for a busy axis ends in bounded time, or when AbortSlew
// cancels it, and never runs after the abort.
TEST_F(SlewTest, MotionWhileTheMountMoves) {
  start();
  const double far = std::fmod(lstHours() - 6 + 24, 24);
  SlewToCoordinatesAsync_Core(far, 60);  // tens of seconds at the fast speed
  for (int i = 0; i < 50; ++i) support::LogWait("test");  // 1 s on its way
  ASSERT_TRUE(Get_Slewing_Core());
  const double near = std::fmod(lstHours() + 1 + 24, 24);
  SlewToCoordinates_Core(near, 20);  // supersedes the first
  EXPECT_LT(missArcsec(near, 20), 5.0);
  const double west = std::fmod(lstHours() - 4 + 24, 24);

  SlewToCoordinatesAsync_Core(far, 60);
  const auto t0 = fake.monotonic();
  try {
    MoveAxis_Core(0, 0.1);  // the axis slews: the start waits, bounded
    FAIL() << "started on a slewing axis";
  } catch (const DriverRefusal& e) {
    EXPECT_NE(std::string(e.what()).find("Move Axis impossible"), std::string::npos) << e.what();
  }
  EXPECT_LE(fake.monotonic() - t0, kIdleWaitLimit + std::chrono::seconds{2});

  // Another client's AbortSlew arrives while the start waits.
  SlewToCoordinatesAsync_Core(west, 0);
  apartment.post([] { AbortSlew_Core(); });
  EXPECT_THROW(MoveAxis_Core(0, 0.1), DriverRefusal);
  for (int i = 0; i < 500 && Get_Slewing_Core(); ++i) support::LogWait("test");
  EXPECT_FALSE(Get_Slewing_Core());
  EXPECT_FALSE(sim.moving(0));
  EXPECT_FALSE(sim.moving(1));
}

// A park that cannot complete ends, not parked, with its reason told.
TEST_F(SlewTest, AParkWithASilentCardEndsWithAnError) {
  settings().writeInteger("TimeOutMs_ConnectionsRead", 100);
  start();
  ParkTargetHourAngle = -2;
  ParkTargetDeclination = 50;
  Park_Core();
  sim.setSilent(1, true);
  EXPECT_THROW(WaitForParkEnd(std::chrono::seconds{60}), DriverRefusal);
  EXPECT_FALSE(ParkEnCours);
  EXPECT_FALSE(Drv.AtPark);
  ASSERT_FALSE(notices.empty());
  EXPECT_NE(notices.back().find("Park failed"), std::string::npos) << notices.back();
  sim.setSilent(1, false);
  EXPECT_NO_THROW(AbortSlew_Core());
}


// The position the next start needs is saved when a slew ends, and a fresh
// reading at disconnection: never the last periodic one.
TEST_F(SlewTest, ThePositionIsSavedWhenASlewEndsAndFreshAtDisconnection) {
  start();
  const double ra = std::fmod(lstHours() - 2 + 24, 24);
  SlewToCoordinates_Core(ra, 35);
  ASSERT_TRUE(PositionSavePending);
  Timers()->CoordinateTimer->OnTimer();  // the next tick of the coordinate timer
  EXPECT_FALSE(PositionSavePending);
  const double saved = settings().readFloat("LastDelta");
  EXPECT_NEAR(saved, 35 * kPi / 180, 5 * kArcsec);

  SlewToCoordinatesAsync_Core(ra, 10);
  while (Get_Slewing_Core()) support::LogWait("test");
  Set_Connected_Core(false);  // before any periodic reading
  EXPECT_NEAR(settings().readFloat("LastDelta"), 10 * kPi / 180, 5 * kArcsec);
  EXPECT_TRUE(settings().readBool("LastTracking"));
}

}  // namespace
}  // namespace vorkii::core
