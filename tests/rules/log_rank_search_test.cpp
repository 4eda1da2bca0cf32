// The fast log-rank evaluations against case-by-case ones: a single split of
// either kind, the all-cuts search of an ordinal covariate on one thread and on
// several, the Gray walk in stretches against the walk in one piece, and the
// limit on the cuts of an ordinal covariate.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "parallel/thread_pool.h"
#include "rules/log_rank.h"
#include "rules/primitives.h"
#include "support/tiny_data.h"
#include "tree/ordering.h"

namespace oxlan {
namespace {

using testing::Covariate;
using testing::make_tiny_data;
using testing::TinyData;

TinyData root_of(const std::vector<float>& times, const std::vector<float>& deaths, const Covariate& covariate) {
  TinyData t = make_tiny_data(times, deaths, {covariate});
  const int n = t.data.n_obs;
  map_distx(t.data, t.work, t.trees, t.data.n_meas, n);
  float deaths_in_node = 0;
  for (float d : deaths) deaths_in_node += d;
  t.trees.sumy1[0][1] = deaths_in_node;
  return t;
}

// A random node: times with ties (`time_values` distinct values at most),
// about a quarter censored, covariate values 0..values-1.
struct RandomNode {
  std::vector<float> times, deaths, x;
};
RandomNode random_node(std::mt19937& rng, int n, int time_values, int values) {
  RandomNode r;
  for (int i = 0; i < n; ++i) {
    r.times.push_back(static_cast<float>(1 + rng() % time_values));
    r.deaths.push_back(rng() % 4 == 0 ? 0.0f : 1.0f);
    r.x.push_back(static_cast<float>(rng() % values));
  }
  return r;
}

// The event-time grid of the whole data set (the node is the root).
struct Grid {
  std::vector<float> times;  // distinct event times ascending
  std::vector<int> start;    // start of each among the sorted events
  int D = 0;
};
Grid grid_of(const DataSet& d) {
  std::vector<float> events;
  for (int c = 0; c < d.n_obs; ++c) {
    if (d.y[1][c] == 0.0f) events.push_back(d.y[0][c]);
  }
  std::sort(events.begin(), events.end());
  Grid g;
  g.D = static_cast<int>(events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    if (i == 0 || events[i] != events[i - 1]) {
      g.times.push_back(events[i]);
      g.start.push_back(static_cast<int>(i));
    }
  }
  return g;
}

// The statistic of the left group given by `left`, counted case by case.
template <typename IsLeft>
float statistic_case_by_case(const DataSet& d, const Grid& g, IsLeft left) {
  const int m = static_cast<int>(g.times.size());
  std::vector<int> nk(m, 0), nLk(m, 0);
  int O = 0;
  for (int c = 0; c < d.n_obs; ++c) {
    const bool l = left(c);
    if (l && d.y[1][c] == 0.0f) ++O;
    for (int k = 0; k < m; ++k) {
      if (d.y[0][c] >= g.times[k]) {
        ++nk[k];
        nLk[k] += l;
      }
    }
  }
  return logrank(O, nk.data(), nLk.data(), g.start.data(), m, g.D);
}

TEST(LogRankSingleSplit, EveryCutAndEverySubsetMatchesTheCaseByCaseCount) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    const int n = 20 + static_cast<int>(rng() % 80);
    const int codes = 2 + trial % 6;
    const RandomNode r = random_node(rng, n, 3 + trial % 20, trial % 2 == 0 ? codes : 2 + trial % 15);
    const bool nominal = trial % 2 == 0;
    TinyData t = root_of(r.times, r.deaths, Covariate{nominal, r.x});
    const DataSet& d = t.data;
    if (d.catg[0] == 0) continue;
    const Grid g = grid_of(d);
    if (g.D < 2 || g.times.size() < 2) continue;
    const int* cases = t.trees.node_cases(0);
    if (nominal) {
      // Subset number k puts left the categories whose bit of its Gray code is set.
      std::vector<float> present(d.X[0].begin(), d.X[0].begin() + n);
      std::sort(present.begin(), present.end());
      present.erase(std::unique(present.begin(), present.end()), present.end());
      const long long subsets = 1LL << (present.size() - 1);
      for (long long k = 1; k < subsets; ++k) {
        const long long gray = k ^ (k >> 1);
        const auto left = [&](int c) {
          const long long position = std::find(present.begin(), present.end(), d.X[0][c]) - present.begin();
          return ((gray >> position) & 1) != 0;
        };
        const float subset = static_cast<float>(k);
        EXPECT_EQ(log_rank_catg(d, t.work, d.X[0].data(), static_cast<int>(present.back()) + 1, cases, n, subset),
                  statistic_case_by_case(d, g, left))
            << "subset " << k;
      }
    } else {
      for (const float cut : d.X[0]) {
        EXPECT_EQ(log_rank_ord(d, t.work, d.X[0].data(), t.trees.node_sorted(0, 0), n, cut),
                  cut == *std::max_element(d.X[0].begin(), d.X[0].end())
                      ? 0.0f
                      : statistic_case_by_case(d, g, [&](int c) { return d.X[0][c] <= cut; }))
            << "cut " << cut;
      }
    }
  }
}

