#include "evaluate/scores.h"

#include "data/table_reader.h"
#include "support/tiny_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace oxlan {
namespace {

// A small seeded generator for the random sets (splitmix64).
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
};

struct Records {
  std::vector<double> time;
  std::vector<int> event;
  std::vector<int> group;
};

// Few distinct times and groups, so that times tie, risks tie and records are
// censored at other records' event times.
Records random_records(std::uint64_t seed, int n, int distinct_times, int groups) {
  Random random{seed};
  Records r;
  for (int i = 0; i < n; ++i) {
    r.time.push_back(1 + random.below(distinct_times));
    r.event.push_back(random.below(3) != 0 ? 1 : 0);
    r.group.push_back(random.below(groups));
  }
  return r;
}

// Every pair looked at once, with survival::concordance's rules.
Concordance pair_count(const std::vector<double>& time, const std::vector<int>& event,
                       const std::vector<double>& risk) {
  Concordance c;
  for (size_t i = 0; i < time.size(); ++i) {
    for (size_t j = 0; j < time.size(); ++j) {
      if (i == j || event[i] == 0) continue;
      if (time[i] == time[j]) {
        if (event[j] != 0) {
          if (i < j) c.tied_time += 1;
          continue;
        }
      } else if (time[i] > time[j]) {
        continue;
      }
      // i had its event first: a higher risk for i is concordant.
      if (risk[i] > risk[j]) c.concordant += 1;
      else if (risk[i] < risk[j]) c.discordant += 1;
      else c.tied_risk += 1;
    }
  }
  return c;
}

TEST(Concordance, CountsEveryPairAsThePairwiseDefinitionDoes) {
  struct Case {
    std::uint64_t seed;
    int n, distinct_times, groups;
  };
  for (const Case& k : {Case{1, 40, 6, 3}, Case{2, 150, 20, 5}, Case{3, 300, 300, 300}, Case{4, 80, 2, 2},
                        Case{5, 1, 1, 1}, Case{6, 25, 3, 25}}) {
    SCOPED_TRACE(k.seed);
    const Records r = random_records(k.seed, k.n, k.distinct_times, k.groups);
    std::vector<double> risk;
    for (const int g : r.group) risk.push_back(0.5 * g);
    const Concordance fast = concordance(r.time, r.event, risk);
    const Concordance slow = pair_count(r.time, r.event, risk);
    EXPECT_EQ(fast.concordant, slow.concordant);
    EXPECT_EQ(fast.discordant, slow.discordant);
    EXPECT_EQ(fast.tied_risk, slow.tied_risk);
    EXPECT_EQ(fast.tied_time, slow.tied_time);
  }
}

// The heart data on (start, stop] with age as the risk, against
// survival::concordance(Surv(start, stop, event) ~ age, reverse = TRUE,
// weights = w): the weights 1, 2, 3 of column w, then unit weights. Without
// entries and weights the pairwise count is the fast one's.
TEST(Concordance, RecordsAtRiskTogetherWithWeightsAsSurvivalCountsThem) {
  DataSet heart;
  read_table(testing::heart_roles(), heart);
  std::vector<double> time, entry, weight, age, ones;
  std::vector<int> event;
  for (int i = 0; i < heart.n_obs; ++i) {
    time.push_back(heart.y[0][i]);
    event.push_back(heart.y[1][i] == 0.0f ? 1 : 0);
    entry.push_back(heart.entry[i]);
    weight.push_back(heart.weight[i]);
    age.push_back(heart.X[0][i]);
    ones.push_back(1.0);
  }
  struct Case {
    const std::vector<double>& weight;
    double concordant, discordant, tied_risk, tied_time;
  };
  for (const Case& k : {Case{weight, 10461, 7280, 9, 57}, Case{ones, 2600, 1918, 1, 16}}) {
    const Concordance c = concordance(time, event, age, entry, k.weight);
    EXPECT_EQ(c.concordant, k.concordant);
    EXPECT_EQ(c.discordant, k.discordant);
    EXPECT_EQ(c.tied_risk, k.tied_risk);
    EXPECT_EQ(c.tied_time, k.tied_time);
  }
  const Records r = random_records(7, 120, 15, 4);
  std::vector<double> risk;
  for (const int g : r.group) risk.push_back(g);
  const Concordance fast = concordance(r.time, r.event, risk);
  const Concordance pairs = concordance(r.time, r.event, risk, {}, {});
  EXPECT_EQ(fast.concordant, pairs.concordant);
  EXPECT_EQ(fast.discordant, pairs.discordant);
  EXPECT_EQ(fast.tied_risk, pairs.tied_risk);
  EXPECT_EQ(fast.tied_time, pairs.tied_time);
}

