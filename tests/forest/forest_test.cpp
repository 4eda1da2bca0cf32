// Survival forests: a forest of one tree is the single tree; the trees depend
// only on their streams; out of bag means the trees that left a record out,
// and the OOB scores are the evaluation code's scores of those predictions;
// permutation importance finds a planted signal.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>

#include "data/derived.h"
#include "data/fatal.h"
#include "data/table_reader.h"
#include "engine/fit.h"
#include "evaluate/scores.h"
#include "forest/forest.h"
#include "support/tiny_data.h"
#include "tree/method.h"

namespace oxlan {
namespace {

DataSet veteran() { return load_data_file(std::string(OXLAN_SOURCE_DIR) + "/examples/veteran.dat", 2); }

// The heart data on (start, stop] with the case weights 1, 2, 3 of its column
// w and the subjects of its column id.
DataSet heart() {
  DataSet data;
  TableRequest roles = testing::heart_roles();
  // Replaces whatever nominal list the shared roles carry, so just these two columns are nominal
  // here.
  roles.nominal = {"surgery", "transplant"};
  read_table(roles, data);
  classify_covariates(data);
  return data;
}

// n records, covariate `signal` of five (x1..x5 uniform, x5 nominal with 4
// codes) sets the hazard exp(2 x), censoring uniform.
DataSet planted(int n, int signal, unsigned seed) {
  // A fixed seed repeats the table from run to run. The order of the draws within a record matters
  // as well: moving one changes all the data after it.
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  ColumnData c;
  c.source = "planted";
  c.n_records = n;
  c.names = {"x1", "x2", "x3", "x4", "x5"};
  c.nominal = {false, false, false, false, true};
  c.X.assign(5, FloatVec(static_cast<size_t>(n)));
  c.indi.assign(5, FlagVec(static_cast<size_t>(n), 0));
  c.labels = {{}, {}, {}, {}, {"a", "b", "c", "d"}};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < 4; ++j) c.X[j][i] = u(random);
    // Codes 0 to 3, matching the four labels of x5.
    c.X[4][i] = static_cast<float>(random() % 4);
    const float x = c.X[static_cast<size_t>(signal)][i];
    // Inverts the exponential distribution: -log(1 - u) over the rate. The rate as computed is
    // exp(6 x), so u = 0.5 gives 0.693 at x = 0 and about 0.035 at x = 0.5. For the nominal x5 as
    // signal, x is the code itself, up to 3.
    const float t = -std::log(1.0f - u(random)) / std::exp(2.0f * 3.0f * x);
    const float censor = 2.0f * u(random);
    c.time.push_back(std::min(t, censor));
    // The indicator is 0 for an event and 1 for a censored time. The tests below read y[1] == 0 as
    // an event for the same reason.
    c.indicator.push_back(t <= censor ? 0.0f : 1.0f);
  }
  return load_columns(std::move(c));
}

// The seed is fixed so that forests can be compared between calls. The sample fraction stays at
// its default, which the test on subjects expects to act as 0.632 without bootstrap.
ForestOptions small_options() {
  ForestOptions o;
  o.trees = 24;
  o.threads = 2;
  o.seed = 7;
  return o;
}

// Compares exactly, floats included, since equal streams must give equal trees and not merely
// close ones. The `leaves` vector is not looked at; a test that needs the leaves' cases compares
// them itself.
bool same_tree(const ForestTree& a, const ForestTree& b) {
  // Sizes come first because the loops below index both trees by the length of `a`.
  if (a.nodes.size() != b.nodes.size() || a.counts.size() != b.counts.size()) return false;
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    const ForestNode &x = a.nodes[i], &y = b.nodes[i];
    if (x.left != y.left || x.covariate != y.covariate || x.cut != y.cut || x.categories != y.categories ||
        x.missing != y.missing || x.unseen != y.unseen || x.leaf != y.leaf)
      return false;
  }
  for (size_t k = 0; k < a.counts.size(); ++k) {
    if (a.counts[k].time != b.counts[k].time || a.counts[k].deaths != b.counts[k].deaths ||
        a.counts[k].at_risk != b.counts[k].at_risk)
      return false;
  }
  // A node holds only a number for its categories, so the sets of codes sent left and right are
  // compared here.
  for (size_t s = 0; s < a.category_sets.size(); ++s) {
    if (a.category_sets[s].left != b.category_sets[s].left || a.category_sets[s].right != b.category_sets[s].right)
      return false;
  }
  return true;
}

