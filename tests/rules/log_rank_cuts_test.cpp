// The side-by-side scores of every cut against logrank() on the cut's own
// counts, on random nodes with tied times and censoring, in one block and in
// many, on the caller and on a pool (where even a few hundred cuts are split
// into small blocks); the leaving lists built on the pool equal the caller's.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "parallel/thread_pool.h"
#include "rules/log_rank.h"
#include "rules/log_rank_cuts.h"
#include "rules/node_prep.h"

namespace oxlan {
namespace {

struct Shape {
  int n;           // cases
  int times;       // distinct time values at most
  int cut_every;   // about one cut per this many ranks
};

TEST(ScoreCuts, EveryCutEqualsLogrankOnItsCounts) {
  ThreadPool pool(4);
  std::mt19937 rng(23);
  const std::vector<Shape> shapes = {{40, 5, 1}, {300, 290, 2}, {2000, 60, 1}, {3000, 2900, 1}, {5000, 4000, 7},
                                     // A limited search: few cuts over many event times, in small blocks on the pool.
                                     {20000, 15000, 80},
                                     // Large enough for the leaving lists to be built on the pool.
                                     {270000, 150000, 3000}};
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.n);
    const int n = shape.n;
    // Cases in rank order of the covariate: a time with ties, indicator 0 (death) or 1.
    std::vector<float> time(n), status(n);
    for (int r = 0; r < n; ++r) {
      time[r] = static_cast<float>(1 + rng() % shape.times);
      status[r] = rng() % 3 == 0 ? 1.0f : 0.0f;
    }
    std::vector<float> events;
    for (int r = 0; r < n; ++r) {
      if (status[r] == 0.0f) events.push_back(time[r]);
    }
    std::sort(events.begin(), events.end());
    const int D = static_cast<int>(events.size());
    std::vector<float> distinct;
    IntVec start;
    for (int i = 0; i < D; ++i) {
      if (i == 0 || events[i] != events[i - 1]) {
        distinct.push_back(events[i]);
        start.push_back(i);
      }
    }
    const int m = static_cast<int>(distinct.size());
    start.push_back(D);
    IntVec times_at_risk(n), nk(m, 0);
    for (int r = 0; r < n; ++r) {
      times_at_risk[r] = static_cast<int>(std::upper_bound(distinct.begin(), distinct.end(), time[r]) - distinct.begin());
      for (int k = 0; k < times_at_risk[r]; ++k) ++nk[k];
    }

    // Cuts at random left sizes, with the left deaths and at-risk counts of each.
    IntVec left_size, left_deaths;
    std::vector<IntVec> left_at_risk;
    IntVec nLk(m, 0);
    int deaths = 0;
    for (int r = 0; r + 1 < n; ++r) {
      deaths += status[r] == 0.0f;
      for (int k = 0; k < times_at_risk[r]; ++k) ++nLk[k];
      if (static_cast<int>(rng() % shape.cut_every) != 0) continue;
      left_size.push_back(r + 1);
      left_deaths.push_back(deaths);
      left_at_risk.push_back(nLk);
    }
    const int cuts = static_cast<int>(left_size.size());
    IntVec left_at_first(cuts + 1), leave_start(m + 1), leave(n);
    cut_leaving_lists(n, times_at_risk.data(), status.data(), left_size.data(), cuts, m, leave_start.data(),
                      leave.data(), left_at_first.data());
    {
      IntVec pool_at_first(cuts + 1, -1), pool_start(m + 1, -1), pool_leave(n, -1);
      cut_leaving_lists(n, times_at_risk.data(), status.data(), left_size.data(), cuts, m, pool_start.data(),
                        pool_leave.data(), pool_at_first.data(), &pool);
      ASSERT_EQ(pool_at_first, left_at_first);
      ASSERT_EQ(pool_start, leave_start);
      ASSERT_TRUE(std::equal(leave.begin(), leave.begin() + leave_start[m], pool_leave.begin()));
    }
    CutProblem p;
    p.m = m;
    p.D = D;
    p.at_risk = nk.data();
    p.start = start.data();
    p.cuts = cuts;
    p.left_deaths = left_deaths.data();
    p.left_at_first = left_at_first.data();
    p.leave_start = leave_start.data();
    p.leave = leave.data();
    for (ThreadPool* on : {static_cast<ThreadPool*>(nullptr), &pool}) {
      std::vector<float> stat(cuts, -1.0f), variance(cuts, -1.0f);
      score_cuts(p, stat.data(), variance.data(), on);
      for (int c = 0; c < cuts; ++c) {
        ASSERT_EQ(stat[c], logrank(left_deaths[c], nk.data(), left_at_risk[c].data(), start.data(), m, D))
            << "cut " << c << (on ? " on the pool" : "");
        ASSERT_TRUE(variance[c] > 0.0f || stat[c] == 0.0f) << "cut " << c;
      }
    }
  }
}

}  // namespace
}  // namespace oxlan
