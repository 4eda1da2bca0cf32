// oxlan score through the real binary: the importance that the tree file
// carries, the scores of a tree file against its own records, and the
// requests that are usage errors.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "e2e/harness.h"

namespace oxlan {
namespace {

using namespace oxlan::e2e;
using nlohmann::json;

const std::vector<std::string> kVeteranRoles{"--time", "time", "--status", "status"};

// veteran.csv grown by every method, with its tree file.
const InputFiles& veteran_files() {
  static const InputFiles files = [] {
    std::vector<std::string> args{"--json", "-q", "--nominal", "celltype"};
    args.insert(args.end(), kVeteranRoles.begin(), kVeteranRoles.end());
    args.push_back("veteran.csv");
    const RunResult r = run_oxlan_args(args, {{"veteran.csv", source_file("examples/veteran.csv")}});
    EXPECT_EQ(r.status, 0) << r.err;
    return InputFiles{{"veteran.csv", source_file("examples/veteran.csv")},
                      {"veteran.json", r.files.count("veteran.json") ? r.files.at("veteran.json") : "{}"}};
  }();
  return files;
}

RunResult score(std::vector<std::string> args, InputFiles files = veteran_files()) {
  args.insert(args.begin(), "score");
  return run_oxlan_args(args, files);
}

TEST(Importance, SumsTheKeptSplitsLogRankStatisticsPerCovariate) {
  const json doc = json::parse(veteran_files()[1].second);
  for (const json& tree : doc.at("trees")) {
    std::map<int, double> sums;
    for (const json& node : tree.at("nodes"))
      if (node.at("in_pruned_tree").get<bool>() && !node.at("pruned_leaf").get<bool>())
        sums[node.at("split").at("covariate").get<int>()] += node.at("lrank").get<double>();
    ASSERT_EQ(tree.at("importance").size(), sums.size());
    double previous = INFINITY;
    for (const json& item : tree.at("importance")) {
      const int covariate = item.at("covariate").get<int>();
      EXPECT_NEAR(item.at("importance").get<double>(), sums.at(covariate), 1e-12);
      EXPECT_EQ(item.at("name"), doc.at("covariates").at(covariate - 1).at("name"));
      EXPECT_LE(item.at("importance").get<double>(), previous);
      previous = item.at("importance").get<double>();
    }
  }
  // One line per method on standard output, the largest first.
  std::vector<std::string> args{"--nominal", "celltype", "-m", "3"};
  args.insert(args.end(), kVeteranRoles.begin(), kVeteranRoles.end());
  args.push_back("veteran.csv");
  const RunResult r = run_oxlan_args(args, {veteran_files()[0]});
  EXPECT_NE(r.out.find("method 3 (km): 27 nodes grown, 9 after pruning\n  importance: karno 47.62, "), std::string::npos)
      << r.out;
}

TEST(Score, EveryTreeOfTheFileWithTheNullModelFirst) {
  std::vector<std::string> args = kVeteranRoles;
  for (const char* a : {"--json", "s.json", "--csv", "s.csv", "veteran.json", "veteran.csv"}) args.push_back(a);
  const RunResult r = score(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("horizon: 144 (the 75th percentile of the scored records' times)"), std::string::npos);
  EXPECT_NE(r.out.find("null model          1   0.5000   0.2108   0.0000\n1 likelihood"), std::string::npos) << r.out;
  const json s = json::parse(r.files.at("s.json"));
  ASSERT_EQ(s.at("methods").size(), 5u);
  for (const json& m : s.at("methods")) {
    EXPECT_NEAR(m.at("skill").get<double>(), 1 - m.at("ibs").get<double>() / m.at("ibs_null").get<double>(), 1e-15);
    EXPECT_GT(m.at("c").get<double>(), 0.7);
  }
  EXPECT_EQ(r.files.at("s.csv").substr(0, 40), "method,name,leaves,c,ibs,skill,horizon\n0");

  // The training records given: G and the null model from them, the same here.
  args = kVeteranRoles;
  for (const char* a : {"-m", "km", "--train", "veteran.csv", "--horizon", "144", "--json", "t.json", "veteran.json",
                        "veteran.csv"})
    args.push_back(a);
  const RunResult t = score(args);
  ASSERT_EQ(t.status, 0) << t.err;
  const json tj = json::parse(t.files.at("t.json"));
  EXPECT_EQ(tj.at("methods").size(), 1u);
  EXPECT_DOUBLE_EQ(tj.at("methods")[0].at("ibs").get<double>(), s.at("methods")[2].at("ibs").get<double>());
  EXPECT_DOUBLE_EQ(tj.at("null").at("ibs").get<double>(), s.at("null").at("ibs").get<double>());
}

TEST(Score, NoComparablePairGivesNoConcordance) {
  // Three censored records: C is NA, not one half.
  InputFiles files = veteran_files();
  std::string csv = source_file("examples/veteran.csv");
  std::string head = csv.substr(0, csv.find('\n') + 1);
  files.push_back({"censored.csv", head + "1,\"squamous\",72,0,60,7,69,0\n1,\"large\",100,0,60,7,69,0\n"
                                          "1,\"adeno\",150,0,80,7,69,0\n"});
  std::vector<std::string> args = kVeteranRoles;
  for (const char* a : {"-m", "2", "--csv", "c.csv", "veteran.json", "censored.csv"}) args.push_back(a);
  const RunResult r = score(args, files);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.files.at("c.csv").find("\n2,logrank,10,NA,"), std::string::npos) << r.files.at("c.csv");
}

// A negative time is named whole; a skill without a null model's IBS is NA
// in the table and the CSV, null in the JSON (never -nan).
TEST(Score, NegativeTimesAndUndefinedSkills) {
  InputFiles files = veteran_files();
  files.push_back({"negative.csv", "trt,celltype,time,status,karno,diagtime,age,prior\n1,squamous,-3,1,60,7,69,0\n"});
  std::vector<std::string> args = kVeteranRoles;
  for (const char* a : {"-m", "2", "veteran.json", "negative.csv"}) args.push_back(a);
  RunResult r = score(args, files);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("\"-3\" is negative (a survival time is 0 or more)"), std::string::npos) << r.err;

