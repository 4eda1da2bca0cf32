// Pointwise confidence limits of a Kaplan-Meier curve and their band in a
// picture: the normal quantile, each transform on a hand-computed step, the
// ends where the limits are not defined, and the band's path around the curve.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "output/km_curve.h"
#include "output/svg_curve.h"
#include "output/svg_text.h"

namespace oxlan {
namespace {

TEST(ConfLimits, NormalQuantiles) {
  EXPECT_NEAR(normal_quantile(0.975), 1.959963984540054, 1e-14);
  EXPECT_NEAR(normal_quantile(0.95), 1.6448536269514722, 1e-14);
  EXPECT_NEAR(normal_quantile(0.995), 2.5758293035489004, 1e-13);
  EXPECT_NEAR(normal_quantile(0.5), 0, 1e-15);
  EXPECT_NEAR(normal_quantile(0.025), -1.959963984540054, 1e-14);
}

// S = 0.5 with Greenwood's standard error of S 0.1, so se(log S) = 0.2 and
// z = 1.959964 at 95%: log-log S^exp(+-z 0.2 / log 0.5), log 0.5 exp(-+z 0.2),
// plain 0.5 -+ z 0.1.
TEST(ConfLimits, EachTransformOnAHandComputedStep) {
  const struct {
    ConfType type;
    double lower, upper;
  } cases[] = {{ConfType::log_log, 0.2951717160849096, 0.6745226381822923},
               {ConfType::log, 0.33785449056852285, 0.7399635256566038},
               {ConfType::plain, 0.3040036015459946, 0.6959963984540054}};
  for (const auto& c : cases) {
    SCOPED_TRACE(conf_type_name(c.type));
    const ConfLimits limits = conf_limits(0.5, 0.1, {c.type, 0.95});
    EXPECT_NEAR(limits.lower, c.lower, 1e-14);
    EXPECT_NEAR(limits.upper, c.upper, 1e-14);
    EXPECT_EQ(conf_type_of(conf_type_name(c.type)), c.type);
    // Where S is 1 both limits are 1; after every case died, none is defined.
    EXPECT_EQ(conf_limits(1, 0, {c.type, 0.95}).lower, 1);
    EXPECT_TRUE(std::isnan(conf_limits(0, std::nan(""), {c.type, 0.95}).upper));
  }
  EXPECT_FALSE(conf_type_of("logit"));
  // Plain limits stay within [0, 1].
  EXPECT_EQ(conf_limits(0.05, 0.04, {ConfType::plain, 0.95}).lower, 0);
}

TEST(ConfLimits, BandPathRunsOverTheUpperLimitsAndBackUnderTheLower) {
  // Deaths at 2 (of 4) and 4 (of 2, both): the last step has no variance.
  const KmCurve km = km_curve({1, 2, 2, 4, 4}, {false, true, false, true, true});
  ASSERT_EQ(km.time.size(), 2u);
  const auto x = [](double t) { return 10 * t; };
  const auto y = [](double s) { return 100 * (1 - s); };
  const ConfBand band{ConfType::log, 0.95};
  const std::string d = km_band_path(km, 0, x, y, band, {2, 0.25});
  // From (0, S = 1) along the upper limit to the step at 2, on to 4 where the
  // limits end, back along the lower one; closed.
  const ConfLimits at2 = conf_limits(km.survival[0], km.std_err[0], band);
  EXPECT_EQ(d, "M0 0H20V" + fixed_number(y(at2.upper), 2) + "H40V" + fixed_number(y(at2.lower), 2) + "H20V0H0Z");
  EXPECT_EQ(d.back(), 'Z');
  // A curve without a death has no band.
  EXPECT_EQ(km_band_path(km_curve({1, 2}, {false, false}), 0, x, y, band, {2, 0.25}), "");
}

}  // namespace
}  // namespace oxlan
