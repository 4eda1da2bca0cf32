// The tree file against the report it accompanies, against its schema, and
// the Kaplan-Meier curves of its terminal nodes against hand computations.
#include "output/json_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "output/km_curve.h"
#include "support/engine_run.h"
#include "support/tree_file_checks.h"

namespace oxlan {
namespace {

using nlohmann::json;

std::string source_path(const std::string& relative) { return std::string(OXLAN_SOURCE_DIR) + "/" + relative; }

std::string without_header(const std::string& table) {
  size_t at = 0;
  for (int line = 0; line < 2; ++line) at = table.find('\n', at) + 1;
  return table.substr(at);
}

// Null, or the double of the shortest decimal of a float.
bool is_shortest_float(const json& value) {
  if (value.is_null()) return true;
  const double d = value.get<double>();
  char text[32];
  *std::to_chars(text, text + 31, static_cast<float>(d)).ptr = '\0';
  return std::strtod(text, nullptr) == d;
}

class TreeFileOnExamples : public ::testing::TestWithParam<const char*> {};

// All five methods in one run, as `oxlan --json` runs them.
TEST_P(TreeFileOnExamples, AgreesWithTheReportAndTheSchema) {
  testing::EngineRun run;
  testing::run_example(GetParam(), {1, 2, 3, 4, 5}, run);
  const std::string text = testing::tree_json(run);
  const json doc = json::parse(text);

  EXPECT_EQ(doc.at("data").at("records_used").get<int>(), run.data.n_obs);
  EXPECT_EQ(doc.at("data").at("records_read").get<int>(), run.data.n_records);
  ASSERT_EQ(doc.at("trees").size(), 5u);
  for (int m = 0; m < 5; ++m) {
    SCOPED_TRACE("method " + std::to_string(m + 1));
    const json& tree = doc.at("trees").at(m);
    EXPECT_EQ(tree.at("method").get<int>(), m + 1);
    EXPECT_EQ(testing::report_rows(doc, tree, false), without_header(run.grown_tables[m]));
    EXPECT_EQ(testing::report_rows(doc, tree, true), without_header(run.pruned_tables[m]));

    // The pruned leaves share out the cases; each curve counts its node's deaths.
    int cases = 0;
    for (const json& node : tree.at("nodes")) {
      const bool leaf = node.at("pruned_leaf").get<bool>();
      EXPECT_EQ(node.at("km").is_null(), !leaf);
      if (!leaf) continue;
      cases += node.at("cases").get<int>();
      int deaths = 0;
      for (const json& d : node.at("km").at("n_event")) deaths += d.get<int>();
      EXPECT_EQ(deaths, node.at("deaths").get<int>()) << "node " << node.at("id");
    }
    EXPECT_EQ(cases, run.data.n_obs);
  }

  // Engine floats appear as their shortest decimals (0.1f as 0.1), never widened.
  for (const json& tree : doc.at("trees")) {
    for (const json& node : tree.at("nodes")) {
      for (const char* field : {"median", "statistic", "lrank"}) {
        EXPECT_TRUE(is_shortest_float(node.at(field)));
      }
      if (!node.at("split").is_null()) {
        EXPECT_TRUE(is_shortest_float(node.at("split").at("cut")));
      }
      if (!node.at("km").is_null()) {
        for (const json& t : node.at("km").at("time")) EXPECT_TRUE(is_shortest_float(t));
      }
    }
  }

  const std::string path = ::testing::TempDir() + "/tree_file_test_" +
                           std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                           std::filesystem::path(GetParam()).stem().string() + ".json";
  std::ofstream(path) << text;
  bool available = true;
  const std::string violation = testing::schema_violation(path, available);
  std::filesystem::remove(path);
  if (!available) GTEST_SKIP() << "python3-jsonschema is not installed for /usr/bin/python3: schema not checked";
  EXPECT_EQ(violation, "");
}

INSTANTIATE_TEST_SUITE_P(Examples, TreeFileOnExamples,
                         ::testing::Values("examples/veteran.dat", "examples/lung.dat",
                                           "tests/golden/veteran-recoded.dat", "examples/veteran.csv",
                                           "examples/lung.csv"));

// A table's labels name the categories of a nominal split.
TEST(TreeFile, NominalSplitsOfATableNameTheirLabels) {
  testing::EngineRun run;
  testing::run_example("examples/veteran.csv", {2}, run);
  const json doc = json::parse(testing::tree_json(run));
  const json& celltype = doc.at("covariates").at(1);
  EXPECT_EQ(celltype.at("name"), "celltype");
  EXPECT_EQ(celltype.at("categories"), json::parse(R"([{"code": 0, "label": "adeno"}, {"code": 1, "label": "large"},
      {"code": 2, "label": "smallcell"}, {"code": 3, "label": "squamous"}])"));
  // Each split on the cell type lists the categories of its node by label.
  int splits = 0;
  std::vector<std::string> all;
  for (const json& node : doc.at("trees").at(0).at("nodes")) {
    const json& split = node.at("split");
    if (split.is_null() || split.at("covariate") != 2) continue;
    ++splits;
    for (const char* side : {"left_categories", "right_categories"}) {
      for (const json& label : split.at(side)) all.push_back(label.get<std::string>());
    }
  }
  ASSERT_GT(splits, 0) << "method 2 splits on the cell type";
  all.erase(std::unique((std::sort(all.begin(), all.end()), all.begin()), all.end()), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"adeno", "large", "smallcell", "squamous"}));
}

