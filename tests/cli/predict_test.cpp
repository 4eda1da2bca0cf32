// predict: the training file lands in every pruned leaf with exactly the
// leaf's cases; values a split never saw go to the larger daughter and are
// flagged; bad tree files and requests end with their statuses.
#include "cli/predict.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "data/fatal.h"
#include "data/table_reader.h"
#include "support/engine_run.h"

namespace oxlan {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string source_path(const std::string& relative) { return std::string(OXLAN_SOURCE_DIR) + "/" + relative; }

// A private folder per test, removed afterwards.
class PredictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("predict_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  // The predictions as rows of fields, the header first.
  std::vector<std::vector<std::string>> predict(const PredictRequest& base) {
    PredictRequest request = base;
    request.output = (dir_ / "predictions.csv").string();
    request.force = true;  // the file of the previous call
    EXPECT_EQ(run_predict(request), 0);
    std::ifstream in(request.output);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> fields;
      std::stringstream split(line);
      std::string field;
      while (std::getline(split, field, ',')) fields.push_back(field);
      if (!line.empty() && line.back() == ',') fields.emplace_back();
      rows.push_back(fields);
    }
    return rows;
  }

  fs::path dir_;
};

class TrainingFile : public PredictTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(TrainingFile, EveryRecordReachesItsOwnLeaf) {
  testing::EngineRun run;
  testing::run_example(GetParam(), {1, 2, 3, 4, 5}, run);
  ASSERT_EQ(run.data.n_records, run.data.n_obs) << "every record of the fixture is used";
  const std::string tree_file = write("tree.json", testing::tree_json(run));
  const json doc = json::parse(std::ifstream(tree_file));
  for (int m = 1; m <= 5; ++m) {
    SCOPED_TRACE("method " + std::to_string(m));
    const auto rows = predict({tree_file, source_path(GetParam()), 0, m, {100, 365.25}, ""});
    ASSERT_EQ(rows.size(), static_cast<size_t>(run.data.n_obs) + 1);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"record", "node", "median", "km_median", "cases", "deaths",
                                                 "S(100)", "S(365.25)", "unseen"}));
    std::map<int, int> landed;
    for (int r = 0; r < run.data.n_obs; ++r) {
      const auto& row = rows[r + 1];
      ASSERT_EQ(row.size(), 9u);
      EXPECT_EQ(row[0], std::to_string(r + 1));
      EXPECT_EQ(std::stoi(row[1]), run.pruned_leaf[m - 1][r]) << "record " << r + 1;
      EXPECT_EQ(row[8], "0");
      ++landed[std::stoi(row[1])];
    }
    for (const auto& [leaf, count] : landed) {
      const json& node = doc.at("trees").at(m - 1).at("nodes").at(leaf);
      EXPECT_TRUE(node.at("pruned_leaf").get<bool>());
      EXPECT_EQ(count, node.at("cases").get<int>()) << "leaf " << leaf;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, TrainingFile,
                         ::testing::Values("examples/veteran.dat", "examples/lung.dat",
                                           "tests/golden/veteran-recoded.dat", "examples/veteran.csv",
                                           "examples/lung.csv"));

// 40 records: code 0 of the nominal covariate dies at time 1 (24 records),
// code 1 at time 10 (16 records); the ordinal covariate has the same value
// everywhere. The root splits {0} left, {1} right; both daughters are pure.
std::string nominal_training() {
  std::string text = "n o r c\n";
  for (int i = 0; i < 40; ++i) text += i < 24 ? "0 5 1 1\n" : "1 5 10 1\n";
  return text;
}

// 36 records: x = 1..15 die at 1, x = 16..30 and six missing x at 10. The
// split on the copy that puts missing values above all others wins: x <= 15
// left, missing right.
std::string ordinal_training() {
  std::string text = "o r c\n";
  for (int x = 1; x <= 30; ++x) text += std::to_string(x) + (x <= 15 ? " 1 1\n" : " 10 1\n");
  for (int i = 0; i < 6; ++i) text += "NA 10 1\n";
  return text;
}

std::string tree_of(const std::string& data_file, int method) {
  testing::EngineRun run;
  testing::run_engine(data_file, {method}, run);
  return testing::tree_json(run);
}

TEST_F(PredictTest, UnseenCategoriesAndMissingValuesGoToTheLargerDaughter) {
  const std::string tree_file = write("tree.json", tree_of(write("train.dat", nominal_training()), 2));
  const json split = json::parse(std::ifstream(tree_file))["trees"][0]["nodes"][0]["split"];
  EXPECT_EQ(split["left_categories"], json::array({"0"}));
  EXPECT_EQ(split["right_categories"], json::array({"1"}));
  EXPECT_EQ(split["missing_seen"], false);
  EXPECT_EQ(split["unseen"], "left");

  // r and c may be absent; the ordinal covariate is not split on, so its values do not matter.
  const std::string data = write("new.dat", "n o\n0 1\n1 NA\n7 2\nNA 3\n1.0 4\n");
  const auto rows = predict({tree_file, data, 0, 0, {0.5, 1, 10, 11}, ""});
  const std::vector<std::vector<std::string>> expected = {
      {"record", "node", "median", "km_median", "cases", "deaths", "S(0.5)", "S(1)", "S(10)", "S(11)", "unseen"},
      // Every case of both leaves dies: past their last time S stays 0.
      {"1", "1", "1", "1", "24", "24", "1", "0", "0", "0", "0"},
      {"2", "2", "10", "10", "16", "16", "1", "1", "0", "0", "0"},
      {"3", "1", "1", "1", "24", "24", "1", "0", "0", "0", "1"},   // code 7: never seen
      {"4", "1", "1", "1", "24", "24", "1", "0", "0", "0", "1"},   // missing: the node had none
      {"5", "2", "10", "10", "16", "16", "1", "1", "0", "0", "0"},
  };
  EXPECT_EQ(rows, expected);
}

