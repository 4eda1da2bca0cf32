// A table gives the same trees as the equivalent data file: R's lung and
// veteran tables, written by write.csv, against the .dat files of the same
// data, all five methods, report and drawing compared byte for byte.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "data/derived.h"
#include "data/reader.h"
#include "data/table_reader.h"
#include "engine/fit.h"
#include "e2e/harness.h"
#include "support/capture.h"
#include "support/rendered.h"

namespace oxlan {
namespace {

struct Outputs {
  std::string report;
  std::string drawing;
};

// All five methods on the data, as the dialogue runs them after its menu.
Outputs run_all_methods(DataSet& data) {
  classify_covariates(data);
  FitOptions options;
  options.threads = 1;
  Outputs o;
  for (const MethodFit& m : fit(data, options).methods) {
    o.report += testing::report_of(m);
    o.drawing += testing::drawing_of(m);
  }
  return o;
}

class Files {
 public:
  Files() {
    dir_ = ::testing::TempDir() + "oxlan-trees-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir_);
  }
  ~Files() { std::filesystem::remove_all(dir_); }
  std::string put(const std::string& name, const std::string& content) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

 private:
  std::string dir_;
};

Outputs from_data_file(const std::string& path) {
  DataSet data;
  read_data(path, data);
  return run_all_methods(data);
}

Outputs from_table(const TableRequest& request) {
  DataSet data;
  read_table(request, data);
  return run_all_methods(data);
}

TEST(TableTrees, LungCsvGivesTheDataFileTrees) {
  const Files files;
  // Both files are named lung.*: the stem appears in the drawing.
  const std::string dat = files.put("lung.dat", e2e::source_file("examples/lung.dat"));
  TableRequest r;
  r.file = files.put("lung.csv", e2e::source_file("examples/lung.csv"));
  r.time = "time";
  r.status = "status";
  r.event = {"2"};  // R's coding: 1 censored, 2 dead
  r.ignore = {"inst"};
  r.nominal = {"sex"};  // 1 male, 2 female: codes 0 and 1, as in the data file
  const Outputs expected = from_data_file(dat);
  const Outputs got = from_table(r);
  EXPECT_EQ(got.report, expected.report);
  EXPECT_EQ(got.drawing, expected.drawing);
}

TEST(TableTrees, VeteranCsvGivesTheDataFileTreesWithCellTypesInLabelOrder) {
  // The data file codes celltype 0 squamous, 1 smallcell, 2 adeno, 3 large;
  // the table's labels sort adeno, large, smallcell, squamous. With the data
  // file's codes renumbered in that order the two must agree to the byte.
  const int renumbered[4] = {3, 2, 0, 1};
  std::istringstream in(e2e::source_file("examples/veteran.dat"));
  std::string line;
  std::getline(in, line);
  std::string dat = line + "\n";
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream values(line);
    std::vector<std::string> v;
    for (std::string token; values >> token;) v.push_back(token);
    ASSERT_EQ(v.size(), 8u) << line;
    v[1] = std::to_string(renumbered[std::stoi(v[1])]);
    for (size_t i = 0; i < v.size(); ++i) dat += (i ? " " : "") + v[i];
    dat += "\n";
  }
  const Files files;
  TableRequest r;
  r.file = files.put("veteran.csv", e2e::source_file("examples/veteran.csv"));
  r.time = "time";
  r.status = "status";
  r.nominal = {"trt", "celltype", "prior"};
  DataSet table;
  read_table(r, table);
  EXPECT_EQ(table.labels[1], (std::vector<std::string>{"adeno", "large", "smallcell", "squamous"}));
  EXPECT_EQ(table.labels[5], (std::vector<std::string>{"0", "10"}));
  const Outputs expected = from_data_file(files.put("veteran.dat", dat));
  const Outputs got = run_all_methods(table);
  EXPECT_NE(got.report.find("Gordon-Olshen method"), std::string::npos);
  EXPECT_EQ(got.report, expected.report);
  EXPECT_EQ(got.drawing, expected.drawing);
}

TEST(TableTrees, PbcTsvGrowsEveryMethod) {
  const Files files;
  TableRequest r;
  r.file = files.put("pbc.tsv", e2e::source_file("examples/pbc.tsv"));
  r.separator = '\t';
  r.time = "time";
  r.status = "status";
  r.event = {"2"};  // 0 censored, 1 transplant (censored here), 2 dead
  r.nominal = {"sex"};
  r.ignore = {"id"};
  DataSet data;
  read_table(r, data);
  EXPECT_EQ(data.n_records, 418);
  EXPECT_EQ(data.n_obs, 418);
  EXPECT_EQ(data.n_meas0, 17);
  EXPECT_EQ(data.labels[2], (std::vector<std::string>{"f", "m"}));
  int deaths = 0;
  for (int i = 0; i < data.n_obs; ++i) deaths += data.y[1][i] == 0.0f;
  EXPECT_EQ(deaths, 161);
  const Outputs o = run_all_methods(data);
  EXPECT_NE(o.report.find("global normalization"), std::string::npos);
}

}  // namespace
}  // namespace oxlan
