// The engine's one request: what it checks before it reads anything, how it
// names a parameter in its messages, and that the fitted model is the one
// the lower-level calls give.
#include "engine/request.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "data/derived.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "support/environment.h"

namespace oxlan {
namespace {

using testing::ScopedVariable;

// Built on OXLAN_SOURCE_DIR, so the path does not depend on the directory the tests are started
// from.
const std::string kVeteran = std::string(OXLAN_SOURCE_DIR) + "/examples/veteran.dat";

// A request that fits as it stands. A test changes only the fields it is about, so a refusal can
// be laid to that change.
FitRequest veteran_request() {
  FitRequest request;
  request.data = DataFileSource{kVeteran};
  request.methods = {2};
  // Set explicitly because 0 would hand the choice to OXLAN_THREADS in the environment.
  request.threads = 2;
  request.messages = [](const std::string&) {};
  return request;
}

// Takes its request by value, so a caller can pass the same object again after changing a field.
// Only UsageError is caught: another exception escapes and fails the test. "no error" equals none
// of the expected messages, so a fit that succeeds fails the comparison too.
std::string usage_message(FitRequest request) {
  try {
    fit(std::move(request));
  } catch (const UsageError& e) {
    return e.message;
  }
  return "no error";
}

TEST(FitRequest, ThreadsAndCutsOutsideTheirRangeAreRefusedAsTheFrontEndSpellsThem) {
  // Turns "threads" into "--threads"; the empty Spelling in the other rows leaves the name bare.
  const Spelling option = [](std::string_view name) { return "--" + std::string(name); };
  struct Case {
    int threads, max_cuts;
    Spelling spelling;
    std::string message;
  };
  // 1025 is the first value above the range. The last row keeps threads at 1, within range, so
  // that its message can only come from max_cuts.
  const Case cases[] = {
      {99999999, 0, {}, "threads: '99999999' is not a whole number from 1 to 1024"},
      {-1, 0, option, "--threads: '-1' is not a whole number from 1 to 1024"},
      {1025, 0, {}, "threads: '1025' is not a whole number from 1 to 1024"},
      {1, -3, {}, "max_cuts: '-3' is not a whole number from 1 to 1073741824"},
  };
  for (const Case& c : cases) {
    FitRequest request = veteran_request();
    request.threads = c.threads;
    request.max_cuts = c.max_cuts;
    request.spelling = c.spelling;
    EXPECT_EQ(usage_message(std::move(request)), c.message);
  }
}

TEST(FitRequest, TheEnvironmentsThreadCountHasTheSameRange) {
  FitRequest request = veteran_request();
  request.threads = 0;
  {
    const ScopedVariable threads("OXLAN_THREADS", "99999999");
    EXPECT_EQ(usage_message(request), "OXLAN_THREADS: '99999999' is not a whole number from 1 to 1024");
  }
  {
    // Twenty digits are more than a 64-bit integer holds, and the message must still quote the
    // text as it was set.
    const ScopedVariable threads("OXLAN_THREADS", "99999999999999999999");
    EXPECT_EQ(usage_message(request), "OXLAN_THREADS: '99999999999999999999' is not a whole number from 1 to 1024");
  }
  {
    // Not a setting at all: left at the default, as always.
    const ScopedVariable threads("OXLAN_THREADS", "many");
    EXPECT_EQ(resolve_settings(0, 0).threads, 0);
  }
  const ScopedVariable threads("OXLAN_THREADS", "3");
  EXPECT_EQ(resolve_settings(0, 0).threads, 3);
  // A count given by the caller wins over the environment's 3, which is used only for 0.
  EXPECT_EQ(resolve_settings(2, 0).threads, 2);
}

TEST(FitRequest, RulesAndMethodsAreCheckedInTheCallersWords) {
  const Spelling argument = [](std::string_view name) { return std::string(name) + "="; };
  FitRequest leaf = veteran_request();
  leaf.rules.min_leaf = 0;
  EXPECT_EQ(usage_message(leaf), "min_leaf: must be a whole number of at least 1");
  leaf.spelling = argument;
  EXPECT_EQ(usage_message(leaf), "min_leaf=: must be a whole number of at least 1");
  FitRequest split = veteran_request();
  split.rules.min_split = 10;
  // The 16 is twice the default min_leaf of 8, which this request leaves alone; a new default
  // changes this message.
  EXPECT_EQ(usage_message(split), "min_split: must be at least twice min_leaf, 16 here (found 10)");
  FitRequest methods = veteran_request();
  methods.methods = {2, 7};
  EXPECT_EQ(usage_message(methods), "no method 7 (1 to 5, likelihood, logrank, km, adaptive, global)");
  methods.methods = {3, 3};
  EXPECT_EQ(usage_message(methods), "method 3 is named twice");
}

// The request's model is what reading, classifying and fitting give, and
// with cross-validation each tree records how its threshold was chosen.
TEST(FitRequest, GivesTheModelOfTheLowerLevelCalls) {
  DataSet data;
  read_data(kVeteran, data);
  classify_covariates(data);
  FitOptions options;
  options.methods = {2, 3};
  options.threads = 2;
  options.messages = [](const std::string&) {};
  const FitResult expected = fit(data, options);

  FitRequest request = veteran_request();
  request.methods = {2, 3};
  // The counters check both the number of calls and the state of the data. One call in the right
  // state adds 1, while a call in the wrong state adds 100, so a final 1 means exactly one call,
  // before classification for data_read and after it for data_ready.
  int read = 0, ready = 0;
  request.data_read = [&](const DataSet& d) { read += d.classified ? 100 : 1; };
  request.data_ready = [&](const DataSet& d) { ready += d.classified ? 1 : 100; };
  const FitModel model = fit(std::move(request));
  EXPECT_EQ(read, 1);
  EXPECT_EQ(ready, 1);
  ASSERT_EQ(model.result.methods.size(), 2u);
  for (size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(model.result.methods[k].tree.leaf_of_case, expected.methods[k].tree.leaf_of_case);
    EXPECT_EQ(model.result.methods[k].pruned_nodes, expected.methods[k].pruned_nodes);
    EXPECT_FALSE(model.result.methods[k].tree.prune_selection);
  }

  FitRequest by_cv = veteran_request();
  by_cv.cv_pruning = CvPruning{};
  const FitModel chosen = fit(std::move(by_cv));
  const auto& selection = chosen.result.methods[0].tree.prune_selection;
  // Asserted, not just expected, because the lines below dereference it.
  ASSERT_TRUE(selection);
  EXPECT_EQ(chosen.result.methods[0].tree.rules.prune_stat, selection->prune_stat);
  EXPECT_EQ(selection->folds, 5);
}

// classify_covariates is left out on purpose. The lower-level fit reports this as
// std::invalid_argument, not as a UsageError.
TEST(FitRequest, FitRefusesADataSetWhoseCovariatesAreNotClassified) {
  DataSet data;
  read_data(kVeteran, data);
  FitOptions options;
  options.methods = {2};
  EXPECT_THROW(fit(data, options), std::invalid_argument);
}

TEST(FitRequest, DataWithoutAnEventEndAsADataError) {
  ColumnData columns;
  columns.source = "frame";
  columns.n_records = 20;
  for (int i = 0; i < 20; ++i) {
    columns.time.push_back(static_cast<float>(i + 1));
    columns.indicator.push_back(1.0f);  // censored
  }
  // One covariate, so names, nominal, X and indi hold one entry each, and the columns inside X and
  // indi have 20 values to match n_records.
  columns.names = {"x"};
  columns.nominal = {false};
  columns.X = {FloatVec(columns.time)};
  columns.indi = {FlagVec(20, 0)};
  columns.labels = {{}};
  FitRequest request = veteran_request();
  request.data = std::move(columns);
  try {
    fit(std::move(request));
    // Without this line a fit that succeeds would skip the catch block and the test would pass
    // unnoticed.
    ADD_FAILURE() << "no error";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.status, -1);
    // Looks for a part of the message only, so the wording around it may change.
    EXPECT_NE(e.message.find("no record is an event"), std::string::npos) << e.message;
  }
}

}  // namespace
}  // namespace oxlan
