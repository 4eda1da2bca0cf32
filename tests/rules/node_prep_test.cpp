// The event-time grid a node shares with all its covariates' searches must
// leave every preparation exactly as the preparation's own grid would: the
// same sorted times, starts, counts at risk and per-case counts, for ordinal
// and nominal covariates, with tied times, tied values, indicators other than
// 0 and 1, and zero times (where the grid is not shared); and large nodes,
// prepared chunk by chunk on a pool, exactly as on one thread; and the grid
// built from the data set's time ranks equals the one built by sorting.
#include "rules/node_prep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "parallel/thread_pool.h"
#include "rules/primitives.h"
#include "tests/support/tiny_data.h"

namespace oxlan {
namespace {

using testing::Covariate;
using testing::make_tiny_data;
using testing::TinyData;

struct Shape {
  int n;
  int time_values;     // distinct times drawn from (ties when small)
  bool zero_time;      // some cases at time 0: the grid is not shared
  bool odd_indicator;  // some indicators 0.5: nominal searches keep their own grid
};

struct Prepared {
  std::vector<int> head;  // g, D, m (or p, D, m)
  std::vector<float> times;
  std::vector<int> start, at_risk, left, per_case;
  IntMatrix nominal_at_risk, deaths_at;
  std::vector<float> values, case_times, case_status;  // by rank (ordinal) or list position (nominal)
  std::vector<int> positions, slot_cases, slot_events;
};

// What the preparation gathered for its n cases.
void copy_cases(Prepared& p, const Workspace& work, int n) {
  p.case_times.assign(work.ty[0].begin(), work.ty[0].begin() + n);
  p.case_status.assign(work.ty[1].begin(), work.ty[1].begin() + n);
}

// The node's event-time grid as the preparation left it in the workspace.
void copy_grid(Prepared& p, const Workspace& work, int D, int m) {
  p.times.assign(work.unceny.begin(), work.unceny.begin() + D + 1);
  p.start.assign(work.bin.begin(), work.bin.begin() + m + 1);
  p.at_risk.assign(work.tr.begin(), work.tr.begin() + m);
}

Prepared ordinal(const TinyData& t, Workspace& work, const IntVec& sorted) {
  IntVec per_case;
  const OrdinalNode node =
      prepare_ordinal_node(t.data, work, t.data.X[0].data(), sorted.data(), static_cast<int>(sorted.size()), "x",
                           &per_case);
  Prepared p;
  p.head = {node.g, node.D, node.m};
  const int n = static_cast<int>(sorted.size());
  copy_cases(p, work, n);
  p.values.assign(work.tmpx.begin(), work.tmpx.begin() + n);
  if (!node.usable()) return p;
  copy_grid(p, work, node.D, node.m);
  p.left.assign(work.tl.begin(), work.tl.begin() + node.m);
  p.per_case = per_case;
  return p;
}

Prepared nominal(const TinyData& t, Workspace& work, const IntVec& cases) {
  const NominalNode node = prepare_nominal_node(t.data, work, t.data.X[1].data(), 4, cases.data(),
                                                static_cast<int>(cases.size()), true, "x");
  Prepared p;
  p.head = {node.p, node.D, node.m};
  copy_cases(p, work, static_cast<int>(cases.size()));
  p.positions = node.position_of_case;
  p.slot_cases.assign(work.xdist.begin(), work.xdist.begin() + 5);
  p.slot_events = node.events;
  if (!node.usable()) return p;
  copy_grid(p, work, node.D, node.m);
  p.nominal_at_risk = node.at_risk;
  p.deaths_at = node.deaths_at;
  return p;
}

void expect_same(const Prepared& a, const Prepared& b) {
  EXPECT_EQ(a.head, b.head);
  EXPECT_EQ(a.times, b.times);
  EXPECT_EQ(a.start, b.start);
  EXPECT_EQ(a.at_risk, b.at_risk);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.per_case, b.per_case);
  EXPECT_EQ(a.nominal_at_risk, b.nominal_at_risk);
  EXPECT_EQ(a.deaths_at, b.deaths_at);
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.case_times, b.case_times);
  EXPECT_EQ(a.case_status, b.case_status);
  EXPECT_EQ(a.positions, b.positions);
  EXPECT_EQ(a.slot_cases, b.slot_cases);
  EXPECT_EQ(a.slot_events, b.slot_events);
}

