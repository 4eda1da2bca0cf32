// A data file of a million records and ten covariates, generated at run time:
// methods 1, 2 and 3 alone, and all five in one run, go to completion within
// a bound of resident memory far below a copy per node. The run's wall time
// and the program's peak resident memory are printed and recorded as test
// properties.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

constexpr int kRecords = 1'000'000;

// splitmix64: the same file on every machine, whatever the standard library.
struct Random {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0; }
};

// Seven ordinal and three nominal covariates, two with missing values; the
// hazard depends on covariates 1 and 8, the rest is noise; 30% censored. The
// site (covariate 9) takes `sites` codes, the last of them written as missing.
std::string huge_file(int sites) {
  Random rng{20261223};
  std::string text = "o o o o o o o n n n r c\n";
  text.reserve(static_cast<size_t>(kRecords) * 48);
  char line[160];
  for (int i = 0; i < kRecords; ++i) {
    const int age = rng.below(100);
    const int stage = rng.below(5);
    const double rate = 0.01 * (1.0 + age / 25.0) * (1.0 + stage);
    const double time = std::floor(-std::log(rng.uniform()) / rate * 10.0) / 10.0 + 0.1;
    const int died = rng.below(10) < 7 ? 1 : 0;
    const int dose = rng.below(1000);
    char dose_text[16];
    if (rng.below(20) == 0) {
      std::snprintf(dose_text, sizeof dose_text, "NA");
    } else {
      std::snprintf(dose_text, sizeof dose_text, "%d.%02d", dose / 100, dose % 100);
    }
    const int site = rng.below(sites);  // sites - 1 stands for a missing site
    std::snprintf(line, sizeof line, "%d %s %d %d %d %s %d %d %s %d %.1f %d\n", age, dose_text, rng.below(10),
                  rng.below(50), rng.below(3), rng.below(50) == 0 ? "." : "1", rng.below(7), stage,
                  site == sites - 1 ? "NA" : std::to_string(site).c_str(), rng.below(2), time, died);
    text += line;
  }
  return text;
}


// One run of the dialogue on the file with the given menu answer: its
// result, wall time and the program's peak resident memory, printed and
// recorded as test properties.
struct HugeRun {
  RunResult result;
  double seconds = 0.0;
  double peak_mb = 0.0;
};
HugeRun run_huge(const std::string& answer, const char* what, int sites) {
  RunOptions options;
  options.files = {{"big.dat", huge_file(sites)}};
  options.timeout_seconds = 900;
  const auto start = std::chrono::steady_clock::now();
  HugeRun run;
  run.result = run_oxlan_with("big.dat\n" + answer + "\n", options);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The largest of any child so far: every test runs in a process of its own
  // (gtest_discover_tests), whose only child is this run.
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  run.peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  std::printf("a million records, %s: %.1f s, peak resident memory %.0f MB\n", what, run.seconds, run.peak_mb);
  ::testing::Test::RecordProperty("seconds", std::to_string(run.seconds));
  ::testing::Test::RecordProperty("peak_rss_mb", std::to_string(static_cast<long>(run.peak_mb)));
  return run;
}

void expect_within_memory(double peak_mb) {
#ifdef OXLAN_SANITIZED
  // The sanitizers' shadow memory and quarantine dwarf the program's own.
  EXPECT_LT(peak_mb, 8192.0);
#else
  // One sorted list per ordinal covariate shared by all nodes: the data and a
  // few arrays of a million entries, nothing per node. On one thread that is
  // about 190 MB; on many threads the searches side by side add their scratch
  // (at most 64 MB at this size) and the partitions side by side some 10 MB,
  // and more when the machine is so busy that the threads' allocations
  // overlap longer (75 MB more at a load of 30 on 15 cores). The bound
  // catches a copy per node or per thread (one copy of the data alone is
  // 48 MB); the benchmark holds the figure of a quiet machine.
  EXPECT_LT(peak_mb, 360.0);
#endif
}

TEST(HugeInput, AMillionRecordsRunMethodOneToTheEnd) {
  const HugeRun run = run_huge("1", "method 1", 21);
  const RunResult& r = run.result;
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string& report = r.files.at("big.inf");
  EXPECT_EQ(report.rfind("constant hazard method\n----------------------\nBefore Prune\n", 0), 0u);
  EXPECT_NE(report.find("After Prune\n"), std::string::npos);
  // The root holds every record, and the hazard's dependence shows as splits.
  EXPECT_NE(report.find("\n0 \t 1000000 \t 1 \t 2 \t "), std::string::npos) << report.substr(0, 600);
  const std::string& drawing = r.files.at("big.ps");
  EXPECT_EQ(drawing.rfind("%!PS-Adobe-3.0\n", 0), 0u);
  EXPECT_EQ(drawing.substr(drawing.size() - 27), "%%Trailer\n%%Pages: 1\n%%EOF\n");
  expect_within_memory(run.peak_mb);
}

// The log-rank and Kaplan-Meier searches hold the node's event-time grid and
// their lists besides the data, alone and in a run of all five methods, in
// which every method's scratch is given back before the next one starts. The
// site has 9 codes here: the subset walks of 21 would take minutes.
void expect_complete_run(const std::string& answer, const char* what, const std::string& title, int pages) {
#ifdef OXLAN_SANITIZED
  GTEST_SKIP() << "minutes under the sanitizers; the method-1 run covers the million records there";
#endif
  const HugeRun run = run_huge(answer, what, 9);
  const RunResult& r = run.result;
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string& report = r.files.at("big.inf");
  EXPECT_EQ(report.rfind(title, 0), 0u) << report.substr(0, 200);
  EXPECT_NE(report.find("After Prune\n"), std::string::npos);
  const std::string& drawing = r.files.at("big.ps");
  EXPECT_EQ(drawing.substr(drawing.size() - 27), "%%Trailer\n%%Pages: " + std::to_string(pages) + "\n%%EOF\n");
  expect_within_memory(run.peak_mb);
}

TEST(HugeInput, AMillionRecordsRunMethodTwoToTheEnd) {
  expect_complete_run("2", "method 2", "log rank method\n", 1);
}

TEST(HugeInput, AMillionRecordsRunMethodThreeToTheEnd) {
  expect_complete_run("3", "method 3", "Gordon-Olshen method\n", 1);
}

TEST(HugeInput, AMillionRecordsRunAllFiveMethodsToTheEnd) {
  expect_complete_run("", "all five methods", "constant hazard method\n", 5);
}

}  // namespace
}  // namespace oxlan::e2e
