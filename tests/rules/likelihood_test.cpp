// The exponential likelihood rule: the loss of a candidate, the hazard, the
// root's start, and the two searches, checked against hand-worked values.
#include "rules/likelihood.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "data/arrays.h"
#include "tree/grow.h"
#include "tests/rules/fatal_capture.h"
#include "tests/rules/node_fixture.h"

namespace oxlan {
namespace {

using testing::Covariate;
using testing::fatal_frame;
using testing::make_tiny_data;
using testing::TinyData;
using testing::make_node;
using testing::NodeFixture;
using testing::run_to_end;
using testing::scrambled;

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

// A node whose case c has the values of rank perm[c]: by-rank data, scrambled cases.
struct ByRank {
  std::vector<float> x, time;
  std::vector<int> died;
};
NodeFixture scrambled_node(const ByRank& r, unsigned seed = 7) {
  const int n = static_cast<int>(r.x.size());
  const std::vector<int> perm = scrambled(n, seed);
  std::vector<float> x(n), time(n);
  std::vector<int> died(n);
  for (int c = 0; c < n; ++c) {
    x[c] = r.x[perm[c]];
    time[c] = r.time[perm[c]];
    died[c] = r.died[perm[c]];
  }
  return make_node(x, time, died, scrambled(n, seed + 1));
}

// The criterion's candidate under the names of method 1.
struct Split1 {
  float value, lossL, lossR, cut;
  bool found;
  FloatVec sums;  // total time and deaths, left then right
};
Split1 split1(const SplitCandidate& c) {
  return {c.value, c.left.stat, c.right.stat, c.cut, c.admissible(),
          FloatVec{c.left.time, c.left.deaths, c.right.time, c.right.deaths}};
}
// The criteria with daughters of min_leaf cases or more.
Split1 ordinal1(NodeFixture& f, int min_leaf = 8) {
  return split1(ord_best_split1(f.data, f.work, f.x(), f.sorted.data(), f.n, {f.sums.data(), 0.0f, {min_leaf}}));
}
Split1 nominal1(NodeFixture& f, int K, int min_leaf = 8) {
  return split1(catg_best_split1(f.data, f.work, f.x(), K, f.cases.data(), f.n, {f.sums.data(), 0.0f, {min_leaf}}));
}

TEST(OrdBestSplit1, SixteenDistinctValuesHaveOneCutAtTheEighthSmallest) {
  // Rank r: value 10 + r / 2, time r + 1, death unless r % 3 == 2.
  // Left ranks 0..7: T = 36 with 6 deaths; right ranks 8..15: T = 100 with 5 deaths.
  ByRank r;
  for (int i = 0; i < 16; ++i) {
    r.x.push_back(10 + 0.5f * i);
    r.time.push_back(i + 1.0f);
    r.died.push_back(i % 3 != 2);
  }
  NodeFixture f = scrambled_node(r);
  const Split1 s = ordinal1(f);
  EXPECT_TRUE(s.found);
  EXPECT_EQ(s.cut, 13.5f);
  EXPECT_NEAR(s.value, ell(36, 6) + ell(100, 5), 1e-4);
  EXPECT_FLOAT_EQ(s.lossL, static_cast<float>(ell(36, 6)));
  EXPECT_FLOAT_EQ(s.lossR, static_cast<float>(ell(100, 5)));
  EXPECT_EQ(s.sums, (FloatVec{36, 6, 100, 5}));

  // One case fewer: no daughter of 8 on both sides.
  for (auto* v : {&r.x, &r.time}) v->pop_back();
  r.died.pop_back();
  NodeFixture g = scrambled_node(r);
  const Split1 none = ordinal1(g);
  EXPECT_FALSE(none.found);
  EXPECT_EQ(none.cut, 10.0f);
  EXPECT_EQ(none.lossL, 0.0f);  // never stored
}

TEST(OrdBestSplit1, AMoreNegativeLaterScoreWins) {
  // 20 deaths: ranks 0..9 at time 1, ranks 10..19 at time 1/64 (exact sums).
  // Scores of the admissible cuts (cases on the left): 8: 8 + 12(1 - ln(12 /
  // 2.15625)) = -0.60; 9: -4.78; 10: 10 + 10(1 - ln 64) = -21.59; 11: -18.46; 12: -15.42.
  ByRank r;
  for (int i = 0; i < 20; ++i) {
    r.x.push_back(static_cast<float>(i));
    r.time.push_back(i < 10 ? 1.0f : 1.0f / 64);
    r.died.push_back(1);
  }
  NodeFixture f = scrambled_node(r);
  const Split1 s = ordinal1(f);
  EXPECT_EQ(s.cut, 9.0f);
  EXPECT_NEAR(s.value, 10 + 10 * (1 - std::log(64.0)), 1e-5);
  EXPECT_EQ(s.lossL + s.lossR, s.value);
}

TEST(OrdBestSplit1, EqualScoresKeepTheSmallerCut) {
  // 17 cases; rank 8 is censored at time 0, so moving it left changes no sum:
  // the cuts after rank 7 and after rank 8 score exactly alike.
  ByRank r;
  for (int i = 0; i < 17; ++i) {
    r.x.push_back(static_cast<float>(i));
    r.time.push_back(i == 8 ? 0.0f : (i < 8 ? 2.0f : 5.0f + i));
    r.died.push_back(i != 8);
  }
  NodeFixture f = scrambled_node(r);
  EXPECT_EQ(ordinal1(f).cut, 7.0f);
}

TEST(OrdBestSplit1, ASideWithDeathsAndNoTimeIsNeverChosen) {
  // Ranks 0..7 die at time 0. With 16 cases that side is the only candidate;
  // with a 17th case the cut after rank 8 (time 5) is the only finite one.
  for (int n : {16, 17}) {
    ByRank r;
    for (int i = 0; i < n; ++i) {
      r.x.push_back(static_cast<float>(i));
      r.time.push_back(i < 8 ? 0.0f : (i == 8 ? 5.0f : 1.0f));
      r.died.push_back(1);
    }
    NodeFixture f = scrambled_node(r);
    const Split1 s = ordinal1(f);
    if (n == 16) {
      EXPECT_FALSE(s.found);
      EXPECT_EQ(s.lossL, 0.0f);  // never stored
    } else {
      EXPECT_TRUE(s.found);
      EXPECT_EQ(s.cut, 8.0f);
      EXPECT_TRUE(std::isfinite(s.lossL) && std::isfinite(s.lossR));
    }
  }
}

TEST(OrdBestSplit1, ASideWithoutDeathsOrTimeIsNeverChosen) {
  // Ranks 0..7 are censored at time 0: that side would score 0, but its
  // hazard could not be taken. With 16 cases it is the only candidate; with a
  // 17th case the cut after rank 8 (time 5 on the left) is the only one.
  for (int n : {16, 17}) {
    ByRank r;
    for (int i = 0; i < n; ++i) {
      r.x.push_back(static_cast<float>(i));
      r.time.push_back(i < 8 ? 0.0f : (i == 8 ? 5.0f : 1.0f));
      r.died.push_back(i >= 8);
    }
    NodeFixture f = scrambled_node(r);
    const Split1 s = ordinal1(f);
    EXPECT_EQ(s.found, n == 17);
    if (n == 17) {
      EXPECT_EQ(s.cut, 8.0f);
    }
  }
}

TEST(OrdBestSplit1, LargeNodesWithScoresAbove100000StillSplit) {
  // 40000 deaths: every score is about d (1 + ln(T / d)) ~ 195000.
  const int n = 40000;
  ByRank r;
  for (int i = 0; i < n; ++i) {
    r.x.push_back(static_cast<float>(i));
    r.time.push_back(1.0f + static_cast<float>((i * 37) % 97));
    r.died.push_back(1);
  }
  NodeFixture f = scrambled_node(r);
  const Split1 s = ordinal1(f);
  ASSERT_TRUE(s.found);
  EXPECT_GT(s.value, 100000.0f);

  // Every cut scored from prefix sums in double.
  std::vector<double> prefix(n + 1, 0.0);
  for (int i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + r.time[i];
  double best = HUGE_VAL;
  for (int nL = 8; nL <= n - 8; ++nL)
    best = std::min(best, ell(prefix[nL], nL) + ell(prefix[n] - prefix[nL], n - nL));
  const int nL = static_cast<int>(s.cut) + 1;
  EXPECT_NEAR(ell(prefix[nL], nL) + ell(prefix[n] - prefix[nL], n - nL), best, 1e-6 * best);
  EXPECT_NEAR(s.value, best, 1e-5 * best);
}

TEST(OrdBestSplit1, ACaseOutsideTheDataEndsTheRun) {
  ByRank r;
  for (int i = 0; i < 16; ++i) {
    r.x.push_back(static_cast<float>(i));
    r.time.push_back(1.0f);
    r.died.push_back(1);
  }
  NodeFixture f = make_node(r.x, r.time, r.died);
  f.sorted[3] = 16;
  const auto e = run_to_end([&] { ordinal1(f); });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "case 16 out of bound\n");
  EXPECT_EQ(e.err, fatal_frame("exit from ord_best_split"));
}

TEST(CatgBestSplit1, OneCategoryIsNoCandidate) {
  NodeFixture f = make_node(std::vector<float>(20, 4.0f), std::vector<float>(20, 2.0f), std::vector<int>(20, 1));
  const Split1 s = nominal1(f, 5);
  EXPECT_FALSE(s.found);
  EXPECT_EQ(s.cut, 0.0f);
}

TEST(CatgBestSplit1, TwoCategoriesHaveOneCandidateWithTheFirstOnTheLeft) {
  // 9 cases of category a (time 2, 5 deaths), 11 of category b (time 3, 4 deaths).
  struct Case {
    float a, b;
    int K;
  } const cases[] = {{3, 5, 6}, {MISSING_CODE, 2, 3}, {0, 11, 12}};
  for (const Case& c : cases) {
    std::vector<float> x, time;
    std::vector<int> died;
    for (int i = 0; i < 20; ++i) {
      const bool a = i % 2 == 0 && i < 18;
      x.push_back(a ? c.a : c.b);
      time.push_back(a ? 2.0f : 3.0f);
      died.push_back(a ? i < 10 : i > 13);
    }
    NodeFixture f = make_node(x, time, died, scrambled(20));
    const Split1 s = nominal1(f, c.K);
    EXPECT_TRUE(s.found) << c.a;
    EXPECT_EQ(s.cut, 1.0f);
    EXPECT_NEAR(s.value, ell(18, 5) + ell(33, 4), 1e-4);
    EXPECT_EQ(s.sums, (FloatVec{18, 5, 33, 4}));
  }
}

// Brute force: every admissible division of a random node scored from scratch
// in double; the search must return the smallest score and a split that has it,
// whatever the daughters' smallest size.
double brute_score(const NodeFixture& f, const std::vector<bool>& left, int min_leaf, bool& admissible) {
  double TL = 0, dL = 0, TR = 0, dR = 0;
  int nL = 0;
  for (int c : f.cases) {
    const double t = f.data.y[0][c], d = 1 - f.data.y[1][c];
    (left[c] ? TL : TR) += t;
    (left[c] ? dL : dR) += d;
    nL += left[c];
  }
  admissible = nL >= min_leaf && f.n - nL >= min_leaf && TL > 0 && TR > 0;
  return (dL > 0 ? ell(TL, dL) : 0.0) + (dR > 0 ? ell(TR, dR) : 0.0);
}

TEST(BestSplit1, BruteForceAgreesOnRandomNodes) {
  const std::vector<float> codes{MISSING_CODE, 0, 1, 2, 9, 12};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    const int min_leaf = std::array{1, 4, 8, 13}[seed % 4];
    std::mt19937 gen(seed);
    const int n = 20 + static_cast<int>(gen() % 50);
    std::vector<float> xo, xn, time;
    std::vector<int> died;
    for (int i = 0; i < n; ++i) {
      xo.push_back(static_cast<float>(gen() % 12));
      xn.push_back(codes[gen() % (seed % 2 ? codes.size() : 3)]);
      time.push_back(0.1f * static_cast<float>(1 + gen() % 300));
      died.push_back(gen() % 3 != 0);
    }
    for (bool nominal : {false, true}) {
      NodeFixture f = make_node(nominal ? xn : xo, time, died, scrambled(n, seed));
      const Split1 s = nominal ? nominal1(f, 13, min_leaf) : ordinal1(f, min_leaf);

      // Enumerate the divisions: cuts at each value but the largest; subsets
      // of the present categories that leave the largest on the right.
      std::vector<std::vector<bool>> divisions;
      const std::vector<float>& x = f.data.X[0];
      std::set<float> values(x.begin(), x.end());
      const std::vector<float> present(values.begin(), values.end());  // missing (-9) first
      std::vector<bool> chosen;
      if (nominal) {
        const int p = static_cast<int>(present.size());
        for (long long k = 1; k < (1LL << (p - 1)); ++k) {
          const long long g = k ^ (k >> 1);
          std::vector<bool> left(n);
          for (int c = 0; c < n; ++c) {
            const int pos = static_cast<int>(std::find(present.begin(), present.end(), x[c]) - present.begin());
            left[c] = (g >> pos) & 1;
          }
          divisions.push_back(left);
          if (k == static_cast<long long>(s.cut)) chosen = left;
        }
      } else {
        for (size_t v = 0; v + 1 < present.size(); ++v) {
          std::vector<bool> left(n);
          for (int c = 0; c < n; ++c) left[c] = x[c] <= present[v];
          divisions.push_back(left);
          if (present[v] == s.cut) chosen = left;
        }
      }
      double best = HUGE_VAL;
      bool any = false;
      for (const auto& left : divisions) {
        bool admissible = false;
        const double v = brute_score(f, left, min_leaf, admissible);
        if (admissible) best = std::min(best, v), any = true;
      }
      SCOPED_TRACE(::testing::Message() << "seed " << seed << (nominal ? " nominal" : " ordinal") << " min_leaf "
                                        << min_leaf);
      ASSERT_EQ(s.found, any);
      if (!any) continue;
      ASSERT_FALSE(chosen.empty());
      bool admissible = false;
      EXPECT_NEAR(brute_score(f, chosen, min_leaf, admissible), best, 1e-4 * std::max(1.0, std::fabs(best)));
      EXPECT_TRUE(admissible);
      EXPECT_NEAR(s.value, best, 1e-4 * std::max(1.0, std::fabs(best)));
      EXPECT_EQ(s.lossL + s.lossR, s.value);
    }
  }
}

TEST(GrowLargeTree1, AllCensoredDataStopsAtTheStart) {
  // Total time 1 + 2 + ... + 20 = 210, no death.
  std::vector<float> times(20);
  for (int i = 0; i < 20; ++i) times[i] = i + 1.0f;
  TinyData t = make_tiny_data(times, std::vector<float>(20, 0.0f), {Covariate{false, times}});
  const auto e = run_to_end([&] { grow_large_tree(method_info(1), t.data, t.work, t.trees, t.trees.table[0]); });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "210.000000 0.000000\n");
  EXPECT_EQ(e.err, fatal_frame("error in initialization"));
}