TEST(NodeGrid, SharedGridPreparesEveryCovariateAsItsOwnGrid) {
  const std::vector<Shape> shapes = {
      {40, 5, false, false},   {200, 30, false, false}, {200, 1000, false, false},
      {120, 8, true, false},   {150, 12, false, true},  {40000, 3000, false, false},
      // Chunks of the grid on the pool, the ranks counted by parts.
      {170000, 60000, false, false},
  };
  ThreadPool pool(4);
  unsigned seed = 1;
  for (const Shape& shape : shapes) {
    for (int round = 0; round < 5; ++round, ++seed) {
      SCOPED_TRACE(::testing::Message() << "n " << shape.n << " seed " << seed);
      std::mt19937 gen(seed);
      std::uniform_int_distribution<int> time_of(shape.zero_time ? 0 : 1, shape.time_values);
      std::uniform_int_distribution<int> value_of(0, 9);
      std::uniform_int_distribution<int> code_of(0, 3);
      std::bernoulli_distribution dies(0.7);
      std::vector<float> times(shape.n), deaths(shape.n), x(shape.n), codes(shape.n);
      for (int i = 0; i < shape.n; ++i) {
        times[i] = static_cast<float>(time_of(gen)) * 0.5f;
        deaths[i] = dies(gen) ? 1.0f : 0.0f;
        x[i] = static_cast<float>(value_of(gen));
        codes[i] = static_cast<float>(code_of(gen));
      }
      TinyData t = make_tiny_data(times, deaths, {Covariate{false, x}, Covariate{true, codes}});
      if (shape.odd_indicator) {
        for (int i = 0; i < shape.n; i += 7) t.data.y[1][i] = 0.5f;
      }
      // The node: a scrambled part of the cases, and the same cases by value.
      IntVec cases;
      for (int i = 0; i < shape.n; ++i) {
        if (i % 5 != 0) cases.push_back(i);
      }
      std::shuffle(cases.begin(), cases.end(), gen);
      IntVec sorted = cases;
      std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) { return x[a] < x[b]; });

      NodeGrid grid;
      build_node_grid(t.data, cases.data(), static_cast<int>(cases.size()), grid, round % 2 ? &pool : nullptr);
      EXPECT_EQ(grid.shared, !shape.zero_time);

      // The same grid from the data set's time ranks.
      TimeRanks ranks;
      rank_times(t.data, round % 2 ? &pool : nullptr, ranks);
      ASSERT_TRUE(grid_from_ranks(&ranks, t.data.n_obs, static_cast<int>(cases.size())));
      NodeGrid ranked;
      build_node_grid(t.data, cases.data(), static_cast<int>(cases.size()), ranked, round % 2 ? nullptr : &pool,
                      nullptr, &ranks);
      ASSERT_EQ(ranked.shared, grid.shared);
      if (grid.shared) {
        EXPECT_EQ(ranked.binary_status, grid.binary_status);
        EXPECT_EQ(ranked.D, grid.D);
        EXPECT_EQ(ranked.times, grid.times);
        EXPECT_EQ(ranked.start, grid.start);
        EXPECT_EQ(ranked.at_risk, grid.at_risk);
        for (const int c : cases) ASSERT_EQ(ranked.times_at_risk[c], grid.times_at_risk[c]) << "case " << c;
      }

      // Each preparation on one thread with its own grid, then with the
      // shared grid and on the pool.
      Workspace& work = t.work;
      work.grid = nullptr;
      work.pool = nullptr;
      const Prepared own_ordinal = ordinal(t, work, sorted);
      const Prepared own_nominal = nominal(t, work, cases);
      for (const bool shared : {false, true}) {
        for (ThreadPool* on : {static_cast<ThreadPool*>(nullptr), &pool}) {
          if (!shared && on == nullptr) continue;
          SCOPED_TRACE(::testing::Message() << (shared ? "shared grid" : "own grid") << (on ? ", pool" : ""));
          work.grid = shared ? &grid : nullptr;
          work.pool = on;
          expect_same(ordinal(t, work, sorted), own_ordinal);
          expect_same(nominal(t, work, cases), own_nominal);
        }
      }
      work.grid = nullptr;
      work.pool = nullptr;
    }
  }
}

// The runs of equal values found on the pool are distinct_x's, with long and
// short runs, zeros of both signs and chunks that begin inside a run.
TEST(DistinctRuns, OnThePoolAsDistinctX) {
  ThreadPool pool(4);
  std::mt19937 gen(5);
  for (const int values : {1, 3, 1000, 400000}) {
    SCOPED_TRACE(values);
    std::uniform_int_distribution<int> value_of(-values / 2, values / 2);
    std::vector<float> x(300000);
    for (float& v : x) v = static_cast<float>(value_of(gen));
    std::sort(x.begin(), x.end());
    for (size_t i = 0; i < x.size(); i += 3) {
      if (x[i] == 0.0f) x[i] = -0.0f;
    }
    int g = 0, pool_g = 0;
    std::vector<int> ends(x.size() + 1, -1), pool_ends(x.size() + 1, -1);
    distinct_x(x.data(), static_cast<int>(x.size()), g, ends.data());
    distinct_runs(&pool, x.data(), static_cast<int>(x.size()), pool_g, pool_ends.data());
    ASSERT_EQ(pool_g, g);
    ends.resize(g + 1);
    pool_ends.resize(g + 1);
    EXPECT_EQ(pool_ends, ends);
  }
}

}  // namespace
}  // namespace oxlan
