// Tables with entry times, case weights and subject ids, through the real
// binary: entries of 0 are no entry, a whole weight k grows the tree of k
// copies, and each bad value is refused with a message naming the file, the
// line and the column.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

using Json = nlohmann::json;

// The CSV rows of a table (header first), split at commas; the bundled
// tables quote only their header names and labels without commas.
std::vector<std::vector<std::string>> rows_of(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream f(line);
    std::string field;
    while (std::getline(f, field, ',')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

std::string csv_of(const std::vector<std::vector<std::string>>& rows) {
  std::string text;
  for (const auto& row : rows) {
    for (size_t k = 0; k < row.size(); ++k) text += (k > 0 ? "," : "") + row[k];
    text += "\n";
  }
  return text;
}

TEST(RiskSets, EntriesOfZeroGiveTheBytesOfNoEntry) {
  auto rows = rows_of(source_file("examples/lung.csv"));
  for (size_t r = 0; r < rows.size(); ++r) rows[r].push_back(r == 0 ? "\"entry\"" : "0");
  const InputFiles files{{"lung.csv", csv_of(rows)}};
  const std::vector<std::string> roles{"-q", "--json", "--time", "time", "--status", "status", "--event", "2",
                                       "--nominal", "sex"};
  std::vector<std::string> with_entry = roles, without = roles;
  with_entry.insert(with_entry.end(), {"--entry", "entry", "lung.csv"});
  without.insert(without.end(), {"--ignore", "entry", "lung.csv"});
  const RunResult a = run_oxlan_args(with_entry, files);
  const RunResult b = run_oxlan_args(without, files);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  for (const char* name : {"lung.inf", "lung.ps", "lung.json"}) EXPECT_EQ(a.files.at(name), b.files.at(name)) << name;
}

// The nodes of the first tree as the JSON file has them: the cases by
// weight where the data have weights.
struct NodeView {
  double cases = 0, deaths_count = 0;
  Json split;
  double statistic = 0, lrank = 0;
  bool leaf = false;
  std::vector<double> time, survival, at_risk, deaths;
};

std::vector<NodeView> nodes_of(const std::string& json) {
  std::vector<NodeView> nodes;
  const Json file = Json::parse(json);
  for (const Json& n : file["trees"][0]["nodes"]) {
    NodeView v;
    v.cases = n.contains("weight") ? n["weight"].get<double>() : n["cases"].get<double>();
    v.deaths_count = n.contains("weight") ? n["weighted_deaths"].get<double>() : n["deaths"].get<double>();
    v.split = n["split"];
    v.statistic = n["statistic"].get<double>();
    v.lrank = n["lrank"].is_null() ? 0.0 : n["lrank"].get<double>();
    v.leaf = n["pruned_leaf"].get<bool>();
    if (!n["km"].is_null()) {
      v.time = n["km"]["time"].get<std::vector<double>>();
      v.survival = n["km"]["survival"].get<std::vector<double>>();
      v.at_risk = n["km"]["n_risk"].get<std::vector<double>>();
      v.deaths = n["km"]["n_event"].get<std::vector<double>>();
    }
    nodes.push_back(v);
  }
  return nodes;
}

void expect_same_trees(const std::vector<NodeView>& a, const std::vector<NodeView>& b, double tolerance) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    SCOPED_TRACE("node " + std::to_string(k));
    EXPECT_EQ(a[k].cases, b[k].cases);
    EXPECT_EQ(a[k].deaths_count, b[k].deaths_count);
    EXPECT_EQ(a[k].split, b[k].split);
    EXPECT_NEAR(a[k].statistic, b[k].statistic, tolerance * (1 + std::abs(b[k].statistic)));
    EXPECT_NEAR(a[k].lrank, b[k].lrank, tolerance * (1 + std::abs(b[k].lrank)));
    EXPECT_EQ(a[k].leaf, b[k].leaf);
    EXPECT_EQ(a[k].time, b[k].time);
    ASSERT_EQ(a[k].survival.size(), b[k].survival.size());
    for (size_t j = 0; j < a[k].survival.size(); ++j) EXPECT_NEAR(a[k].survival[j], b[k].survival[j], 1e-12);
    EXPECT_EQ(a[k].at_risk, b[k].at_risk);
    EXPECT_EQ(a[k].deaths, b[k].deaths);
  }
}

