// The progress reports of long nominal subset walks, in every method: one
// start per walk with its size, strides that add up to the walk less a part
// of a stride, and trees exactly those of a fit without reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <tuple>
#include <unistd.h>

#include "engine/fit.h"
#include "support/rendered.h"

namespace oxlan {
namespace {

// One ordinal covariate and one nominal of 18 codes, whose root walk scores
// 2^17 - 1 subsets.
std::string many_codes(int records) {
  std::mt19937 rng(18);
  std::string text = "o n r c\n";
  for (int i = 0; i < records; ++i) {
    const int code = static_cast<int>(rng() % 18);
    const double time = 1.0 + static_cast<double>(rng() % 5000) / 10.0 + 40.0 * (code % 3);
    text += std::to_string(rng() % 100) + " " + std::to_string(code) + " " + std::to_string(time) + " " +
            std::to_string(rng() % 4 != 0 ? 1 : 0) + "\n";
  }
  return text;
}

struct Walk {
  int starts = 0;
  long long subsets = 0;
  int categories = 0;
  long long walked = 0;
};

TEST(WalkMeter, ReportsEveryLongWalkOnceAndItsStrides) {
  const std::string path = ::testing::TempDir() + "walk-meter-" + std::to_string(::getpid()) + ".dat";
  std::ofstream(path) << many_codes(700);
  const DataSet data = load_data_file(path, 4);
  std::filesystem::remove(path);

  FitOptions plain;
  plain.threads = 4;
  const FitResult expected = fit(data, plain);

  FitOptions metered = plain;
  std::mutex lock;
  int method = 0;
  std::map<std::tuple<int, int, int>, Walk> walks;  // by method, node, covariate
  metered.method_started = [&](int m) { method = m; };
  metered.subsets_walked = [&](const WalkProgress& p) {
    const std::lock_guard hold(lock);
    Walk& w = walks[{method, p.node, p.covariate}];
    if (p.walked == 0) {
      ++w.starts;
      w.subsets = p.subsets;
      w.categories = p.categories;
    }
    w.walked += p.walked;
  };
  const FitResult result = fit(data, metered);

  for (int m = 1; m <= 5; ++m) EXPECT_EQ(walks.count({m, 0, 1}), 1u) << "method " << m << ": the root's walk";
  for (const auto& [key, w] : walks) {
    SCOPED_TRACE("method " + std::to_string(std::get<0>(key)) + ", node " + std::to_string(std::get<1>(key)));
    EXPECT_EQ(std::get<2>(key), 1);
    EXPECT_EQ(w.starts, 1);
    EXPECT_EQ(w.subsets, (1LL << (w.categories - 1)) - 1);
    EXPECT_GE(w.subsets, kMeteredWalk);
    EXPECT_LE(w.walked, w.subsets);
    EXPECT_LT(w.subsets - w.walked, 1LL << 16);
    EXPECT_EQ(w.walked % 64, 0);
  }
  ASSERT_EQ(result.methods.size(), expected.methods.size());
  for (size_t i = 0; i < result.methods.size(); ++i) {
    EXPECT_EQ(testing::report_of(result.methods[i]), testing::report_of(expected.methods[i]));
    EXPECT_EQ(testing::drawing_of(result.methods[i]), testing::drawing_of(expected.methods[i]));
  }
}

}  // namespace
}  // namespace oxlan
