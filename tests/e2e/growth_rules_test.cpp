// The growth rules of the command line, checked by brute force over the tree
// file of every method on seeded random data: daughters' sizes, the sizes and
// depths of split nodes, the node limit, what pruning keeps, and --no-prune.
// Also the usage errors of bad values and the dialogue's untouched defaults.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

using nlohmann::json;

// Three ordinal covariates (one with missing values) and a nominal one; the
// hazard depends on the first and on the nominal one; about 30% censored.
std::string random_file(unsigned seed, int records) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::string text = "o o o n r c\n";
  for (int i = 0; i < records; ++i) {
    const int a = static_cast<int>(unit(rng) * 100);
    const int b = static_cast<int>(unit(rng) * 50);
    const int site = static_cast<int>(unit(rng) * 5);
    const double rate = 0.01 * (1 + a / 25.0) * (site == 2 ? 2.5 : 1.0);
    const int time = 1 + static_cast<int>(-std::log(1.0 - unit(rng)) / rate);
    const bool censored = unit(rng) < 0.3;
    const std::string c = unit(rng) < 0.1 ? "NA" : std::to_string(static_cast<int>(unit(rng) * 8));
    text += std::to_string(a) + " " + std::to_string(b) + " " + c + " " + std::to_string(site) + " " +
            std::to_string(time) + " " + (censored ? "0" : "1") + "\n";
  }
  return text;
}

struct Rules {
  int min_split = 16, min_leaf = 8, max_depth = 10, max_nodes = 39;
  double prune_stat = 4;
  bool prune = true;
};

// Every rule over every tree of the file.
void expect_rules_kept(const json& doc, const Rules& rules) {
  ASSERT_EQ(doc["trees"].size(), 5u);
  const json& growth = doc["growth"];
  EXPECT_EQ(growth["min_split"], rules.min_split);
  EXPECT_EQ(growth["min_leaf"], rules.min_leaf);
  EXPECT_EQ(growth["max_depth"], rules.max_depth);
  EXPECT_EQ(growth["max_nodes"], rules.max_nodes);
  EXPECT_EQ(growth["prune"], rules.prune);
  for (const json& tree : doc["trees"]) {
    SCOPED_TRACE("method " + std::to_string(tree["method"].get<int>()));
    const json& nodes = tree["nodes"];
    EXPECT_LE(static_cast<int>(nodes.size()), rules.max_nodes);
    EXPECT_EQ(tree["node_count"].get<size_t>(), nodes.size());
    const auto split = [&](int i) { return !nodes[i]["split"].is_null(); };
    const auto kept_split = [&](int i) {
      return nodes[i]["in_pruned_tree"].get<bool>() && !nodes[i]["pruned_leaf"].get<bool>();
    };
    for (size_t i = 0; i < nodes.size(); ++i) {
      const json& node = nodes[i];
      SCOPED_TRACE("node " + std::to_string(i));
      if (!node["parent"].is_null()) {
        EXPECT_GE(node["cases"].get<int>(), rules.min_leaf);
      }
      if (split(i)) {
        EXPECT_GE(node["cases"].get<int>(), rules.min_split);
        EXPECT_LE(node["depth"].get<int>(), rules.max_depth);
        const int left = node["left"].get<int>();
        EXPECT_EQ(nodes[left]["cases"].get<int>() + nodes[left + 1]["cases"].get<int>(), node["cases"].get<int>());
      }
      if (!rules.prune) {
        EXPECT_TRUE(node["in_pruned_tree"].get<bool>());
        EXPECT_EQ(node["pruned_leaf"].get<bool>(), !split(i));
      } else if (kept_split(i)) {
        const int left = node["left"].get<int>();
        const bool split_daughter = kept_split(left) || kept_split(left + 1);
        EXPECT_TRUE(node["lrank"].get<double>() > rules.prune_stat || split_daughter);
      }
    }
  }
}