TEST(Forest, OneTreeWithoutSamplingIsTheSingleTree) {
  const DataSet data = veteran();
  for (int method = 1; method <= 5; ++method) {
    SCOPED_TRACE("method " + std::to_string(method));
    GrowthRules rules;  // the single tree's defaults, unpruned
    // The same rules go to both sides, so growth can differ only through sampling, which the
    // options below switch off.
    rules.prune = false;
    FitOptions fit_options;
    fit_options.methods = {method};
    fit_options.rules = rules;
    fit_options.threads = 2;
    const FitResult single = fit(data, fit_options);
    const TreeRecord& tree = single.methods[0].tree;

    ForestOptions o;
    o.method = method;
    o.trees = 1;
    // Without replacement, a fraction of 1 takes each record exactly once.
    o.sample_fraction = 1.0;
    o.mtry = 1000;  // every covariate
    o.rules = rules;
    o.threads = 2;
    // The one tree draws all records, so none is out of bag and there is nothing to score or
    // permute.
    o.out_of_bag = false;
    o.importance = false;
    const ForestModel forest = grow_forest(data, o);
    const ForestTree& grown = forest.trees[0];
    ASSERT_EQ(grown.nodes.size(), tree.nodes.size());
    // Two bare roots would agree without testing a single split.
    ASSERT_GT(grown.nodes.size(), 1u);
    for (size_t i = 0; i < grown.nodes.size(); ++i) {
      const NodeRecord& expected = tree.nodes[i];
      const ForestNode& node = grown.nodes[i];
      EXPECT_EQ(node.left, expected.left) << "node " << i;
      // A left child of 0 marks a leaf, as node 0 is the root and can be nobody's child. A leaf
      // has no split to compare.
      if (expected.left == 0) continue;
      EXPECT_EQ(node.covariate, expected.covariate) << "node " << i;
      // In a forest node, `categories` is negative for an ordinal split, and only then does the
      // cut count.
      EXPECT_EQ(node.categories >= 0, expected.nominal) << "node " << i;
      if (!expected.nominal) {
        EXPECT_EQ(node.cut, expected.cut) << "node " << i;
      }
    }
  }
}

TEST(Forest, TreesDependOnlyOnTheirStreams) {
  const DataSet data = veteran();
  ForestOptions o = small_options();
  o.out_of_bag = o.importance = false;
  for (const bool bootstrap : {false, true}) {
    SCOPED_TRACE(bootstrap ? "bootstrap" : "without replacement");
    o.bootstrap = bootstrap;
    o.threads = 1;
    const ForestModel one = grow_forest(data, o);
    o.threads = 4;
    const ForestModel four = grow_forest(data, o);
    // Grown in two blocks, as on two machines.
    const ForestModel parts = empty_forest(data, o);
    std::vector<ForestTree> first = grow_forest_trees(data, parts, 0, 9);
    std::vector<ForestTree> rest = grow_forest_trees(data, parts, 9, o.trees - 9);
    first.insert(first.end(), rest.begin(), rest.end());
    ASSERT_EQ(one.trees.size(), 24u);
    int differ = 0;
    for (size_t t = 0; t < one.trees.size(); ++t) {
      EXPECT_TRUE(same_tree(one.trees[t], four.trees[t])) << "tree " << t;
      EXPECT_TRUE(same_tree(one.trees[t], first[t])) << "tree " << t;
      // Compares with tree 0 only, which allows 23 differences at most. Without this count, a
      // stream shared by all trees would pass the checks above.
      if (t > 0 && !same_tree(one.trees[t], one.trees[0])) ++differ;
    }
    EXPECT_GT(differ, 20);  // the streams do differ from tree to tree
  }
}

