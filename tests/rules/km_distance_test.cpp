// The Kaplan-Meier distance rule: the area between the daughters' curves on
// hand-worked counts, its consistency checks, and the two searches.
#include "rules/km_distance.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/rules/fatal_capture.h"

namespace oxlan {
namespace {

using testing::fatal_frame;
using testing::run_to_end;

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

}  // namespace
}  // namespace oxlan