// The search of method 2 as a walk over the cuts: each run of equal values
// moves left in turn, its cases raising the left at-risk count of every event
// time up to their own, and each admissible cut scored by logrank().
struct Best {
  float value = 0.0f;
  float cut = 0.0f;
  float DL = 0.0f;
  float DR = 0.0f;
};
Best walk_every_cut(const DataSet& d, const std::vector<int>& offered_left_sizes) {
  const Grid g = grid_of(d);
  const int n = d.n_obs;
  const int m = static_cast<int>(g.times.size());
  std::vector<int> by_value(n);
  for (int c = 0; c < n; ++c) by_value[c] = c;
  std::stable_sort(by_value.begin(), by_value.end(), [&](int a, int b) { return d.X[0][a] < d.X[0][b]; });
  std::vector<int> nk(m, 0), nLk(m, 0);
  for (int c = 0; c < n; ++c) {
    for (int k = 0; k < m && g.times[k] <= d.y[0][c]; ++k) ++nk[k];
  }
  Best best;
  best.cut = d.X[0][by_value[0]];
  int O = 0;
  float DL = 0.0f, DR = 0.0f;
  for (int c = 0; c < n; ++c) DR += 1.0f - d.y[1][c];
  for (int r = 0; r < n; ++r) {
    const int c = by_value[r];
    for (int k = 0; k < m && g.times[k] <= d.y[0][c]; ++k) ++nLk[k];
    O += d.y[1][c] == 0.0f;
    DL += 1.0f - d.y[1][c];
    DR -= 1.0f - d.y[1][c];
    const int nL = r + 1;
    const bool run_ends = r + 1 == n || d.X[0][by_value[r + 1]] != d.X[0][c];
    if (!run_ends || nL == n || 2 * nL <= 15 || 2 * (n - nL) <= 15) continue;
    if (std::find(offered_left_sizes.begin(), offered_left_sizes.end(), nL) == offered_left_sizes.end()) continue;
    const float v = logrank(O, nk.data(), nLk.data(), g.start.data(), m, g.D);
    if (v > best.value) best = {v, d.X[0][c], DL, DR};
  }
  return best;
}

std::vector<int> every_left_size(int n) {
  std::vector<int> sizes(n);
  for (int i = 0; i < n; ++i) sizes[i] = i + 1;
  return sizes;
}

TEST(OrdBestSplit2, AllCutsSideBySideMatchTheWalkOverCuts) {
  ThreadPool pool(4);
  std::mt19937 rng(11);
  // Nodes from a few cuts to several blocks of cuts; the large ones are split across threads.
  const std::vector<std::vector<int>> shapes = {{60, 30, 5},      {300, 40, 300},    {900, 900, 700},
                                                {3000, 3000, 2900}, {4000, 60, 3500}, {5000, 4000, 40}, {6000, 5000, 5000}};
  for (const std::vector<int>& shape : shapes) {
    SCOPED_TRACE(shape[0]);
    const RandomNode r = random_node(rng, shape[0], shape[1], shape[2]);
    TinyData t = root_of(r.times, r.deaths, Covariate{false, r.x});
    const Best expected = walk_every_cut(t.data, every_left_size(shape[0]));
    for (ThreadPool* p : {static_cast<ThreadPool*>(nullptr), &pool}) {
      t.work.pool = p;
      const SplitCandidate c = ord_best_split2(t.data, t.work, t.data.X[0].data(), t.trees.node_sorted(0, 0),
                                               shape[0], {t.trees.sumy1[0].data()});
      EXPECT_EQ(c.value, expected.value);
      EXPECT_EQ(c.cut, expected.cut);
      EXPECT_EQ(c.left.deaths, expected.DL);
      EXPECT_EQ(c.right.deaths, expected.DR);
    }
  }
}