TEST(Concordance, NoComparablePairHasNoValue) {
  // Only censored records, or events all at one time.
  EXPECT_FALSE(concordance({1, 2, 3}, {0, 0, 0}, {1, 2, 3}).value());
  EXPECT_FALSE(concordance({2, 2}, {1, 1}, {1, 2}).value());
  EXPECT_FALSE(concordance({}, {}, {}).value());
  // One pair, a tie in risk: one half.
  EXPECT_EQ(concordance({1, 2}, {1, 0}, {3, 3}).value(), 0.5);
}

TEST(Curves, KaplanMeierOfTheEventsAndOfTheCensoring) {
  // Times 1+ 2 2 2+ 3: at 2 the record censored there is still at risk.
  const std::vector<double> time{1, 2, 2, 2, 3};
  const std::vector<int> event{0, 1, 1, 0, 1};
  const StepCurve s = kaplan_meier(time, event);
  ASSERT_EQ(s.time, (std::vector<double>{2, 3}));
  EXPECT_DOUBLE_EQ(s.survival[0], 1.0 - 2.0 / 4.0);
  EXPECT_DOUBLE_EQ(s.survival[1], 0.0);
  const StepCurve g = censoring_km(time, event);
  ASSERT_EQ(g.time, (std::vector<double>{1, 2}));
  EXPECT_DOUBLE_EQ(g.survival[0], 4.0 / 5.0);
  EXPECT_DOUBLE_EQ(g.survival[1], 4.0 / 5.0 * 3.0 / 4.0);
  EXPECT_EQ(curve_at(g, 1), 0.8);
  EXPECT_EQ(curve_before(g, 1), 1.0);
  EXPECT_EQ(curve_at(g, 0.5), 1.0);
  EXPECT_EQ(curve_at(g, 99), g.survival[1]);
}

// Four records (t, event): (1, 1), (2, 0), (3, 1), (4, 0), all predicted by
// one curve S = 1 on [0, 1), 0.5 on [1, 3), 0.25 from 3; tau = 3.
// G, the censoring curve: 1 until 2, then 1 - 1/3 (three at risk at 2) = 2/3.
//   [0, 1): S = 1, every record alive: (1 - 1)^2 = 0.        BS = 0
//   [1, 2): record 1 dead: 0.5^2 / G(1-) = 0.25; records 2, 3, 4
//           alive: 0.5^2 / G(t) = 0.25 each.                BS = 1 / 4
//   [2, 3): record 1 as before 0.25; record 2 censored: 0;
//           records 3, 4 alive: 0.25 / (2/3) = 0.375 each.   BS = 1 / 4
// Integral 0.5 over [0, 3]: IBS = 0.5 / 3 = 1/6. RMST(3) = 1 + 0.5 * 2 = 2.
TEST(Brier, FourRecordsByHand) {
  const std::vector<double> time{1, 2, 3, 4};
  const std::vector<int> event{1, 0, 1, 0};
  const StepCurve s{{1, 3}, {0.5, 0.25}};
  const StepCurve g = censoring_km(time, event);
  EXPECT_DOUBLE_EQ(integrated_brier(time, event, {s}, {0, 0, 0, 0}, g, 3.0), 1.0 / 6.0);
  EXPECT_DOUBLE_EQ(rmst(s, 3.0), 2.0);
  EXPECT_DOUBLE_EQ(rmst(s, 0.5), 0.5);
  const TreeScore score = score_tree(time, event, {s}, {0, 0, 0, 0}, s, g, 3.0);
  EXPECT_DOUBLE_EQ(score.skill, 0.0);
  EXPECT_EQ(score.c, 0.5);  // one curve: every comparable pair tied in risk
}

// BS(t) from its definition at t, record by record.
double brier_at(const Records& r, const std::vector<StepCurve>& curves, const StepCurve& g, double t) {
  double sum = 0;
  for (size_t i = 0; i < r.time.size(); ++i) {
    const double s = curve_at(curves[static_cast<size_t>(r.group[i])], t);
    if (r.time[i] <= t && r.event[i] != 0) sum += s * s / curve_before(g, r.time[i]);
    if (r.time[i] > t) sum += (1 - s) * (1 - s) / curve_at(g, t);
  }
  return sum / static_cast<double>(r.time.size());
}

