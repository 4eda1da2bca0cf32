// Costs, whole-sample summaries, priors and class weights of methods 4 and 5,
// and the daughters' node costs, against values worked out by hand.
#include "rules/costs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rules/normalization_fixture.h"

namespace oxlan {
namespace {

using testing::make_data;
using testing::make_work;

TEST(DefineCost, IndicatorCostsTwiceForCallingACensoredCaseADeath) {
  testing::NormData data = make_data({1, 2}, {0, 1});
  define_cost(data);
  EXPECT_TRUE(data.fit.norm.cost[0].empty());
  EXPECT_EQ(data.fit.norm.cost[1], (FloatMatrix{{0, 1}, {2, 0}}));
}

// Times 1..8: sum 36, sum of squares 204, ssy = 204 - 36^2/8 = 42.
TEST(Priors, WholeSampleSummariesAndPerCaseWeights) {
  struct Case {
    const char* name;
    FloatVec censored;
    FloatVec counts;   // yprop after clean_y: deaths, censored
    FloatVec prior;
    FloatVec weight;   // yprop after adjust_prior
  };
  const Case cases[] = {
      {"both classes", {0, 0, 1, 0, 0, 1, 0, 0}, {6, 2}, {0.75f, 0.25f}, {0.125f, 0.125f}},
      {"no censored case", {0, 0, 0, 0, 0, 0, 0, 0}, {8, 0}, {1, 0}, {0.125f, 0}},
      {"all censored", {1, 1, 1, 1, 1, 1, 1, 1}, {0, 8}, {0, 1}, {0, 0.125f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::NormData data = make_data({1, 2, 3, 4, 5, 6, 7, 8}, c.censored);
    clean_y(data);
    EXPECT_EQ(data.fit.norm.ssy[0], 42.0f);
    EXPECT_EQ(data.fit.norm.yprop[1][0], c.counts[0]);
    EXPECT_EQ(data.fit.norm.yprop[1][1], c.counts[1]);
    specify_prior(data);
    EXPECT_EQ(data.fit.norm.prior[1][0], c.prior[0]);
    EXPECT_EQ(data.fit.norm.prior[1][1], c.prior[1]);
    adjust_prior(data, data.y, data.n_obs);
    EXPECT_EQ(data.fit.norm.yprop[1][0], c.weight[0]);
    EXPECT_EQ(data.fit.norm.yprop[1][1], c.weight[1]);
    // Rows are as long as the reader's allocation: n_class + 1 entries.
    EXPECT_EQ(data.fit.norm.prior[1].size(), 3u);
    EXPECT_EQ(data.fit.norm.yprop[0].size(), 2u);
  }
}

TEST(Priors, EveryOccurringClassWeighsOneOverTheSampleSize) {
  testing::NormData data = make_data({3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5}, {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0});
  testing::prepare_method(data, true);
  EXPECT_FLOAT_EQ(data.fit.norm.yprop[1][0], 1.0f / 11);
  EXPECT_FLOAT_EQ(data.fit.norm.yprop[1][1], 1.0f / 11);
}

TEST(FindYvar, SumAndSumOfSquaresFromZero) {
  const float v[] = {1.5f, -2.0f, 3.0f};
  float sum = 99.0f, sumsq = 99.0f;
  find_yvar(v, 3, sum, sumsq);
  EXPECT_EQ(sum, 2.5f);
  EXPECT_EQ(sumsq, 15.25f);
  find_yvar(v, 0, sum, sumsq);
  EXPECT_EQ(sum, 0.0f);
  EXPECT_EQ(sumsq, 0.0f);
}

// Weights 1/16 for both classes, tradof 0.5, ssy 100. A side of 8 cases with
// times 1,1,1,1,3,3,3,3 has sum 16, sum of squares 40, within SS 40 - 256/8 = 8,
// so its time term is 0.5 * 8 / 100 = 0.04. Class costs of a side with d deaths
// and c censored: death 2c/16, censored d/16.
TEST(FindCosts, TimeShareOfSsyPlusCheapestClass) {
  struct Case {
    const char* name;
    FloatVec left_time;   // sum, sum of squares over 8 cases
    FloatVec left_class;  // deaths, censored
    float costL;
    int c1;
  };
  const FloatVec right_time{48, 296};  // 5,5,5,5,7,7,7,7: within SS 8
  const FloatVec right_class{2, 6};    // death 12/16, censored 2/16
  const Case cases[] = {
      {"mostly deaths", {16, 40}, {6, 2}, 0.04f + 0.25f, 0},
      {"equal classes tie: the lower class", {16, 40}, {4, 2}, 0.04f + 0.25f, 0},
      {"equal whole-number times: exactly 0", {40, 200}, {8, 0}, 0.0f, 0},
      {"residue below -0.000001 counts 0", {10, 12.4f}, {2, 6}, 0.125f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::NormData data = make_data(FloatVec(16, 1.0f), FloatVec(16, 0.0f));
    define_cost(data);
    data.fit.norm.tradof = 0.5f;
    data.fit.norm.ssy = {100, 0};
    data.fit.norm.yprop = {{0, 0}, {1.0f / 16, 1.0f / 16}};
    Workspace work = make_work(data);
    SplitCandidate d;
    find_costs(data, work, {c.left_time, c.left_class}, {right_time, right_class}, 1.5f, 8, 8, d);
    EXPECT_FLOAT_EQ(d.left.stat, c.costL);
    EXPECT_FLOAT_EQ(d.right.stat, 0.04f + 0.125f);
    EXPECT_EQ(d.left.assigned_class[1], c.c1);
    EXPECT_EQ(d.right.assigned_class[1], 1);
  }
}

TEST(FindCosts, EqualTimesInTheWholeSampleLeaveAFiniteCost) {
  testing::NormData data = make_data(FloatVec(16, 7.0f), FloatVec(16, 0.0f));
  testing::prepare_method(data, false);
  ASSERT_EQ(data.fit.norm.ssy[0], 0.0f);
  Workspace work = make_work(data);
  SplitCandidate d;
  d.left.stat = d.right.stat = -1;
  // Left SS 8 (rounding could give any value): the time term still counts 0.
  find_costs(data, work, {{16, 40}, {8, 0}}, {{56, 392}, {8, 0}}, 1.0f, 8, 8, d);
  EXPECT_EQ(d.left.stat, 0.0f);
  EXPECT_EQ(d.right.stat, 0.0f);
}

}  // namespace
}  // namespace oxlan
