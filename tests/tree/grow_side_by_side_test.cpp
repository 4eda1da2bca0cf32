// The waiting nodes searched side by side give the trees of the visit one node
// after the other: on random data whose growth the node, depth and size
// limits stop, every method's report, drawing and tree file are the same on
// one thread and on several, and the same nodes' covariates are searched
// (none that a limit makes useless).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <tuple>

#include "engine/fit.h"
#include "output/json_tree.h"
#include "support/rendered.h"

namespace oxlan {
namespace {

// Three ordinal covariates (one with many ties), a nominal one of 6 codes
// and a binary one; times depend on two of them so that trees grow deep.
std::string random_records(unsigned seed, int records) {
  std::mt19937 rng(seed);
  std::string text = "o o o n n r c\n";
  for (int i = 0; i < records; ++i) {
    const int age = 20 + static_cast<int>(rng() % 60);
    const int score = static_cast<int>(rng() % 8);
    const double marker = static_cast<double>(rng() % 100000) / 1000.0;
    const int stage = static_cast<int>(rng() % 6);
    const int sex = static_cast<int>(rng() % 2);
    const double time = 1.0 + static_cast<double>(rng() % 1000) / 10.0 + 0.8 * age + 15.0 * (stage % 3) + marker / 4;
    text += std::to_string(age) + " " + std::to_string(score) + " " + std::to_string(marker) + " " +
            std::to_string(stage) + " " + std::to_string(sex) + " " + std::to_string(time) + " " +
            std::to_string(rng() % 5 != 0 ? 1 : 0) + "\n";
  }
  return text;
}

DataSet load_records(const std::string& text) {
  const std::string path = ::testing::TempDir() + "side-by-side-" + std::to_string(::getpid()) + ".dat";
  std::ofstream(path) << text;
  DataSet data = load_data_file(path, 1);
  std::filesystem::remove(path);
  return data;
}

std::string tree_file(const DataSet& data, const FitResult& result) {
  std::vector<TreeRecord> records;
  for (const MethodFit& m : result.methods) records.push_back(m.tree);
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* out = ::open_memstream(&buffer, &size);
  write_tree_json(out, data, records);
  std::fclose(out);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// A fit and the covariate searches it reported, by method, node and covariate.
struct FitRun {
  FitResult result;
  std::map<std::tuple<int, int, int>, int> searched;
};

FitRun fit_at(const DataSet& data, const GrowthRules& rules, int threads) {
  FitRun r;
  FitOptions options;
  options.rules = rules;
  options.threads = threads;
  std::mutex lock;
  int method = 0;
  options.method_started = [&](int m) { method = m; };
  options.covariate_searched = [&](int node, int v) {
    const std::lock_guard hold(lock);
    ++r.searched[{method, node, v}];
  };
  r.result = fit(data, options);
  return r;
}

TEST(NodesSideBySide, SameTreesAndSearchesAsOneNodeAfterTheOther) {
  struct Case {
    const char* what;
    unsigned seed;
    int records;
    GrowthRules rules;
  };
  const auto rules = [](int max_nodes, int max_depth, int min_split, int min_leaf) {
    GrowthRules g;
    g.max_nodes = max_nodes;
    g.max_depth = max_depth;
    g.min_split = min_split;
    g.min_leaf = min_leaf;
    return g;
  };
  const Case cases[] = {
      {"the defaults: 39 nodes", 1, 1500, GrowthRules{}},
      {"the node limit inside a level", 2, 1500, rules(12, 10, 16, 8)},
      {"an odd node limit", 3, 900, rules(24, 10, 16, 8)},
      {"the depth limit", 4, 2000, rules(401, 3, 16, 8)},
      {"large nodes only", 5, 2000, rules(401, 10, 300, 100)},
      {"small leaves, many nodes", 6, 1200, rules(301, 12, 4, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DataSet data = load_records(random_records(c.seed, c.records));
    const FitRun one = fit_at(data, c.rules, 1);
    const std::string expected = tree_file(data, one.result);
    ASSERT_EQ(one.result.methods.size(), 5u);
    for (const int threads : {2, 8}) {
      SCOPED_TRACE(threads);
      const FitRun many = fit_at(data, c.rules, threads);
      ASSERT_EQ(many.result.methods.size(), one.result.methods.size());
      for (size_t i = 0; i < one.result.methods.size(); ++i) {
        SCOPED_TRACE("method " + std::to_string(one.result.methods[i].method));
        EXPECT_EQ(testing::report_of(many.result.methods[i]), testing::report_of(one.result.methods[i]));
        EXPECT_EQ(testing::drawing_of(many.result.methods[i]), testing::drawing_of(one.result.methods[i]));
        EXPECT_EQ(many.result.methods[i].node_limit, one.result.methods[i].node_limit);
      }
      EXPECT_EQ(tree_file(data, many.result), expected);
      EXPECT_EQ(many.result.diagnostics, one.result.diagnostics);
      EXPECT_EQ(many.searched, one.searched);
    }
  }
}

}  // namespace
}  // namespace oxlan