TEST(Brier, IntegralEqualsTheSumOverEveryStep) {
  for (const std::uint64_t seed : {11u, 12u, 13u}) {
    SCOPED_TRACE(seed);
    const Records r = random_records(seed, 120, 30, 4);
    std::vector<StepCurve> curves;
    for (int l = 0; l < 4; ++l) {
      Records part;
      for (size_t i = 0; i < r.time.size(); ++i) {
        if (r.group[i] != l) continue;
        part.time.push_back(r.time[i] + 0.5);  // steps between the records' times too
        part.event.push_back(r.event[i]);
      }
      curves.push_back(kaplan_meier(part.time, part.event));
    }
    const StepCurve g = censoring_km(r.time, r.event);
    const double tau = 21.25;
    // Every step of BS lies on a multiple of 0.25 here.
    double area = 0;
    for (double t = 0; t < tau; t += 0.25) area += brier_at(r, curves, g, t) * std::min(0.25, tau - t);
    EXPECT_NEAR(integrated_brier(r.time, r.event, curves, r.group, g, tau), area / tau, 1e-14);
  }
}

TEST(Brier, RecordByRecordOnAGridEqualsTheCurvesScore) {
  for (const std::uint64_t seed : {21u, 22u}) {
    SCOPED_TRACE(seed);
    const Records r = random_records(seed, 90, 25, 3);
    // Each record's own curve on one grid of times (half steps too), falling by its own rate.
    std::vector<double> grid;
    for (double t = 0.5; t < 30; t += 0.5) grid.push_back(t);
    std::vector<StepCurve> curves;
    std::vector<int> own;
    for (size_t i = 0; i < r.time.size(); ++i) {
      StepCurve c{grid, {}};
      const double rate = 0.01 + 0.02 * static_cast<double>(i % 7);
      for (const double t : grid) c.survival.push_back(std::exp(-rate * t));
      curves.push_back(c);
      own.push_back(static_cast<int>(i));
    }
    const StepCurve g = censoring_km(r.time, r.event);
    for (const double tau : {12.0, 17.3}) {
      const double expected = integrated_brier(r.time, r.event, curves, own, g, tau);
      for (const int threads : {1, 3}) {
        const double by_record = integrated_brier_by_record(
            r.time, r.event, grid, [&](size_t i, std::vector<double>& s) { s = curves[i].survival; }, g, tau, threads);
        EXPECT_NEAR(by_record, expected, 1e-14);
      }
    }
  }
}

// Records with whole weights 0 to 3 against the records repeated that many
// times: the curves, Harrell's pair counts, the IBS and the whole score of
// score_tree (C, IBS, the null model's IBS, skill) are those of the copies.
// Only the events tied in time differ: a record is not paired with itself,
// as survival::concordance counts weights, where its copies pair up.
TEST(Weights, WholeWeightsScoreAsCopies) {
  for (const std::uint64_t seed : {31u, 32u, 33u}) {
    SCOPED_TRACE(seed);
    const Records r = random_records(seed, 150, 25, 4);
    Random random{seed + 100};
    std::vector<double> weight;
    Records copies;
    for (size_t i = 0; i < r.time.size(); ++i) {
      const int w = random.below(4);
      weight.push_back(w);
      for (int k = 0; k < w; ++k) {
        copies.time.push_back(r.time[i]);
        copies.event.push_back(r.event[i]);
        copies.group.push_back(r.group[i]);
      }
    }
    const StepCurve s = kaplan_meier(r.time, r.event, weight), s_copies = kaplan_meier(copies.time, copies.event);
    const StepCurve g = censoring_km(r.time, r.event, weight), g_copies = censoring_km(copies.time, copies.event);
    ASSERT_EQ(s.time, s_copies.time);
    ASSERT_EQ(g.time, g_copies.time);
    for (size_t k = 0; k < s.time.size(); ++k) EXPECT_NEAR(s.survival[k], s_copies.survival[k], 1e-14);
    for (size_t k = 0; k < g.time.size(); ++k) EXPECT_NEAR(g.survival[k], g_copies.survival[k], 1e-14);

    std::vector<StepCurve> curves;
    for (int l = 0; l < 4; ++l) {
      Records part;
      for (size_t i = 0; i < copies.time.size(); ++i) {
        if (copies.group[i] != l) continue;
        part.time.push_back(copies.time[i] + 0.5);
        part.event.push_back(copies.event[i]);
      }
      curves.push_back(kaplan_meier(part.time, part.event));
    }
    const double tau = 18.5;
    const TreeScore a = score_tree(r.time, r.event, {}, weight, curves, r.group, s, g, tau);
    const TreeScore b = score_tree(copies.time, copies.event, curves, copies.group, s_copies, g_copies, tau);
    EXPECT_EQ(a.pairs.concordant, b.pairs.concordant);
    EXPECT_EQ(a.pairs.discordant, b.pairs.discordant);
    EXPECT_EQ(a.pairs.tied_risk, b.pairs.tied_risk);
    EXPECT_NEAR(*a.c, *b.c, 1e-14);
    EXPECT_NEAR(a.ibs, b.ibs, 1e-14);
    EXPECT_NEAR(a.ibs_null, b.ibs_null, 1e-14);
    EXPECT_NEAR(a.skill, b.skill, 1e-12);
    // The pair counts of the pair-by-pair count over the records at risk, entries 0.
    std::vector<double> risk;
    for (const int l : r.group) risk.push_back(-rmst(curves[static_cast<size_t>(l)], tau));
    const Concordance pairs = concordance(r.time, r.event, risk, {}, weight);
    EXPECT_EQ(a.pairs.concordant, pairs.concordant);
    EXPECT_EQ(a.pairs.tied_time, pairs.tied_time);
    // No weight at all: no IBS to take a mean of.
    EXPECT_TRUE(std::isnan(integrated_brier(r.time, r.event, std::vector<double>(r.time.size(), 0.0), curves,
                                            r.group, g, tau)));
  }
}

