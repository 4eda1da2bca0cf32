// Fuzz target: arbitrary bytes as the data file, through the reader and the
// derived arrays. A rejected file must end through the reader's failure path
// (status -1) or the fatal-error routine (status 1); an accepted one must meet
// the contract that the splitting rules rely on.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "data/dataset.h"
#include "data/derived.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "fuzz/fuzz_support.h"
#include "data/normalization.h"

namespace {

using oxlan::fuzz::finding;

bool whole_code(float v) { return v == oxlan::MISSING_CODE || (v >= 0.0f && v <= 99.0f && std::trunc(v) == v); }

// What every later step assumes about an accepted data set.
void check_accepted(const oxlan::DataSet& d) {
  if (d.n_out != 2 || d.n_obs < 1 || d.n_meas0 < 1 || d.n_meas < d.n_meas0 || d.n_meas > 2 * d.n_meas0)
    finding("accepted data set has impossible counts");
  if (d.n_class[0] != 1 || d.n_class[1] != 2) finding("responses not in time, indicator order");
  for (int i = 0; i < d.n_obs; ++i) {
    if (!std::isfinite(d.y[0][i])) finding("accepted a survival time that is not finite");
    if (d.y[1][i] != 0.0f && d.y[1][i] != 1.0f) finding("accepted an indicator other than 0 or 1");
  }
  for (int j = 0; j < d.n_meas; ++j) {
    for (int i = 0; i < d.n_obs; ++i)
      if (!std::isfinite(d.X[j][i])) finding("accepted a covariate value that is not finite");
    if (d.catg[j] < 2) continue;
    // A nominal covariate: whole codes, at most 25 of them, listed ascending.
    if (j >= d.n_meas0 || d.catg[j] > oxlan::MAX_DISTINCT_CODES) finding("impossible nominal covariate");
    if (d.maxcatg[j] < 1 || d.maxcatg[j] > oxlan::MAX_CODES) finding("nominal code range out of bounds");
    if (static_cast<int>(d.ori_catg[j].size()) != d.catg[j]) finding("ori_catg does not list catg codes");
    for (int g = 1; g < d.catg[j]; ++g)
      if (d.ori_catg[j][g - 1] >= d.ori_catg[j][g]) finding("ori_catg not strictly ascending");
    for (int i = 0; i < d.n_obs; ++i) {
      const float v = d.X[j][i];
      if (!whole_code(v) || static_cast<int>(v) >= d.maxcatg[j]) finding("nominal value outside its codes");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const oxlan::fuzz::InPrivateDirectory here;
  static const bool ready = [] {
    oxlan::fuzz::reopen_stdin("");  // every wait for a key returns at once
    return true;
  }();
  (void)ready;
  oxlan::fuzz::write_file(oxlan::fuzz::kDataFile, bytes, size);
  oxlan::DataSet data;
  oxlan::Workspace work;
  try {
    oxlan::read_data(oxlan::fuzz::kDataFile, data);
    oxlan::classify_covariates(data);
    oxlan::allocate_summaries(data);
    oxlan::allocate_work(data, work);
    oxlan::clean_y(data);
  } catch (const oxlan::ProgramExit& e) {
    if (e.status != -1 && e.status != 1) finding("the reader ended with an unexpected status");
    return 0;
  }
  check_accepted(data);
  return 0;
}
