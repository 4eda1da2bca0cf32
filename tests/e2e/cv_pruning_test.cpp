// Growing runs whose pruning thresholds cross-validation chooses
// (--prune-stat cv): the choice is the one `oxlan cv` marks on the same folds,
// the trees are those of a run with the chosen fixed threshold, the bytes do
// not depend on the thread count, and the requests that make no sense are
// usage errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "e2e/harness.h"
#include "support/tree_file_checks.h"

namespace oxlan {
namespace {

using namespace oxlan::e2e;
using nlohmann::json;

const InputFiles& veteran() {
  static const InputFiles files{{"veteran.csv", source_file("examples/veteran.csv")}};
  return files;
}

std::vector<std::string> veteran_args(std::vector<std::string> front) {
  front.insert(front.end(), {"--time", "time", "--status", "status", "--nominal", "celltype", "veteran.csv"});
  return front;
}

// The shortest decimal of a threshold, as the command line takes it.
std::string stat_text(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// The summary rows of method m (1-based) in an oxlan cv --json.
std::vector<json> rows_of(const json& cv, int method) {
  std::vector<json> rows;
  for (const json& row : cv.at("summary"))
    if (row.at("method") == method) rows.push_back(row);
  return rows;
}

// The choice of each method is the cv command's on the same folds (4 folds
// under seed 7 here, so that both options are seen to reach the folds), by
// the 1-SE rule and, with cv-best, by the best mean IBS: among each tree's
// pruning sequence (cv --prune-stat seq) and among a list given. The
// candidates' thresholds, leaves and mean IBS in the tree file are the cv command's.
TEST(CvPruning, ChoosesWhatTheCvCommandMarks) {
  struct Case {
    std::vector<std::string> cv, grow;
    std::string among;
  };
  const std::vector<Case> cases{
      {{"--prune-stat", "seq"}, {}, "thresholds"},
      {{"--prune-stat", "0,2.71,3.84,4,6.63"}, {"--prune-candidates", "0,2.71,3.84,4,6.63"}, "5 thresholds"}};
  for (const Case& c : cases) {
    std::vector<std::string> cv_args{"cv", "--folds", "4", "--seed", "7", "--json"};
    cv_args.insert(cv_args.end(), c.cv.begin(), c.cv.end());
    const RunResult cv = run_oxlan_args(veteran_args(cv_args), veteran());
    ASSERT_EQ(cv.status, 0) << cv.err;
    const json marks = json::parse(cv.files.at("veteran-cv.json"));
    if (c.cv[1] == "seq") {
      // As printcp: the threshold, the all-records tree's leaves, the folds' means, the marks.
      EXPECT_NE(cv.out.find("method           prune leaves cv leaves        C      IBS  IBS se    skill\n"),
                std::string::npos)
          << cv.out;
      EXPECT_EQ(marks.at("prune_stats"), "seq");
      for (const json& row : marks.at("summary")) EXPECT_TRUE(row.contains("leaves") && row.contains("ibs_se"));
    }
    for (const auto& [option, key, rule] : {std::tuple{"cv", "one_se", "1-SE"}, std::tuple{"cv-best", "best", "best"}}) {
      SCOPED_TRACE(std::string(option) + " " + c.cv[1]);
      std::vector<std::string> grow_args{"--prune-stat", option, "--folds", "4", "--seed", "7", "--json"};
      grow_args.insert(grow_args.end(), c.grow.begin(), c.grow.end());
      const RunResult grow = run_oxlan_args(veteran_args(grow_args), veteran());
      ASSERT_EQ(grow.status, 0) << grow.err;
      const json trees = json::parse(grow.files.at("veteran.json")).at("trees");
      ASSERT_EQ(trees.size(), 5u);
      for (size_t m = 0; m < 5; ++m) {
        const json& growth = trees[m].at("growth");
        const double chosen = marks.at("choices")[m].at(key).get<double>();
        EXPECT_EQ(growth.at("prune_stat").get<double>(), chosen) << "method " << m + 1;
        EXPECT_EQ(growth.at("rule"), rule);
        EXPECT_EQ(growth.at("chosen"), json::array({"prune_stat"}));
        EXPECT_EQ(growth.at("min_leaf"), 8);
        EXPECT_EQ(growth.at("folds"), 4);
        EXPECT_EQ(growth.at("seed"), 7);
        EXPECT_EQ(growth.at("horizon"), marks.at("horizon"));
        const std::vector<json> rows = rows_of(marks, static_cast<int>(m + 1));
        ASSERT_EQ(growth.at("candidates").size(), rows.size());
        for (size_t t = 0; t < rows.size(); ++t) {
          const json& candidate = growth.at("candidates")[t];
          EXPECT_EQ(candidate.at("prune_stat"), rows[t].at("prune_stat"));
          EXPECT_EQ(candidate.at("ibs_mean"), rows[t].at("ibs_mean"));
          EXPECT_EQ(candidate.at("c_mean"), rows[t].at("c_mean"));
          if (rows[t].contains("leaves")) {
            EXPECT_EQ(candidate.at("leaves"), rows[t].at("leaves"));
          }
        }
        const json& picked = growth.at("candidates")[growth.at("choice").get<size_t>()];
        EXPECT_EQ(picked.at("prune_stat").get<double>(), chosen);
        const std::string line = "after pruning at " + stat_text(chosen) + " (chosen among ";
        EXPECT_NE(grow.out.find(line), std::string::npos) << grow.out;
        EXPECT_NE(grow.out.find(c.among + " by 4-fold cross-validation, seed 7, " +
                                (std::string(key) == "one_se" ? "1-SE rule)" : "best mean IBS)")),
                  std::string::npos)
            << grow.out;
      }
    }
  }
}

// --min-leaf cv with --prune-stat cv: the pair that oxlan cv --prune-stat seq
// of every leaf size (with --min-split twice it) gives on the same folds, as
// the rule states it: of the pairs within one standard error of the best
// mean IBS, the largest leaf size and of it the largest threshold.
TEST(CvPruning, ChoosesTheLeafSizeAndThresholdThatTheCvCommandScores) {
  const std::vector<int> sizes{5, 8, 12, 16, 20, 30, 50};  // 100 leaves no split of 109 training records
  std::vector<std::vector<json>> rows(5);  // per method: every (leaf size, threshold) row
  std::vector<std::vector<int>> size_of(5);
  for (const int size : sizes) {
    const RunResult cv = run_oxlan_args(
        veteran_args({"cv", "--prune-stat", "seq", "--min-leaf", std::to_string(size), "--min-split",
                      std::to_string(2 * size), "--json"}),
        veteran());
    ASSERT_EQ(cv.status, 0) << cv.err;
    const json marks = json::parse(cv.files.at("veteran-cv.json"));
    for (int m = 1; m <= 5; ++m)
      for (const json& row : rows_of(marks, m)) {
        rows[static_cast<size_t>(m - 1)].push_back(row);
        size_of[static_cast<size_t>(m - 1)].push_back(size);
      }
  }
  const RunResult grow = run_oxlan_args(veteran_args({"--prune-stat", "cv", "--min-leaf", "cv", "--json"}), veteran());
  ASSERT_EQ(grow.status, 0) << grow.err;
  const json trees = json::parse(grow.files.at("veteran.json")).at("trees");
  for (size_t m = 0; m < 5; ++m) {
    SCOPED_TRACE("method " + std::to_string(m + 1));
    const std::vector<json>& r = rows[m];
    size_t best = 0;
    for (size_t k = 1; k < r.size(); ++k)
      if (r[k].at("ibs_mean").get<double>() < r[best].at("ibs_mean").get<double>()) best = k;
    const double limit = r[best].at("ibs_mean").get<double>() + r[best].at("ibs_se").get<double>();
    size_t one_se = best;
    for (size_t k = 0; k < r.size(); ++k) {
      if (r[k].at("ibs_mean").get<double>() > limit) continue;
      if (size_of[m][k] > size_of[m][one_se] ||
          (size_of[m][k] == size_of[m][one_se] && r[k].at("prune_stat") > r[one_se].at("prune_stat")))
        one_se = k;
    }
    const json& growth = trees[m].at("growth");
    EXPECT_EQ(growth.at("candidates").size(), r.size());
    EXPECT_EQ(growth.at("min_leaf"), size_of[m][one_se]);
    EXPECT_EQ(growth.at("min_split"), 2 * size_of[m][one_se]);
    EXPECT_EQ(growth.at("prune_stat"), r[one_se].at("prune_stat"));
    EXPECT_EQ(growth.at("best"), best);
    EXPECT_EQ(growth.at("choice"), one_se);
    EXPECT_EQ(growth.at("chosen"), json::array({"prune_stat", "min_leaf"}));
    const std::string line = "after pruning at " + stat_text(r[one_se].at("prune_stat").get<double>()) +
                             ", min leaf " + std::to_string(size_of[m][one_se]) + " (chosen among " +
                             std::to_string(r.size()) + " pairs of leaf size and threshold by 5-fold";
    EXPECT_NE(grow.out.find(line), std::string::npos) << grow.out;
  }
}

// A tree file's text satisfies docs/tree.schema.json (where python3-jsonschema is installed).
void expect_the_schemas(const std::string& text, const std::string& name) {
  const std::string path = ::testing::TempDir() + "/" + name + ".json";
  std::ofstream(path) << text;
  bool available = true;
  const std::string violation = testing::schema_violation(path, available);
  std::filesystem::remove(path);
  if (available) {
    EXPECT_EQ(violation, "") << name;
  }
}

// The report of all five methods is the reports of five runs, each with its
// method's chosen threshold fixed, one after the other; a one-method run's
// report and drawing are byte for byte those of the fixed run. The tree file
// is read back by predict and score.
TEST(CvPruning, PrunesAsTheChosenFixedThreshold) {
  for (const bool leaf : {false, true}) {
    SCOPED_TRACE(leaf ? "with --min-leaf cv" : "threshold only");
    std::vector<std::string> front{"--prune-stat", "cv", "--json"};
    if (leaf) front.insert(front.end(), {"--min-leaf", "cv"});
    const RunResult all = run_oxlan_args(veteran_args(front), veteran());
    ASSERT_EQ(all.status, 0) << all.err;
    const json trees = json::parse(all.files.at("veteran.json")).at("trees");
    std::string reports;
    for (size_t m = 0; m < 5; ++m) {
      const json& growth = trees[m].at("growth");
      const std::string stat = stat_text(growth.at("prune_stat").get<double>());
      std::vector<std::string> fixed_args{"-m", std::to_string(m + 1), "--prune-stat", stat, "--json"};
      if (leaf)
        fixed_args.insert(fixed_args.end(), {"--min-leaf", std::to_string(growth.at("min_leaf").get<int>()),
                                             "--min-split", std::to_string(growth.at("min_split").get<int>())});
      const RunResult fixed = run_oxlan_args(veteran_args(fixed_args), veteran());
      ASSERT_EQ(fixed.status, 0) << fixed.err;
      reports += (m > 0 ? "\n\n" : "") + fixed.files.at("veteran.inf");
      EXPECT_EQ(trees[m].at("nodes"), json::parse(fixed.files.at("veteran.json")).at("trees")[0].at("nodes"));
      if (m == 2 && !leaf) {
        const RunResult one = run_oxlan_args(veteran_args({"-m", "3", "--prune-stat", "cv"}), veteran());
        ASSERT_EQ(one.status, 0) << one.err;
        EXPECT_EQ(one.files.at("veteran.inf"), fixed.files.at("veteran.inf"));
        EXPECT_EQ(one.files.at("veteran.ps"), fixed.files.at("veteran.ps"));
      }
    }
    EXPECT_EQ(all.files.at("veteran.inf"), reports);

    // The file satisfies the schema, and predict and score read it.
    expect_the_schemas(all.files.at("veteran.json"), "cv_pruning_" + std::to_string(leaf));
    InputFiles with_tree = veteran();
    with_tree.emplace_back("trees.json", all.files.at("veteran.json"));
    const RunResult predicted = run_oxlan_args({"predict", "-m", "4", "trees.json", "veteran.csv"}, with_tree);
    EXPECT_EQ(predicted.status, 0) << predicted.err;
    const RunResult scored =
        run_oxlan_args({"score", "--time", "time", "--status", "status", "trees.json", "veteran.csv"}, with_tree);
    EXPECT_EQ(scored.status, 0) << scored.err;
  }
}

// A choice at the end of a user's list is a warning on standard error; one
// inside it is not.
TEST(CvPruning, AChoiceAtTheEdgeOfAListIsWarnedOf) {
  const RunResult edge = run_oxlan_args(
      veteran_args({"-m", "2", "--prune-stat", "cv", "--prune-candidates", "0,1,2", "--min-leaf", "cv",
                    "--min-leaf-candidates", "20,5"}),
      veteran());
  ASSERT_EQ(edge.status, 0) << edge.err;
  EXPECT_NE(edge.err.find("oxlan: warning: method 2 (logrank): the chosen threshold 2 is the largest of the "
                          "thresholds given: a larger one may do better"),
            std::string::npos)
      << edge.err;
  EXPECT_NE(edge.err.find("oxlan: warning: method 2 (logrank): the chosen leaf size 20 is the largest of the leaf "
                          "sizes given"),
            std::string::npos)
      << edge.err;
  const RunResult inside =
      run_oxlan_args(veteran_args({"-m", "2", "--prune-stat", "cv", "--prune-candidates", "0,10,1000"}), veteran());
  ASSERT_EQ(inside.status, 0) << inside.err;
  EXPECT_NE(inside.out.find("after pruning at 10 (chosen among 3 thresholds"), std::string::npos) << inside.out;
  EXPECT_EQ(inside.err.find("warning"), std::string::npos) << inside.err;
}

// Each tree's growth keeps what a refit needs to choose again: the lists as
// given (none for the sequence and the grid) and whether min_split was given.
TEST(CvPruning, TheTreeFileKeepsTheListsGiven) {
  struct Case {
    std::vector<std::string> options;
    json prune_candidates, min_leaf_candidates, min_split_given;  // null: absent
  };
  const std::vector<Case> cases{
      {{"--prune-stat", "cv", "--prune-candidates", "6.63,0,2.71", "--min-leaf", "cv", "--min-leaf-candidates",
        "20,5,10", "--min-split", "40"},
       {6.63, 0, 2.71}, {20, 5, 10}, true},
      {{"--prune-stat", "cv-best", "--min-leaf", "cv"}, nullptr, nullptr, false},
      {{"--prune-stat", "cv", "--prune-candidates", "0.1,4"}, {0.1, 4}, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-m", "1,2", "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult run = run_oxlan_args(veteran_args(args), veteran());
    ASSERT_EQ(run.status, 0) << run.err;
    const json file = json::parse(run.files.at("veteran.json"));
    for (const json& tree : file.at("trees")) {
      const json& growth = tree.at("growth");
      for (const auto& [key, expected] : {std::pair{"prune_candidates", c.prune_candidates},
                                          std::pair{"min_leaf_candidates", c.min_leaf_candidates},
                                          std::pair{"min_split_given", c.min_split_given}}) {
        if (expected.is_null()) EXPECT_FALSE(growth.contains(key)) << key;
        else EXPECT_EQ(growth.value(key, json()), expected) << key;
      }
    }
    expect_the_schemas(run.files.at("veteran.json"), "cv_pruning_lists");
    InputFiles with_tree = veteran();
    with_tree.emplace_back("trees.json", run.files.at("veteran.json"));
    const RunResult predicted = run_oxlan_args({"predict", "-m", "2", "trees.json", "veteran.csv"}, with_tree);
    EXPECT_EQ(predicted.status, 0) << predicted.err;
  }
}

// With several leaf sizes the page draws a curve for each, named in the
// legend, with the null model's IBS for reference.
TEST(CvPruning, ThePageShowsEveryLeafSizesCurve) {
  const RunResult run = run_oxlan_args(
      veteran_args({"-m", "2", "--prune-stat", "cv", "--min-leaf", "cv", "--min-leaf-candidates", "20,5", "--html"}),
      veteran());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string& page = run.files.at("veteran.html");
  for (const char* text : {"(logrank): leaf sizes and pruning thresholds</text>", ">min leaf 5</text>",
                           ">min leaf 20</text>", ">null model"})
    EXPECT_NE(page.find(text), std::string::npos) << text;
}

TEST(CvPruning, TheSameBytesOnOneTwoAndEveryThread) {
  std::vector<RunResult> runs;
  for (const char* threads : {"1", "2", ""}) {
    std::vector<std::string> front{"--prune-stat", "cv", "--min-leaf", "cv", "--repeats", "2", "--json", "--html"};
    if (*threads != 0) front.insert(front.end(), {"--threads", threads});
    runs.push_back(run_oxlan_args(veteran_args(front), veteran()));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
  }
  for (size_t k = 1; k < runs.size(); ++k) {
    EXPECT_EQ(runs[k].out, runs[0].out);
    for (const char* name : {"veteran.inf", "veteran.ps", "veteran.json", "veteran.html"})
      EXPECT_EQ(runs[k].files.at(name), runs[0].files.at(name)) << name;
  }
  EXPECT_NE(runs[0].out.find("pairs of leaf size and threshold by 2 x 5-fold cross-validation, seed 1, 1-SE rule)"),
            std::string::npos)
      << runs[0].out;
}

TEST(CvPruning, RequestsThatMakeNoSenseAreUsageErrors) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--prune-stat", "cv", "--no-prune"}, "--prune-stat cv and --no-prune exclude each other"},
      {{"--folds", "3"}, "--folds applies to --prune-stat cv"},
      {{"--prune-stat", "4", "--seed", "2"}, "--seed applies to --prune-stat cv"},
      {{"--repeats", "2"}, "--repeats applies to --prune-stat cv"},
      {{"--prune-stat", "cv", "--folds", "1"}, "--folds: '1' is not a whole number from 2 to 100000"},
      {{"--prune-stat", "cv", "--repeats", "0"}, "--repeats: '0' is not a whole number from 1 to 1000"},
      {{"--prune-stat", "cv", "--seed", "-1"}, "--seed: '-1' is not a whole number >= 0"},
      {{"--prune-stat", "cv", "--folds", "500"}, "--folds must be from 2 to the number of records (137)"},
      {{"--prune-stat", "cvs"}, "--prune-stat: 'cvs' is not a finite number of at least 0"},
      {{"--prune-candidates", "1,2"}, "--prune-candidates applies to --prune-stat cv"},
      {{"--min-leaf-candidates", "5,10"}, "--min-leaf-candidates applies to --min-leaf cv"},
      {{"--prune-stat", "cv", "--prune-candidates", "1,-2"}, "--prune-candidates: '-2' is not a finite number of at least 0"},
      {{"--min-leaf", "cv", "--min-leaf-candidates", "5,0"}, "--min-leaf-candidates: '0' is not a whole number of at least 1"},
      {{"--min-leaf", "cv", "--min-leaf-candidates", "5,20", "--min-split", "30"},
       "--min-leaf-candidates: 20 needs a --min-split of at least 40, not 30"},
      {{"--min-leaf", "cv", "--folds", "1"}, "--folds: '1' is not a whole number from 2 to 100000"},
  };
  for (const auto& [front, message] : cases) {
    const RunResult r = run_oxlan_args(veteran_args(front), veteran());
    EXPECT_EQ(r.status, 2) << message;
    EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
    EXPECT_EQ(r.files.size(), 1u) << message;  // nothing beside the data file
  }
}

}  // namespace
}  // namespace oxlan
