// Growing runs whose pruning thresholds cross-validation chooses
// (--prune-stat cv): the choice is the one `oxlan cv` marks on the same folds,
// the trees are those of a run with the chosen fixed threshold, the bytes do
// not depend on the thread count, and the requests that make no sense are
// usage errors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <tuple>

#include "e2e/harness.h"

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

// The choice of each method is the cv command's on the same folds (4 folds
// under seed 7 here, so that both options are seen to reach the folds), by
// the 1-SE rule and, with cv-best, by the best mean IBS; the candidates' mean
// IBS in the tree file are the cv command's.
TEST(CvPruning, ChoosesWhatTheCvCommandMarks) {
  const RunResult cv = run_oxlan_args(
      veteran_args({"cv", "--folds", "4", "--seed", "7", "--prune-stat", "0,2.71,3.84,4,6.63", "--json"}), veteran());
  ASSERT_EQ(cv.status, 0) << cv.err;
  const json marks = json::parse(cv.files.at("veteran-cv.json"));
  for (const auto& [option, key, rule] : {std::tuple{"cv", "one_se", "1-SE"}, std::tuple{"cv-best", "best", "best"}}) {
    SCOPED_TRACE(option);
    const RunResult grow =
        run_oxlan_args(veteran_args({"--prune-stat", option, "--folds", "4", "--seed", "7", "--json"}), veteran());
    ASSERT_EQ(grow.status, 0) << grow.err;
    const json trees = json::parse(grow.files.at("veteran.json")).at("trees");
    ASSERT_EQ(trees.size(), 5u);
    for (size_t m = 0; m < 5; ++m) {
      const json& growth = trees[m].at("growth");
      const double chosen = marks.at("choices")[m].at(key).get<double>();
      EXPECT_EQ(growth.at("prune_stat").get<double>(), chosen) << "method " << m + 1;
      EXPECT_EQ(growth.at("rule"), rule);
      EXPECT_EQ(growth.at("folds"), 4);
      EXPECT_EQ(growth.at("seed"), 7);
      EXPECT_EQ(growth.at("horizon"), marks.at("horizon"));
      for (size_t t = 0; t < 5; ++t)
        EXPECT_EQ(growth.at("candidates")[t].at("ibs_mean"), marks.at("summary")[1 + 5 * m + t].at("ibs_mean"));
      const std::string line = "after pruning at " + stat_text(chosen) + " (chosen by 4-fold cross-validation, seed 7, " +
                               (std::string(key) == "one_se" ? "1-SE rule)" : "best mean IBS)");
      EXPECT_NE(grow.out.find("method " + std::to_string(m + 1) + " ("), std::string::npos);
      EXPECT_NE(grow.out.find(line), std::string::npos) << grow.out;
    }
  }
}

// The report of all five methods is the reports of five runs, each with its
// method's chosen threshold fixed, one after the other; a one-method run's
// report and drawing are byte for byte those of the fixed run. The tree file
// is read back by predict and score.
TEST(CvPruning, PrunesAsTheChosenFixedThreshold) {
  const RunResult all = run_oxlan_args(veteran_args({"--prune-stat", "cv", "--json"}), veteran());
  ASSERT_EQ(all.status, 0) << all.err;
  const json trees = json::parse(all.files.at("veteran.json")).at("trees");
  std::string reports;
  for (size_t m = 0; m < 5; ++m) {
    const std::string stat = stat_text(trees[m].at("growth").at("prune_stat").get<double>());
    const RunResult fixed =
        run_oxlan_args(veteran_args({"-m", std::to_string(m + 1), "--prune-stat", stat, "--json"}), veteran());
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    reports += (m > 0 ? "\n\n" : "") + fixed.files.at("veteran.inf");
    EXPECT_EQ(trees[m].at("nodes"), json::parse(fixed.files.at("veteran.json")).at("trees")[0].at("nodes"));
    if (m == 2) {
      const RunResult one = run_oxlan_args(veteran_args({"-m", "3", "--prune-stat", "cv"}), veteran());
      ASSERT_EQ(one.status, 0) << one.err;
      EXPECT_EQ(one.files.at("veteran.inf"), fixed.files.at("veteran.inf"));
      EXPECT_EQ(one.files.at("veteran.ps"), fixed.files.at("veteran.ps"));
    }
  }
  EXPECT_EQ(all.files.at("veteran.inf"), reports);

  InputFiles with_tree = veteran();
  with_tree.emplace_back("trees.json", all.files.at("veteran.json"));
  const RunResult predicted = run_oxlan_args({"predict", "-m", "4", "trees.json", "veteran.csv"}, with_tree);
  EXPECT_EQ(predicted.status, 0) << predicted.err;
  const RunResult scored =
      run_oxlan_args({"score", "--time", "time", "--status", "status", "trees.json", "veteran.csv"}, with_tree);
  EXPECT_EQ(scored.status, 0) << scored.err;
}

TEST(CvPruning, TheSameBytesOnOneTwoAndEveryThread) {
  std::vector<RunResult> runs;
  for (const char* threads : {"1", "2", ""}) {
    std::vector<std::string> front{"--prune-stat", "cv", "--repeats", "2", "--json", "--html"};
    if (*threads != 0) front.insert(front.end(), {"--threads", threads});
    runs.push_back(run_oxlan_args(veteran_args(front), veteran()));
    ASSERT_EQ(runs.back().status, 0) << runs.back().err;
  }
  for (size_t k = 1; k < runs.size(); ++k) {
    EXPECT_EQ(runs[k].out, runs[0].out);
    for (const char* name : {"veteran.inf", "veteran.ps", "veteran.json", "veteran.html"})
      EXPECT_EQ(runs[k].files.at(name), runs[0].files.at(name)) << name;
  }
  EXPECT_NE(runs[0].out.find("(chosen by 2 x 5-fold cross-validation, seed 1, 1-SE rule)"), std::string::npos)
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
