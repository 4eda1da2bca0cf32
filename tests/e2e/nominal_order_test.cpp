// Many-level nominal covariates from the command line: refused with a
// message that names --nominal-order without it; with it a 30-level data file
// and a 1000-level table grow, say so, write their splits as category sets,
// and round-trip through the tree file into oxlan predict, the same bytes at
// any thread count.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <set>
#include <sstream>
#include <string>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

// n records whose hazard depends on the level (levels codes 0..levels-1).
std::string records(int n, int levels, bool csv, unsigned seed) {
  std::mt19937 rng(seed);
  std::string text = csv ? "time,status,grp,x\n" : "r c n o\n";
  for (int i = 0; i < n; ++i) {
    const int level = static_cast<int>(rng() % static_cast<unsigned>(levels));
    const int time = 1 + static_cast<int>(rng() % 300) * (1 + level % 5);
    const int status = rng() % 4 != 0 ? 1 : 0;
    const int x = static_cast<int>(rng() % 40);
    const std::string grp = csv ? "L" + std::to_string(level) : std::to_string(level);
    const char sep = csv ? ',' : ' ';
    text += std::to_string(time) + sep + std::to_string(status) + sep + grp + sep + std::to_string(x) + "\n";
  }
  return text;
}

TEST(NominalOrder, ThirtyLevelsNeedTheOptionAndGrowWithIt) {
  const std::string dat = records(2000, 30, false, 30);
  const std::string csv = records(2000, 30, true, 30);
  const RunResult refused = run_oxlan_args({"-m", "2", "k30.dat"}, {{"k30.dat", dat}});
  EXPECT_EQ(refused.status, 255);
  EXPECT_NE(refused.err.find("Nominal covariate has more than 25 distinct codes (missing counted; --nominal-order "
                             "allows up to 1024)"),
            std::string::npos)
      << refused.err;
  const RunResult table = run_oxlan_args({"-m", "2", "--time", "time", "--status", "status", "--nominal", "grp",
                                          "k30.csv"},
                                         {{"k30.csv", csv}});
  EXPECT_EQ(table.status, 255);
  EXPECT_NE(table.err.find("column \"grp\" has 30 distinct values; a nominal covariate takes at most 25 "
                           "(--nominal-order allows up to 1024)"),
            std::string::npos)
      << table.err;

  const RunResult grown = run_oxlan_args({"-m", "all", "--nominal-order", "--html", "k30.dat"}, {{"k30.dat", dat}});
  ASSERT_EQ(grown.status, 0) << grown.err;
  EXPECT_NE(grown.out.find("method 2 (logrank): "), std::string::npos);
  EXPECT_NE(grown.out.find("; nominal covariates split in the order of their O - E\n"), std::string::npos) << grown.out;
  // The report lists a nominal split's right categories as the exact search does.
  const std::string& report = grown.files.at("k30.inf");
  EXPECT_NE(report.find("            {"), std::string::npos) << report;
  EXPECT_NE(grown.files.at("k30.html").find("(--nominal-order)"), std::string::npos);
}

TEST(NominalOrder, AThousandLevelsRoundTripThroughTheTreeFile) {
  const std::string csv = records(8000, 1000, true, 1000);
  std::string first_json, first_inf, first_ps;
  for (const char* threads : {"1", "3"}) {
    const RunResult r = run_oxlan_args({"-m", "all", "--json", "--svg", "--threads", threads, "--nominal-order",
                                        "--time", "time", "--status", "status", "--nominal", "grp", "k.csv"},
                                       {{"k.csv", csv}});
    ASSERT_EQ(r.status, 0) << r.err;
    if (first_json.empty()) {
      first_json = r.files.at("k.json");
      first_inf = r.files.at("k.inf");
      first_ps = r.files.at("k.ps");
    } else {
      EXPECT_EQ(r.files.at("k.json"), first_json);
      EXPECT_EQ(r.files.at("k.inf"), first_inf);
      EXPECT_EQ(r.files.at("k.ps"), first_ps);
    }
  }
  const nlohmann::json doc = nlohmann::json::parse(first_json);
  EXPECT_EQ(doc["growth"]["nominal_order"], true);
  const size_t levels = doc["covariates"][0]["categories"].size();
  EXPECT_GT(levels, 990u);  // of 1000, a few may not occur in 8000 records
  // The root splits the levels: both sides together are every level.
  const nlohmann::json& split = doc["trees"][1]["nodes"][0]["split"];
  ASSERT_EQ(split["kind"], "nominal");
  EXPECT_EQ(split["left_categories"].size() + split["right_categories"].size(), levels);
  // A split with hundreds of categories on the right is drawn with a count.
  EXPECT_NE(first_ps.find(" codes}) show"), std::string::npos);

  // oxlan predict puts each training record in its tree leaf, none unseen.
  const RunResult p = run_oxlan_args({"predict", "-m", "2", "k.json", "k.csv"}, {{"k.json", first_json}, {"k.csv", csv}});
  ASSERT_EQ(p.status, 0) << p.err;
  std::istringstream lines(p.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line.substr(0, 12), "record,node,");
  std::set<int> leaves;
  for (const nlohmann::json& node : doc["trees"][1]["nodes"])
    if (node["in_pruned_tree"] == true && (node["pruned_leaf"] == true || node["left"].is_null()))
      leaves.insert(node["id"].get<int>());
  int rows = 0;
  while (std::getline(lines, line)) {
    ++rows;
    const size_t a = line.find(',');
    const int node = std::stoi(line.substr(a + 1));
    EXPECT_TRUE(leaves.count(node)) << line;
    EXPECT_EQ(line.substr(line.rfind(',') + 1), "0") << line;  // unseen
  }
  EXPECT_EQ(rows, 8000);
}

}  // namespace
}  // namespace oxlan::e2e
