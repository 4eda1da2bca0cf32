// The progress line: the share of a node's covariates, and inside a long
// subset walk the share of its subsets and, after the first seconds, the time
// left; a note takes the line's place.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace oxlan {
namespace {

// What the line shows last: the text after the last carriage return.
std::string last_line(std::FILE* out) {
  std::fflush(out);
  std::rewind(out);
  std::string text;
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  const size_t cr = text.rfind('\r');
  std::string line = cr == std::string::npos ? text : text.substr(cr + 1);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

TEST(Progress, AWalkShowsItsShareAndThenTheTimeLeft) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  {
    Progress progress(out, 4, [&] { return now; });
    progress.start_method(2);
    progress.covariate_searched(0);
    EXPECT_EQ(last_line(out), "oxlan: method 2, node 0:  25%");

    const long long subsets = (1LL << 24) - 1;
    now += std::chrono::seconds(1);
    progress.subsets_walked({0, 1, 25, subsets, 0});
    EXPECT_EQ(last_line(out), "oxlan: method 2, node 0:  25%, subsets 0%");
    // A quarter of the walk in the first second: no estimate yet.
    now += std::chrono::seconds(1);
    progress.subsets_walked({0, 1, 25, subsets, subsets / 4});
    EXPECT_EQ(last_line(out), "oxlan: method 2, node 0:  25%, subsets 24%");
    // Half of it in four seconds: about four more.
    now += std::chrono::seconds(3);
    progress.subsets_walked({0, 1, 25, subsets, subsets / 4});
    EXPECT_EQ(last_line(out), "oxlan: method 2, node 0:  25%, subsets 49%, about 4 s left");
    // A tenth of a walk ten times as long in 2 min: about 18 min left.
    now += std::chrono::seconds(1);
    progress.subsets_walked({1, 0, 30, 10 * subsets, 0});
    now += std::chrono::seconds(120);
    progress.subsets_walked({1, 0, 30, 10 * subsets, subsets});
    EXPECT_EQ(last_line(out), "oxlan: method 2, node 1:   0%, subsets 10%, about 18 min 0 s left");

    progress.note("oxlan: warning: a note\n");
    EXPECT_EQ(last_line(out), "oxlan: warning: a note\n");
    now += std::chrono::seconds(1);
    progress.covariate_searched(1);
    EXPECT_EQ(last_line(out), "oxlan: method 2, node 1:  25%, subsets 10%, about 18 min 9 s left");
    progress.start_method(3);
    progress.covariate_searched(0);
  }
  EXPECT_EQ(last_line(out), "");  // erased when done
  std::fclose(out);
}

TEST(Progress, NodesSearchedSideBySideKeepTheirOwnShares) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  {
    Progress progress(out, 2, [&] { return now += std::chrono::seconds(1); });
    progress.start_method(1);
    progress.covariate_searched(3);
    EXPECT_EQ(last_line(out), "oxlan: method 1, node 3:  50%");
    progress.covariate_searched(4);
    EXPECT_EQ(last_line(out), "oxlan: method 1, node 4:  50%");
    progress.covariate_searched(3);
    EXPECT_EQ(last_line(out), "oxlan: method 1, node 3: 100%");
    progress.covariate_searched(4);
    EXPECT_EQ(last_line(out), "oxlan: method 1, node 4: 100%");
  }
  std::fclose(out);
}

}  // namespace
}  // namespace oxlan
