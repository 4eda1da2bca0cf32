// The log-rank statistic against a hand computation, the method-2 searches
// against a from-scratch scorer, and the node's lrank of a nominal split.
#include "rules/log_rank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "data/fatal.h"
#include "support/capture.h"
#include "support/tiny_data.h"
#include "rules/primitives.h"
#include "tree/ordering.h"

namespace oxlan {
namespace {

using testing::Covariate;
using testing::make_tiny_data;
using testing::TinyData;

// Two groups of four, left (x = 0): times 1, 3, 3+, 6; right (x = 1): 2, 3, 5+, 7.
// Event times 1, 2, 3, 6, 7; the left case censored at 3 is at risk at 3.
//   t  n  nL  d   E = d nL / n   V = d (n-d) nL (n-nL) / (n^2 (n-1))
//   1  8  4   1   1/2            1/4
//   2  7  3   1   3/7            12/49
//   3  6  3   2   1              2/5
//   6  2  1   1   1/2            1/4
//   7  1  0   1   0              -
// O = 3, E = 17/7, V = 1.1448979..., chi-square = (4/7)^2 / V = 0.2852049910...
const std::vector<float> kTimes{1, 3, 3, 6, 2, 3, 5, 7};
// Here 1 marks a death and 0 a censored time, as the callers pass it. The data set holds the
// opposite coding: best_cut_from_scratch reads y[1] == 0 as a death.
const std::vector<float> kDeaths{1, 1, 0, 1, 1, 1, 0, 1};
const std::vector<float> kGroup{0, 0, 0, 0, 1, 1, 1, 1};
constexpr double kChiSquare = 0.28520499108734376;

// Builds a data set whose root node, node 0, holds all the cases, and puts the root's death count
// in sumy1[0][1], in the row the searches receive as node totals. The count comes from the
// argument, where a death is 1; summing y[1] would count the censored cases instead.
TinyData root_of(const std::vector<float>& times, const std::vector<float>& deaths,
                 const std::vector<Covariate>& covariates) {
  TinyData t = make_tiny_data(times, deaths, covariates);
  const int n = t.data.n_obs;
  map_distx(t.data, t.work, t.trees, t.data.n_meas, n);
  float deaths_in_node = 0;
  for (float d : deaths) deaths_in_node += d;
  t.trees.sumy1[0][1] = deaths_in_node;
  return t;
}

TEST(Logrank, MatchesTheHandComputation) {
  const int nk[] = {8, 7, 6, 2, 1};
  const int nLk[] = {4, 3, 3, 1, 0};
  // Offsets of each distinct time in the sorted event times 1, 2, 3, 3, 6, 7. The deaths at a time
  // are the gap to the next offset, 4 - 2 = 2 at time 3, and the last gap runs to the total, 6 - 5
  // = 1.
  const int start[] = {0, 1, 2, 4, 5};
  EXPECT_NEAR(logrank(3, nk, nLk, start, 5, 6), kChiSquare, 1e-6);
}

TEST(Logrank, ZeroWithoutVarianceAndNoWarning) {
  // A left group with nobody at risk: V = 0.
  const int nk[] = {4, 2};
  const int nLk[] = {0, 0};
  const int start[] = {0, 1};
  HeldOutput held;
  {
    // The inner block ends the life of hold before held.text is read.
    const HoldOutput hold(held);
    EXPECT_EQ(logrank(0, nk, nLk, start, 2, 2), 0.0f);
  }
  EXPECT_EQ(held.text, "");
}

TEST(Logrank, WarnsOnNegativeVariance) {
  // More left cases at risk than cases at risk: inconsistent counts.
  const int nk[] = {4, 3};
  // With one death at each time, the variance terms are 1*3*6*(-2)/(16*3) = -3/4 and
  // 1*2*6*(-3)/(9*2) = -2, so V is below zero.
  const int nLk[] = {6, 6};
  const int start[] = {0, 1};
  HeldOutput held;
  {
    const HoldOutput hold(held);
    EXPECT_EQ(logrank(1, nk, nLk, start, 2, 2), 0.0f);
  }
  EXPECT_EQ(held.text.rfind("warning: negative variace -", 0), 0u);
}

TEST(LogRankOrd, StatisticOfACutAndNeverTheLargestValue) {
  TinyData t = root_of(kTimes, kDeaths, {Covariate{false, kGroup}});
  const float* x = t.data.X[0].data();
  const int* sorted = t.trees.node_sorted(0, 0);
  // Scoring a given cut applies no size rule: the daughters have four cases each, fewer than the
  // search would admit.
  EXPECT_NEAR(log_rank_ord(t.data, t.work, x, sorted, 8, 0.0f), kChiSquare, 1e-6);
  EXPECT_EQ(log_rank_ord(t.data, t.work, x, sorted, 8, 1.0f), 0.0f);
}

TEST(LogRank, OneEventTimeGivesZero) {
  // All four deaths fall at time 5. The cut at 3 gives O = 3, E = 4*3/6 = 2 and V = 0.4, so the
  // formula alone would yield 2.5; the zero comes from requiring two distinct event times.
  TinyData t = root_of({5, 5, 5, 8, 9, 5}, {1, 1, 1, 0, 0, 1}, {Covariate{false, {1, 2, 3, 4, 5, 6}}});
  EXPECT_EQ(log_rank_ord(t.data, t.work, t.data.X[0].data(), t.trees.node_sorted(0, 0), 6, 3.0f),
            0.0f);
}

// 16 cases, 8 distinct values of 2 cases each: the only admissible cut puts
// the 8 smallest cases left. With 15 cases no cut is admissible.
TEST(OrdBestSplit2, SizeRuleAdmitsDaughtersOfEightOnly) {
  std::vector<float> times, deaths, x;
  for (int i = 0; i < 16; ++i) {
    // 7 and 16 share no factor, so the times are a permutation of 1 to 16 without ties.
    times.push_back(static_cast<float>(1 + (i * 7) % 16));
    deaths.push_back(i % 3 == 0 ? 0.0f : 1.0f);
    x.push_back(static_cast<float>(i / 2));
  }
  {
    TinyData t = root_of(times, deaths, {Covariate{false, x}});
    const SplitCandidate c =
        ord_best_split2(t.data, t.work, t.data.X[0].data(), t.trees.node_sorted(0, 0), 16, {t.trees.sumy1[0].data()});
    EXPECT_GT(c.value, 0.0f);
    EXPECT_TRUE(c.admissible());
    // Values 0 to 3 hold cases 0 to 7. A cut at 2 would leave 6 cases on the left, and one at 4
    // would leave 6 on the right.
    EXPECT_EQ(c.cut, 3.0f);
    EXPECT_EQ(c.left.deaths + c.right.deaths, t.trees.sumy1[0][1]);
  }
  {
    // The three vectors must shrink together. The dropped case 15 is censored, so the ten deaths
    // remain.
    times.pop_back(), deaths.pop_back(), x.pop_back();
    TinyData t = root_of(times, deaths, {Covariate{false, x}});
    const SplitCandidate c =
        ord_best_split2(t.data, t.work, t.data.X[0].data(), t.trees.node_sorted(0, 0), 15, {t.trees.sumy1[0].data()});
    EXPECT_FALSE(c.admissible());
    EXPECT_EQ(c.cut, 0.0f);  // the smallest value when nothing is admissible
  }
}

// Scores every admissible cut of an ordinal covariate from scratch.
float best_cut_from_scratch(const TinyData& t, int v, float& best_cut) {
  const DataSet& d = t.data;
  const int n = d.n_obs;
  std::vector<float> event_times;
  for (int c = 0; c < n; ++c) {
    if (d.y[1][c] == 0.0f) event_times.push_back(d.y[0][c]);
  }
  std::sort(event_times.begin(), event_times.end());
  std::vector<float> grid;
  std::vector<int> start;
  for (size_t i = 0; i < event_times.size(); ++i) {
    if (i == 0 || event_times[i] != event_times[i - 1]) {
      grid.push_back(event_times[i]);
      start.push_back(static_cast<int>(i));
    }
  }
  const int m = static_cast<int>(grid.size());
  std::vector<float> values(d.X[v].begin(), d.X[v].begin() + n);
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  float best = 0.0f;
  best_cut = values[0];
  if (event_times.size() < 2 || m < 2) return 0.0f;
  // The largest value is left out, since cutting there would send every case left.
  for (size_t j = 0; j + 1 < values.size(); ++j) {
    const float cut = values[j];
    std::vector<int> nk(m, 0), nLk(m, 0);
    int O = 0, nL = 0;
    for (int c = 0; c < n; ++c) {
      const bool left = d.X[v][c] <= cut;
      nL += left;
      if (left && d.y[1][c] == 0.0f) ++O;
      for (int k = 0; k < m; ++k) {
        // Using >= keeps a case at risk at its own time, so one censored at 3 still counts at 3.
        if (d.y[0][c] >= grid[k]) {
          ++nk[k];
          nLk[k] += left;
        }
      }
    }
    // Each side needs at least 8 cases: 2 * 8 = 16 passes, 2 * 7 = 14 does not.
    if (2 * nL <= 15 || 2 * (n - nL) <= 15) continue;
    // The formula is shared with the code under test, so this scorer checks the counts and the
    // choice of cut; the formula itself is checked by the hand computation.
    const float value = logrank(O, nk.data(), nLk.data(), start.data(), m, static_cast<int>(event_times.size()));
    // The strict comparison keeps the smallest cut among equal values, and a cut scoring zero
    // never replaces the starting value.
    if (value > best) {
      best = value;
      best_cut = cut;
    }
  }
  return best;
}

TEST(OrdBestSplit2, AgreesWithScoringEveryCutFromScratch) {
  std::mt19937 rng(20261223);
  for (int trial = 0; trial < 40; ++trial) {
    // 16 is the smallest node that can give both sides 8 cases.
    const int n = 16 + static_cast<int>(rng() % 60);
    std::vector<float> times(n), deaths(n), x(n);
    for (int i = 0; i < n; ++i) {
      times[i] = static_cast<float>(1 + rng() % 25);  // many tied times
      deaths[i] = (rng() % 4 == 0) ? 0.0f : 1.0f;
      x[i] = static_cast<float>(rng() % (2 + trial % 12));  // many tied values
    }
    TinyData t = root_of(times, deaths, {Covariate{false, x}});
    if (t.data.catg[0] != 1) continue;
    float expected_cut = 0;
    const SplitCandidate c =
        ord_best_split2(t.data, t.work, t.data.X[0].data(), t.trees.node_sorted(0, 0), n, {t.trees.sumy1[0].data()});
    const float v = c.value;
    const float cut = c.cut;
    const float expected = best_cut_from_scratch(t, 0, expected_cut);
    SCOPED_TRACE(trial);
    EXPECT_EQ(c.admissible(), expected > 0.0f);
    if (expected > 0.0f) {
      // Equality is exact, so a search that rounds differently from logrank fails here even when
      // it picks the right cut.
      EXPECT_EQ(v, expected);
      EXPECT_EQ(cut, expected_cut);
      EXPECT_EQ(log_rank_ord(t.data, t.work, t.data.X[0].data(), t.trees.node_sorted(0, 0), n, cut), v);
    }
  }
}

TEST(CatgBestSplit2, LrankOfTheChosenSubsetIsTheReportedValue) {
  std::mt19937 rng(7);
  const float NA = MISSING_CODE;
  const std::vector<float> codes{0, 3, 11, NA};
  for (int trial = 0; trial < 20; ++trial) {
    const int n = 40;
    std::vector<float> times(n), deaths(n), x(n);
    for (int i = 0; i < n; ++i) {
      times[i] = static_cast<float>(1 + rng() % 30);
      deaths[i] = (rng() % 3 == 0) ? 0.0f : 1.0f;
      x[i] = codes[rng() % codes.size()];
      // Drawn times end at 30, so a shifted case lands between 41 and 70, after all unshifted
      // ones.
      if (i % 10 == 0) times[i] += 40 * (x[i] == 3);  // some real differences between categories
    }
    TinyData t = root_of(times, deaths, {Covariate{true, x}});
    const int K = t.data.maxcatg[0];
    const SplitCandidate c =
        catg_best_split2(t.data, t.work, t.data.X[0].data(), K, t.trees.node_cases(0), n, {t.trees.sumy1[0].data()});
    const float v = c.value;
    const float subset = c.cut;
    SCOPED_TRACE(trial);
    EXPECT_GE(subset, 1.0f);
    // Four categories, the missing code among them, have 2^3 - 1 = 7 divisions into two nonempty
    // sides. The subset number therefore ranges over the categories present, not over codes up to
    // 11.
    EXPECT_LE(subset, 7.0f);
    EXPECT_EQ(log_rank_catg(t.data, t.work, t.data.X[0].data(), K, t.trees.node_cases(0), n, subset), v);
  }
}

TEST(CatgBestSplit2, OneCategoryOrTooFewEventsGiveZero) {
  // Both conditions hold at once: every case has code 2, and all 20 deaths share time 3, which
  // leaves a single distinct event time.
  TinyData t = root_of(std::vector<float>(20, 3.0f), std::vector<float>(20, 1.0f),
                       {Covariate{true, std::vector<float>(20, 2.0f)}});
  // Codes count from 0, so a largest code of 2 needs K = 3, the same value passed to the search.
  t.data.maxcatg[0] = 3;
  const SplitCandidate c =
      catg_best_split2(t.data, t.work, t.data.X[0].data(), 3, t.trees.node_cases(0), 20, {t.trees.sumy1[0].data()});
  EXPECT_FALSE(c.admissible());
}

}  // namespace
}  // namespace oxlan
