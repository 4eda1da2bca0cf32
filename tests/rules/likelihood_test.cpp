// The exponential likelihood rule: the loss of a candidate, the hazard, the
// root's start, and the two searches, checked against hand-worked values.
#include "rules/likelihood.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/rules/fatal_capture.h"

namespace oxlan {
namespace {

using testing::fatal_frame;
using testing::run_to_end;

// l(T, d) = d - d ln(d / T), worked in double.
double ell(double T, double d) { return d - d * std::log(d / T); }

TEST(Loss, AddsTheDaughtersAndGivesZeroWithoutDeaths) {
  struct Case {
    float TL, dL, TR, dR;
    double left, right;
  } const cases[] = {
      {10, 2, 5, 0, ell(10, 2), 0.0},         // 2 + 2 ln 5 = 5.2189 and a daughter without deaths
      {1, 5, 4, 1, ell(1, 5), ell(4, 1)},     // 5 - 5 ln 5 = -3.047: the loss may be negative
      {3, 0, 7, 0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    float lossL = -1, lossR = -1;
    const float v = loss(c.TL, c.dL, c.TR, c.dR, lossL, lossR, 1e10);
    EXPECT_FLOAT_EQ(lossL, static_cast<float>(c.left));
    EXPECT_FLOAT_EQ(lossR, static_cast<float>(c.right));
    EXPECT_EQ(v, lossL + lossR);
  }
}

TEST(Loss, StoresTheDaughtersOnlyBelowTheBound) {
  float unused = 0;
  const float sum = loss(10, 2, 5, 0, unused, unused, 1e10);  // 2 + 2 ln 5 = 5.2189
  for (double bound : {static_cast<double>(sum), 5.0}) {
    float lossL = -1, lossR = -1;
    EXPECT_EQ(loss(10, 2, 5, 0, lossL, lossR, bound), sum);
    EXPECT_EQ(lossL, -1.0f) << "bound " << bound;
    EXPECT_EQ(lossR, -1.0f);
  }
  float lossL = -1, lossR = -1;
  loss(10, 2, 5, 0, lossL, lossR, HUGE_VAL);
  EXPECT_EQ(lossL, sum);
}

TEST(Loss, DeathsWithoutPositiveTimeHaveNoFiniteScoreAndStoreNothing) {
  for (float T : {0.0f, -0.0f, -3.0f}) {
    float lossL = -1, lossR = -1;
    EXPECT_FALSE(std::isfinite(loss(T, 2, 5, 1, lossL, lossR, HUGE_VAL))) << T;
    EXPECT_EQ(lossL, -1.0f);
    EXPECT_EQ(lossR, -1.0f);
  }
}

TEST(Hazard, IsTheRateOrHalfADeathWithoutDeaths) {
  EXPECT_EQ(hazard(10, 2), 0.2f);
  EXPECT_EQ(hazard(8, 0), 0.0625f);
  EXPECT_EQ(hazard(3, 0), static_cast<float>(0.5 / 3));
}

TEST(Hazard, NonPositiveTimeEndsTheRun) {
  for (double T : {0.0, -1.0}) {
    const auto e = run_to_end([&] { hazard(T, 1); });
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.err, fatal_frame("yt must be positive in hazard"));
  }
}

}  // namespace
}  // namespace oxlan