TEST(InitializeTree1, ARootWithoutDeathsOrPositiveFiniteTimeEndsTheRun) {
  struct Case {
    float T, d;
    const char* out;
  } const cases[] = {
      {0, 3, "0.000000 3.000000\n"},
      {-2, 3, "-2.000000 3.000000\n"},
      {HUGE_VALF, 3, "inf 3.000000\n"},  // the times' total overflowed
  };
  for (const Case& c : cases) {
    TinyData t = make_tiny_data({4, 6}, {1, 0}, {Covariate{false, {1, 2}}});
    t.trees.sumy1[0][0] = c.T;
    t.trees.sumy1[0][1] = c.d;
    const auto e = run_to_end([&] { initialize_tree1(t.data, t.trees, t.trees.table[0]); });
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, c.out);
    EXPECT_EQ(e.err, fatal_frame("error in initialization"));
  }
}

TEST(InitializeTree1, StoresTheRootLossAndResetsTheTable) {
  TinyData t = make_tiny_data({4, 6}, {1, 0}, {Covariate{false, {1, 2}}});
  NodeTable& table = t.trees.table[0];
  table.left_daughter[5] = 7;
  table.split_var[5] = 3;
  table.split_value[5] = 2.5f;
  t.trees.node_of_case = {4, 9};
  t.trees.sumy1[0][0] = 10;
  t.trees.sumy1[0][1] = 1;
  initialize_tree1(t.data, t.trees, table);
  EXPECT_FLOAT_EQ(t.trees.node_stat[0], static_cast<float>(ell(10, 1)));
  ASSERT_EQ(table.size(), 1);  // a terminal root
  EXPECT_EQ(table.left_daughter[0], 0);
  EXPECT_EQ(table.split_var[0], 0);
  EXPECT_EQ(table.split_value[0], 0.0f);
  EXPECT_EQ(t.trees.node_of_case, (IntVec{0, 0}));
}