TEST(CatgBestSplit2, GrayWalkInStretchesMatchesTheWalkInOnePiece) {
  ThreadPool pool(4);
  std::mt19937 rng(13);
  for (int codes = 2; codes <= 12; ++codes) {
    SCOPED_TRACE(codes);
    const RandomNode r = random_node(rng, 1500, 1400, codes);
    TinyData t = root_of(r.times, r.deaths, Covariate{true, r.x});
    float results[2][4];
    for (int i = 0; i < 2; ++i) {
      t.work.pool = i == 0 ? nullptr : &pool;
      const SplitCandidate c = catg_best_split2(t.data, t.work, t.data.X[0].data(), codes, t.trees.node_cases(0),
                                                1500, {t.trees.sumy1[0].data()});
      results[i][0] = c.value;
      results[i][1] = c.cut;
      results[i][2] = c.left.deaths;
      results[i][3] = c.right.deaths;
    }
    for (int j = 0; j < 4; ++j) EXPECT_EQ(results[0][j], results[1][j]) << j;
    EXPECT_GT(results[0][0], 0.0f);
  }
}

TEST(LimitCuts, KeepsTheCutsNearestToTheQuantiles) {
  struct Case {
    std::vector<int> ends;  // runs as distinct_x leaves them
    int max_cuts;
    std::vector<int> kept;  // runs afterwards
  };
  const std::vector<Case> cases = {
      // Ten distinct values, quantiles at 2.5, 5, 7.5: ties go to the smaller left size.
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 3, {0, 2, 5, 7, 10}},
      // Runs of unequal length: 10/3 is nearest to 4, 20/3 to 5.
      {{0, 4, 5, 9, 10}, 2, {0, 4, 5, 10}},
      // Both quantiles nearest to the same cut, which is kept once.
      {{0, 1, 5, 9, 10}, 2, {0, 5, 10}},
      // A tie between the only two cuts.
      {{0, 1, 9, 10}, 1, {0, 1, 10}},
      // No more cuts than allowed, or no limit: unchanged.
      {{0, 1, 9, 10}, 2, {0, 1, 9, 10}},
      {{0, 1, 2, 3, 4}, 0, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    std::vector<int> ends = c.ends;
    int g = static_cast<int>(ends.size()) - 1;
    limit_cuts(c.max_cuts, ends.back(), g, ends.data());
    ends.resize(g + 1);
    EXPECT_EQ(ends, c.kept) << "max_cuts " << c.max_cuts;
  }
}

TEST(OrdBestSplit2, WithACutLimitScoresExactlyTheKeptCuts) {
  std::mt19937 rng(17);
  const RandomNode r = random_node(rng, 400, 200, 150);
  TinyData t = root_of(r.times, r.deaths, Covariate{false, r.x});
  FitState state;
  state.settings.max_cuts = 5;
  t.work.fit = &state;
  // The runs of the node and the cuts that the limit keeps.
  std::vector<float> sorted(t.data.X[0].begin(), t.data.X[0].begin() + 400);
  std::sort(sorted.begin(), sorted.end());
  int g = 0;
  std::vector<int> ends(401);
  distinct_x(sorted.data(), 400, g, ends.data());
  limit_cuts(5, 400, g, ends.data());
  ASSERT_EQ(g, 6);
  const std::vector<int> kept(ends.begin() + 1, ends.begin() + g);
  const Best expected = walk_every_cut(t.data, kept);
  ASSERT_GT(expected.value, 0.0f);

  const SplitCandidate c =
      ord_best_split2(t.data, t.work, t.data.X[0].data(), t.trees.node_sorted(0, 0), 400, {t.trees.sumy1[0].data()});
  const float v = c.value;
  const float cut = c.cut;
  EXPECT_EQ(v, expected.value);
  EXPECT_EQ(cut, expected.cut);
  EXPECT_EQ(log_rank_ord(t.data, t.work, t.data.X[0].data(), t.trees.node_sorted(0, 0), 400, cut), v);
}

}  // namespace
}  // namespace oxlan
