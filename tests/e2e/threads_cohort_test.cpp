// A generated cohort of 20000 records, and files whose nodes have only two
// covariates to share out, give the same outputs at every thread count, with
// and without a cut limit (CTest label "slow").
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <optional>
#include <string>
#include <vector>

#include "e2e/thread_runs.h"

namespace oxlan::e2e {
namespace {

// A cohort of the benchmark's shape: x1..x4 normal, x5..x7 uniform on 0..10,
// three nominal covariates of codes 0..3, exponential times whose hazard
// depends on x1, x2, x3, x5 and the first two nominal covariates, about 30%
// censored. Built from the raw 32-bit draws of mt19937, the same everywhere.
std::string generated_cohort(int records) {
  std::mt19937 rng(20000);
  const auto uniform = [&] { return (rng() + 0.5) / 4294967296.0; };
  const auto normal = [&] { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); };
  const auto code = [&] {
    const double u = uniform();
    return u < 0.4 ? 0 : u < 0.7 ? 1 : u < 0.9 ? 2 : 3;
  };
  std::string text = "r c o o o o o o o n n n\n";
  char line[256];
  for (int i = 0; i < records; ++i) {
    double x[7];
    for (int j = 0; j < 4; ++j) x[j] = normal();
    for (int j = 4; j < 7; ++j) x[j] = 10.0 * uniform();
    const int a = code(), b = code(), c = code();
    const double risk = 0.5 * x[0] - 0.3 * x[1] + 0.2 * x[2] + 0.1 * x[4] + 0.3 * (a == 1) - 0.4 * (b == 2);
    const double event = -std::log(uniform()) / (0.1 * std::exp(risk));
    const double censor = -std::log(uniform()) / 0.06;
    std::snprintf(line, sizeof line, "%.6g %d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %d %d %d\n",
                  event < censor ? event : censor, event < censor ? 1 : 0, x[0], x[1], x[2], x[3], x[4], x[5], x[6],
                  a, b, c);
    text += line;
  }
  return text;
}

// Two covariates, one ordinal of nearly distinct values and one nominal of six
// codes, so that a node's search has little to share out but its cuts,
// subsets and event times.
std::string two_covariates(int records) {
  std::mt19937 rng(31);
  const auto uniform = [&] { return (rng() + 0.5) / 4294967296.0; };
  std::string text = "o n r c\n";
  char line[128];
  for (int i = 0; i < records; ++i) {
    const double x = 10.0 * uniform();
    const int g = static_cast<int>(6.0 * uniform());
    const double event = -std::log(uniform()) / (0.05 * std::exp(0.15 * x + 0.2 * (g % 3)));
    const double censor = -std::log(uniform()) / 0.04;
    std::snprintf(line, sizeof line, "%.5f %d %.6g %d\n", x, g, event < censor ? event : censor, event < censor ? 1 : 0);
    text += line;
  }
  return text;
}

using Options = std::vector<std::string>;

// The command line's report, drawing, tree file and console text at 1, 2 and
// all threads, with each of the given cut limits (none: exact).
void expect_same_command_line_outputs(const std::string& name, const std::string& content,
                                      const std::vector<Options>& limits = {Options{}, Options{"--max-cuts", "64"}}) {
  for (const Options& limit : limits) {
    std::optional<RunResult> one;
    for (const char* threads : {"1", "2", ""}) {
      SCOPED_TRACE(std::string(name) + ", threads " + (*threads ? threads : "all") +
                   (limit.empty() ? "" : ", --max-cuts " + limit.back()));
      RunOptions options;
      options.files = {{name, content}};
      options.timeout_seconds = 900;
      options.args = {"--json"};
      if (*threads) options.args.insert(options.args.end(), {"--threads", threads});
      options.args.insert(options.args.end(), limit.begin(), limit.end());
      options.args.push_back(name);
      const RunResult r = run_oxlan_with("", options);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      if (!one) {
        one = r;
        continue;
      }
      EXPECT_EQ(r.out, one->out);
      EXPECT_EQ(r.err, one->err);
      EXPECT_EQ(r.files, one->files);
    }
  }
}

TEST(Threads, FewCovariatesGiveTheSameOutputsAtEveryThreadCount) {
  expect_same_command_line_outputs("two.dat", two_covariates(20000));
}

// Nodes large enough that their preparation, the application of their split
// and the blocks of their 256 cuts run on the pool.
TEST(Threads, LargeNodesOfFewCovariatesGiveTheSameOutputsAtEveryThreadCount) {
  expect_same_command_line_outputs("two.dat", two_covariates(150000), {Options{"--max-cuts", "256"}});
}

TEST(Threads, GeneratedCohortGivesTheSameCommandLineOutputsAtEveryThreadCount) {
  expect_same_command_line_outputs("cohort.dat", generated_cohort(20000));
}

TEST(Threads, GeneratedCohortGivesTheSameOutputsAtEveryThreadCount) {
  const std::string cohort = generated_cohort(20000);
  expect_same_at_every_thread_count("cohort.dat", cohort);
  const ScopedEnv limit("OXLAN_MAX_CUTS", std::string("64"));
  expect_same_at_every_thread_count("cohort.dat", cohort);
}

}  // namespace
}  // namespace oxlan::e2e