// The product-limit curve over (entry, time] by hand. Records (entry, time,
// event, weight): (0, 2, 1, 1), (1, 3, 0, 2), (2, 4, 1, 1), (0, 5, 1, 3),
// (3, 6, 0, 1).
//   t = 2: at risk 0 < 2: records 1, 2, 4 (the third enters at 2, not yet
//          at risk): 1 + 2 + 3 = 6, one death of weight 1: S = 5/6;
//   t = 4: records 3, 4, 5 (entries 2, 0, 3 < 4; times 4, 5, 6 >= 4):
//          1 + 3 + 1 = 5, death 1: S = 5/6 * 4/5;
//   t = 5: records 4, 5: 3 + 1 = 4, death 3: S = 5/6 * 4/5 * 1/4.
// Entries of 0 give the plain weighted curve.
TEST(Weights, KaplanMeierOverEntryTimesByHand) {
  const std::vector<double> entry{0, 1, 2, 0, 3}, time{2, 3, 4, 5, 6}, weight{1, 2, 1, 3, 1};
  const std::vector<int> event{1, 0, 1, 1, 0};
  const StepCurve s = kaplan_meier(time, event, entry, weight);
  ASSERT_EQ(s.time, (std::vector<double>{2, 4, 5}));
  EXPECT_DOUBLE_EQ(s.survival[0], 5.0 / 6.0);
  EXPECT_DOUBLE_EQ(s.survival[1], 5.0 / 6.0 * 4.0 / 5.0);
  EXPECT_DOUBLE_EQ(s.survival[2], 5.0 / 6.0 * 4.0 / 5.0 / 4.0);
  const StepCurve plain = kaplan_meier(time, event, std::vector<double>(5, 0.0), weight);
  const StepCurve expected = kaplan_meier(time, event, weight);
  EXPECT_EQ(plain.time, expected.time);
  for (size_t k = 0; k < plain.time.size(); ++k) EXPECT_NEAR(plain.survival[k], expected.survival[k], 1e-15);
  // Entry times leave no IBS; C still counts the pairs at risk together.
  const TreeScore score = score_tree(time, event, entry, weight, {s}, std::vector<int>(5, 0), s, s, 4.0);
  EXPECT_TRUE(std::isnan(score.ibs) && std::isnan(score.ibs_null) && std::isnan(score.skill));
  EXPECT_EQ(score.c, 0.5);
}

TEST(Horizon, SeventyFifthPercentileAsRDefaultQuantile) {
  EXPECT_DOUBLE_EQ(default_horizon({4, 1, 3, 2}), 3.25);  // quantile(1:4, 0.75)
  EXPECT_DOUBLE_EQ(default_horizon({7}), 7);
  EXPECT_DOUBLE_EQ(default_horizon({1, 2, 3, 4, 5}), 4);
}

}  // namespace
}  // namespace oxlan
