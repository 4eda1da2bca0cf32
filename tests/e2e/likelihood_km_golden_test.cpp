// Whole runs of the likelihood method (1) and the Kaplan-Meier distance method
// (3), compared byte for byte with reviewed transcripts in tests/golden:
// standard output from the prompt on, the report and the drawing. The data:
// the bundled veteran and lung files (lung has missing ordinal values, hence
// appended copies), and tests/e2e/data/veteran_missing.dat, the veteran file
// with cell type 1 recoded as 11 and 2 as missing, prior therapy 1 as 10, and
// some treatment and age values missing.
//
// tests/golden/regenerate.sh rewrites the transcripts; read the diff before
// committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

const std::string kPrompt = "\nPlease enter data file name: ";

struct Golden {
  const char* data;  // path in the source tree
  const char* stem;
  char method;
};

const Golden kGoldens[] = {
    {"examples/veteran.dat", "veteran", '1'},
    {"examples/veteran.dat", "veteran", '3'},
    {"examples/lung.dat", "lung", '1'},
    {"examples/lung.dat", "lung", '3'},
    {"tests/e2e/data/veteran_missing.dat", "veteran_missing", '1'},
    {"tests/e2e/data/veteran_missing.dat", "veteran_missing", '3'},
};

bool regenerating() { return std::getenv("OXLAN_REGENERATE_GOLDEN") != nullptr; }

void write_golden(const std::string& relative_path, const std::string& content) {
  std::ofstream(std::string(OXLAN_SOURCE_DIR) + "/" + relative_path, std::ios::binary) << content;
}

TEST(LikelihoodAndKmGolden, RunsMatchTheReviewedTranscripts) {
  for (const Golden& g : kGoldens) {
    const std::string stem = g.stem;
    const std::string name = stem + ".dat";
    const std::string golden = "tests/golden/" + stem + "-" + g.method;
    SCOPED_TRACE(golden);
    const RunResult r = run_oxlan(name + "\n" + g.method + "\n", {{name, source_file(g.data)}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string out = from(r.out, kPrompt);
    const std::string& report = r.files.at(stem + ".inf");
    const std::string& drawing = r.files.at(stem + ".ps");
    if (regenerating()) {
      write_golden(golden + ".out", out);
      write_golden(golden + ".inf", report);
      write_golden(golden + ".ps", drawing);
      continue;
    }
    EXPECT_EQ(out, source_file(golden + ".out"));
    EXPECT_EQ(report, source_file(golden + ".inf"));
    EXPECT_EQ(drawing, source_file(golden + ".ps"));
  }
}

TEST(LikelihoodMethod, AllCensoredDataStopsAtTheStart) {
  // Method 1 runs first in the run of all five as well.
  std::string data = "o r c\n";
  for (int i = 1; i <= 20; ++i) data += std::to_string(i % 4) + " " + std::to_string(i) + " 0\n";
  for (const char* choice : {"1", "\n"}) {
    const RunResult r = run_oxlan(std::string("cens.dat\n") + choice, {{"cens.dat", data}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("210.000000 0.000000\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.err,
              "Numerical Recipes run-time error ...\nerror in initialization\n...now exiting to system...\n"
              "Press Enter to end this program!");
    EXPECT_EQ(r.files.at("cens.inf"), "");
  }
}

}  // namespace
}  // namespace oxlan::e2e
