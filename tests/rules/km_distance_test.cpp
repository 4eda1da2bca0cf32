// The Kaplan-Meier distance rule: the area between the daughters' curves on
// hand-worked counts, its consistency checks, and the two searches.
#include "rules/km_distance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "tests/rules/fatal_capture.h"
#include "tree/grow.h"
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

// Per-time counts of a two-group division of a node, in km_dist's terms.
struct Grid {
  std::vector<int> nk, nLk, start, dLk;
  std::vector<float> times;  // the sorted event times, one entry per event
  float dist() const {
    return km_dist(nk.data(), nLk.data(), start.data(), dLk.data(), static_cast<int>(nk.size()), times.data());
  }
};

// Event times 1, 2, 4, 7 with 2, 1, 2, 1 deaths.
//   t   n  nL  d  dL   S_L            S_R                    area term
//   1  20   5  2   1   4/5            14/15                  1 * 2/15
//   2  17   4  1   0   4/5            14/15 * 12/13          2 * 12/195
//   4  15   2  2   1   2/5            14/15 * 12/13 * 12/13  3 * 1002/2535
//   7  10   0  1   0   (the last time opens no interval)
// Sum: 338/2535 + 312/2535 + 3006/2535 = 3656/2535.
Grid hand_grid() {
  return {{20, 17, 15, 10}, {5, 4, 2, 0}, {0, 2, 3, 5}, {1, 0, 1, 0}, {1, 1, 2, 4, 4, 7}};
}

TEST(KmDist, IsTheAreaBetweenTheCurves) {
  EXPECT_NEAR(hand_grid().dist(), 3656.0 / 2535.0, 1e-6);
}

TEST(KmDist, StopsGrowingWhenTheLeftGroupRunsOut) {
  Grid g = hand_grid();
  g.nLk[2] = 0;  // nobody left on the left at t = 4: only the first two terms count
  g.dLk[2] = 0;
  EXPECT_NEAR(g.dist(), 2.0 / 15 + 24.0 / 195, 1e-6);
}

TEST(KmDist, NeedsEightRightCasesAtRiskAtTheFirstTime) {
  Grid g = hand_grid();
  g.nLk[0] = 13;  // 7 on the right
  g.dLk[0] = 1;
  EXPECT_EQ(g.dist(), 0.0f);
  g.nLk[0] = 12;  // 8 on the right
  EXPECT_GT(g.dist(), 0.0f);
}

TEST(KmDist, IdenticalCurvesGiveZero) {
  // Half the cases and half the deaths on each side at every time.
  const Grid g{{20, 16, 12}, {10, 8, 6}, {0, 2, 4}, {1, 1, 1}, {1, 1, 3, 3, 5, 5}};
  EXPECT_EQ(g.dist(), 0.0f);
}

TEST(KmDist, InconsistentCountsEndTheRun) {
  // Each case breaks the counts at t = 4 (k = 2), where 2 deaths fall.
  struct Case {
    int nk, nLk, dLk;
    const char* out;
    const char* message;
  } const cases[] = {
      {15, 2, 3, "2 3 4.000000\n", "error1 in km\n"},  // 3 left deaths of 2 deaths
      {3, 2, 0, "", "error2 in km\n"},                 // 2 right deaths, 1 right case at risk
      {15, 1, 2, "", "error3 in km\n"},                // 2 left deaths, 1 left case at risk
  };
  for (const Case& c : cases) {
    Grid g = hand_grid();
    g.nk[2] = c.nk;
    g.nLk[2] = c.nLk;
    g.dLk[2] = c.dLk;
    const auto e = run_to_end([&] { g.dist(); });
    EXPECT_TRUE(e.ended) << c.message;
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, c.out);
    EXPECT_EQ(e.err, fatal_frame(c.message));
  }
}