// The heart data (start, stop] with the weights 1, 2, 3 of its column w,
// against the table holding w copies of each row, every method: ordinal
// covariates, then surgery and transplant as nominal ones; methods 4 and 5,
// which take no entry, on the stop times alone; every search, then with the
// cut limit, which takes its quantiles by weight. The copies grow through the
// plain kernels, which sum in float.
TEST(RiskSets, WholeWeightsGrowTheTreeOfCopies) {
  const auto rows = rows_of(source_file("examples/heart.csv"));
  std::vector<std::vector<std::string>> copies{rows[0]};
  for (size_t r = 1; r < rows.size(); ++r) {
    const int w = std::stoi(rows[r][8]);
    for (int k = 0; k < w; ++k) copies.push_back(rows[r]);
  }
  // The copies of one subject overlap one another: they go without --id.
  const InputFiles files{{"heart.csv", source_file("examples/heart.csv")}, {"copies.csv", csv_of(copies)}};
  for (const std::string method : {"1", "2", "3", "4", "5"}) {
    for (const auto& [nominal, max_cuts] : {std::pair{false, ""}, {true, ""}, {false, "6"}}) {
      // Methods 1 to 3 with the entry times and on the stop times alone, where
      // the copies take the plain search; methods 4 and 5 take no entry.
      for (const bool entry : {true, false}) {
        if (entry && method > "3") continue;
        SCOPED_TRACE("method " + method + (nominal ? ", nominal" : ", ordinal") + ", max cuts " + max_cuts +
                     (entry ? ", entry times" : ", no entry times"));
        std::vector<std::string> roles{"-q", "--json", "-m", method, "--time", "stop", "--status", "event"};
        roles.insert(roles.end(), {entry ? "--entry" : "--ignore", "start"});
        if (*max_cuts != '\0') roles.insert(roles.end(), {"--max-cuts", max_cuts});
        if (nominal) roles.insert(roles.end(), {"--nominal", "surgery,transplant"});
        std::vector<std::string> weighted = roles, copied = roles;
        // Without entry the rows of a subject overlap: they go without --id.
        weighted.insert(weighted.end(), {"--weight", "w", entry ? "--id" : "--ignore", "id", "heart.csv"});
        copied.insert(copied.end(), {"--ignore", "w,id", "copies.csv"});
        const RunResult a = run_oxlan_args(weighted, files);
        const RunResult b = run_oxlan_args(copied, files);
        ASSERT_EQ(a.status, 0) << a.err;
        ASSERT_EQ(b.status, 0) << b.err;
        const std::vector<NodeView> tree = nodes_of(a.files.at("heart.json"));
        EXPECT_GT(tree.size(), 3u);
        // The plain kernels sum in float (methods 4 and 5 the times and their squares).
        expect_same_trees(tree, nodes_of(b.files.at("copies.json")), entry ? 1e-6 : 1e-5);
      }
    }
  }
}

// Weights of 1 through the weighted search give the plain search's tree, every method.
TEST(RiskSets, UnitWeightsGiveThePlainTree) {
  auto rows = rows_of(source_file("examples/lung.csv"));
  for (size_t r = 0; r < rows.size(); ++r) rows[r].push_back(r == 0 ? "\"w\"" : "1");
  const InputFiles files{{"lung.csv", csv_of(rows)}};
  for (const std::string method : {"1", "2", "3", "4", "5"}) {
    SCOPED_TRACE("method " + method);
    const std::vector<std::string> roles{"-q",       "--json", "-m",      method, "--time",    "time",
                                         "--status", "status", "--event", "2",    "--nominal", "sex"};
    std::vector<std::string> weighted = roles, plain = roles;
    weighted.insert(weighted.end(), {"--weight", "w", "lung.csv"});
    plain.insert(plain.end(), {"--ignore", "w", "lung.csv"});
    const RunResult a = run_oxlan_args(weighted, files);
    const RunResult b = run_oxlan_args(plain, files);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    // The plain search sums in float, the weighted one in double.
    const std::vector<NodeView> tree = nodes_of(a.files.at("lung.json"));
    EXPECT_GT(tree.size(), 3u);
    expect_same_trees(tree, nodes_of(b.files.at("lung.json")), 1e-4);
    EXPECT_NE(a.files.at("lung.json").find("\"counts\":\"weighted\""), std::string::npos);
  }
}

