#include "output/cut_label.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

namespace oxlan {
namespace {

TEST(ShortestDecimal, ReadsBackAsTheFloat) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {{4.3039f, "4.3039"}, {0.0247f, "0.0247"}, {-15.0f, "-15"}, {64.6461327f, "64.64613"},
                        {-0.0f, "0"},        {1e-5f, "1e-05"},      {365.0f, "365"},
                        {std::numeric_limits<float>::infinity(), "Inf"}};
  for (const Case& c : cases) {
    EXPECT_EQ(shortest_decimal(c.value), c.text);
    EXPECT_EQ(cut_label(c.value), c.text);
  }
  EXPECT_EQ(shown_value(4.3039f), 4.3039);
  EXPECT_EQ(shown_value(0.1f), 0.1);
}

TEST(CutLabel, ShorterOnlyWhereEveryTrainingValueGoesAlike) {
  struct Case {
    float cut;
    std::vector<float> training;
    const char* text;
  };
  const Case cases[] = {
      {0.0247f, {0.01f, 0.0247f, 0.03f}, "0.025"},  // not 0.02: 0.0247 would go right
      {0.0247f, {0.0247f, 0.0248f}, "0.0247"},
      {-1.234f, {-2.0f, -1.234f, -1.2f}, "-1.23"},
      {64.6461327f, {64.6461327f, 64.7f}, "64.65"},
      {39.0f, {39.0f, 40.0f}, "39"},
      {39.0f, {39.0f, 45.0f}, "40"},
      {0.0f, {0.0f, 0.5f}, "0"},
      {7.25f, {}, "8"},  // nothing above: any number from the cut on
  };
  for (const Case& c : cases) EXPECT_EQ(cut_label(c.cut, c.training), c.text) << c.cut;
}

// Brute force: random cuts among random values of many magnitudes and signs;
// the label's number, read as the engine reads numbers, routes every value as
// the cut does, and is never longer than the exact label.
TEST(CutLabel, RoutesEveryTrainingValueAsTheSplit) {
  std::mt19937 random(20261225);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> scale(-6, 6);
  for (int trial = 0; trial < 3000; ++trial) {
    const double magnitude = std::pow(10.0, scale(random));
    std::vector<float> values(1 + trial % 40);
    for (float& v : values) v = static_cast<float>(unit(random) * magnitude);
    if (trial % 3 == 0) values.push_back(std::nextafter(values[0], 1e30f));  // adjacent floats
    const float cut = values[trial % values.size()];
    const std::string label = cut_label(cut, values);
    const float stated = std::strtof(label.c_str(), nullptr);
    for (const float x : values) ASSERT_EQ(x <= cut, x <= stated) << "cut " << cut << " label " << label << " x " << x;
    EXPECT_LE(label.size(), cut_label(cut).size());
    EXPECT_EQ(std::strtof(cut_label(cut).c_str(), nullptr), cut);
  }
}

// For every double x, x <= point exactly when float(x) <= cut: checked at the
// doubles either side of the point and on random doubles near the cut.
TEST(DoubleSplitPoint, RoutesDoublesAsTheirFloats) {
  const float cuts[] = {64.6461327f, 0.0247f, -15.0f, 1.0f, 0.0f, -0.0247f, 3.0f, 1e-40f};
  std::mt19937 random(7);
  for (const float cut : cuts) {
    const double point = double_split_point(cut);
    EXPECT_LE(static_cast<float>(point), cut);
    EXPECT_GT(static_cast<float>(std::nextafter(point, 1e300)), cut);
    const double ulp = static_cast<double>(std::nextafter(cut, 1e30f)) - cut;
    std::uniform_real_distribution<double> near(cut - 3 * ulp, cut + 3 * ulp);
    for (int k = 0; k < 2000; ++k) {
      const double x = near(random);
      ASSERT_EQ(x <= point, static_cast<float>(x) <= cut) << cut << " " << x;
    }
  }
  EXPECT_TRUE(std::isinf(double_split_point(std::numeric_limits<float>::max())));
}

}  // namespace
}  // namespace oxlan
