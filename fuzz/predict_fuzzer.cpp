// Fuzz target: `oxlan predict` on an arbitrary tree file and records. The
// input is a control byte, the tree file, the line "%%", and the records (a
// data file, or a table named by the covariates' names):
//
//   control bits 0-2: --method (6 and 7: none); bit 3: a table, else a data
//   file; bit 4: the table is tab-separated; bit 5: write with -o, else to
//   standard output.
//
// Every run must end with the loader's or a reader's failure (one line, with
// its line end), a usage error (one line), or the predictions: with -o, a
// file of one row per record, each in a pruned leaf of the tree the loader
// accepted, its S(T) values in [0, 1].
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli/predict.h"
#include "data/fatal.h"
#include "fuzz/fuzz_support.h"
#include "output/tree_file.h"

namespace {

using oxlan::fuzz::finding;

constexpr const char* kMarker = "\n%%\n";

bool one_line(const std::string& message) {
  return !message.empty() && message.find('\n') == message.size() - 1;
}

// The -o file against the tree: one row per record, each in a pruned leaf,
// each S(T) empty or in [0, 1].
void check_predictions(const std::string& text, const oxlan::LoadedTree& tree, size_t at_count) {
  std::istringstream rows(text);
  std::string line;
  if (!std::getline(rows, line) || line.rfind("record,node,median,km_median,cases,deaths", 0) != 0)
    finding("predictions without their header");
  size_t record = 0;
  while (std::getline(rows, line)) {
    ++record;
    std::vector<std::string> fields;
    std::istringstream split(line + ",");
    for (std::string field; std::getline(split, field, ',');) fields.push_back(field);
    if (fields.size() != 7 + at_count) finding("a prediction row of the wrong width");
    if (fields[0] != std::to_string(record)) finding("prediction rows out of order");
    const long node = std::strtol(fields[1].c_str(), nullptr, 10);
    if (node < 0 || node >= static_cast<long>(tree.nodes.size()) || !tree.nodes[node].pruned_leaf)
      finding("a record in a node that is not a pruned leaf");
    for (size_t k = 0; k < at_count; ++k) {
      const std::string& s = fields[6 + k];
      if (s.empty()) continue;
      const double value = std::strtod(s.c_str(), nullptr);
      if (!(value >= 0 && value <= 1)) finding("a survival outside [0, 1]");
    }
    if (fields.back() != "0" && fields.back() != "1") finding("an unseen flag other than 0 and 1");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  const oxlan::fuzz::InPrivateDirectory here;
  const uint8_t control = bytes[0];
  const std::string rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const size_t marker = rest.find(kMarker);
  const std::string tree_text = rest.substr(0, marker);
  const std::string records = marker == std::string::npos ? std::string() : rest.substr(marker + 4);

  oxlan::PredictRequest request;
  request.tree_file = "tree.json";
  const bool table = (control & 8) != 0;
  request.data_file = table ? ((control & 16) ? "records.tsv" : "records.csv") : "records.dat";
  request.method = (control & 7) <= 5 ? (control & 7) : 0;
  request.at = {0, 1, 100, 1e30};
  request.output = (control & 32) ? "predictions.csv" : "";
  oxlan::fuzz::write_file(request.tree_file.c_str(), reinterpret_cast<const uint8_t*>(tree_text.data()),
                          tree_text.size());
  oxlan::fuzz::write_file(request.data_file.c_str(), reinterpret_cast<const uint8_t*>(records.data()),
                          records.size());
  std::remove("predictions.csv");

  try {
    if (oxlan::run_predict(request) != 0) finding("predict ended with a status other than 0 and no exception");
  } catch (const oxlan::ProgramExit& e) {
    if (e.status != -1 || e.kind != oxlan::ExitKind::failure) finding("predict ended with an unexpected status");
    if (!one_line(e.message)) finding("a failure whose message is not one line");
    if (!oxlan::fuzz::read_file("predictions.csv").empty()) finding("a failure left its output behind");
    return 0;
  } catch (const oxlan::UsageError& e) {
    if (e.message.empty() || e.message.find('\n') != std::string::npos) finding("a usage error not of one line");
    return 0;
  }
  if (!request.output.empty()) {
    // The tree that predict used, loaded again: the same checked result.
    const oxlan::LoadedTree tree = oxlan::parse_tree_file(tree_text, request.tree_file, request.method);
    check_predictions(oxlan::fuzz::read_file("predictions.csv"), tree, request.at.size());
  }
  return 0;
}
