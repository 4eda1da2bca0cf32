// The number of threads changes nothing a user sees: report, drawing,
// console text and exit status are the same on one thread, on two and on
// every hardware thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/harness.h"
#include "e2e/thread_runs.h"

namespace oxlan::e2e {
namespace {

TEST(Threads, BundledDataSetsGiveTheSameOutputsAtEveryThreadCount) {
  for (const std::string data : {"examples/veteran.dat", "examples/lung.dat", "tests/golden/veteran-recoded.dat"}) {
    SCOPED_TRACE(data);
    expect_same_at_every_thread_count(std::filesystem::path(data).filename(), source_file(data));
  }
  const RunResult r = run_all_methods("veteran.dat", source_file("examples/veteran.dat"), "2");
  EXPECT_EQ(r.files.at("veteran.inf"), source_file("tests/golden/veteran-all.inf"));
  EXPECT_EQ(r.files.at("veteran.ps"), source_file("tests/golden/veteran-all.ps"));
}

}  // namespace
}  // namespace oxlan::e2e