// lung has missing ordinal values: a split on a covariate's copy sends them
// right, a split on the covariate itself left, and the file says which.
TEST(TreeFile, MissingOrdinalValuesGoWhereTheSplitSentThem) {
  testing::EngineRun run;
  testing::run_engine(source_path("examples/lung.dat"), {1, 2, 3, 4, 5}, run);
  int seen = 0;
  for (int m = 0; m < 5; ++m) {
    const TreeRecord& record = run.records[m];
    for (const NodeRecord& node : record.nodes) {
      if (node.left == 0 || node.nominal || !node.missing_seen) continue;
      ++seen;
      const bool copy = node.covariate != node.row;
      EXPECT_EQ(node.missing, copy ? Side::right : Side::left) << "method " << m + 1 << " node " << node.id;
    }
  }
  EXPECT_GT(seen, 0);
}

// Times 1, 2, 2+, 3, 4+, 5 (+ censored): at 1, 6 at risk, 1 death: S = 5/6;
// at 2, 5 at risk: S = 5/6 * 4/5 = 2/3; at 3, 3 at risk: S = 2/3 * 2/3 = 4/9;
// at 5, 1 at risk, 1 death: S = 0, where Greenwood's error is undefined.
TEST(KmCurve, HandComputedSteps) {
  const KmCurve km = km_curve({3, 2, 1, 5, 4, 2}, {true, true, true, true, false, false});
  EXPECT_EQ(km.time, (std::vector<float>{1, 2, 3, 5}));
  EXPECT_EQ(km.n_risk, (std::vector<int>{6, 5, 3, 1}));
  EXPECT_EQ(km.n_event, (std::vector<int>{1, 1, 1, 1}));
  const double expected[] = {5.0 / 6, 2.0 / 3, 4.0 / 9, 0.0};
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(km.survival[j], expected[j], 1e-15);
  EXPECT_NEAR(km.std_err[0], 5.0 / 6 * std::sqrt(1.0 / 30), 1e-15);
  EXPECT_NEAR(km.std_err[2], 4.0 / 9 * std::sqrt(1.0 / 30 + 1.0 / 20 + 1.0 / 6), 1e-15);
  EXPECT_TRUE(std::isnan(km.std_err[3]));
  EXPECT_EQ(km.max_time, 5.0f);
  EXPECT_EQ(km.median, 3.0);  // first step to 0.5 or below

  EXPECT_EQ(km_survival_at(km.time, km.survival, km.max_time, 0.5), 1.0);
  EXPECT_EQ(km_survival_at(km.time, km.survival, km.max_time, 2.0), km.survival[1]);
  EXPECT_EQ(km_survival_at(km.time, km.survival, km.max_time, 4.9), km.survival[2]);
  // Past the last time: 0 where the curve has reached 0 (as survfit's
  // extend = TRUE), undefined where it ends above 0 with a censored time.
  EXPECT_EQ(km_survival_at(km.time, km.survival, km.max_time, 5.1), 0.0);
  EXPECT_EQ(km_survival_at(km.time, km.survival, km.max_time, 1e30), 0.0);
  const KmCurve censored_last = km_curve({1, 2, 3}, {true, true, false});
  EXPECT_DOUBLE_EQ(*km_survival_at(censored_last.time, censored_last.survival, censored_last.max_time, 3.0), 1.0 / 3);
  EXPECT_EQ(km_survival_at(censored_last.time, censored_last.survival, censored_last.max_time, 3.5), std::nullopt);
  const KmCurve no_death = km_curve({4}, {false});
  EXPECT_EQ(km_survival_at(no_death.time, no_death.survival, no_death.max_time, 4.0), 1.0);
  EXPECT_EQ(km_survival_at(no_death.time, no_death.survival, no_death.max_time, 4.5), std::nullopt);

  // A prediction carries a leaf's last value to the tree's largest training
  // time (here 4.3039, a float just below its decimal), and no further.
  const float end = 4.3039f;
  const auto predicted = [&](double t) {
    return predicted_survival(censored_last.time, censored_last.survival, censored_last.max_time, end, t);
  };
  EXPECT_DOUBLE_EQ(*predicted(3.5), 1.0 / 3);
  EXPECT_LT(static_cast<double>(end), 4.3039);
  EXPECT_DOUBLE_EQ(*predicted(4.3039), 1.0 / 3);  // the largest time as the data wrote it
  EXPECT_EQ(predicted(4.304), std::nullopt);
  EXPECT_EQ(predicted_survival(km.time, km.survival, km.max_time, end, 1e30), 0.0);  // 0 stays 0
  EXPECT_EQ(predicted_survival(km.time, km.survival, km.max_time, 2.0f, 4.9), km.survival[2]);  // its own end
}

TEST(KmCurve, MedianAtExactlyOneHalfAndNeverReached) {
  // 4 deaths at 1, 2, 3, 4: S = 3/4, 1/2, ...: exactly 0.5 from 2 to 3 gives 2.5.
  EXPECT_EQ(km_curve({1, 2, 3, 4}, {true, true, true, true}).median, 2.5);
  // One death among four: S stays at 3/4.
  EXPECT_EQ(km_curve({1, 2, 3, 4}, {true, false, false, false}).median, std::nullopt);
  // No death at all: an empty curve.
  const KmCurve none = km_curve({7, 8}, {false, false});
  EXPECT_TRUE(none.time.empty());
  EXPECT_EQ(none.median, std::nullopt);
}

// Times in months: the median is the number the file wrote, not the float's
// value widened to a double (4.303899765014648), and so is a midpoint.
TEST(KmCurve, MedianIsTheTimesShortestDecimal) {
  EXPECT_EQ(km_curve({2.0f, 4.3039f, 7.1f}, {true, true, true}).median, 4.3039);
  EXPECT_EQ(km_curve({4.3f, 4.5f, 6.1f, 7.7f}, {true, true, true, true}).median, 5.3);  // (4.5 + 6.1) / 2
}

}  // namespace
}  // namespace oxlan