TEST(GrowthRules, EveryTreeKeepsTheRulesItWasGrownWith) {
  const InputFiles files{{"random.dat", random_file(20261225, 1500)}};
  std::vector<std::pair<std::vector<std::string>, Rules>> cases;
  cases.push_back({{}, Rules{}});
  {
    Rules r;
    r.min_leaf = 30;
    r.min_split = 60;
    cases.push_back({{"--min-leaf", "30"}, r});  // min-split follows as 2 x min-leaf
  }
  {
    Rules r;
    r.min_leaf = 3;
    r.min_split = 16;
    r.max_nodes = 301;
    cases.push_back({{"--min-leaf", "3", "--max-nodes", "301"}, r});  // min-split stays 16
  }
  {
    Rules r;
    r.min_split = 100;
    r.max_depth = 2;
    cases.push_back({{"--min-split", "100", "--max-depth", "2"}, r});
  }
  {
    Rules r;
    r.max_depth = 0;
    cases.push_back({{"--max-depth", "0"}, r});
  }
  {
    Rules r;
    r.max_nodes = 4;  // a tree then holds at most 3 nodes
    r.prune_stat = 0;
    cases.push_back({{"--max-nodes", "4", "--prune-stat", "0"}, r});
  }
  {
    Rules r;
    r.prune_stat = 12.5;
    r.min_leaf = 5;
    r.min_split = 10;
    r.max_nodes = 101;
    cases.push_back({{"--prune-stat", "12.5", "--min-leaf", "5", "--min-split", "10", "--max-nodes", "101"}, r});
  }
  {
    Rules r;
    r.prune = false;
    r.max_nodes = 61;
    cases.push_back({{"--no-prune", "--max-nodes", "61"}, r});
  }
  for (const auto& [options, rules] : cases) {
    std::string name;
    for (const std::string& o : options) name += o + " ";
    SCOPED_TRACE(name);
    std::vector<std::string> args{"-q", "--json", "-o", "out"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("random.dat");
    const RunResult r = run_oxlan_args(args, files);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_rules_kept(json::parse(r.files.at("out.json")), rules);
  }
}

// The node limit names itself, and a larger one lets every method grow past
// the default's 39 nodes.
TEST(GrowthRules, NodeLimitIsNamedAndCanBeRaised) {
  const InputFiles files{{"random.dat", random_file(7, 3000)}};
  const RunResult small = run_oxlan_args({"-m", "2", "--max-nodes", "7", "random.dat"}, files);
  ASSERT_EQ(small.status, 0) << small.err;
  EXPECT_NE(small.out.find("method 2 (logrank): 7 nodes grown"), std::string::npos) << small.out;
  EXPECT_NE(small.out.find("; growth stopped at the 7-node limit\n"), std::string::npos) << small.out;

  const RunResult large = run_oxlan_args({"-q", "--json", "--max-nodes", "2001", "--min-leaf", "4",
                                          "random.dat"}, files);
  ASSERT_EQ(large.status, 0) << large.err;
  const json doc = json::parse(large.files.at("random.json"));
  for (const json& tree : doc["trees"]) EXPECT_GT(tree["node_count"].get<int>(), 39) << tree["method"];
}

TEST(GrowthRules, BadValuesAreUsageErrorsNamingTheOptionAndItsRange) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--min-leaf", "0"}, "oxlan: --min-leaf: '0' is not a whole number of at least 1"},
      {{"--min-leaf", "2.5"}, "oxlan: --min-leaf: '2.5' is not a whole number of at least 1"},
      {{"--min-split", "10"}, "oxlan: --min-split: '10' is not a whole number of at least 16 (2 x the default "
                              "--min-leaf 8)"},
      {{"--min-leaf", "10", "--min-split", "19"},
       "oxlan: --min-split: '19' is not a whole number of at least 20 (2 x --min-leaf)"},
      {{"--max-depth", "-1"}, "oxlan: --max-depth: '-1' is not a whole number of at least 0"},
      {{"--max-nodes", "0"}, "oxlan: --max-nodes: '0' is not a whole number from 1 to 65535"},
      {{"--max-nodes", "65536"}, "oxlan: --max-nodes: '65536' is not a whole number from 1 to 65535"},
      {{"--prune-stat", "-0.5"}, "oxlan: --prune-stat: '-0.5' is not a finite number of at least 0"},
      {{"--prune-stat", "nan"}, "oxlan: --prune-stat: 'nan' is not a finite number of at least 0"},
      {{"--prune-stat", "1e40"}, "oxlan: --prune-stat: '1e40' is not a finite number of at least 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::string> args = c.args;
    args.push_back("random.dat");
    const RunResult r = run_oxlan_args(args, {{"random.dat", random_file(1, 50)}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(c.err + "\n", 0), 0u) << r.err;
    EXPECT_EQ(r.files.size(), 1u);  // nothing written
  }
}

}  // namespace
}  // namespace oxlan::e2e
