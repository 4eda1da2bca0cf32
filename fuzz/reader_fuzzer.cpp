// Fuzz target: arbitrary bytes as the data file, through the reader and the
// derived arrays. A rejected file must end through the reader's failure path
// (status -1) or the fatal-error routine (status 1); an accepted one must meet
// the contract that the splitting rules rely on.
#include <cstddef>
#include <cstdint>

#include "data/dataset.h"
#include "data/derived.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "fuzz/fuzz_support.h"
#include "data/normalization.h"

using oxlan::fuzz::finding;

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
    oxlan::allocate_work(data, work);
    oxlan::Normalization norm;
    oxlan::clean_y(data, norm);
  } catch (const oxlan::ProgramExit& e) {
    if (e.status != -1 && e.status != 1) finding("the reader ended with an unexpected status");
    return 0;
  }
  oxlan::fuzz::check_accepted(data);
  return 0;
}
