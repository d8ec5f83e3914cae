#include "core/pointing.h"

#include <gtest/gtest.h>

#include <numbers>

namespace vorkii::core {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(Pointing, MechanicalPositionsOfBothStates) {
  const struct {
    double H, dec;
    bool west;
    MountType mount;
    double L, P;
  } cases[] = {
      {2.0, 0.5, true, MountType::German, 2.0 + kPi / 2 - 2 * kPi, kPi / 2 - 0.5},
      {-1.0, 0.5, false, MountType::Horseshoe, -1.0 - kPi / 2 + 2 * kPi, 0.5 - kPi / 2},
      {0.3, 0.2, false, MountType::German, 0.3 - kPi / 2, 0.2 - kPi / 2},
      {-3.0, 0.2, false, MountType::German, -3.0 - kPi / 2 + 2 * kPi, 0.2 - kPi / 2},
  };
  for (const auto& c : cases) {
    const Mechanical m = MechanicalPosition(c.H, c.dec, c.west, 1, c.mount);
    EXPECT_NEAR(m.L, c.L, 1e-12) << c.H;
    EXPECT_NEAR(m.P, c.P, 1e-12) << c.H;
  }
  EXPECT_EQ(HemisphereSign(0.8), 1);
  EXPECT_EQ(HemisphereSign(-0.1), -1);
  EXPECT_EQ(HemisphereSign(0.0), 1);  // the equator takes the northern rule
  EXPECT_NEAR(PointingDistance(0.1, 0.0, 2 * kPi - 0.1, 0.0), 0.2, 1e-12);  // across 0 h
  EXPECT_NEAR(PointingDistance(1.0, kPi / 2, 4.0, kPi / 2), 0.0, 1e-7);
}

// Every decision the German rules can take, at the equator and in both
// hemispheres, maps back to the target on the sky.
TEST(Pointing, DecisionsLandOnTheTargetAtEveryLatitude) {
  PointingLimits lim;
  lim.Angle_horaire_critique_Est = -10;
  lim.Angle_horaire_critique_Ouest = 10;
  for (double latitude : {0.0, 0.7854, -0.7854}) {
    const int s = HemisphereSign(latitude);
    for (double H : {-2.5, -0.4, 0.0, 0.4, 2.5}) {
      for (double dec : {-1.2, -0.3, 0.0, 0.6, 1.5}) {
        DecisionInput in;
        in.mount = MountType::German;
        in.s = s;
        in.distance = 1.0;
        in.targetHourAngle = H;
        in.targetDeclination = dec;
        const SkyPosition sky = SkyOfMechanical(DecidePointing(in, lim).target, s);
        EXPECT_NEAR(PointingDistance(-sky.hourAngle, sky.declination, -H, dec), 0.0, 1e-7)
            << "latitude " << latitude << " H " << H << " dec " << dec;
      }
    }
  }
}

TEST(Pointing, GermanDecision) {
  PointingLimits lim;  // critical hour angles far out: no forbidden zone
  lim.Rayon_minimal = 0.1;
  lim.Angle_horaire_critique_Est = -10;
  lim.Angle_horaire_critique_Ouest = 10;
  DecisionInput in;
  in.mount = MountType::German;
  in.distance = 1.0;
  in.targetDeclination = 0.3;
  // H_t = AHR exactly: retourné.
  in.targetHourAngle = 0.0;
  Decision d = DecidePointing(in, lim);
  EXPECT_EQ(d.log.front(), "Pointage dans l'état retourné");
  EXPECT_NEAR(d.target.L, -kPi / 2, 1e-12);
  EXPECT_NEAR(d.target.P, 0.3 - kPi / 2, 1e-12);
  // East of the flip angle: non retourné.
  in.targetHourAngle = -0.5;
  d = DecidePointing(in, lim);
  EXPECT_EQ(d.log.front(), "Pointage dans l'état non retourné");
  EXPECT_GT(d.target.P, 0);
  // A distance of exactly Rayon_minimal keeps the current state.
  in.distance = 0.1;
  in.zenithOuest = false;
  d = DecidePointing(in, lim);
  EXPECT_LT(d.target.P, 0);  // retourné, no state line
  EXPECT_EQ(d.log, std::vector<std::string>{"Pointage de proximité réussi sans retournement"});
  // Non retourné into the forbidden zone west (L > W, s·G < s·D_W): flipped.
  lim.Angle_horaire_critique_Ouest = -kPi / 2 + 0.1;  // W = 0.1
  lim.Declinaison_Critique_Ouest = 0.0;               // D_W = π/2: every G below
  in.distance = 1.0;
  in.targetHourAngle = -0.2;  // M = −0.2 + π/2 > W
  d = DecidePointing(in, lim);
  EXPECT_EQ(d.log, (std::vector<std::string>{"Pointage dans l'état non retourné",
                                             "Echec du pointage de proximité -> retournement"}));
  EXPECT_LT(d.target.P, 0);
  EXPECT_NEAR(d.target.L, -0.2 - kPi / 2, 1e-12);
  EXPECT_TRUE(d.questions.empty());
}

TEST(Pointing, FlipOnOrderAndItsQuestions) {
  PointingLimits lim;
  DecisionInput in;
  in.mount = MountType::German;
  in.flipRequest = true;
  in.current = {0.4, 0.7};
  in.zenithOuest = true;
  Decision d = DecidePointing(in, lim);
  EXPECT_NEAR(d.target.L, 0.4 - kPi, 1e-12);
  EXPECT_NEAR(d.target.P, -0.7, 1e-12);
  EXPECT_TRUE(d.Demande_de_Retournement);
  ASSERT_EQ(d.questions.size(), 1u);
  lim.Angle_horaire_critique_Est = 3.0;       // E far west: M < E
  lim.Declinaison_Critique_Est = -kPi / 2 - 1;  // every G above
  EXPECT_EQ(DecidePointing(in, lim).questions, std::vector<Question>{Question::RedFlipOnOrder});
  lim = {};
  lim.Angle_horaire_critique_Est = -10;
  lim.Angle_horaire_critique_Ouest = 10;
  EXPECT_EQ(DecidePointing(in, lim).questions, std::vector<Question>{Question::GreenFlipOnOrder});
}

TEST(Pointing, HorseshoeAndForkRules) {
  PointingLimits lim;
  lim.Rayon_minimal = 0.1;
  lim.Angle_horaire_limite_Est_FerACheval = -10;
  lim.Angle_horaire_limite_Ouest_FerACheval = 10;
  lim.Declinaison_Limite_FerACheval = -2;  // D_H far below
  DecisionInput in;
  in.mount = MountType::Horseshoe;
  in.distance = 1.0;
  in.targetHourAngle = -kPi;  // AHR − π exactly: retourné
  Decision d = DecidePointing(in, lim);
  EXPECT_EQ(d.log.front(), "Pointage dans l'état retourné");
  EXPECT_TRUE(d.questions.empty());
  // A proximity slew into the forbidden zone flips and asks for half a turn.
  lim.Angle_horaire_limite_Ouest_FerACheval = -kPi / 2 + 0.5;  // W_H = 0.5
  in.distance = 0.05;
  in.zenithOuest = true;
  in.targetHourAngle = 0.2;  // M = 0.2 + π/2 > W_H
  d = DecidePointing(in, lim);
  EXPECT_TRUE(d.Demande_de_Retournement);
  EXPECT_EQ(d.log.back(), "Echec du pointage de proximité -> retournement");
  // Too low under the pole: the red question (retourné, G = δ − π/2 below
  // D_H = limit − π/2).
  lim.Angle_horaire_limite_Ouest_FerACheval = 10;
  lim.Declinaison_Limite_FerACheval = -0.5;
  in.distance = 1.0;
  in.targetHourAngle = 1.0;
  in.targetDeclination = -1.0;
  d = DecidePointing(in, lim);
  EXPECT_EQ(d.questions, std::vector<Question>{Question::RedTooLowUnderPole});
  // Fork: only the polar limit, on the signed declination.
  PointingLimits fork;
  fork.Declinaison_Polaire_Limite = kPi / 2;
  DecisionInput f;
  f.targetDeclination = kPi / 2;
  EXPECT_TRUE(DecidePointing(f, fork).questions.empty());
  fork.Declinaison_Polaire_Limite = -80 * kPi / 180;
  f.targetDeclination = -0.5;
  EXPECT_EQ(DecidePointing(f, fork).questions, std::vector<Question>{Question::RedFork});
}

// The side a slew ends on, as DestinationSideOfPier predicts it: the slew's
// own decision, not the hour angle alone.
TEST(Pointing, DestinationSideOfPierTakesTheSlewsDecision) {
  PointingLimits wide;  // no forbidden zone
  wide.Angle_horaire_critique_Est = wide.Angle_horaire_limite_Est_FerACheval = -10;
  wide.Angle_horaire_critique_Ouest = wide.Angle_horaire_limite_Ouest_FerACheval = 10;
  wide.Declinaison_Limite_FerACheval = -2;
  PointingLimits nearWest = wide;  // German W = 0.1: non retourné just east of the meridian is forbidden
  nearWest.Angle_horaire_critique_Ouest = -kPi / 2 + 0.1;
  PointingLimits zero;  // the settings' defaults: E = −π/2, W = π/2
  PointingLimits low = wide;  // horseshoe: below −0.6 rad too low under the pole
  low.Declinaison_Limite_FerACheval = -0.6;
  const struct {
    const char* what;
    MountType mount;
    PointingLimits lim;
    double rayon, Hc, decC;
    bool west, flip;
    double Ht, decT;
    int side;
  } cases[] = {
      {"fork", MountType::Fork, wide, 0, 0, 0, false, false, 1, 0, -1},
      {"far, at the flip hour angle", MountType::German, wide, 0, -1, 0.5, true, false, 0, 0.3, 0},
      {"far, just east of it", MountType::German, wide, 0, 1, 0.5, false, false, -0.01, 0.3, 1},
      {"proximity keeps the side", MountType::German, wide, kPi / 2, 0.3, 0.5, false, false, -0.5, 0.7, 0},
      {"far, forbidden, forced flip", MountType::German, nearWest, 0, 1, 0.5, false, false, -0.2, 0.3, 0},
      {"flip on order, green", MountType::German, wide, 0, -0.5, 0.5, true, true, -0.5, 0.5, 0},
      {"flip on order, red gives up", MountType::German, zero, 0, -2.1, 0.5, true, true, -2.1, 0.5, 1},
      {"horseshoe far", MountType::Horseshoe, wide, 0, 1, 0.5, false, false, -1, 0.3, 1},
      {"horseshoe proximity", MountType::Horseshoe, wide, kPi / 2, 1, 0.5, false, false, -0.3, 0.6, 0},
      {"horseshoe too low gives up", MountType::Horseshoe, low, 0, -1, 0.5, true, false, 1, -1.0, 1},
  };
  for (const auto& c : cases) {
    PointingLimits lim = c.lim;
    lim.Rayon_minimal = c.rayon;
    SlewSituation sit;
    sit.mount = c.mount;
    sit.currentHourAngle = c.Hc;
    sit.alphaCurrent = 2.0 - c.Hc;  // at a local sidereal time of 2 rad
    sit.deltaCurrent = c.decC;
    sit.zenithOuest = c.west;
    sit.flipRequest = c.flip;
    sit.targetHourAngle = c.Ht;
    sit.alphaTarget = 2.0 - c.Ht;
    sit.deltaTarget = c.decT;
    EXPECT_EQ(DestinationSideOfPier(sit, lim), c.side) << c.what;
  }
}

}  // namespace
}  // namespace vorkii::core