// The same data as a table with text labels: predict matches covariates by
// name, needs only the columns that the tree splits on, and reads labels.
TEST_F(PredictTest, TablesMatchByNameAndLabel) {
  std::string train = "group,x,time,status\n";
  for (int i = 0; i < 40; ++i) train += i < 24 ? "short,5,1,1\n" : "long,5,10,1\n";
  testing::EngineRun run;
  TableRequest table;
  table.file = write("train.csv", train);
  table.time = "time";
  table.status = "status";
  table.nominal = {"group"};
  read_table(table, run.data);
  testing::run_engine(table.file, {2}, run, true);
  const std::string tree_file = write("tree.json", testing::tree_json(run));
  const json split = json::parse(std::ifstream(tree_file))["trees"][0]["nodes"][0]["split"];
  EXPECT_EQ(split["right_categories"], json::array({"short"}));  // codes: long 0, short 1

  // No x column, columns in another order, a quoted label, an unseen label, missing ones.
  const std::string data = write("new.csv", "id,group\n1,short\n2,\"long\"\n3,medium\n4,NA\n5,\n");
  const auto rows = predict({tree_file, data, 0, 0, {}, ""});
  ASSERT_EQ(rows.size(), 6u);
  const std::pair<const char*, const char*> expected[] = {{"2", "0"}, {"1", "0"}, {"2", "1"}, {"2", "1"}, {"2", "1"}};
  for (int r = 0; r < 5; ++r) {
    EXPECT_EQ(rows[r + 1][1], expected[r].first) << "record " << r + 1;
    EXPECT_EQ(rows[r + 1].back(), expected[r].second) << "record " << r + 1;
  }

  // Without the column the tree splits on, nothing is predicted.
  PredictRequest request{tree_file, write("bad.csv", "id,x\n1,2\n"), 0, 0, {}, (dir_ / "out.csv").string()};
  try {
    run_predict(request);
    ADD_FAILURE() << "a table without the split's column was accepted";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status & 0xFF, 255);
  }
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
}

TEST_F(PredictTest, MissingOrdinalValuesFollowTheTrainingCases) {
  const std::string tree_file = write("tree.json", tree_of(write("train.dat", ordinal_training()), 2));
  const json split = json::parse(std::ifstream(tree_file))["trees"][0]["nodes"][0]["split"];
  EXPECT_EQ(split["cut"], 15);
  EXPECT_EQ(split["missing"], "right");
  EXPECT_EQ(split["missing_seen"], true);

  const std::string data = write("new.dat", "r o c\n5 15 1\n5 15.5 0\n5 NA 1\n");
  const auto rows = predict({tree_file, data, 0, 0, {}, ""});
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1][1], "1");
  EXPECT_EQ(rows[2][1], "2");
  EXPECT_EQ(rows[3][1], "2");
  EXPECT_EQ(rows[3].back(), "0");
}

int status_of(const PredictRequest& request) {
  try {
    return run_predict(request);
  } catch (const ProgramExit& e) {
    return e.status & 0xFF;
  } catch (const UsageError&) {
    return 2;
  }
}

TEST_F(PredictTest, BadTreeFilesAndRequests) {
  const std::string veteran = source_path("examples/veteran.dat");
  testing::EngineRun run;
  testing::run_engine(veteran, {1, 2, 3, 4, 5}, run);
  const std::string good = testing::tree_json(run);
  json other_version = json::parse(good);
  other_version["format_version"] = 2;
  json no_km = json::parse(good);
  for (auto& node : no_km["trees"][1]["nodes"]) node["km"] = nullptr;
  const std::string single = tree_of(veteran, 3);

  struct Case {
    const char* what;
    std::string tree;
    std::string data;  // empty: veteran.dat
    int method;
    int status;
  };
  const Case cases[] = {
      {"not JSON", "{\"format\": ", "", 2, 255},
      {"JSON of another kind", "[1, 2]", "", 2, 255},
      {"another format version", other_version.dump(), "", 2, 255},
      {"a pruned leaf without its curve", no_km.dump(), "", 2, 255},
      {"several trees, no method", good, "", 0, 2},
      {"a method the file lacks", single, "", 2, 2},
      {"one tree, no method needed", single, "", 0, 0},
      {"too few covariates", good, "n n o\n1 2 3\n", 2, 255},
      {"an ordinal column for a nominal covariate", good, "o n o o o o\n1 2 3 4 5 6\n", 2, 255},
      {"an incomplete record", good, "n n o o o n\n1 2 3\n", 2, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string tree_file = write("tree.json", c.tree);
    const std::string data = c.data.empty() ? veteran : write("new.dat", c.data);
    EXPECT_EQ(status_of({tree_file, data, 0, c.method, {}, (dir_ / "out.csv").string()}), c.status);
    // A failed run leaves nothing behind.
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
    }
    fs::remove(dir_ / "out.csv");
  }
  EXPECT_EQ(status_of({(dir_ / "absent.json").string(), veteran, 0, 2, {}, ""}), 255);
}

}  // namespace
}  // namespace oxlan
