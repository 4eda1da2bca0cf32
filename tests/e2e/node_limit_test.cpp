// A raised node limit on 10^5 records: --max-nodes 2001 lets every method
// grow past the default's 39 nodes, and the run stays within the memory of
// the README's figures (the node tables grow with the nodes grown).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

// splitmix64: the same file on every machine, whatever the standard library.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0; }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
};

// Four continuous covariates and a nominal one of four codes; the hazard
// depends on two of them; about 30% censored.
std::string cohort(int records) {
  Random rng{20261225};
  std::string text = "o o o o n r c\n";
  char line[128];
  for (int i = 0; i < records; ++i) {
    const double x1 = rng.uniform() * 10, x2 = rng.uniform() * 10, x3 = rng.uniform(), x4 = rng.uniform() * 100;
    const int g = rng.below(4);
    const double rate = 0.02 * std::exp(0.15 * x1 + 0.3 * g);
    const double time = -std::log(rng.uniform()) / rate;
    std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.2f %d %.3f %d\n", x1, x2, x3, x4, g, time,
                  rng.uniform() < 0.3 ? 0 : 1);
    text += line;
  }
  return text;
}

TEST(NodeLimit, TwoThousandAndOneNodesGrowPast39InEveryMethod) {
#ifdef OXLAN_SANITIZED
  GTEST_SKIP() << "minutes under the sanitizers; the growth rules' tests cover the limits there";
#endif
  RunOptions options;
  options.files = {{"cohort.dat", cohort(100'000)}};
  options.args = {"-q", "--json", "--max-nodes", "2001", "cohort.dat"};
  options.timeout_seconds = 900;
  const RunResult r = run_oxlan_with("", options);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.files.at("cohort.json"));
  ASSERT_EQ(doc["trees"].size(), 5u);
  for (const auto& tree : doc["trees"]) {
    const int nodes = tree["node_count"].get<int>();
    std::printf("method %d: %d nodes\n", tree["method"].get<int>(), nodes);
    EXPECT_GT(nodes, 39) << "method " << tree["method"];
    EXPECT_LE(nodes, 2001);
  }
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::printf("peak resident memory %.0f MB\n", peak_mb);
  EXPECT_LT(peak_mb, 200.0);
}

}  // namespace
}  // namespace oxlan::e2e