SplitCandidate ordinal3(NodeFixture& f) {
  return ord_best_split3(f.data, f.work, f.x(), f.sorted.data(), f.n, {f.sums.data()});
}
SplitCandidate nominal3(NodeFixture& f, int K) {
  return catg_best_split3(f.data, f.work, f.x(), K, f.cases.data(), f.n, {f.sums.data()});
}

// A node of 16 cases, values 1..16, whose only admissible cut puts values 1..8 left.
//   left  (1..8):  times 1D 2D 2C 3D 3D 4C 4C 4C
//   right (9..16): times 2D 3C 5D 5C 6D 7C 8D 9C      (D death, C censored)
// Event times 1 2 3 5 6 8. At risk, left / right: t=1 8/8, t=2 7/8 (the case
// censored at 2 counts), t=3 5/7, t=5 0/6: the left group has run out, so
// only the intervals from 1 to 5 count.
//   S_L: 7/8, 6/8, 9/20;  S_R: 1, 7/8, 7/8
//   area: 1 * 1/8 + 1 * 1/8 + 2 * (7/8 - 9/20) = 1/8 + 1/8 + 17/20 = 1.1
struct Hand3 {
  std::vector<float> x, time;
  std::vector<int> died;
};
Hand3 hand_node() {
  Hand3 h;
  const float times[] = {1, 2, 2, 3, 3, 4, 4, 4, 2, 3, 5, 5, 6, 7, 8, 9};
  const int died[] = {1, 1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0};
  for (int i = 0; i < 16; ++i) {
    h.x.push_back(i + 1.0f);
    h.time.push_back(times[i]);
    h.died.push_back(died[i]);
  }
  return h;
}

TEST(OrdBestSplit3, HandWorkedNode) {
  const Hand3 h = hand_node();
  NodeFixture f = make_node(h.x, h.time, h.died, scrambled(16));
  const SplitCandidate s = ordinal3(f);
  EXPECT_NEAR(s.value, 1.1, 1e-6);
  EXPECT_EQ(s.cut, 8.0f);
  EXPECT_EQ(s.left.deaths, 4.0f);
  EXPECT_EQ(s.right.deaths, 4.0f);
}

TEST(OrdBestSplit3, SevenRightCasesAtRiskAtTheFirstTimeScoreZero) {
  Hand3 h = hand_node();
  h.time[9] = 0.5f;  // the right case censored at 3 now leaves before the first event time
  NodeFixture f = make_node(h.x, h.time, h.died, scrambled(16));
  EXPECT_FALSE(ordinal3(f).admissible());
}

TEST(OrdBestSplit3, IdenticalCurvesScoreZero) {
  // Both halves hold the same times and outcomes.
  std::vector<float> x, time;
  std::vector<int> died;
  for (int i = 0; i < 16; ++i) {
    x.push_back(static_cast<float>(i));
    time.push_back(static_cast<float>(1 + i % 8));
    died.push_back(i % 3 != 1 ? 1 : 0);
  }
  for (int i = 8; i < 16; ++i) died[i] = died[i - 8];
  NodeFixture f = make_node(x, time, died);
  EXPECT_FALSE(ordinal3(f).admissible());
}

TEST(OrdBestSplit3, EqualDistancesKeepTheSmallerCut) {
  // A 17th case, value 8.5, censored before every event: the cuts at 8 and
  // 8.5 give the same counts at every event time.
  Hand3 h = hand_node();
  h.x.push_back(8.5f);
  h.time.push_back(0.5f);
  h.died.push_back(0);
  NodeFixture f = make_node(h.x, h.time, h.died, scrambled(17));
  const SplitCandidate s = ordinal3(f);
  EXPECT_GT(s.value, 0.0f);
  EXPECT_EQ(s.cut, 8.0f);
}

