// oxlan predict: reads one tree of a tree file, reads the records of a data
// file (covariates by position) or a table (covariates by name), sends each
// record down the pruned tree and writes its terminal node, the node's
// medians, sizes and Kaplan-Meier survival at the requested times as CSV.
#include "cli/predict.h"

#include <signal.h>
#include <stdio_ext.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "cli/number_text.h"
#include "cli/output_files.h"
#include "cli/forest_command.h"
#include "cli/responses.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "data/table_reader.h"
#include "forest/forest_file.h"
#include "output/km_curve.h"
#include "output/tree_file.h"

namespace oxlan {

namespace {

using Value = CaseValue;
using Record = TreeRecordValues;
using Tree = LoadedTree;
using Kind = CovariateKind;

std::string join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// The label of a data file's nominal code in the tree's table.
std::optional<std::string> label_of_code(const TreeCovariate& covariate, float code) {
  for (const auto& [c, label] : covariate.categories) {
    if (static_cast<float>(c) == code) return label;
  }
  return std::nullopt;
}

// A data file's number as the reader converts it: strtod's longest numeric
// prefix (0 when there is none), narrowed to float; false when not finite.
bool convert_number(const std::string& token, float& value) {
  return narrow_to_float(std::strtod(token.c_str(), nullptr), value);
}

// The records of a data file: its header of column codes, then one value per
// column and record. Covariate columns (o, n) match the tree's covariates by
// position; time, indicator and ignored columns are skipped and may be absent.
std::vector<Record> read_data_records(const std::string& file, const std::vector<TreeCovariate>& tree_covariates) {
  std::ifstream in(file, std::ios::binary);
  if (!in) input_failure(format_message("%s: cannot open the data file\n", file.c_str()));
  std::string token;
  std::vector<char> kinds = read_column_codes(in, token);  // per column: 'o', 'n', or '-' for any other
  for (char& kind : kinds) kind = kind == 'o' || kind == 'n' ? kind : '-';
  bool have_token = !token.empty();
  if (kinds.empty())
    input_failure(format_message("%s: no header of column codes (o, n, r, c, d) before the first value\n", file.c_str()));
  std::vector<int> covariate_of(kinds.size(), -1);
  int covariates = 0;
  for (size_t col = 0; col < kinds.size(); ++col) {
    if (kinds[col] != '-') covariate_of[col] = covariates++;
  }
  const int wanted = static_cast<int>(tree_covariates.size());
  if (covariates != wanted) {
    std::vector<std::string> names;
    for (const TreeCovariate& covariate : tree_covariates) names.push_back(covariate.name);
    input_failure(format_message("%s: the header has %d covariate columns (o or n), the tree %d covariates (%s)\n",
                                 file.c_str(), covariates, wanted, join(names).c_str()));
  }
  for (size_t col = 0; col < kinds.size(); ++col) {
    if (covariate_of[col] < 0) continue;
    const TreeCovariate& covariate = tree_covariates[covariate_of[col]];
    const bool nominal = kinds[col] == 'n';
    if (covariate.kind == Kind::unused || nominal == (covariate.kind == Kind::nominal)) continue;
    input_failure(format_message("%s: column %zu is %s, but covariate %d (%s) of the tree is %s\n",
                                 file.c_str(), col + 1, nominal ? "nominal" : "ordinal", covariate_of[col] + 1,
                                 covariate.name.c_str(), nominal ? "ordinal" : "nominal"));
  }

  std::vector<Record> records;
  const size_t columns = kinds.size();
  size_t col = 0;
  Record record(wanted);
  while (have_token || in >> token) {
    have_token = false;
    const int j = covariate_of[col];
    if (j >= 0) {
      Value& value = record[j];
      value = Value{};
      if (token != "NA" && token != ".") {
        const TreeCovariate& covariate = tree_covariates[j];
        if (!convert_number(token, value.number))
          input_failure(format_message("%s: record %zu column %zu: value %s is not a finite number\n",
                                       file.c_str(), records.size() + 1, col + 1, token.c_str()));
        value.missing = false;
        if (kinds[col] == 'n') value.label = label_of_code(covariate, value.number);
      }
    }
    if (++col == columns) {
      records.push_back(record);
      col = 0;
    }
  }
  if (in.bad()) input_failure(format_message("%s: cannot read the data file\n", file.c_str()));
  if (col != 0)
    input_failure(format_message("%s: the last record is incomplete (%zu of %zu values)\n",
                                 file.c_str(), col, columns));
  return records;
}

// The records of a table: covariates by column name. A covariate that no
// split of the pruned tree uses may be absent; its values are never read.
std::vector<Record> read_table_records(const std::string& file, char separator,
                                       const std::vector<TreeCovariate>& tree_covariates, const std::vector<bool>& used) {
  TableFile table(file, separator);
  std::vector<int> column_of(tree_covariates.size(), -1);
  std::vector<std::string> absent;
  for (size_t j = 0; j < tree_covariates.size(); ++j) {
    column_of[j] = table.column(tree_covariates[j].name);
    if (column_of[j] < 0 && used[j]) absent.push_back("\"" + tree_covariates[j].name + "\"");
  }
  if (!absent.empty()) {
    std::vector<std::string> names;
    for (const std::string& name : table.names()) names.push_back("\"" + name + "\"");
    input_failure(format_message("%s: no column named %s, which the tree splits on (columns: %s)\n",
                                 file.c_str(), join(absent).c_str(), join(names).c_str()));
  }
  std::vector<Record> records;
  Record record(tree_covariates.size());
  while (table.next()) {
    const std::vector<std::string>& fields = table.fields();
    for (size_t j = 0; j < tree_covariates.size(); ++j) {
      Value& value = record[j];
      value = Value{};
      const int col = column_of[j];
      if (col < 0 || !used[j] || is_missing_field(fields[col])) continue;
      value.missing = false;
      if (tree_covariates[j].kind == Kind::nominal) {
        value.label = fields[col];
      } else if (parse_number_field(fields[col], value.number) != NumberParse::ok) {
        table.value_failure(col, "is not a finite number, and the tree's covariate is ordinal");
      }
    }
    records.push_back(record);
  }
  return records;
}

// The covariates that the pruned tree's splits read.
std::vector<bool> pruned_tree_covariates(const Tree& tree) {
  std::vector<bool> used(tree.covariates.size(), false);
  for (const TreeNode& node : tree.nodes) {
    if (node.in_pruned_tree && !node.pruned_leaf) used[node.split->covariate] = true;
  }
  return used;
}

// Writes the rows; false, with errno, as soon as a write fails.
bool write_predictions(std::FILE* out, const Tree& tree, const std::vector<Record>& records,
                       const std::vector<double>& at, const std::optional<ConfBand>& bands) {
  std::string header = "record,node,median,km_median,cases,deaths";
  for (const double t : at) {
    header += ",S(" + shortest(t) + ")";
    if (bands) header += ",lower(" + shortest(t) + "),upper(" + shortest(t) + ")";
  }
  header += ",unseen\n";
  if (std::fputs(header.c_str(), out) == EOF) return false;
  std::string line;
  const float end = largest_time(tree);
  for (size_t r = 0; r < records.size(); ++r) {
    bool unseen = false;
    const int leaf = route_record(tree, records[r], unseen);
    const TreeNode& node = tree.nodes[leaf];
    line = std::to_string(r + 1) + ',' + std::to_string(leaf) + ',' + (node.median ? shortest(*node.median) : "") + ',';
    // A median at a death time is a float; an older tree file holds it widened to a double (4.303899765014648).
    if (node.km_median) {
      const double m = *node.km_median;
      line += static_cast<double>(static_cast<float>(m)) == m ? shortest(static_cast<float>(m)) : shortest(m);
    }
    line += ',' + std::to_string(node.cases) + ',' + std::to_string(node.deaths);
    for (const double t : at) {
      line += ',';
      if (const auto s = predicted_survival(node.km_time, node.km_survival, node.km_max_time, end, t)) line += shortest(*s);
      if (!bands) continue;
      // Empty where the limits are not defined, as R's NA.
      const ConfLimits limits =
          predicted_conf_limits(node.km_time, node.km_survival, node.km_std_err, node.km_max_time, end, t, *bands);
      for (const double v : {limits.lower, limits.upper}) line += std::isnan(v) ? "," : "," + shortest(v);
    }
    line += unseen ? ",1\n" : ",0\n";
    if (std::fputs(line.c_str(), out) == EOF) return false;
  }
  return true;
}

// A file of the command line that is a folder.
void refuse_folder(const std::string& file, const char* what) {
  struct stat info {};
  if (::stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    input_failure(format_message("%s: a folder, not %s\n", file.c_str(), what));
}

// While alive, SIGPIPE is ignored: a write to a closed pipe fails with EPIPE
// and ends the run with its message instead of killing the process silently.
class PipeErrorsAsFailures {
 public:
  PipeErrorsAsFailures() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~PipeErrorsAsFailures() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  PipeErrorsAsFailures(const PipeErrorsAsFailures&) = delete;
  PipeErrorsAsFailures& operator=(const PipeErrorsAsFailures&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace

std::vector<TreeRecordValues> read_prediction_records(const std::string& file, char separator,
                                                     const std::vector<TreeCovariate>& covariates,
                                                     const std::vector<bool>& used) {
  return separator != 0 ? read_table_records(file, separator, covariates, used) : read_data_records(file, covariates);
}

RoutedRecords route_records(const std::string& tree_file, int method, const std::string& data_file, char separator) {
  RoutedRecords routed;
  const Tree tree = load_tree_file(tree_file, method);
  refuse_folder(data_file, "a data file or table");
  routed.method = tree.method;
  const std::vector<Record> records = read_prediction_records(data_file, separator, tree.covariates,
                                                              pruned_tree_covariates(tree));
  std::vector<int> index_of(tree.nodes.size(), -1);
  for (size_t i = 0; i < tree.nodes.size(); ++i) {
    const TreeNode& node = tree.nodes[i];
    if (!node.pruned_leaf) continue;
    index_of[i] = static_cast<int>(routed.leaf_node.size());
    routed.leaf_node.push_back(static_cast<int>(i));
    routed.leaf_curve.push_back(FileCurve{node.km_time, node.km_survival, node.km_std_err, node.km_max_time});
  }
  routed.leaf_of_record.reserve(records.size());
  for (const Record& record : records) {
    bool unseen = false;
    routed.leaf_of_record.push_back(index_of[static_cast<size_t>(route_record(tree, record, unseen))]);
  }
  return routed;
}

int run_predict(const PredictRequest& given) {
  PredictRequest request = given;
  request.data_file = input_path(given.data_file);
  if (!request.output.empty()) {
    const auto refusal = outputs_refusal(
        {request.output}, {{"tree file", request.tree_file}, {"data file", request.data_file}}, request.force);
    if (refusal) {
      std::fprintf(stderr, "oxlan: %s\n", refusal->c_str());
      return 2;
    }
  }
  refuse_folder(request.data_file, "a data file or table");
  if (is_forest_file(request.tree_file)) {
    // A forest holds one method and no confidence limits: options that would
    // change a tree's predictions are refused rather than silently dropped.
    if (request.method != 0) throw UsageError{"--method applies to tree files; a forest file holds one method"};
    if (request.bands)
      throw UsageError{"--bands applies to tree files; a forest's predictions have no confidence limits"};
    return run_forest_predict(request);
  }
  const Tree tree = load_tree_file(request.tree_file, request.method);
  const char separator = request.separator != 0 ? request.separator : table_separator(request.data_file);
  const std::vector<Record> records = read_prediction_records(request.data_file, separator, tree.covariates,
                                                              pruned_tree_covariates(tree));
  if (request.output.empty() || is_standard_output(request.output)) {
    const PipeErrorsAsFailures pipe_errors;
    if (!write_predictions(stdout, tree, records, request.at, request.bands) || std::fflush(stdout) != 0) {
      const int error = errno;
      // The rows still buffered can never be written: drop them, so that
      // no later flush writes to the closed pipe again.
      ::__fpurge(stdout);
      std::clearerr(stdout);
      input_failure(format_message("cannot write the predictions to standard output: %s\n", std::strerror(error)));
    }
  } else {
    OutputSet outputs;
    write_predictions(outputs.open(request.output), tree, records, request.at, request.bands);
    outputs.commit();
  }
  return 0;
}

}  // namespace oxlan