TEST(RiskSets, BadValuesAreRefusedNamingTheRecord) {
  const std::string header = "t,s,e,w,id,x\n";
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> roles;
    std::string message;
  };
  const std::vector<Case> cases{
      {"entry at the exit", "5,1,0,1,a,1\n3,1,3,1,b,2\n", {"--entry", "e"},
       "t.csv:3: column \"e\": \"3\" is not before the time 3 (column \"t\")"},
      {"entry after the exit", "5,1,7,1,a,1\n", {"--entry", "e"}, "t.csv:2: column \"e\": \"7\" is not before"},
      {"negative entry", "5,1,-1,1,a,1\n", {"--entry", "e"}, "t.csv:2: column \"e\": \"-1\" is negative"},
      {"missing entry", "5,1,NA,1,a,1\n", {"--entry", "e"}, "t.csv:2: column \"e\": \"NA\" is missing"},
      {"negative weight", "5,1,0,1,a,1\n4,0,0,-2,b,1\n", {"--weight", "w"},
       "t.csv:3: column \"w\": \"-2\" is negative (a weight is 0 or more)"},
      {"missing weight", "5,1,0,,a,1\n", {"--weight", "w"}, "t.csv:2: column \"w\": \"\" is missing"},
      {"infinite weight", "5,1,0,Inf,a,1\n", {"--weight", "w"}, "t.csv:2: column \"w\": \"Inf\" is not a finite number"},
      {"text weight", "5,1,0,heavy,a,1\n", {"--weight", "w"}, "t.csv:2: column \"w\": \"heavy\" is not a number\n"},
      {"missing id", "5,1,0,1,,1\n", {"--id", "id"}, "t.csv:2: column \"id\": \"\" is missing"},
      {"overlapping intervals", "5,1,0,1,a,1\n9,1,2,1,b,1\n7,1,4,1,a,1\n", {"--entry", "e", "--id", "id"},
       "t.csv:4: column \"id\": \"a\" has the interval (4, 7], which overlaps (0, 5] on line 2"},
      {"two rows of an id without entry", "5,1,0,1,a,1\n9,1,2,1,a,1\n", {"--id", "id"},
       "t.csv:3: column \"id\": \"a\" has the interval (0, 9], which overlaps (0, 5] on line 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"-q", "-m", "2", "--time", "t", "--status", "s"};
    args.insert(args.end(), c.roles.begin(), c.roles.end());
    for (const char* role : {"e", "w", "id"}) {
      const bool named = std::find(c.roles.begin(), c.roles.end(), role) != c.roles.end();
      if (!named) args.insert(args.end(), {"--ignore", role});
    }
    args.push_back("t.csv");
    const RunResult r = run_oxlan_args(args, {{"t.csv", header + c.body}});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.files.count("t.inf"), 0u);
  }
}

TEST(RiskSets, MethodsWithoutAWeightedFormAreRefused) {
  const RunResult r = run_oxlan_args(
      {"-q", "-m", "5", "--time", "stop", "--status", "event", "--entry", "start", "--ignore", "w,id", "heart.csv"},
      {{"heart.csv", source_file("examples/heart.csv")}});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("method 5 (global) does not take delayed entry: its sums of squares"), std::string::npos)
      << r.err;
  const RunResult z = run_oxlan_args({"-q", "-m", "1", "--time", "t", "--status", "s", "--weight", "w", "t.csv"},
                                     {{"t.csv", "t,s,w,x\n5,1,0,1\n6,0,1,2\n"}});
  EXPECT_NE(z.status, 0);
  EXPECT_NE(z.err.find("every event has the weight 0"), std::string::npos) << z.err;
  const RunResult d = run_oxlan_args({"-q", "--weight", "w", "x.dat"}, {{"x.dat", "1 2\n"}});
  EXPECT_NE(d.err.find("--entry, --weight and --id apply to tables"), std::string::npos) << d.err;
}

// oxlan score with whole weights scores as the copies of the records (G,
// C and the IBS); with entry times the IBS is not available, and says why.
TEST(RiskSets, ScoreWeighsTheBrierScoreAndHasNoneWithEntryTimes) {
  const auto rows = rows_of(source_file("examples/heart.csv"));
  std::vector<std::vector<std::string>> copies{rows[0]};
  for (size_t r = 1; r < rows.size(); ++r)
    for (int k = 0; k < std::stoi(rows[r][8]); ++k) copies.push_back(rows[r]);
  const InputFiles files{{"heart.csv", source_file("examples/heart.csv")}, {"copies.csv", csv_of(copies)}};
  const RunResult grown = run_oxlan_args({"-q", "--json", "-m", "1,2", "--time", "stop", "--status", "event",
                                          "--weight", "w", "--ignore", "start,id", "heart.csv"},
                                         files);
  ASSERT_EQ(grown.status, 0) << grown.err;
  InputFiles with_tree = files;
  with_tree.push_back({"heart.json", grown.files.at("heart.json")});
  const std::vector<std::string> score{"score", "--horizon", "150", "--json", "s.json", "heart.json"};
  std::vector<std::string> weighted = score, copied = score;
  weighted.insert(weighted.end(), {"--weight", "w", "heart.csv"});
  copied.push_back("copies.csv");
  const RunResult a = run_oxlan_args(weighted, with_tree), b = run_oxlan_args(copied, with_tree);
  ASSERT_EQ(a.status, 0) << a.err;
  ASSERT_EQ(b.status, 0) << b.err;
  const Json x = Json::parse(a.files.at("s.json")), y = Json::parse(b.files.at("s.json"));
  EXPECT_NEAR(x["null"]["ibs"].get<double>(), y["null"]["ibs"].get<double>(), 1e-12);
  for (size_t m = 0; m < 2; ++m) {
    for (const char* field : {"c", "ibs", "ibs_null", "skill"})
      EXPECT_NEAR(x["methods"][m][field].get<double>(), y["methods"][m][field].get<double>(), 1e-12) << field;
  }
  EXPECT_EQ(a.out.find("not available"), std::string::npos) << a.out;

  std::vector<std::string> entry = weighted;
  entry.insert(entry.end() - 1, {"--entry", "start"});
  const RunResult e = run_oxlan_args(entry, with_tree);
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.out.find("\nIBS: not available with entry times: its inverse probability of censoring weights "
                       "assume every record at risk from time 0\n"),
            std::string::npos)
      << e.out;
  const Json z = Json::parse(e.files.at("s.json"));
  EXPECT_TRUE(z["null"]["ibs"].is_null());
  EXPECT_TRUE(z["methods"][0]["ibs"].is_null());
  EXPECT_TRUE(z["methods"][0]["c"].is_number());
}