// A bootstrap sample as case weights grows the trees of its copies, where
// the method takes weights: the copies each of weight 1, so that both go
// through the weighted criteria (the plain ones sum in float and may break
// near-ties otherwise). The other methods are given the copies. Ordinal and
// nominal splits, the leaves' counts included.
TEST(Forest, BootstrapWeightsGrowTheTreesOfCopies) {
  for (const bool nominal : {false, true}) {
    // Signal 4 is the nominal x5, so the trees have reason to split on categories.
    const DataSet data = nominal ? planted(300, 4, 5) : veteran();
    for (int method = 1; method <= N_METHODS; ++method) {
      SCOPED_TRACE("method " + std::to_string(method) + (nominal ? ", planted nominal" : ", veteran"));
      ForestOptions o = small_options();
      o.method = method;
      o.trees = 6;
      o.bootstrap = true;
      o.mtry = 1000;
      o.out_of_bag = o.importance = false;
      const ForestModel forest = grow_forest(data, o);
      const bool weights = takes_case_weights(method);
      EXPECT_EQ(bootstrap_as_weights(data, forest.options), weights);
      for (int t = 0; t < o.trees; ++t) {
        SCOPED_TRACE("tree " + std::to_string(t));
        // The number of times each record was drawn. Draws of 2, 0, 1 become three rows as copies,
        // but two rows of weights 2 and 1 when passed on as weights.
        const std::vector<std::uint32_t> drawn = tree_sample(forest.options, data.n_obs, t);
        DataSet copies = sample_data(data, drawn, false);
        const ForestTree& grown = forest.trees[static_cast<size_t>(t)];
        // Without weights the forest itself must have grown on the copies, so its tree has to
        // equal the one grown from them directly.
        if (!weights) {
          EXPECT_TRUE(same_tree(grown, grow_sampled_tree(data, copies, forest, t)));
          continue;
        }
        const DataSet weighted = sample_data(data, drawn, true);
        ASSERT_TRUE(weighted.weighted());
        // Shows that repeated records were really merged into weights; otherwise both sides would
        // hold the same rows and the comparison would prove little.
        ASSERT_LT(weighted.n_obs, copies.n_obs);
        copies.weight.assign(static_cast<size_t>(copies.n_obs), 1.0f);
        const ForestTree b = grow_sampled_tree(data, copies, forest, t);
        // Asks for a tree with several splits, so that agreement means something.
        EXPECT_GT(b.nodes.size(), 9u);
        EXPECT_TRUE(same_tree(grown, b));
        ASSERT_EQ(grown.leaves.size(), b.leaves.size());
        // The sum of weights in a leaf must equal the number of its copies; same_tree does not
        // cover this.
        for (size_t l = 0; l < b.leaves.size(); ++l) EXPECT_EQ(grown.leaves[l].cases, b.leaves[l].cases) << "leaf " << l;
      }
    }
  }
}

TEST(Forest, SamplesHaveTheirSize) {
  ForestOptions o;
  o.sample_fraction = 0.632;
  for (int t = 0; t < 5; ++t) {
    const std::vector<std::uint32_t> drawn = tree_sample(o, 137, t);
    int taken = 0;
    for (const std::uint32_t d : drawn) {
      // Without replacement a record is in the sample once or not at all.
      EXPECT_LE(d, 1u);
      taken += static_cast<int>(d);
    }
    EXPECT_EQ(taken, 87);  // round(0.632 * 137)
  }
  // With replacement single counts may exceed 1, so only the total number of draws is fixed.
  o.bootstrap = true;
  o.sample_fraction = 1.0;
  const std::vector<std::uint32_t> drawn = tree_sample(o, 137, 3);
  std::uint32_t total = 0;
  for (const std::uint32_t d : drawn) total += d;
  EXPECT_EQ(total, 137u);
}

// Each record's out-of-bag curve and risk by brute force: the trees whose
// sample left it out, each leaf's Nelson-Aalen estimate at every grid time.
struct BruteOob {
  // The three vectors have one entry per record, in record order; `trees` counts the trees that
  // left the record out.
  std::vector<int> trees;
  std::vector<double> risk;
  std::vector<StepCurve> curves;
};