  // Every scored record censored after the horizon: IBS(null) = 0 at tau = 1.
  std::string late = "trt,celltype,time,status,karno,diagtime,age,prior\n";
  for (int i = 0; i < 6; ++i) late += "1,squamous," + std::to_string(500 + i) + ",0,60,7,69,0\n";
  files.push_back({"late.csv", late});
  args = kVeteranRoles;
  for (const char* a : {"-m", "2", "--horizon", "1", "--csv", "s.csv", "--json", "s.json", "veteran.json", "late.csv"})
    args.push_back(a);
  r = score(args, files);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string& text : {r.out, r.files.at("s.csv"), r.files.at("s.json")})
    EXPECT_EQ(text.find("nan"), std::string::npos) << text;
  EXPECT_NE(r.out.find("2 logrank"), std::string::npos);
  EXPECT_NE(r.out.find("NA"), std::string::npos) << r.out;
}

// The tree file names its table's response: the growing call's roles need
// not be given again, and its --nominal and --ignore are accepted and checked.
TEST(Score, TheTreeFileNamesTheResponseColumns) {
  std::vector<std::string> given = kVeteranRoles;
  for (const char* a : {"-m", "2", "veteran.json", "veteran.csv"}) given.push_back(a);
  const RunResult expected = score(given);
  ASSERT_EQ(expected.status, 0) << expected.err;
  const json doc = json::parse(veteran_files()[1].second);
  EXPECT_EQ(doc.at("data").at("time"), "time");
  EXPECT_EQ(doc.at("data").at("status"), "status");
  EXPECT_EQ(doc.at("data").at("event"), json::array());
  RunResult r = score({"-m", "2", "--nominal", "celltype", "veteran.json", "veteran.csv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected.out);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } refused[] = {
      {{"--nominal", "karno", "veteran.json", "veteran.csv"}, "--nominal karno: the trees of veteran.json take it as ordinal"},
      {{"--nominal", "sex", "veteran.json", "veteran.csv"}, "--nominal sex: the trees of veteran.json have no covariate of that name"},
      {{"--ignore", "age", "veteran.json", "veteran.csv"}, "--ignore age: the trees of veteran.json take it as a covariate"},
  };
  for (const auto& c : refused) {
    r = score(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "oxlan: score: " + c.message);
  }
}

TEST(Score, ProgressAndQuiet) {
  std::vector<std::string> args = kVeteranRoles;
  for (const char* a : {"-m", "2", "--progress", "veteran.json", "veteran.csv"}) args.push_back(a);
  RunResult r = score(args);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string line = "\roxlan: scoring method 2 (logrank)";
  EXPECT_EQ(r.err, line + "\r" + std::string(line.size() - 1, ' ') + "\r");
  args = kVeteranRoles;
  for (const char* a : {"-q", "--csv", "s.csv", "veteran.json", "veteran.csv"}) args.push_back(a);
  r = score(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.files.count("s.csv"), 1u);
}

TEST(Score, BadRequestsAreUsageErrors) {
  InputFiles files = veteran_files();
  files.push_back({"covariates.dat", "o o\n1 2\n3 4\n"});
  files.push_back({"exists.csv", "x"});
  json old = json::parse(veteran_files()[1].second);
  old.erase("root_km");  // a file of an earlier version: no root curve, no response columns
  for (const char* key : {"time", "status", "event"}) old["data"].erase(key);
  files.push_back({"old.json", old.dump()});
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases{
      {{"--horizon", "0", "veteran.json", "veteran.csv"}, "--horizon must be greater than 0"},
      {{"--horizon", "5000", "veteran.json", "veteran.csv"}, "at most the largest observed time"},
      {{"--horizon", "soon", "veteran.json", "veteran.csv"}, "is not a number"},
      {{"--horizon", "", "veteran.json", "veteran.csv"}, "--horizon: '' is not a number"},
      {{"--horizon", "0x10", "veteran.json", "veteran.csv"}, "--horizon: '0x10' is not a number"},
      {{"--event", "7", "veteran.json", "veteran.csv"},
       "--event 7: no record of veteran.csv with a time has status 7 (column \"status\")"},
      {{"-m", "7", "veteran.json", "veteran.csv"}, "is not a method"},
      {{"veteran.json"}, "needs TREEFILE and DATAFILE"},
      {{"veteran.json", "covariates.dat"}, "needs one survival time column (code r)"},
      {{"--csv", "exists.csv", "veteran.json", "veteran.csv"}, "exists.csv exists; use -f"},
      {{"-f", "--csv", "veteran.csv", "veteran.json", "veteran.csv"}, "an input is never overwritten, even with -f"},
      {{"old.json", "veteran.csv"}, "give the training records with --train"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = kVeteranRoles;
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = score(args, files);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.files.at("exists.csv"), "x");
  }
  // Without --time and --status, nor a tree file that names them, a table cannot be scored.
  const RunResult r = score({"old.json", "veteran.csv"}, files);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--time"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace oxlan