// Cross-validation with entry times chooses by C, and every output says so;
// with weights alone it chooses by the weighted IBS as on plain data.
TEST(RiskSets, CrossValidationWithEntryTimesChoosesByC) {
  const InputFiles files{{"heart.csv", source_file("examples/heart.csv")}};
  const std::vector<std::string> roles{"--threads", "2", "--time", "stop", "--status", "event", "--weight", "w"};
  std::vector<std::string> cv{"cv", "--json", "-m", "1,2", "--prune-stat", "0,4,10"};
  cv.insert(cv.end(), roles.begin(), roles.end());
  std::vector<std::string> with_entry = cv, weights_only = cv;
  with_entry.insert(with_entry.end(), {"--entry", "start", "--id", "id", "heart.csv"});
  weights_only.insert(weights_only.end(), {"--ignore", "start,id", "heart.csv"});
  const RunResult e = run_oxlan_args(with_entry, files);
  ASSERT_EQ(e.status, 0) << e.err;
  EXPECT_NE(e.out.find("\nchosen by C: the IBS is not available with entry times"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find("\nbest: the largest mean C; 1-SE: the largest threshold within one standard error of it\n"),
            std::string::npos)
      << e.out;
  const Json ej = Json::parse(e.files.at("heart-cv.json"));
  EXPECT_EQ(ej["score"], "C");
  for (const Json& row : ej["summary"]) {
    EXPECT_TRUE(row["ibs_mean"].is_null());
    EXPECT_TRUE(row["c_mean"].is_number());
  }
  const RunResult w = run_oxlan_args(weights_only, files);
  ASSERT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(w.out.find("chosen by C"), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("best: the smallest mean IBS"), std::string::npos) << w.out;
  const Json wj = Json::parse(w.files.at("heart-cv.json"));
  EXPECT_FALSE(wj.contains("score"));
  for (const Json& row : wj["summary"]) EXPECT_TRUE(row["ibs_mean"].is_number());

  // A growing run's choice by cross-validation: its console line and its tree file.
  std::vector<std::string> grow{"--json", "-m", "2", "--prune-stat", "cv"};
  grow.insert(grow.end(), roles.begin(), roles.end());
  grow.insert(grow.end(), {"--entry", "start", "--id", "id", "heart.csv"});
  const RunResult g = run_oxlan_args(grow, files);
  ASSERT_EQ(g.status, 0) << g.err;
  EXPECT_NE(g.out.find("by 5-fold cross-validation, seed 1, 1-SE rule on C)"), std::string::npos) << g.out;
  const Json growth = Json::parse(g.files.at("heart.json"))["trees"][0]["growth"];
  EXPECT_EQ(growth["score"], "C");
  EXPECT_TRUE(growth["candidates"][0]["c_se"].is_number());
  // The tree file reads back.
  InputFiles with_tree = files;
  with_tree.push_back({"heart.json", g.files.at("heart.json")});
  const RunResult scored = run_oxlan_args({"score", "--entry", "start", "heart.json", "heart.csv"}, with_tree);
  EXPECT_EQ(scored.status, 0) << scored.err;

  const RunResult d = run_oxlan_args({"cv", "--entry", "e", "x.dat"}, {{"x.dat", "1 2\n"}});
  EXPECT_EQ(d.status, 2);
  EXPECT_NE(d.err.find("--entry, --weight and --id apply to tables"), std::string::npos) << d.err;
}

}  // namespace
}  // namespace oxlan::e2e