BruteOob brute_oob(const DataSet& data, const ForestModel& forest) {
  BruteOob b;
  const ForestData records = forest_data(data);
  const size_t grid = forest.event_times.size();
  std::vector<std::vector<std::uint32_t>> drawn;
  // Draws per record rather than per sampling unit: with subjects in the data, all rows of a
  // subject share one count.
  for (int t = 0; t < static_cast<int>(forest.trees.size()); ++t) drawn.push_back(record_draws(forest.options, data, t));
  for (int i = 0; i < data.n_obs; ++i) {
    std::vector<double> h(grid, 0.0);
    int used = 0;
    for (size_t t = 0; t < forest.trees.size(); ++t) {
      if (drawn[t][static_cast<size_t>(i)] != 0) continue;
      ++used;
      const ForestTree& tree = forest.trees[t];
      // Three steps lead to the counts: forest_leaf gives the node a record ends in, the node
      // gives the number of its leaf, and the leaf gives its range in tree.counts.
      const ForestLeaf& leaf = tree.leaves[static_cast<size_t>(tree.nodes[static_cast<size_t>(forest_leaf(tree, records, i))].leaf)];
      for (size_t g = 0; g < grid; ++g) {
        for (std::uint32_t k = leaf.first; k < leaf.first + leaf.events; ++k) {
          // `time` in the counts is an index into forest.event_times, hence the comparison with g.
          // With 1 death of 10 at risk and then 2 of 8, the hazard is 0.1 and then 0.35.
          if (tree.counts[k].time <= g) h[g] += static_cast<double>(tree.counts[k].deaths) / tree.counts[k].at_risk;
        }
      }
    }
    b.trees.push_back(used);
    StepCurve curve;
    double risk = 0;
    for (size_t g = 0; g < grid; ++g) {
      curve.time.push_back(forest.event_times[g]);
      curve.survival.push_back(std::exp(-h[g] / used));
      // The risk is the mean cumulative hazard summed over the grid times: means of 0.1 and 0.35
      // give 0.45.
      risk += h[g] / used;
    }
    // NAN stands for a record that every tree drew. Callers skip such records, as neither risk nor
    // curve has a value.
    b.risk.push_back(used > 0 ? risk : NAN);
    b.curves.push_back(curve);
  }
  return b;
}