TEST(GrowLargeTree1, DaughtersKeepTheirLossSumsAndHazards) {
  // 32 cases: x = 0..15 die at time 1, x = 16..31 are censored at time 10.
  // The pure split wins (score 16; 15 left: 15 + 1 - ln(1/161) = 21.1; 17 left:
  // 16 - 16 ln(16/26) = 23.8), and both daughters hold equal responses.
  std::vector<float> x, times, deaths;
  for (int i = 0; i < 32; ++i) {
    x.push_back(static_cast<float>(i));
    times.push_back(i < 16 ? 1.0f : 10.0f);
    deaths.push_back(i < 16 ? 1.0f : 0.0f);
  }
  TinyData t = make_tiny_data(times, deaths, {Covariate{false, x}});
  grow_large_tree(method_info(1), t.data, t.work, t.trees, t.trees.table[0]);
  const Trees& tr = t.trees;
  const NodeTable& table = tr.table[0];
  ASSERT_EQ(tr.node_count, 3);
  EXPECT_EQ(table.split_value[0], 15.0f);
  EXPECT_FLOAT_EQ(tr.node_stat[0], static_cast<float>(ell(176, 16)));
  EXPECT_FLOAT_EQ(tr.node_stat[1], 16.0f);
  EXPECT_EQ(tr.node_stat[2], 0.0f);
  EXPECT_EQ(tr.sumy1[1][0], 16.0f);
  EXPECT_EQ(tr.sumy1[1][1], 16.0f);
  EXPECT_EQ(tr.sumy1[2][0], 160.0f);
  EXPECT_EQ(tr.sumy1[2][1], 0.0f);
  EXPECT_EQ(tr.node_pred[0][0], 16.0f / 176.0f);
  EXPECT_EQ(tr.node_pred[1][0], 1.0f);
  EXPECT_EQ(tr.node_pred[2][0], static_cast<float>(0.5 / 160));
  EXPECT_EQ(tr.death_catg[0], 16);
  EXPECT_EQ(tr.death_catg[2], 0);
}

TEST(GrowLargeTree1, SplitsNodesWhoseScoresExceed100000) {
  // 30000 cases, 21000 deaths, long times: every score is above 150000, and
  // the later half lives 2000 days longer, so the root must split.
  const int n = 30000;
  std::vector<float> x, times, deaths;
  for (int i = 0; i < n; ++i) {
    x.push_back(static_cast<float>(i));
    times.push_back(static_cast<float>(100 + (i * 7919) % 1000 + (i < n / 2 ? 0 : 2000)));
    deaths.push_back(i % 10 < 7 ? 1.0f : 0.0f);
  }
  TinyData t = make_tiny_data(times, deaths, {Covariate{false, x}});
  grow_large_tree(method_info(1), t.data, t.work, t.trees, t.trees.table[0]);
  ASSERT_GE(t.trees.node_count, 3);
  EXPECT_GT(t.trees.node_stat[1] + t.trees.node_stat[2], 100000.0f);
  EXPECT_NEAR(t.trees.table[0].split_value[0], n / 2 - 1, 20);
}

}  // namespace
}  // namespace oxlan