TEST(OrdBestSplit3, TooLittleInformationScoresZero) {
  const Hand3 h = hand_node();
  struct Case {
    const char* what;
    std::vector<float> x, time;
    std::vector<int> died;
    float cut;  // 0: no cut was taken
  } const cases[] = {
      {"one value", std::vector<float>(16, 3.0f), h.time, h.died, 3.0f},
      {"one death", h.x, h.time, std::vector<int>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0f},
      {"one event time", h.x, h.time, [&] {
         std::vector<int> d(16, 0);
         d[1] = d[2] = d[8] = 1;  // all three deaths at time 2
         return d;
       }(), 0.0f},
  };
  for (const Case& c : cases) {
    NodeFixture f = make_node(c.x, c.time, c.died);
    const SplitCandidate s = ordinal3(f);
    EXPECT_FALSE(s.admissible()) << c.what;
    EXPECT_EQ(s.cut, c.cut) << c.what;
  }
}

TEST(CatgBestSplit3, TwoCategoriesHaveOneCandidate) {
  // The hand node again, its halves as two categories: missing (slot 0) on the
  // left and code 11 on the right.
  const Hand3 h = hand_node();
  std::vector<float> x(16);
  for (int i = 0; i < 16; ++i) x[i] = i < 8 ? MISSING_CODE : 11.0f;
  NodeFixture f = make_node(x, h.time, h.died, scrambled(16));
  const SplitCandidate s = nominal3(f, 12);
  EXPECT_NEAR(s.value, 1.1, 1e-6);
  EXPECT_EQ(s.cut, 1.0f);
  EXPECT_EQ(s.left.deaths, 4.0f);
  EXPECT_EQ(s.right.deaths, 4.0f);
}

TEST(BestSplit3, OutOfRangeCasesAndRanksEndTheRunWithTheSearchsWords) {
  const Hand3 h = hand_node();
  NodeFixture f = make_node(h.x, h.time, h.died);
  f.cases[2] = 16;
  auto e = run_to_end([&] { nominal3(f, 17); });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "wrong case 16\n");
  EXPECT_EQ(e.err, fatal_frame("exit from catg_best_split2"));

  NodeFixture g = make_node(h.x, h.time, h.died);
  g.sorted[5] = -1;
  e = run_to_end([&] { ordinal3(g); });
  EXPECT_EQ(e.status, 1);
  EXPECT_EQ(e.out, "wrong case -1\n");
  EXPECT_EQ(e.err, fatal_frame("exit from ord_best_split3"));
}

// Brute force: the area between the two groups' Kaplan-Meier curves worked from
// scratch in double for every admissible division of a random node.
double brute_distance(const NodeFixture& f, const std::vector<bool>& left, int& nL) {
  const FloatVec& t = f.data.y[0];
  const FloatVec& status = f.data.y[1];
  std::set<float> event_set;
  nL = 0;
  for (int c : f.cases) {
    if (status[c] == 0) event_set.insert(t[c]);
    nL += left[c];
  }
  const std::vector<float> events(event_set.begin(), event_set.end());
  if (events.size() < 2) return 0;
  auto at_risk = [&](bool side, float time, bool deaths) {
    int count = 0;
    for (int c : f.cases)
      if (left[c] == side && (deaths ? t[c] == time && status[c] == 0 : t[c] >= time)) ++count;
    return count;
  };
  if (at_risk(false, events[0], false) < 8) return 0;
  double SL = 1, SR = 1, area = 0;
  for (size_t k = 0; k + 1 < events.size(); ++k) {
    const int rL = at_risk(true, events[k], false), rR = at_risk(false, events[k], false);
    if (rL == 0 || rR == 0) continue;
    SL *= 1 - static_cast<double>(at_risk(true, events[k], true)) / rL;
    SR *= 1 - static_cast<double>(at_risk(false, events[k], true)) / rR;
    area += (events[k + 1] - events[k]) * std::fabs(SL - SR);
  }
  return area;
}

