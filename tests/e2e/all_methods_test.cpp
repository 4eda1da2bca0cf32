// The run of all five methods: its report is the five single-method reports
// in method order, each after the first preceded by "\n\n". So every method,
// the normalization methods 4 and 5 above all, grows the same tree whether it
// runs alone or after the others.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

std::string report_of(const std::string& data, const std::string& answer) {
  const std::string name = std::filesystem::path(data).filename();
  const RunResult r = run_oxlan(name + "\n" + answer + "\n", {{name, source_file(data)}});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  return r.files.at(name.substr(0, name.find('.')) + ".inf");
}

TEST(AllMethods, ReportJoinsTheSingleMethodReportsInOrder) {
  const char* const titles[] = {"constant hazard method\n", "log rank method\n", "Gordon-Olshen method\n",
                                "adaptive normalization\n", "global normalization\n"};
  for (const std::string data : {"examples/veteran.dat", "examples/lung.dat", "tests/golden/veteran-recoded.dat"}) {
    SCOPED_TRACE(data);
    const std::string all = report_of(data, "");
    std::string joined;
    for (int m = 1; m <= 5; ++m) {
      SCOPED_TRACE(m);
      const std::string single = report_of(data, std::to_string(m));
      EXPECT_EQ(single.rfind(titles[m - 1], 0), 0u);
      joined += (m > 1 ? "\n\n" : "") + single;
    }
    EXPECT_EQ(all, joined);

    // Each title twice, in method order; method 3's first table has no "Before Prune".
    const std::string lines = "\n" + all;
    size_t at = 0;
    for (const char* title : titles)
      for (int k = 0; k < 2; ++k) {
        at = lines.find(std::string("\n") + title, at);
        ASSERT_NE(at, std::string::npos) << title;
        ++at;
      }
    const std::string m3 = report_of(data, "3");
    EXPECT_EQ(m3.find("Before Prune\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace oxlan::e2e
