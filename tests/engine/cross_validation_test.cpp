#include "engine/cross_validation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "data/derived.h"
#include "data/fatal.h"
#include "data/table_reader.h"
#include "evaluate/folds.h"
#include "support/engine_run.h"
#include "tree/shared_searches.h"

namespace oxlan {
namespace {

TEST(Folds, SplitMix64AndLemireGiveTheDocumentedNumbers) {
  SplitMix64 random(0);
  EXPECT_EQ(random.next(), 0xE220A8397B1DCDAFULL);  // the generator's published first output for seed 0
  SplitMix64 bounded(7);
  for (int k = 0; k < 1000; ++k) EXPECT_LT(bounded.below(3), 3u);
  EXPECT_EQ(SplitMix64(5).below(1), 0u);
}

// Kept as a golden: a change of the generator, the shuffle or the deal moves
// every user's folds.
TEST(Folds, TwelveRecordsUnderSeedOne) {
  const std::vector<int> event{1, 0, 1, 1, 0, 1, 1, 0, 0, 1, 1, 1};
  const std::vector<std::vector<int>> folds = stratified_folds(event, 3, 2, 1);
  EXPECT_EQ(folds[0], (std::vector<int>{0, 1, 0, 1, 0, 1, 1, 2, 2, 0, 2, 2}));
  EXPECT_EQ(folds[1], (std::vector<int>{2, 2, 0, 2, 0, 1, 0, 1, 2, 1, 0, 1}));
}

TEST(Folds, EachClassIsSpreadToWithinOnePerFold) {
  struct Case {
    int records, every_kth_censored, folds;
  };
  for (const Case& k : {Case{137, 15, 5}, Case{228, 3, 10}, Case{10, 2, 10}, Case{7, 100, 2}, Case{1000, 4, 7}}) {
    std::vector<int> event;
    for (int i = 0; i < k.records; ++i) event.push_back(i % k.every_kth_censored == 0 ? 0 : 1);
    for (const std::vector<int>& fold : stratified_folds(event, k.folds, 3, 42)) {
      for (const int wanted : {0, 1}) {
        std::vector<int> size(static_cast<size_t>(k.folds), 0);
        for (size_t i = 0; i < event.size(); ++i)
          if (event[i] == wanted) ++size[static_cast<size_t>(fold[i])];
        const auto [lo, hi] = std::minmax_element(size.begin(), size.end());
        EXPECT_LE(*hi - *lo, 1) << k.records << " records, class " << wanted;
      }
      std::vector<int> size(static_cast<size_t>(k.folds), 0);
      for (const int f : fold) ++size[static_cast<size_t>(f)];
      const auto [lo, hi] = std::minmax_element(size.begin(), size.end());
      EXPECT_LE(*hi - *lo, 1) << "all records";
    }
  }
}

// The heart data's rows of one subject go to one fold; the subjects are
// dealt as records are, by whether any of their rows is an event.
TEST(Folds, TheRowsOfOneSubjectShareTheirFold) {
  const std::vector<int> subject{0, 1, 1, 2, 3, 3, 3, 4, 5, 5};
  const std::vector<int> event{0, 0, 1, 1, 0, 0, 0, 0, 1, 0};
  const std::vector<std::vector<int>> folds = subject_folds(event, subject, 3, 4, 9);
  const std::vector<std::vector<int>> dealt = stratified_folds({0, 1, 1, 0, 0, 1}, 3, 4, 9);
  ASSERT_EQ(folds.size(), 4u);
  for (size_t r = 0; r < folds.size(); ++r)
    for (size_t i = 0; i < subject.size(); ++i) EXPECT_EQ(folds[r][i], dealt[r][static_cast<size_t>(subject[i])]);
  EXPECT_EQ(subject_folds(event, {}, 3, 4, 9), stratified_folds(event, 3, 4, 9));
}

// A fit's records, built from its repeat's folds when it runs: the held-out
// fold's records to test on, every other record to train on, in record order.
TEST(Folds, AFitTrainsOnTheOtherFoldsAndTestsOnItsOwn) {
  const std::vector<int> fold_of_record{2, 0, 1, 1, 0, 2, 0};
  const FoldRecords zero = fold_records(fold_of_record, 0);
  EXPECT_EQ(zero.test, (std::vector<int>{1, 4, 6}));
  EXPECT_EQ(zero.train, (std::vector<int>{0, 2, 3, 5}));
  const FoldRecords two = fold_records(fold_of_record, 2);
  EXPECT_EQ(two.test, (std::vector<int>{0, 5}));
  EXPECT_EQ(two.train, (std::vector<int>{1, 2, 3, 4, 6}));
  EXPECT_TRUE(fold_records(fold_of_record, 3).test.empty());
}

// Mean IBS per threshold with standard errors, by hand: the best is 3.84
// (0.180); within one SE (0.180 + 0.010 = 0.190) lie 2.71 (0.185), 3.84 and
// 6.63 (0.189), not 10 (0.191): the 1-SE choice is 6.63.
TEST(PruneChoice, BestMeanAndTheLargestThresholdWithinOneStandardError) {
  const std::vector<float> thresholds{0.0f, 2.71f, 3.84f, 6.63f, 10.0f};
  PruneChoice c = choose_threshold(thresholds, {0.200, 0.185, 0.180, 0.189, 0.191}, {0.02, 0.01, 0.010, 0.01, 0.01});
  EXPECT_EQ(c.best, 2);
  EXPECT_EQ(c.one_se, 3);
  // Thresholds in any order; a tie at the best mean goes to the first listed.
  c = choose_threshold({6.0f, 0.0f, 4.0f}, {0.19, 0.18, 0.18}, {0.0, 0.0, 0.0});
  EXPECT_EQ(c.best, 1);
  EXPECT_EQ(c.one_se, 2);
  // One threshold: it is both.
  c = choose_threshold({4.0f}, {0.2}, {NAN});
  EXPECT_EQ(c.best, 0);
  EXPECT_EQ(c.one_se, 0);
}

DataSet read_example(const std::string& name) {
  TableRequest request;
  request.file = std::string(OXLAN_SOURCE_DIR) + "/examples/" + name;
  request.separator = name.ends_with(".tsv") ? '\t' : ',';
  request.time = "time";
  request.status = "status";
  if (name == "veteran.csv") {
    request.nominal = {"trt", "celltype", "prior"};
  } else if (name == "lung.csv") {
    request.ignore = {"inst"};
    request.nominal = {"sex"};
    request.event = {"2"};
  }
  DataSet data;
  read_table(request, data);
  return data;
}

// The cross-validation's own routing and pruning of a grown tree give the
// engine's terminal node of every case; lung has missing values.
TEST(CrossValidation, RoutesAndPrunesAsTheEngineDoes) {
  for (const std::string name : {"veteran.csv", "lung.csv"}) {
    SCOPED_TRACE(name);
    const DataSet raw = read_example(name);
    testing::EngineRun run;
    testing::run_example("examples/" + name, {1, 2, 3, 4, 5}, run);
    for (const TreeRecord& tree : run.records) {
      const std::vector<int> to = pruned_node(tree, 4.0f);
      for (size_t i = 0; i < tree.nodes.size(); ++i) {
        // A kept split has no terminal node; a node below a terminal node has that node.
        const bool kept = to[i] < 0 || to[i] == static_cast<int>(i);
        EXPECT_EQ(kept, tree.nodes[i].in_pruned_tree) << "method " << tree.method << " node " << i;
        EXPECT_EQ(to[i] == static_cast<int>(i), tree.nodes[i].pruned_leaf) << "method " << tree.method << " node " << i;
      }
      for (int c = 0; c < raw.n_obs; ++c)
        ASSERT_EQ(to[static_cast<size_t>(grown_leaf(tree, raw, c))], tree.leaf_of_case[static_cast<size_t>(c)])
            << "method " << tree.method << " case " << c;
    }
  }
}

TEST(CrossValidation, TheSameScoresOnAnyNumberOfThreads) {
  const DataSet raw = read_example("lung.csv");
  CvOptions options;
  options.repeats = 2;
  options.prune_stats = {0.0f, 4.0f};
  options.predictions = true;
  options.threads = 1;
  const CvResult one = cross_validate(raw, options);
  options.threads = 3;
  const CvResult three = cross_validate(raw, options);
  ASSERT_EQ(one.scores.size(), three.scores.size());
  EXPECT_EQ(one.scores.size(), 2u * 5u * (1u + 5u * 2u));
  for (size_t k = 0; k < one.scores.size(); ++k) {
    EXPECT_EQ(one.scores[k].method, three.scores[k].method);
    EXPECT_EQ(one.scores[k].score.ibs, three.scores[k].score.ibs);
    EXPECT_EQ(one.scores[k].score.c, three.scores[k].score.c);
  }
  ASSERT_EQ(one.predictions.size(), 2u * 5u * 2u * 228u);
  for (size_t k = 0; k < one.predictions.size(); ++k) EXPECT_EQ(one.predictions[k].risk, three.predictions[k].risk);
}

// By C (entry times: no IBS) the largest mean wins and the 1-SE rule keeps
// the largest threshold whose mean C is at least the best's minus its SE:
// best 0.62 (SE 0.02) at 2.71; 0.61 (3.84) and 0.60 (6.63) lie within, 0.59
// (10) does not.
TEST(PruneChoice, ByCTheLargestMeanAndTheLargestThresholdWithinOneStandardError) {
  CvOptions options;
  options.methods = {2};
  options.prune_stats = {0.0f, 2.71f, 3.84f, 6.63f, 10.0f};
  std::vector<CvSummary> rows(1);  // the null model first
  const double c[] = {0.58, 0.62, 0.61, 0.60, 0.59};
  for (int t = 0; t < 5; ++t) {
    CvSummary row;
    row.method = 2;
    row.threshold = t;
    row.c_mean = c[t];
    row.c_se = 0.02;
    row.ibs_mean = 0.2 - 0.01 * t;  // by the IBS 10 would be best
    row.ibs_sd = 0.0;
    row.fits = 5;
    rows.push_back(row);
  }
  const PruneChoice by_c = choose_thresholds(rows, options, true).front();
  EXPECT_EQ(by_c.best, 1);
  EXPECT_EQ(by_c.one_se, 3);
  EXPECT_EQ(choose_thresholds(rows, options).front().best, 4);
}

// The heart data with the weights 1, 2, 3 of its column w, as read with
// entry times or without.
DataSet read_heart(bool entry) {
  TableRequest request;
  request.file = std::string(OXLAN_SOURCE_DIR) + "/examples/heart.csv";
  request.time = "stop";
  request.status = "event";
  request.weight = "w";
  if (entry) request.entry = "start";
  request.ignore = entry ? std::vector<std::string>{"id"} : std::vector<std::string>{"start", "id"};
  DataSet data;
  read_table(request, data);
  return data;
}

// Each record repeated as often as its whole weight, with weights 1 (so that
// both grow by the weighted search, in the same arithmetic), the copies of a
// record one subject so that they share a fold.
DataSet copies_of(const DataSet& data) {
  std::vector<int> rows;
  for (int c = 0; c < data.n_obs; ++c)
    for (int k = 0; k < static_cast<int>(data.weight[static_cast<size_t>(c)]); ++k) rows.push_back(c);
  auto pick = [&rows](const auto& from) {
    std::remove_cvref_t<decltype(from)> to;
    for (const int c : rows) to.push_back(from[static_cast<size_t>(c)]);
    return to;
  };
  DataSet copies = data;
  for (auto& column : copies.X) column = pick(column);
  for (auto& column : copies.indi) column = pick(column);
  for (auto& column : copies.y) column = pick(column);
  if (data.delayed_entry()) copies.entry = pick(data.entry);
  copies.weight.assign(rows.size(), 1.0f);
  copies.subject.assign(rows.begin(), rows.end());
  copies.n_obs = copies.n_records = static_cast<int>(rows.size());
  return copies;
}

// Cross-validation on whole weights scores every fit as on the copies: the
// same folds of subjects, trees, C and IBS; with entry times the IBS is not
// available and the choices go by C.
TEST(CrossValidation, WholeWeightsScoreAsCopies) {
  for (const bool entry : {false, true}) {
    SCOPED_TRACE(entry ? "entry times" : "no entry times");
    const DataSet weighted = read_heart(entry);
    const DataSet copies = copies_of(weighted);
    CvOptions options;
    options.methods = {1, 2};
    options.prune_stats = {0.0f, 4.0f, 10.0f};
    options.horizon = 150.0;  // the default is a quantile of the records, not of the weights
    options.threads = 2;
    const CvResult a = cross_validate(weighted, options), b = cross_validate(copies, options);
    EXPECT_EQ(a.by_c, entry);
    EXPECT_EQ(b.by_c, entry);
    ASSERT_EQ(a.scores.size(), b.scores.size());
    for (size_t k = 0; k < a.scores.size(); ++k) {
      const TreeScore &x = a.scores[k].score, &y = b.scores[k].score;
      SCOPED_TRACE("fit " + std::to_string(k));
      EXPECT_EQ(x.leaves, y.leaves);
      ASSERT_TRUE(x.c && y.c);
      EXPECT_NEAR(*x.c, *y.c, 1e-12);
      EXPECT_EQ(std::isnan(x.ibs), entry);
      if (!entry) {
        EXPECT_NEAR(x.ibs, y.ibs, 1e-12);
        EXPECT_NEAR(x.ibs_null, y.ibs_null, 1e-12);
      }
    }
  }
}

void expect_same_tree(const TreeRecord& a, const TreeRecord& b) {
  ASSERT_EQ(a.nodes.size(), b.nodes.size());
  for (size_t i = 0; i < a.nodes.size(); ++i) {
    SCOPED_TRACE("node " + std::to_string(i));
    const NodeRecord& x = a.nodes[i];
    const NodeRecord& y = b.nodes[i];
    EXPECT_EQ(x.cases, y.cases);
    EXPECT_EQ(x.left, y.left);
    EXPECT_EQ(x.covariate, y.covariate);
    EXPECT_EQ(x.cut, y.cut);
    EXPECT_EQ(x.left_slots, y.left_slots);
    EXPECT_EQ(x.right_slots, y.right_slots);
    EXPECT_EQ(x.missing, y.missing);
    EXPECT_EQ(x.lrank, y.lrank);
    EXPECT_EQ(x.statistic, y.statistic);
    EXPECT_EQ(x.median, y.median);
  }
  EXPECT_EQ(a.leaf_of_case, b.leaf_of_case);
}

// Trees whose split searches are shared between leaf sizes are those of
// separate fits, whichever order the leaf sizes come in (a larger one first
// finds nothing to take; method 3's edge splits often differ from one leaf
// size to the next). lung has missing values, veteran nominal covariates.
TEST(SharedSearches, GiveTheTreesOfSeparateFits) {
  struct Case {
    const char* file;
    int max_cuts;
    bool nominal_order;
    std::vector<int> sizes;
  };
  const std::vector<Case> cases{
      {"veteran.csv", 0, false, {1, 3, 5, 8, 12, 20}},
      {"lung.csv", 0, false, {2, 5, 8, 16}},
      {"lung.csv", 0, false, {16, 2, 8, 5, 5}},
      {"veteran.csv", 4, true, {1, 5, 12}},
  };
  for (const Case& c : cases) {
    DataSet data = read_example(c.file);
    classify_covariates(data);
    for (int method = 1; method <= 5; ++method) {
      SCOPED_TRACE(std::string(c.file) + " method " + std::to_string(method));
      SharedSearches shared;
      for (const int size : c.sizes) {
        SCOPED_TRACE("min leaf " + std::to_string(size));
        FitOptions options;
        options.methods = {method};
        options.rules.min_leaf = size;
        options.rules.min_split = 2 * size;
        options.rules.nominal_order = c.nominal_order;
        options.max_cuts = c.max_cuts;
        options.threads = 2;
        options.messages = [](const std::string&) {};
        const FitResult alone = fit(data, options);
        options.shared_searches = &shared;
        const FitResult sharing = fit(data, options);
        expect_same_tree(alone.methods[0].tree, sharing.methods[0].tree);
      }
    }
  }
}

TEST(CrossValidation, BadOptionsAreUsageErrors) {
  const DataSet raw = read_example("veteran.csv");
  struct Case {
    CvOptions options;
    std::string message;
  };
  std::vector<Case> cases(6);
  cases[0].options.folds = 1;
  cases[0].message = "folds must be from 2 to the number of records (137)";
  cases[1].options.folds = 138;
  cases[1].message = cases[0].message;
  cases[2].options.repeats = 0;
  cases[2].message = "repeats must be from 1 to 1000";
  cases[3].options.horizon = 0.0;
  cases[3].message = "horizon must be greater than 0 and at most the largest observed time (999)";
  cases[4].options.horizon = 1000.0;
  cases[4].message = cases[3].message;
  cases[5].options.prune_stats = {4.0f, -1.0f};
  cases[5].message = "prune_stat: each threshold must be a number >= 0";
  for (const Case& c : cases) {
    try {
      cross_validate(raw, c.options);
      ADD_FAILURE() << "no error: " << c.message;
    } catch (const UsageError& e) {
      EXPECT_EQ(e.message, c.message);
    }
  }
}

}  // namespace
}  // namespace oxlan