TEST(BestSplit3, BruteForceAgreesOnRandomNodes) {
  const std::vector<float> codes{MISSING_CODE, 0, 1, 2, 9, 12};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 gen(seed);
    const int n = 20 + static_cast<int>(gen() % 50);
    std::vector<float> xo, xn, time;
    std::vector<int> died;
    for (int i = 0; i < n; ++i) {
      xo.push_back(static_cast<float>(gen() % 12));
      xn.push_back(codes[gen() % (seed % 2 ? codes.size() : 3)]);
      time.push_back(static_cast<float>(1 + gen() % 40));
      died.push_back(gen() % 3 != 0);
    }
    for (bool nominal : {false, true}) {
      NodeFixture f = make_node(nominal ? xn : xo, time, died, scrambled(n, seed));
      const SplitCandidate s = nominal ? nominal3(f, 13) : ordinal3(f);

      const std::vector<float>& x = f.data.X[0];
      std::set<float> values(x.begin(), x.end());
      const std::vector<float> present(values.begin(), values.end());
      std::vector<std::vector<bool>> divisions;
      std::vector<bool> chosen;
      if (nominal) {
        const int p = static_cast<int>(present.size());
        for (long long k = 1; k < (1LL << (p - 1)); ++k) {
          const long long g = k ^ (k >> 1);
          std::vector<bool> left(n);
          for (int c = 0; c < n; ++c)
            left[c] = (g >> (std::find(present.begin(), present.end(), x[c]) - present.begin())) & 1;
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
      double best = 0;
      for (const auto& left : divisions) {
        int nL = 0;
        const double v = brute_distance(f, left, nL);
        if (nL >= 8 && n - nL >= 8) best = std::max(best, v);
      }
      SCOPED_TRACE(::testing::Message() << "seed " << seed << (nominal ? " nominal" : " ordinal"));
      EXPECT_EQ(s.admissible(), best > 0);
      if (best > 0) {
        EXPECT_NEAR(s.value, best, 1e-5 * std::max(1.0, best));
        ASSERT_FALSE(chosen.empty());
        int nL = 0;
        EXPECT_NEAR(brute_distance(f, chosen, nL), best, 1e-5 * std::max(1.0, best));
      }
    }
  }
}

TEST(GrowLargeTree3, SplitsOnTheDistanceAndCountsCensoredCases) {
  const Hand3 h = hand_node();
  TinyData t = make_tiny_data(h.time, std::vector<float>(h.died.begin(), h.died.end()), {Covariate{false, h.x}});
  grow_large_tree(method_info(3), t.data, t.work, t.trees, t.trees.table[2]);
  const Trees& tr = t.trees;
  ASSERT_EQ(tr.node_count, 3);
  EXPECT_EQ(tr.table[2].split_value[0], 8.0f);
  EXPECT_NEAR(tr.node_stat[0], 1.1, 1e-6);
  EXPECT_EQ(tr.node_stat[1], 0.0f);
  EXPECT_EQ(tr.node_stat[2], 0.0f);
  EXPECT_EQ(tr.death_catg[0], 8);  // censored cases, not deaths
  EXPECT_EQ(tr.death_catg[1], 4);
  EXPECT_EQ(tr.death_catg[2], 4);
  EXPECT_EQ(tr.sumy1[1][1], 4.0f);
  EXPECT_EQ(tr.sumy1[2][1], 4.0f);
  EXPECT_GT(tr.lrank[0], 0.0f);
}

TEST(GrowLargeTree3, IdenticalCurvesLeaveTheRootAlone) {
  std::vector<float> x, time, died;
  for (int i = 0; i < 16; ++i) {
    x.push_back(static_cast<float>(i));
    time.push_back(static_cast<float>(1 + i % 8));
    died.push_back((i % 8) % 3 != 1 ? 1.0f : 0.0f);
  }
  TinyData t = make_tiny_data(time, died, {Covariate{false, x}});
  grow_large_tree(method_info(3), t.data, t.work, t.trees, t.trees.table[2]);
  EXPECT_EQ(t.trees.node_count, 1);
  EXPECT_EQ(t.trees.table[2].left_daughter[0], 0);
  EXPECT_EQ(t.trees.node_stat[0], 0.0f);
}

}  // namespace
}  // namespace oxlan
