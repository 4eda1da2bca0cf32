// The command line: `oxlan [OPTIONS] DATAFILE` grows, prunes, reports and
// draws without asking anything; `oxlan predict [OPTIONS] TREEFILE DATAFILE`
// applies a tree file to new records. Options are parsed with CLI11 into plain
// requests; running them is left to grow_command and predict.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/tree_view.h"
#include "cli/predict.h"
#include "data/table_reader.h"
#include "engine/request.h"

namespace CLI {
class App;
}

namespace oxlan {

// The growth rules' options as given (empty: not given), shared by the growing
// call and `oxlan cv` so that both parse and check them alike.
struct GrowthOptionTexts {
  std::string min_split, min_leaf, max_depth, max_nodes, prune_stat;
  bool no_prune = false;
  bool nominal_order = false;
};

// Adds --min-split, --min-leaf, --max-depth, --max-nodes, --no-prune and
// --nominal-order, and
// --prune-stat X when `prune_stat` (cv has its own list of thresholds).
void add_growth_options(CLI::App& app, GrowthOptionTexts& texts, bool prune_stat);

// Adds a table's options as cv and forest take them: --csv, --tsv, --time,
// --status and the comma-separated lists --event, --nominal and --ignore;
// with risk_roles also --entry, --weight and --id.
void add_table_role_options(CLI::App& app, TableRequest& roles, bool& csv, bool& tsv, bool risk_roles = false);

// Applies the options given to `rules`; false with a message when one is bad.
bool growth_rules(const GrowthOptionTexts& texts, GrowthRules& rules, std::string& error);

// The engine's data source for DATAFILE: the table with its roles, or the data file.
DataSource data_source(const std::string& data_file, bool table, const TableRequest& roles);

// A parameter's neutral name as an option: "min_leaf" is --min-leaf.
std::string option_spelling(std::string_view name);

// A whole number from `least` to `most`, or false and the message naming `option`.
bool whole_number(const std::string& option, const std::string& text, int least, int most, int& value,
                  std::string& error);

// The growing call, as the options ask for it.
struct GrowRequest {
  std::string data_file;
  bool table = false;          // read as a CSV or TSV table (table.separator), else as a data file
  TableRequest table_roles;    // the table's roles; file and separator filled in when `table`
  std::vector<int> methods;    // 1..5, each once, in the order given
  std::string stem;            // the outputs' stem: STEM.inf, STEM.ps, STEM.json
  bool force = false;          // overwrite existing outputs
  bool json = false;           // also write STEM.json
  bool svg = false;            // also write STEM-m<k>.svg and STEM-m<k>-km.svg per method k
  bool html = false;           // also write STEM.html
  bool pdf = false;            // also write STEM-m<k>.pdf and STEM-m<k>-km.pdf per method k
  PictureOptions pictures;     // --figure-size, --bands/--no-bands, --conf-type, --conf-level
  bool quiet = false;          // nothing on standard output
  bool progress = false;       // progress on standard error even when it is not a terminal
  int threads = 0;             // 0: from OXLAN_THREADS, else every hardware thread
  int max_cuts = 0;            // 0: from OXLAN_MAX_CUTS, else every cut
  GrowthRules rules;           // --min-split, --min-leaf, --max-depth, --max-nodes, --prune-stat, --no-prune
  // --prune-stat cv or cv-best: each method's threshold chosen by
  // cross-validation (--folds, --repeats, --seed) instead of rules.prune_stat.
  std::optional<CvPruning> cv_pruning;
};

// What the command line asks for.
struct ParsedCommand {
  enum class Action { grow, predict, exit } action = Action::exit;
  GrowRequest grow;
  PredictRequest predict;
  // Action::exit: the status (0 for --help and --version, 2 for a usage
  // error) and the text for standard output and for standard error.
  int status = 0;
  std::string out;
  std::string err;
};

// Parses the arguments after the program name. Touches no file.
ParsedCommand parse_command_line(const std::vector<std::string>& args);

// The whole command line: parses, runs, shows every message; returns the exit
// status (0 success, 2 usage, 255 data or output failure, 1 fatal error).
int run_command_line(const std::vector<std::string>& args);

// The short usage that follows a usage error.
std::string short_usage();

// The usage that follows the error `message`: predict's own after one of
// oxlan predict ("predict: ..."), else short_usage().
std::string usage_after(const std::string& message);

// Says "oxlan: MESSAGE" and the short usage on standard error; returns 2.
int usage_failure(const std::string& message);

// CLI11's message of a parse failure in the program's words: "unknown
// option X" for the first option among the arguments it did not expect, else
// "unexpected argument ..." and `takes` (what the command takes); "X needs a
// value" for an option without one. Any other message as it is.
std::string parse_error_text(const std::string& message, const std::string& takes);

}  // namespace oxlan
