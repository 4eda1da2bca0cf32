// Fuzz target: the whole program on arbitrary bytes as the data file, with all
// five methods chosen at the menu, in a private working directory (files with
// a nominal covariate of many codes are skipped: see kMaxCodes). Every run
// must end with status 0, 1 or 255, and a run that reports success must have
// written complete output: five pruned trees in the report, and a drawing
// from its header to its trailer with five pages.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/dataset.h"
#include "data/derived.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "driver/run.h"
#include "fuzz/fuzz_support.h"

namespace {

using oxlan::fuzz::finding;

// Larger inputs add little coverage and slow every run down.
constexpr size_t kMaxInput = 4096;

// The nominal searches try all 2^(k-1) - 1 subsets of a node's k codes, so a
// covariate with many codes makes a run take seconds, not milliseconds. Such
// files are left to the reader target; here a nominal covariate may have at
// most this many codes.
constexpr int kMaxCodes = 12;

// True when the data file reads and has a nominal covariate with more codes.
bool too_many_codes() {
  oxlan::DataSet data;
  try {
    oxlan::read_data(oxlan::fuzz::kDataFile, data);
    oxlan::classify_covariates(data);
  } catch (const oxlan::ProgramExit&) {
    return false;  // the whole run meets the same ending, quickly
  }
  for (int j = 0; j < data.n_meas; ++j)
    if (data.catg[j] > kMaxCodes) return true;
  return false;
}

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > kMaxInput) return 0;
  const oxlan::fuzz::InPrivateDirectory here;
  oxlan::fuzz::write_file(oxlan::fuzz::kDataFile, bytes, size);
  oxlan::fuzz::reopen_stdin("");
  if (too_many_codes()) return 0;
  ::unlink("data.inf");  // no overwrite warning: the menu reads the script's Enter
  ::unlink("data.ps");
  oxlan::fuzz::reopen_stdin(std::string(oxlan::fuzz::kDataFile) + "\n\n");

  const int status = oxlan::run_program();

  if (status != 0 && status != 1 && status != 255) finding("the run ended with an unexpected status");
  if (status == 0) {
    if (occurrences(oxlan::fuzz::read_file("data.inf"), "After Prune\n") != 5)
      finding("a successful run left a report without five pruned trees");
    const std::string drawing = oxlan::fuzz::read_file("data.ps");
    if (drawing.rfind("%!PS-Adobe-3.0\n", 0) != 0 || !ends_with(drawing, "%%Trailer\n%%Pages: 5\n%%EOF\n"))
      finding("a successful run left a drawing without its trailer");
  }
  return 0;
}
