// Fuzz target: a forest file read back as oxlan predict reads it. The input
// is the file's text.
//
// Every run must end with the loader's failure (one line, with its line end)
// or a forest that writes back the same bytes when read again, and whose
// predictions of two records (every covariate missing; every value 0) are
// a finite risk of at least 0 and survival curves in [0, 1] that do not rise.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/fatal.h"
#include "forest/forest_file.h"
#include "fuzz/fuzz_support.h"

namespace {

using oxlan::fuzz::finding;

void check_forest(const oxlan::ForestModel& forest, const std::string& text) {
  if (oxlan::forest_json(oxlan::parse_forest_json(text, "again")) != text) finding("an accepted forest reads back otherwise");
  oxlan::ForestData records;
  records.n = 2;
  for (size_t j = 0; j < forest.covariates.size(); ++j) {
    records.value.push_back({0.0f, 0.0f});
    records.missing.push_back({1, 0});
  }
  const oxlan::ForestPrediction p = oxlan::predict_forest(forest, records, {.curves = true, .threads = 1});
  for (int i = 0; i < 2; ++i) {
    if (!(p.risk[static_cast<size_t>(i)] >= 0) || !std::isfinite(p.risk[static_cast<size_t>(i)])) finding("a risk that is not finite and at least 0");
    double last = 1.0;
    for (int g = 0; g < p.grid; ++g) {
      const double s = p.survival[static_cast<size_t>(i * p.grid + g)];
      const double k = p.km[static_cast<size_t>(i * p.grid + g)];
      if (!(s >= 0 && s <= last + 1e-12) || !(k >= -1e-12 && k <= 1 + 1e-12)) finding("a survival curve outside [0, 1] or rising");
      last = s;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  oxlan::ForestModel forest;
  try {
    forest = oxlan::parse_forest_json(text, "forest.json");
  } catch (const oxlan::ProgramExit& e) {
    if (e.status != -1 || e.kind != oxlan::ExitKind::failure) finding("the loader ended with an unexpected status");
    if (e.message.empty() || e.message.find('\n') != e.message.size() - 1) finding("a failure whose message is not one line");
    return 0;
  }
  // An accepted text that is not the writer's own (spaces, field order) reads back as the writer writes it.
  check_forest(forest, oxlan::forest_json(forest));
  return 0;
}
