// The Kaplan-Meier distance searches against the one-candidate-at-a-time
// search they replace (kept here as the reference): every cut's distance, the
// chosen cut or subset and the daughters' deaths must be the same floats, for
// any grouping of the cuts into blocks, any cutting of the Gray-code walk into
// ranges, and any number of threads.
#include "rules/km_sweep.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "parallel/thread_pool.h"
#include "rules/km_distance.h"
#include "rules/node_prep.h"
#include "rules/primitives.h"
#include "tests/rules/node_fixture.h"

namespace oxlan {
namespace {

using testing::make_node;
using testing::NodeFixture;
using testing::scrambled;

struct Search {
  float value = 0.0f;
  float cut = -1.0f;
  float DL = -1.0f, DR = -1.0f;
  std::vector<float> scores;  // ordinal: every admissible cut's distance, in cut order
};

// The ordinal search as a sweep that moves one run left at a time, counts the
// left cases at risk and dying at every event time case by case, and calls
// km_dist for every admissible cut.
Search reference_ordinal(NodeFixture& f) {
  Workspace& work = f.work;
  const int n = f.n;
  Search s;
  const OrdinalNode node = prepare_ordinal_node(f.data, work, f.x(), f.sorted.data(), n, "x");
  if (!node.usable()) return s;
  const int m = node.m;
  const float* times = work.unceny.data();
  const int* start = work.bin.data();
  std::vector<int> nLk(m, 0), dLk(m, 0);
  float DL = 0.0f, DR = f.sums[1];
  int b = 0;
  for (int l = 1; l < node.g; ++l) {
    for (int r = work.disx[l - 1]; r < work.disx[l]; ++r) {
      const float t = work.ty[0][r];
      int k = 0;
      for (; k < m && times[start[k]] <= t; ++k) nLk[k] += 1;
      if (work.ty[1][r] == 0.0f && k > 0 && times[start[k - 1]] == t) dLk[k - 1] += 1;
      DL += 1 - work.ty[1][r];
      DR -= 1 - work.ty[1][r];
    }
    const int nL = work.disx[l];
    if (2 * nL <= 15 || 2 * (n - nL) <= 15) continue;
    const float v = km_dist(work.tr.data(), nLk.data(), start, dLk.data(), m, times);
    s.scores.push_back(v);
    if (v > s.value) {
      s.value = v;
      b = work.disx[l] - 1;
      s.DL = DL;
      s.DR = DR;
    }
  }
  s.cut = work.tmpx[b];
  return s;
}

// The nominal search as one Gray-code walk from the empty left group.
Search reference_nominal(NodeFixture& f, int K) {
  Workspace& work = f.work;
  const int n = f.n;
  Search s;
  const NominalNode node = prepare_nominal_node(f.data, work, f.x(), K, f.cases.data(), n, true, "x");
  if (!node.usable()) return s;
  const int m = node.m;
  std::vector<int> nLk(m, 0), dLk(m, 0);
  int nL = 0;
  float DL = 0.0f, DR = f.sums[1];
  long long best_number = 1;
  for (long long step = 1; step < (1LL << (node.p - 1)); ++step) {
    const GrayStep g = gray_step(step);
    const int sign = g.joins ? 1 : -1;
    for (int k = 0; k < m; ++k) {
      nLk[k] += sign * node.at_risk[g.position][k];
      dLk[k] += sign * node.deaths_at[g.position][k];
    }
    const int slot = work.xcat[g.position];
    nL += sign * work.xdist[slot];
    DL += sign * static_cast<float>(node.events[slot]);
    DR -= sign * static_cast<float>(node.events[slot]);
    if (2 * nL <= 15 || 2 * (n - nL) <= 15) continue;
    const float v = km_dist(work.tr.data(), nLk.data(), work.bin.data(), dLk.data(), m, work.unceny.data());
    if (v > s.value) {
      s.value = v;
      best_number = step;
      s.DL = DL;
      s.DR = DR;
    }
  }
  s.cut = static_cast<float>(best_number);
  return s;
}

// The criterion's candidate as a Search: the value and the daughters' deaths
// only where it took a division.
Search as_search(const SplitCandidate& c) {
  Search s;
  s.cut = c.cut;
  if (c.admissible()) {
    s.value = c.value;
    s.DL = c.left.deaths;
    s.DR = c.right.deaths;
  }
  return s;
}

Search fast_ordinal(NodeFixture& f) {
  return as_search(ord_best_split3(f.data, f.work, f.x(), f.sorted.data(), f.n, {f.sums.data()}));
}

Search fast_nominal(NodeFixture& f, int K) {
  return as_search(catg_best_split3(f.data, f.work, f.x(), K, f.cases.data(), f.n, {f.sums.data()}));
}

void expect_same_pick(const Search& got, const Search& want) {
  EXPECT_EQ(got.value, want.value);
  EXPECT_EQ(got.cut, want.cut);
  EXPECT_EQ(got.DL, want.DL);
  EXPECT_EQ(got.DR, want.DR);
}

// Random nodes of several shapes: covariate values with many ties or nearly
// none, survival times drawn from few values (tied deaths, cases censored at
// an event time) or from many. The last node is large enough for the searches
// to use the threads.
struct Shape {
  int n;
  int values;  // distinct covariate values drawn from
  int times;   // distinct times drawn from
};
constexpr Shape kShapes[] = {{20, 5, 6}, {40, 40, 10}, {97, 12, 30}, {300, 1000, 25}, {700, 50, 1000},
                             {1500, 100000, 100000}, {3000, 3000, 200}, {4000, 1 << 20, 1 << 20}};

NodeFixture random_ordinal_node(const Shape& shape, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<float> x, time;
  std::vector<int> died;
  for (int i = 0; i < shape.n; ++i) {
    x.push_back(static_cast<float>(gen() % shape.values) / 8.0f);
    time.push_back(1.0f + static_cast<float>(gen() % shape.times) * 0.25f);
    died.push_back(gen() % 10 < 7);
  }
  return make_node(x, time, died, scrambled(shape.n, seed));
}

TEST(KmCutSweep, EveryCutScoresAsKmDistForAnyBlocks) {
  unsigned seed = 0;
  for (const Shape& shape : kShapes) {
    for (int rep = 0; rep < 3; ++rep) {
      NodeFixture f = random_ordinal_node(shape, ++seed);
      const Search want = reference_ordinal(f);
      SCOPED_TRACE(::testing::Message() << "n " << shape.n << " seed " << seed);

      // The sweep's inputs, from the node as the search prepares it.
      const OrdinalNode node = prepare_ordinal_node(f.data, f.work, f.x(), f.sorted.data(), f.n, "x");
      ASSERT_TRUE(node.usable());
      IntVec left_size;
      for (int l = 1; l < node.g; ++l) {
        const int nL = f.work.disx[l];
        if (nL >= 8 && f.n - nL >= 8) left_size.push_back(nL);
      }
      ASSERT_EQ(left_size.size(), want.scores.size());
      IntVec times_at_risk(f.n, 0);
      for (int r = 0; r < f.n; ++r) {
        while (times_at_risk[r] < node.m && f.work.unceny[f.work.bin[times_at_risk[r]]] <= f.work.ty[0][r]) {
          ++times_at_risk[r];
        }
      }
      IntVec leave_start(node.m + 1), leave(f.n), left_at_first;
      const KmCutSweep sweep =
          km_cut_sweep(f.n, times_at_risk.data(), f.work.ty[1].data(), left_size, node.m, f.work.unceny.data(),
                       f.work.bin.data(), f.work.tr.data(), leave_start.data(), leave.data(), left_at_first);
      const int scored = sweep.cuts;
      for (size_t c = scored; c < want.scores.size(); ++c) EXPECT_EQ(want.scores[c], 0.0f) << "cut " << c;

      std::mt19937 gen(seed);
      for (int block : {scored, 1, 7, 0}) {
        FloatVec score(scored, -1.0f);
        for (int c0 = 0; c0 < scored;) {
          const int width = block > 0 ? block : 1 + static_cast<int>(gen() % 300);
          const int c1 = std::min(scored, c0 + width);
          km_score_cut_range(sweep, c0, c1, score.data());
          c0 = c1;
        }
        for (int c = 0; c < scored; ++c) {
          ASSERT_EQ(score[c], want.scores[c]) << "cut " << c << " blocks of " << block;
        }
      }
    }
  }
}

TEST(KmCutSweep, OrdinalSearchPicksTheReferenceCutOnAnyThreads) {
  ThreadPool two(2), many(8);
  unsigned seed = 100;
  for (const Shape& shape : kShapes) {
    NodeFixture f = random_ordinal_node(shape, ++seed);
    const Search want = reference_ordinal(f);
    for (ThreadPool* pool : {static_cast<ThreadPool*>(nullptr), &two, &many}) {
      SCOPED_TRACE(::testing::Message() << "n " << shape.n << " threads " << (pool ? pool->size() : 0));
      f.work.pool = pool;
      expect_same_pick(fast_ordinal(f), want);
    }
  }
}

// Nominal nodes with up to 12 categories, the missing one included; the last
// walk is long enough for the search to use the threads.
NodeFixture random_nominal_node(int n, int codes, int times, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<float> x, time;
  std::vector<int> died;
  for (int i = 0; i < n; ++i) {
    const int code = static_cast<int>(gen() % codes);
    x.push_back(code == 0 ? MISSING_CODE : static_cast<float>(code * 3 % 17));
    time.push_back(1.0f + static_cast<float>(gen() % times));
    died.push_back(gen() % 10 < 6);
  }
  return make_node(x, time, died, scrambled(n, seed));
}

TEST(KmSubsetWalk, RangesFromTheirOwnGrayStateGiveTheSequentialPick) {
  ThreadPool two(2), many(8);
  unsigned seed = 200;
  struct Case {
    int n, codes, times;
  } const cases[] = {{30, 2, 8}, {60, 3, 15}, {120, 5, 40}, {400, 8, 400}, {2000, 12, 60}, {3000, 12, 100000}};
  for (const Case& c : cases) {
    NodeFixture f = random_nominal_node(c.n, c.codes, c.times, ++seed);
    const int K = 17;
    const Search want = reference_nominal(f, K);
    SCOPED_TRACE(::testing::Message() << "n " << c.n << " codes " << c.codes);

    // The walk cut into random ranges, each searched from its own first number.
    const NominalNode node = prepare_nominal_node(f.data, f.work, f.x(), K, f.cases.data(), f.n, true, "x");
    ASSERT_TRUE(node.usable());
    std::vector<const int*> at_risk, deaths;
    IntVec cases;
    for (int l = 0; l < node.p; ++l) {
      at_risk.push_back(node.at_risk[l].data());
      deaths.push_back(node.deaths_at[l].data());
      cases.push_back(f.work.xdist[f.work.xcat[l]]);
    }
    const KmSubsetWalk walk{f.n, node.p, node.m, f.work.tr.data(), f.work.bin.data(), f.work.unceny.data(),
                            at_risk.data(), deaths.data(), cases.data()};
    const long long steps = (1LL << (node.p - 1)) - 1;
    std::mt19937 gen(seed);
    KmSubsetBest best;
    for (long long first = 1; first <= steps;) {
      const long long last = std::min(steps, first + static_cast<long long>(gen() % 40));
      const KmSubsetBest found = km_walk_subsets(walk, first, last);
      if (found.value > best.value) best = found;
      first = last + 1;
    }
    EXPECT_EQ(best.value, want.value);
    EXPECT_EQ(static_cast<float>(best.number), want.cut);

    for (ThreadPool* pool : {static_cast<ThreadPool*>(nullptr), &two, &many}) {
      SCOPED_TRACE(::testing::Message() << "threads " << (pool ? pool->size() : 0));
      f.work.pool = pool;
      expect_same_pick(fast_nominal(f, K), want);
    }
  }
}

}  // namespace
}  // namespace oxlan