TEST(Forest, OutOfBagIsTheTreesThatLeftTheRecordOutAndItsScoresAreTheEvaluations) {
  DataSet weighted = veteran();
  weighted.weight.resize(static_cast<size_t>(weighted.n_obs));
  // Weights run 0, 1, 2, 0 and so on, so records of weight 0 take part too.
  for (int i = 0; i < weighted.n_obs; ++i) weighted.weight[static_cast<size_t>(i)] = static_cast<float>(i % 3);
  for (const bool with_weights : {false, true})
  for (const bool bootstrap : {false, true}) {
    SCOPED_TRACE(std::string(bootstrap ? "bootstrap" : "without replacement") + (with_weights ? ", weights" : ""));
    const DataSet data = with_weights ? weighted : veteran();
    ForestOptions o = small_options();
    o.bootstrap = bootstrap;
    o.importance = false;
    const ForestModel forest = grow_forest(data, o);
    ASSERT_TRUE(forest.out_of_bag);
    const ForestOutOfBag& oob = *forest.out_of_bag;
    const BruteOob brute = brute_oob(data, forest);
    std::vector<double> time, risk, weight;
    std::vector<int> event, curve_of;
    std::vector<StepCurve> curves;
    for (int i = 0; i < data.n_obs; ++i) {
      EXPECT_EQ(oob.trees[static_cast<size_t>(i)], brute.trees[static_cast<size_t>(i)]) << "record " << i;
      // Records without an out-of-bag tree stay out of all the vectors below, which must keep the
      // same length and order.
      if (brute.trees[static_cast<size_t>(i)] == 0) continue;
      EXPECT_NEAR(oob.risk[static_cast<size_t>(i)], brute.risk[static_cast<size_t>(i)], 1e-9) << "record " << i;
      if (with_weights) weight.push_back(data.weight[static_cast<size_t>(i)]);
      time.push_back(data.y[0][i]);
      event.push_back(data.y[1][i] == 0.0f ? 1 : 0);
      risk.push_back(oob.risk[static_cast<size_t>(i)]);
      curve_of.push_back(static_cast<int>(curves.size()));
      curves.push_back(brute.curves[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(oob.records, static_cast<int>(time.size()));
    ASSERT_TRUE(oob.c && oob.ibs);
    // Taken over the kept records' times only, as the forest's own horizon must be.
    const double tau = default_horizon(time);
    EXPECT_EQ(oob.horizon, tau);
    if (with_weights) {
      // Exact, because the forest's own risks go in. The Brier score is computed from the
      // brute-force curves, whose sums may round differently, so it gets a tolerance.
      EXPECT_EQ(*oob.c, *concordance(time, event, risk, {}, weight).value());
      EXPECT_NEAR(*oob.ibs,
                  integrated_brier(time, event, weight, curves, curve_of, censoring_km(time, event, weight), tau),
                  1e-12);
    } else {
      EXPECT_EQ(*oob.c, *concordance(time, event, risk).value());
      EXPECT_NEAR(*oob.ibs, integrated_brier(time, event, curves, curve_of, censoring_km(time, event), tau), 1e-12);
    }
    // Ranking by chance would give 0.5, so this asks that the forest has learned something.
    EXPECT_GT(*oob.c, 0.6);
  }
}

// Case weights, entry times and subjects: a subject's rows are drawn
// together (the fraction counting subjects); each leaf's counts at its event
// times are the weights times the draws of its cases at risk over (entry,
// time], by brute force; out of bag by subject, C over the weighted pairs at
// risk together as oxlan score counts it, and no IBS.
TEST(Forest, WeightedDelayedEntryForestsSampleSubjects) {
  const DataSet data = heart();
  ASSERT_TRUE(data.weighted() && data.delayed_entry() && !data.subject.empty());
  const ForestData records = forest_data(data);
  for (const bool bootstrap : {false, true}) {
    SCOPED_TRACE(bootstrap ? "bootstrap" : "without replacement");
    ForestOptions o = small_options();
    o.trees = 12;
    o.bootstrap = bootstrap;
    o.importance = false;
    const ForestModel forest = grow_forest(data, o);
    EXPECT_TRUE(forest.weighted && forest.delayed_entry);
    std::vector<int> left_out(static_cast<size_t>(data.n_obs), 0);
    for (int t = 0; t < o.trees; ++t) {
      SCOPED_TRACE("tree " + std::to_string(t));
      const std::vector<std::uint32_t> drawn = record_draws(forest.options, data, t);
      std::map<int, std::uint32_t> of_subject;
      double subjects_drawn = 0;
      for (int i = 0; i < data.n_obs; ++i) {
        // The first row of a subject stores its draws; for later rows emplace changes nothing and
        // returns the stored count, which they must match. `fresh` lets each subject count once in
        // the total.
        const auto [at, fresh] = of_subject.emplace(data.subject[i], drawn[static_cast<size_t>(i)]);
        EXPECT_EQ(at->second, drawn[static_cast<size_t>(i)]) << "record " << i;
        if (fresh) subjects_drawn += drawn[static_cast<size_t>(i)];
        left_out[static_cast<size_t>(i)] += drawn[static_cast<size_t>(i)] == 0 ? 1 : 0;
      }
      // 0.632 * 103 = 65.096, so 65 subjects without replacement; the bootstrap makes 103 draws.
      EXPECT_EQ(subjects_drawn, bootstrap ? 103 : std::round(0.632 * 103));  // heart's 103 subjects
      const ForestTree& tree = forest.trees[static_cast<size_t>(t)];
      EXPECT_GT(tree.leaves.size(), 3u);
      for (size_t l = 0; l < tree.leaves.size(); ++l) {
        std::vector<int> cases;
        double weight = 0;
        for (int i = 0; i < data.n_obs; ++i) {
          if (drawn[static_cast<size_t>(i)] == 0 ||
              tree.nodes[static_cast<size_t>(forest_leaf(tree, records, i))].leaf != static_cast<int>(l))
            continue;
          cases.push_back(i);
          // A case of weight 3 drawn twice counts 6.
          weight += data.weight[i] * drawn[static_cast<size_t>(i)];
        }
        const ForestLeaf& leaf = tree.leaves[l];
        EXPECT_NEAR(leaf.cases, weight, 1e-9);
        std::uint32_t k = leaf.first;
        // Walks the grid and the leaf's counts side by side: k moves on only at times with a
        // death, so the counts must be in time order with no gap and no extra entry.
        for (size_t g = 0; g < forest.event_times.size(); ++g) {
          const float t_g = forest.event_times[g];
          double deaths = 0, at_risk = 0;
          for (const int i : cases) {
            const double w = data.weight[i] * drawn[static_cast<size_t>(i)];
            // The interval is open at entry and closed at the end: a row on (10, 30] is at risk at
            // 30 but not at 10.
            if (data.entry[i] < t_g && t_g <= data.y[0][i]) at_risk += w;
            if (data.y[0][i] == t_g && data.y[1][i] == 0.0f) deaths += w;
          }
          if (deaths == 0) continue;
          // Stops the test before k runs past this leaf's range into the counts of the next.
          ASSERT_LT(k, leaf.first + leaf.events) << "leaf " << l;
          EXPECT_EQ(tree.counts[k].time, g);
          EXPECT_NEAR(tree.counts[k].deaths, deaths, 1e-9);
          EXPECT_NEAR(tree.counts[k].at_risk, at_risk, 1e-9);
          ++k;
        }
        // All the leaf's entries must be used up; a leftover would be a time without deaths among
        // its cases.
        EXPECT_EQ(k, leaf.first + leaf.events) << "leaf " << l;
      }
    }
    const ForestOutOfBag& oob = *forest.out_of_bag;
    const BruteOob brute = brute_oob(data, forest);
    std::vector<double> time, risk, entry, weight;
    std::vector<int> event;
    for (int i = 0; i < data.n_obs; ++i) {
      EXPECT_EQ(oob.trees[static_cast<size_t>(i)], left_out[static_cast<size_t>(i)]) << "record " << i;
      if (left_out[static_cast<size_t>(i)] == 0) continue;
      EXPECT_NEAR(oob.risk[static_cast<size_t>(i)], brute.risk[static_cast<size_t>(i)], 1e-9) << "record " << i;
      time.push_back(data.y[0][i]);
      event.push_back(data.y[1][i] == 0.0f ? 1 : 0);
      risk.push_back(oob.risk[static_cast<size_t>(i)]);
      entry.push_back(data.entry[i]);
      weight.push_back(data.weight[i]);
    }
    ASSERT_TRUE(oob.c);
    EXPECT_EQ(*oob.c, *concordance(time, event, risk, entry, weight).value());
    // The Brier score is left empty rather than computed without regard to entry, and the note
    // must give the reason.
    EXPECT_FALSE(oob.ibs);
    EXPECT_NE(oob.ibs_note.find("entry times"), std::string::npos);
  }
  // Methods without a criterion for entry times refuse such data, as a single tree does.
  for (int method = 1; method <= N_METHODS; ++method) {
    if (takes_delayed_entry(method)) continue;
    ForestOptions o = small_options();
    o.method = method;
    EXPECT_THROW(grow_forest(data, o), UsageError) << "method " << method;
  }
}

TEST(Forest, PermutationImportanceRanksAPlantedSignalFirst) {
  // Signal 2 is x3; the other four covariates have no effect on the time.
  const DataSet data = planted(400, 2, 11);
  ForestOptions o = small_options();
  o.trees = 40;
  const ForestModel forest = grow_forest(data, o);
  const std::vector<double>& importance = forest.out_of_bag->importance;
  ASSERT_EQ(importance.size(), 5u);
  for (size_t j = 0; j < 5; ++j) {
    if (j != 2) {
      EXPECT_GT(importance[2], importance[j] + 0.05) << "covariate " << j;
    }
  }
  // The forest above used two threads; the permutations must not depend on that, so the values are
  // compared exactly.
  o.threads = 3;
  EXPECT_EQ(grow_forest(data, o).out_of_bag->importance, importance);  // deterministic
}

TEST(Forest, PredictionsAreMeansOfTheLeaves) {
  const DataSet data = veteran();
  ForestOptions o = small_options();
  o.out_of_bag = o.importance = false;
  for (const int method : {1, 3, 4}) {
    SCOPED_TRACE("method " + std::to_string(method));
    o.method = method;
    const ForestModel forest = grow_forest(data, o);
    const ForestData records = forest_data(data);
    const ForestPrediction p = predict_forest(forest, records, {.curves = true, .threads = 2});
    const size_t grid = forest.event_times.size();
    // Every 17th record is enough here, as the brute force visits all trees for each grid time.
    for (int i = 0; i < data.n_obs; i += 17) {
      double risk = 0;
      for (size_t g = 0; g < grid; ++g) {
        double h = 0, km = 0;
        for (const ForestTree& tree : forest.trees) {
          const ForestLeaf& leaf =
              tree.leaves[static_cast<size_t>(tree.nodes[static_cast<size_t>(forest_leaf(tree, records, i))].leaf)];
          double s = 1, hl = 0;
          for (std::uint32_t k = leaf.first; k < leaf.first + leaf.events; ++k) {
            // A leaf's counts are in time order, so the first one past g ends the sum.
            if (tree.counts[k].time > g) break;
            const double q = static_cast<double>(tree.counts[k].deaths) / tree.counts[k].at_risk;
            hl += q;
            // With 1 death of 10 and then 2 of 8, s is 0.9 * 0.75 = 0.675 while hl is 0.35. Both
            // are averaged over the trees, so `km` is a mean of curves, but `survival` comes from
            // the mean hazard.
            s *= 1 - q;
          }
          h += hl;
          km += s;
        }
        h /= static_cast<double>(forest.trees.size());
        km /= static_cast<double>(forest.trees.size());
        // One row of grid values per record, laid end to end: with 100 grid times, record 17 at g
        // = 3 is entry 1703.
        const size_t at = static_cast<size_t>(i) * grid + g;
        EXPECT_NEAR(p.chf[at], h, 1e-12);
        EXPECT_NEAR(p.survival[at], std::exp(-h), 1e-12);
        EXPECT_NEAR(p.km[at], km, 1e-12);
        risk += h;
      }
      EXPECT_NEAR(p.risk[static_cast<size_t>(i)], risk, 1e-9);
    }
  }
}

TEST(Forest, OptionsOutOfRangeAreUsageErrors) {
  const DataSet data = veteran();
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing.
    void (*change)(ForestOptions&);
    const char* message;
  };
  const Case cases[] = {
      {"no trees", [](ForestOptions& o) { o.trees = 0; }, "--trees: must be a whole number of at least 1"},
      {"fraction", [](ForestOptions& o) { o.sample_fraction = 1.5; }, "--sample-fraction: must be a number in (0, 1]"},
      {"method", [](ForestOptions& o) { o.method = 6; }, "--method: no method 6 (1 to 5)"},
      {"leaf", [](ForestOptions& o) { o.rules.min_leaf = 0; }, "min_leaf: must be a whole number of at least 1"},
  };
  // Case weights with the ordered nominal search, as for a single tree.
  DataSet weighted = veteran();
  // Weights of 1 change no count, yet they must be refused here: having weights at all is what
  // matters, not their values.
  weighted.weight.assign(static_cast<size_t>(weighted.n_obs), 1.0f);
  ForestOptions ordered = small_options();
  ordered.rules.nominal_order = true;
  EXPECT_THROW(grow_forest(weighted, ordered), UsageError);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts afresh for each case, so that only one option is out of range and the message must
    // name it.
    ForestOptions o = small_options();
    c.change(o);
    try {
      grow_forest(data, o);
      ADD_FAILURE() << "no error";
    } catch (const UsageError& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

}  // namespace
}  // namespace oxlan
