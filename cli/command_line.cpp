// Option parsing of the command line (CLI11) and the dispatch to the growing
// call or to predict. Every value is checked here, so that a request that
// leaves the parser is one the engine can run.
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <tuple>

#include "cli/grow_command.h"
#include "cli/option_values.h"
#include "cli/cv_command.h"
#include "cli/forest_command.h"
#include "cli/score_command.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "data/version.h"
#include "engine/fit.h"
#include "engine/methods.h"

namespace oxlan {

namespace {

// Every line fits a terminal of 80 columns.
constexpr const char* kHelp =
    "Usage: oxlan [OPTIONS] DATAFILE\n"
    "       oxlan predict [OPTIONS] TREEFILE DATAFILE\n"
    "       oxlan score [OPTIONS] TREEFILE DATAFILE\n"
    "       oxlan cv [OPTIONS] DATAFILE\n"
    "       oxlan forest [OPTIONS] DATAFILE\n"
    "       oxlan                    (no arguments: the console dialogue)\n"
    "\n"
    "Grows a survival tree with each chosen splitting method, prunes it, and\n"
    "writes the report STEM.inf (every tree before and after pruning) and the\n"
    "drawing STEM.ps (one page per method). DATAFILE is a data file with a\n"
    "header of column codes, or a table with column names (below).\n"
    "\n"
    "Options:\n"
    "  -m, --method LIST    methods to run, in this order: 1 to 5 or their names\n"
    "                       likelihood, logrank, km, adaptive, global, as a comma\n"
    "                       list such as 2,3; or all (the default)\n"
    "  -o, --output STEM    stem of the outputs, a folder part allowed (default:\n"
    "                       the data file's name without folder and extension)\n"
    "  -f, --force          overwrite existing outputs\n"
    "      --json           also write the trees as STEM.json\n"
    "      --svg            also draw each pruned tree as STEM-mK.svg and its\n"
    "                       leaves' survival curves as STEM-mK-km.svg (K: method)\n"
    "      --html           also write STEM.html, one page with every tree's\n"
    "                       pictures and tables\n"
    "      --pdf            also write the pictures as PDF, STEM-mK.pdf and\n"
    "                       STEM-mK-km.pdf, through rsvg-convert\n"
    "      --figure-size WxH  the size in inches that each tree's figure fits\n"
    "                       (default 9.5x6.5, a landscape letter or A4 page)\n"
    "      --no-bands       draw the curves without their confidence bands\n"
    "      --conf-type TYPE the bands: log-log (default), log or plain\n"
    "      --conf-level P   the bands' level (default 0.95)\n"
    "      --threads N      threads of the split searches (default: every\n"
    "                       hardware thread, or OXLAN_THREADS)\n"
    "      --max-cuts B     offer at most B cuts per ordinal covariate and node:\n"
    "                       faster, not exact (default: every cut, or\n"
    "                       OXLAN_MAX_CUTS)\n"
    "  -q, --quiet          print nothing but errors\n"
    "      --progress       show progress on standard error even when it is not\n"
    "                       a terminal, or with -q\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "Growth rules (the defaults are the console dialogue's fixed rules):\n"
    "      --min-split N    fewest cases in a node that may be split; at least\n"
    "                       2 x --min-leaf (default: 16, or 2 x --min-leaf)\n"
    "      --min-leaf N     fewest cases in each daughter of a split (default: 8);\n"
    "                       cv: chosen by cross-validation among 5, 8, 12, 16,\n"
    "                       20, 30, 50 and 100 as far as the data allow, with\n"
    "                       --min-split 2 x the choice unless given\n"
    "      --min-leaf-candidates LIST  the leaf sizes of --min-leaf cv\n"
    "      --max-depth D    largest depth of a node that may be split; the root\n"
    "                       is at depth 0 (default: 10)\n"
    "      --max-nodes N    most nodes of a grown tree, 1 to 65535 (default: 39)\n"
    "      --prune-stat X   pruning collapses a split whose log-rank chi-square\n"
    "                       is at most X (default: 4); cv: each method's X\n"
    "                       chosen by cross-validation among the thresholds\n"
    "                       at which its pruned tree changes, by the 1-SE rule\n"
    "                       (the smallest tree within one standard error of\n"
    "                       the best mean IBS; cv-best: the best), as\n"
    "                       oxlan cv --prune-stat seq scores them\n"
    "      --prune-candidates LIST  the thresholds of --prune-stat cv instead\n"
    "      --folds K, --repeats R, --seed S\n"
    "                       the folds of --prune-stat cv and --min-leaf cv\n"
    "                       (default 5, 1, 1)\n"
    "      --no-prune       keep the grown tree as the pruned tree\n"
    "      --nominal-order  split a nominal covariate only between its categories\n"
    "                       ordered by observed minus expected deaths: fast and\n"
    "                       up to 1024 categories, not exact (default: every\n"
    "                       subset, up to 25 categories)\n"
    "\n"
    "Tables (DATAFILE ending in .csv or .tsv, or read with --csv or --tsv):\n"
    "      --csv, --tsv     read DATAFILE as a comma- or tab-separated table\n"
    "      --sep C          the fields' separator: , ; or tab (default: by the\n"
    "                       name; a .csv whose header has semicolons and no\n"
    "                       comma is read as R's write.csv2 writes)\n"
    "      --decimal C      the decimal mark: . or , (default: , with --sep ;)\n"
    "      --time NAME      the column of survival times (required)\n"
    "      --status NAME    the column of the status (required)\n"
    "      --event VALUES   status values that mean an event, comma-separated\n"
    "                       (default: the status is 0 censored or 1 event)\n"
    "      --nominal NAMES  nominal covariates, comma-separated\n"
    "      --ignore NAMES   columns to leave out; every other one is ordinal\n"
    "      --entry NAME     the column of entry times: each record is at risk\n"
    "                       over (entry, time] (delayed entry, (start, stop]\n"
    "                       rows of time-varying covariates)\n"
    "      --weight NAME    the column of case weights (finite, 0 or more)\n"
    "      --id NAME        the column of subject ids: the rows of one subject,\n"
    "                       whose intervals must not overlap\n"
    "\n"
    "DATAFILE - reads standard input (a data file, or a table with --csv,\n"
    "--tsv or --sep; the outputs' stem is then stdin unless -o is given).\n"
    "\n"
    "Predictions for new records: oxlan predict --help\n"
    "Scores of a tree file on records with known times: oxlan score --help\n"
    "Cross-validation of the methods: oxlan cv --help\n"
    "Survival forests: oxlan forest --help\n"
    "(oxlan help COMMAND shows the same help.)\n"
    "\n"
    "Example:\n"
    "  oxlan -m 2,3 --json --html --time time --status status --event 2 \\\n"
    "        --nominal sex examples/lung.csv\n";

static_assert(whole_default(Parameter::min_split) == 16 && whole_default(Parameter::min_leaf) == 8 &&
                  whole_default(Parameter::max_depth) == 10 && whole_default(Parameter::max_nodes) == 39 &&
                  most_whole(Parameter::max_nodes) == 65535 && parameter_info(Parameter::prune_stat).fallback == 4,
              "the help names the defaults and ranges of the growth rules");

constexpr const char* kPredictHelp =
    "Usage: oxlan predict [OPTIONS] TREEFILE DATAFILE\n"
    "\n"
    "Applies the pruned tree in TREEFILE (a STEM.json written by oxlan --json)\n"
    "to the records of DATAFILE, a data file or a table whose covariates match\n"
    "the tree's, and writes one CSV row per record: record, node, median,\n"
    "km_median, cases, deaths, S(T) for every time T of --at, unseen. S(T) is\n"
    "the node's Kaplan-Meier curve, its last value carried forward to the\n"
    "largest training time; past that, 0 where it reached 0, else empty.\n"
    "A forest's model file (STEM-forest.json of oxlan forest --json) gives\n"
    "instead record, risk, and S(T), H(T) and KM(T) for every T: the forest's\n"
    "survival exp(-H), cumulative hazard H and mean Kaplan-Meier curve.\n"
    "\n"
    "Options:\n"
    "  -m, --method M       the tree to apply: 1 to 5 or its name (required when\n"
    "                       TREEFILE holds several trees; not for a forest)\n"
    "      --at TIMES       times T of the S(T) columns, comma-separated\n"
    "      --bands          also lower(T) and upper(T): Greenwood's pointwise\n"
    "                       confidence limits of S(T), as R's survfit (empty\n"
    "                       where undefined; not for a forest)\n"
    "      --conf-type TYPE log-log (default), log or plain\n"
    "      --conf-level P   the limits' level (default 0.95)\n"
    "  -o, --output FILE    write the CSV to FILE instead of standard output\n"
    "                       ('-' is standard output)\n"
    "  -f, --force          overwrite an existing FILE (never TREEFILE or DATAFILE)\n"
    "      --csv, --tsv     read DATAFILE as a comma- or tab-separated table\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Example:\n"
    "  oxlan predict -m 2 --at 180,365 lung.json examples/lung.csv\n";

// The usage that follows an error of oxlan predict: its own, not growing's.
std::string predict_usage() {
  return "Usage: oxlan predict [OPTIONS] TREEFILE DATAFILE\n"
         "Try 'oxlan predict --help' for more.\n";
}

// --conf-type and --conf-level, empty for their defaults; empty with `error` set when one is wrong.
std::optional<ConfBand> conf_band_of(const std::string& type, const std::string& level, std::string& error) {
  ConfBand band;
  if (!type.empty()) {
    const std::optional<ConfType> known = conf_type_of(type);
    if (!known) {
      error = "--conf-type: '" + type + "' is not log-log, log or plain";
      return std::nullopt;
    }
    band.type = *known;
  }
  if (!level.empty()) {
    char* end = nullptr;
    band.level = std::strtod(level.c_str(), &end);
    if (end != level.c_str() + level.size() || !(band.level > 0 && band.level < 1)) {
      error = "--conf-level: '" + level + "' is not a number between 0 and 1";
      return std::nullopt;
    }
  }
  return band;
}

ParsedCommand usage_error(const std::string& message) {
  ParsedCommand c;
  c.action = ParsedCommand::Action::exit;
  c.status = 2;
  c.err = "oxlan: " + message + "\n" + usage_after(message);
  return c;
}

ParsedCommand show(const std::string& text) {
  ParsedCommand c;
  c.action = ParsedCommand::Action::exit;
  c.status = 0;
  c.out = text;
  return c;
}

std::string lower(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// Splits at commas; every piece is kept, empty ones included.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> parts;
  size_t begin = 0;
  while (true) {
    const size_t comma = text.find(',', begin);
    parts.push_back(text.substr(begin, comma - begin));
    if (comma == std::string::npos) break;
    begin = comma + 1;
  }
  return parts;
}

// A comma-list option: its arguments as given, and where its items go.
struct CommaList {
  std::string name;
  std::vector<std::string> raw;
  std::vector<std::string>* items;
};

// What is wrong with a list's argument: an empty argument or item ("--at ''",
// "--at 1,,2", "--event ,"); empty when nothing is.
std::string list_error(const std::string& text) {
  for (const std::string& part : split_list(text)) {
    if (part.empty())
      return (text.empty() ? std::string("an empty value") : "an empty item in '" + text + "'") +
             "; give the items separated by single commas";
  }
  return {};
}

// Splits every list's arguments into its items, or names the first bad one.
bool split_lists(const std::deque<CommaList>& lists, std::string& error) {
  for (const CommaList& list : lists) {
    for (const std::string& text : list.raw) {
      if (const std::string wrong = list_error(text); !wrong.empty()) {
        error = list.name + ": " + wrong;
        return false;
      }
      const std::vector<std::string> parts = split_list(text);
      list.items->insert(list.items->end(), parts.begin(), parts.end());
    }
  }
  return true;
}

// "--name=" as "--name" and an empty value: CLI11 would otherwise give the
// option the next argument.
std::vector<std::string> with_empty_values(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (const std::string& arg : args) {
    if (arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.back() == '=' && arg.find('=') == arg.size() - 1) {
      out.push_back(arg.substr(0, arg.size() - 1));
      out.emplace_back();
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

// A whole number of at least `least` (and at most INT_MAX), or an error message.
bool count_of(const std::string& option, const std::string& text, int least, int& value, std::string& error,
              const std::string& why = {}) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec == std::errc() && ptr == end && value >= least) return true;
  error = option + ": '" + text + "' is not a whole number of at least " + std::to_string(least) + why;
  return false;
}

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && lower(text.substr(text.size() - end.size())) == end;
}

// The table separator of a file: forced by --csv or --tsv, else by its ending; 0 for a data file.
char separator_of(const std::string& file, bool csv, bool tsv) {
  if (csv) return ',';
  if (tsv) return '\t';
  if (ends_with(file, ".csv")) return ',';
  if (ends_with(file, ".tsv")) return '\t';
  return 0;
}

}  // namespace

void add_table_role_options(CLI::App& app, TableRequest& roles, bool& csv, bool& tsv, bool risk_roles) {
  const auto list_option = [&app](const std::string& name, std::vector<std::string>& values) {
    app.add_option(name, values)->delimiter(',')->allow_extra_args(false)->multi_option_policy(
        CLI::MultiOptionPolicy::TakeAll);
  };
  app.add_flag("--csv", csv);
  app.add_flag("--tsv", tsv);
  app.add_option("--time", roles.time);
  app.add_option("--status", roles.status);
  list_option("--event", roles.event);
  list_option("--nominal", roles.nominal);
  list_option("--ignore", roles.ignore);
  if (!risk_roles) return;
  app.add_option("--entry", roles.entry);
  app.add_option("--weight", roles.weight);
  app.add_option("--id", roles.id);
}

void add_growth_options(CLI::App& app, GrowthOptionTexts& texts, bool prune_stat) {
  app.add_option("--min-split", texts.min_split);
  app.add_option("--min-leaf", texts.min_leaf);
  app.add_option("--max-depth", texts.max_depth);
  app.add_option("--max-nodes", texts.max_nodes);
  if (prune_stat) app.add_option("--prune-stat", texts.prune_stat);
  app.add_flag("--no-prune", texts.no_prune);
  app.add_flag("--nominal-order", texts.nominal_order);
}

DataSource data_source(const std::string& data_file, bool table, const TableRequest& roles) {
  if (table) return roles;
  return DataFileSource{data_file};
}

std::string option_spelling(std::string_view name) {
  std::string option = "--" + std::string(name);
  std::replace(option.begin(), option.end(), '_', '-');
  return option;
}

bool whole_number(const std::string& option, const std::string& text, int least, int most, int& value,
                  std::string& error) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec == std::errc() && ptr == end && value >= least && value <= most) return true;
  error = option + ": '" + text + "' is not a whole number from " + std::to_string(least) + " to " +
          std::to_string(most);
  return false;
}

bool growth_rules(const GrowthOptionTexts& texts, GrowthRules& rules, std::string& error) {
  const auto option = [](Parameter p) { return option_spelling(parameter_info(p).name); };
  const auto count = [&](Parameter p, const std::string& text, int least, int& value, const std::string& why = {}) {
    return text.empty() || count_of(option(p), text, least, value, error, why);
  };
  const std::string& min_leaf = texts.min_leaf;
  if (!count(Parameter::min_leaf, min_leaf, least_whole(Parameter::min_leaf), rules.min_leaf)) return false;
  if (rules.min_leaf > most_whole(Parameter::min_leaf)) {  // two leaves of min_leaf cases must fit a count
    error = option(Parameter::min_leaf) + ": '" + min_leaf + "' is too large";
    return false;
  }
  if (texts.min_split.empty()) {
    rules.min_split = std::max(rules.min_split, 2 * rules.min_leaf);
  } else if (!count(Parameter::min_split, texts.min_split, 2 * rules.min_leaf, rules.min_split,
                    min_leaf.empty() ? " (2 x the default " + option(Parameter::min_leaf) + " " +
                                           std::to_string(whole_default(Parameter::min_leaf)) + ")"
                                     : " (2 x " + option(Parameter::min_leaf) + ")")) {
    return false;
  }
  if (!count(Parameter::max_depth, texts.max_depth, least_whole(Parameter::max_depth), rules.max_depth)) return false;
  if (!texts.max_nodes.empty() &&
      !whole_number(option(Parameter::max_nodes), texts.max_nodes, least_whole(Parameter::max_nodes),
                    most_whole(Parameter::max_nodes), rules.max_nodes, error))
    return false;
  if (const std::string& prune_stat = texts.prune_stat; !prune_stat.empty()) {
    const double value = decimal_number(prune_stat).value_or(NAN);
    const float stored = static_cast<float>(value);
    if (!std::isfinite(value) || !std::isfinite(stored) || !(value >= parameter_info(Parameter::prune_stat).least)) {
      error = option(Parameter::prune_stat) + ": '" + prune_stat + "' is not a finite number of at least 0";
      return false;
    }
    rules.prune_stat = stored;
  }
  rules.prune = !texts.no_prune;
  rules.nominal_order = texts.nominal_order;
  return true;
}

std::string short_usage() {
  return "Usage: oxlan [OPTIONS] DATAFILE\n"
         "       oxlan predict [OPTIONS] TREEFILE DATAFILE\n"
         "       oxlan score [OPTIONS] TREEFILE DATAFILE\n"
         "       oxlan cv [OPTIONS] DATAFILE\n"
         "       oxlan forest [OPTIONS] DATAFILE\n"
         "Run 'oxlan --help' for every option.\n";
}

std::string usage_after(const std::string& message) {
  return message.rfind("predict: ", 0) == 0 ? predict_usage() : short_usage();
}

std::string parse_error_text(const std::string& message, const std::string& takes) {
  // CLI11 says "not expected" both of unknown options and of extra arguments,
  // listing every argument left over, options and values alike.
  for (const std::string head :
       {"The following argument was not expected: ", "The following arguments were not expected: "}) {
    if (message.rfind(head, 0) != 0) continue;
    const std::string rest = message.substr(head.size());
    for (size_t begin = 0; begin < rest.size();) {
      const size_t end = std::min(rest.find(' ', begin), rest.size());
      const std::string word = rest.substr(begin, end - begin);
      if (word.size() > 1 && word[0] == '-') return "unknown option " + word;
      begin = end + 1;
    }
    return "unexpected argument " + rest + " (" + takes + ")";
  }
  const size_t missing = message.find(": 1 required TEXT missing");
  if (missing != std::string::npos) return message.substr(0, missing) + " needs a value";
  return message;
}

namespace {

// The options of growing as given, before they are checked.
struct GrowTexts {
  bool help = false, version = false, csv = false, tsv = false, bands = false, no_bands = false;
  std::string method, output, threads, max_cuts, folds, repeats, seed, sep, decimal;
  std::string prune_candidates, leaf_candidates;  // the lists of --prune-stat cv and --min-leaf cv
  std::string figure_size, conf_type, conf_level;
  GrowthOptionTexts growth;
};

// The options of predict as given.
struct PredictTexts {
  bool help = false, csv = false, tsv = false, bands = false;
  std::string method, conf_type, conf_level;
  std::vector<std::string> at;
  PredictRequest request;
};

// Comma lists that may also be given several times. Each occurrence takes
// exactly its one argument, split at commas after parsing (CLI11's own
// splitting lets a list of empty items take the next argument). A deque:
// CLI11 keeps the address of each `raw`.
void add_list_option(std::deque<CommaList>& lists, CLI::App& to, const std::string& name,
                     std::vector<std::string>& values) {
  CommaList& list = lists.emplace_back(CommaList{name, {}, &values});
  to.add_option(name, list.raw)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::Validator([](std::string& text) { return list_error(text); }, ""));
}

void add_grow_options(CLI::App& app, GrowTexts& texts, GrowRequest& grow, std::deque<CommaList>& lists) {
  TableRequest& roles = grow.table_roles;
  app.add_flag("-h,--help", texts.help);
  app.add_flag("--version", texts.version);
  app.add_option("-m,--method", texts.method);
  app.add_option("-o,--output", texts.output);
  app.add_flag("-f,--force", grow.force);
  app.add_flag("--json", grow.json);
  app.add_flag("--svg", grow.svg);
  app.add_flag("--html", grow.html);
  app.add_flag("--pdf", grow.pdf);
  app.add_option("--figure-size", texts.figure_size);
  app.add_flag("--bands", texts.bands);
  app.add_flag("--no-bands", texts.no_bands);
  app.add_option("--conf-type", texts.conf_type);
  app.add_option("--conf-level", texts.conf_level);
  app.add_option("--threads", texts.threads);
  app.add_option("--max-cuts", texts.max_cuts);
  add_growth_options(app, texts.growth, true);
  app.add_option("--folds", texts.folds);
  app.add_option("--repeats", texts.repeats);
  app.add_option("--seed", texts.seed);
  app.add_option("--prune-candidates", texts.prune_candidates);
  app.add_option("--min-leaf-candidates", texts.leaf_candidates);
  app.add_flag("-q,--quiet", grow.quiet);
  app.add_flag("--progress", grow.progress);
  app.add_flag("--csv", texts.csv);
  app.add_flag("--tsv", texts.tsv);
  app.add_option("--sep", texts.sep);
  app.add_option("--decimal", texts.decimal);
  app.add_option("--time", roles.time);
  app.add_option("--status", roles.status);
  add_list_option(lists, app, "--event", roles.event);
  add_list_option(lists, app, "--nominal", roles.nominal);
  add_list_option(lists, app, "--ignore", roles.ignore);
  app.add_option("--entry", roles.entry);
  app.add_option("--weight", roles.weight);
  app.add_option("--id", roles.id);
  app.add_option("DATAFILE", grow.data_file);
}

CLI::App* add_predict_command(CLI::App& app, PredictTexts& texts, std::deque<CommaList>& lists) {
  CLI::App* predict = app.add_subcommand("predict");
  predict->set_help_flag();
  PredictRequest& request = texts.request;
  predict->add_flag("-h,--help", texts.help);
  predict->add_option("-m,--method", texts.method);
  add_list_option(lists, *predict, "--at", texts.at);
  predict->add_flag("--bands", texts.bands);
  predict->add_option("--conf-type", texts.conf_type);
  predict->add_option("--conf-level", texts.conf_level);
  predict->add_option("-o,--output", request.output);
  predict->add_flag("-f,--force", request.force);
  predict->add_flag("--csv", texts.csv);
  predict->add_flag("--tsv", texts.tsv);
  predict->add_option("TREEFILE", request.tree_file);
  predict->add_option("DATAFILE", request.data_file);
  return predict;
}

// CLI11's message of a parse failure, in the program's words.
ParsedCommand parse_failure(std::string message, bool predict) {
  for (const std::string prefix : {"oxlan: ", "predict: "}) {
    if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
  }
  return usage_error(parse_error_text(message, predict ? "predict takes TREEFILE and DATAFILE" : "one DATAFILE only"));
}

// The predict request, checked; `app` is the growing call's, whose options
// must not be given before "predict".
ParsedCommand predict_command(const CLI::App& app, PredictTexts& texts, const std::string& data_file) {
  PredictRequest& request = texts.request;
  // What comes before "predict" belongs to growing: never dropped in silence.
  for (const CLI::Option* option : app.get_options()) {
    if (option->count() == 0 || option->get_name() == "--help") continue;
    if (option->get_name() == "DATAFILE")
      return usage_error("predict: '" + data_file +
                         "' comes before 'predict'; predict takes its TREEFILE and DATAFILE after it");
    return usage_error("predict: " + option->get_name(false, true) +
                       " before 'predict' is an option of growing; the options of predict follow 'predict'");
  }
  if (request.tree_file.empty()) return usage_error("predict: missing TREEFILE and DATAFILE");
  if (request.data_file.empty()) return usage_error("predict: missing DATAFILE");
  if (texts.csv && texts.tsv) return usage_error("predict: --csv and --tsv exclude each other");
  request.separator = separator_of(request.data_file, texts.csv, texts.tsv);
  if (!texts.method.empty()) {
    request.method = method_of(texts.method);
    if (request.method == 0) return usage_error("predict: --method: " + not_a_method(texts.method, false));
  }
  for (const std::string& t : texts.at) {
    const std::optional<double> value = decimal_number(t);
    if (!value) return usage_error("predict: --at: '" + t + "' is not a number");
    request.at.push_back(*value);
  }
  if (texts.bands || !texts.conf_type.empty() || !texts.conf_level.empty()) {
    std::string error;
    request.bands = conf_band_of(texts.conf_type, texts.conf_level, error);
    if (!request.bands) return usage_error("predict: " + error);
  }
  ParsedCommand c;
  c.action = ParsedCommand::Action::predict;
  c.predict = request;
  return c;
}

// --prune-stat cv or cv-best and --min-leaf cv with the options of their
// folds and candidate lists, or fixed rules without them; an error message, or empty.
std::string apply_pruning(GrowTexts& texts, GrowRequest& grow) {
  const std::string prune_choice = lower(texts.growth.prune_stat);
  const bool threshold_by_cv = prune_choice == "cv" || prune_choice == "cv-best";
  const bool leaf_by_cv = lower(texts.growth.min_leaf) == "cv";
  if (!texts.prune_candidates.empty() && !threshold_by_cv)
    return "--prune-candidates applies to --prune-stat cv (a threshold chosen by cross-validation)";
  if (!texts.leaf_candidates.empty() && !leaf_by_cv)
    return "--min-leaf-candidates applies to --min-leaf cv (a leaf size chosen by cross-validation)";
  if (!threshold_by_cv && !leaf_by_cv) {
    for (const auto& [name, text] : {std::pair{"--folds", &texts.folds}, std::pair{"--repeats", &texts.repeats},
                                     std::pair{"--seed", &texts.seed}}) {
      if (!text->empty())
        return std::string(name) + " applies to --prune-stat cv (a threshold chosen by cross-validation)";
    }
    return {};
  }
  if (threshold_by_cv && texts.growth.no_prune)
    return "--prune-stat " + texts.growth.prune_stat + " and --no-prune exclude each other";
  CvPruning cv;
  cv.one_se = prune_choice != "cv-best";
  cv.by_threshold = threshold_by_cv;
  cv.by_leaf = leaf_by_cv;
  cv.min_split_given = !texts.growth.min_split.empty();
  std::string error;
  if (!texts.folds.empty() && !whole_number("--folds", texts.folds, 2, kMaxFolds, cv.folds, error)) return error;
  if (!texts.repeats.empty() && !whole_number("--repeats", texts.repeats, 1, kMaxRepeats, cv.repeats, error))
    return error;
  if (!texts.seed.empty()) {
    const char* end = texts.seed.data() + texts.seed.size();
    const auto [ptr, ec] = std::from_chars(texts.seed.data(), end, cv.seed);
    if (ec != std::errc() || ptr != end) return "--seed: '" + texts.seed + "' is not a whole number >= 0";
  }
  if (!texts.prune_candidates.empty()) {
    for (const std::string& piece : split_list(texts.prune_candidates)) {
      char* end = nullptr;
      const double value = std::strtod(piece.c_str(), &end);
      if (piece.empty() || end != piece.c_str() + piece.size() || !std::isfinite(value) || !(value >= 0.0) ||
          !std::isfinite(static_cast<float>(value)))
        return "--prune-candidates: '" + piece + "' is not a finite number of at least 0";
      cv.candidates.push_back(static_cast<float>(value));
    }
  }
  if (!texts.leaf_candidates.empty()) {
    for (const std::string& piece : split_list(texts.leaf_candidates)) {
      int size = 0;
      if (!count_of("--min-leaf-candidates", piece, 1, size, error)) return error;
      if (size > INT_MAX / 2) return "--min-leaf-candidates: '" + piece + "' is too large";
      cv.leaf_candidates.push_back(size);
    }
  }
  grow.cv_pruning = cv;
  if (threshold_by_cv) texts.growth.prune_stat.clear();
  if (leaf_by_cv) {
    // Each leaf size sets its own min_split, unless --min-split is given.
    texts.growth.min_leaf.clear();
    grow.rules.min_leaf = 1;
  }
  return {};
}

// The outputs' stem: as the dialogue derives it, in the current folder, or
// -o STEM. "-" is standard input, as for Unix tools.
std::string apply_stem(const std::string& output, GrowRequest& grow) {
  if (output.empty()) {
    grow.stem = grow.data_file == "-" ? std::string("stdin") : stem_of(grow.data_file);
    if (grow.stem.empty()) return "cannot derive the outputs' name from '" + grow.data_file + "': use -o STEM";
    return {};
  }
  if (output.back() == '/')
    return "--output: '" + output + "' names a folder; give a stem such as " + output + "trees";
  grow.stem = output;
  return {};
}

// A table's separator, decimal mark and roles, or a data file without them.
std::string apply_table(const GrowTexts& texts, GrowRequest& grow) {
  TableRequest& roles = grow.table_roles;
  if (texts.csv && texts.tsv) return "--csv and --tsv exclude each other";
  char separator = separator_of(grow.data_file, texts.csv, texts.tsv);
  if (!texts.sep.empty()) {
    const std::string sep = lower(texts.sep);
    const char given = sep == "," ? ',' : sep == ";" ? ';' : (sep == "tab" || sep == "\t" || sep == "\\t") ? '\t' : 0;
    if (given == 0) return "--sep: '" + texts.sep + "' is not a separator: give , ; or tab";
    if ((texts.csv && given != ',') || (texts.tsv && given != '\t'))
      return std::string("--sep ") + texts.sep + " and " + (texts.csv ? "--csv" : "--tsv") + " differ";
    separator = given;
    roles.detect_semicolons = false;
  }
  if (!texts.decimal.empty()) {
    if (texts.decimal != "." && texts.decimal != ",")
      return "--decimal: '" + texts.decimal + "' is not a decimal mark: give . or ,";
    roles.decimal = texts.decimal[0];
    if (roles.decimal == separator) return "--decimal " + texts.decimal + " is also the separator";
  }
  grow.table = separator != 0;
  if (grow.table) {
    if (roles.time.empty()) return "a table needs --time NAME, the column of survival times";
    if (roles.status.empty()) return "a table needs --status NAME, the column of the status";
    roles.file = grow.data_file;
    roles.separator = separator;
    return {};
  }
  const bool any_role = !roles.time.empty() || !roles.status.empty() || !roles.event.empty() ||
                        !roles.nominal.empty() || !roles.ignore.empty();
  if (any_role)
    return "--time, --status, --event, --nominal and --ignore apply to tables (.csv, .tsv, --csv, --tsv); '" +
           grow.data_file + "' is read as a data file";
  if (!texts.decimal.empty()) return "--decimal applies to tables; '" + grow.data_file + "' is read as a data file";
  if (!roles.entry.empty() || !roles.weight.empty() || !roles.id.empty())
    return "--entry, --weight and --id apply to tables (.csv, .tsv, --csv, --tsv); '" + grow.data_file +
           "' is read as a data file";
  return {};
}

// --figure-size and the bands; empty, or what is wrong.
std::string apply_pictures(const GrowTexts& texts, GrowRequest& grow) {
  if (!texts.figure_size.empty()) {
    // W x H in inches, each from 2 to 1000.
    double w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(texts.figure_size.c_str(), "%lfx%lf%c", &w, &h, &tail) != 2 ||
        !(w >= 2 && h >= 2 && w <= 1000 && h <= 1000))
      return "--figure-size: '" + texts.figure_size + "' is not WxH in inches, such as 9.5x6.5 (2 to 1000 each)";
    grow.pictures.figure = {w, h};
  }
  if (texts.no_bands) {
    if (texts.bands || !texts.conf_type.empty() || !texts.conf_level.empty())
      return "--no-bands excludes --bands, --conf-type and --conf-level";
    grow.pictures.bands.reset();
    return {};
  }
  std::string error;
  grow.pictures.bands = conf_band_of(texts.conf_type, texts.conf_level, error);
  return error;
}

// The growing request, checked in the order of the options' help.
ParsedCommand grow_command(GrowTexts& texts, GrowRequest& grow) {
  if (texts.help) return show(kHelp);
  if (texts.version) return show(std::string("oxlan ") + kVersion + "\n");
  if (grow.data_file.empty()) return usage_error("missing DATAFILE");

  std::string error;
  if (texts.method.empty()) {
    grow.methods = all_methods();
  } else if (!parse_method_list(texts.method, grow.methods, error)) {
    return usage_error("--method: " + error);
  }
  for (const auto& [p, text, value] : {std::tuple{Parameter::threads, &texts.threads, &grow.threads},
                                       std::tuple{Parameter::max_cuts, &texts.max_cuts, &grow.max_cuts}}) {
    if (!text->empty() && !whole_number(option_spelling(parameter_info(p).name), *text, least_whole(p), most_whole(p),
                                        *value, error))
      return usage_error(error);
  }
  error = apply_pictures(texts, grow);
  if (error.empty()) error = apply_pruning(texts, grow);
  if (error.empty() && !growth_rules(texts.growth, grow.rules, error)) return usage_error(error);
  if (error.empty()) error = apply_stem(texts.output, grow);
  if (error.empty()) error = apply_table(texts, grow);
  if (!error.empty()) return usage_error(error);
  if (grow.data_file == "-") {
    grow.data_file = "/dev/stdin";
    grow.table_roles.file = grow.data_file;
  }
  ParsedCommand c;
  c.action = ParsedCommand::Action::grow;
  c.grow = std::move(grow);
  return c;
}

}  // namespace

ParsedCommand parse_command_line(const std::vector<std::string>& args) {
  CLI::App app{"", "oxlan"};
  app.set_help_flag();
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last one wins
  std::deque<CommaList> lists;
  GrowTexts grow_texts;
  GrowRequest grow;
  add_grow_options(app, grow_texts, grow, lists);
  PredictTexts predict_texts;
  CLI::App* predict = add_predict_command(app, predict_texts, lists);
  app.require_subcommand(0, 1);

  try {
    const std::vector<std::string> given = with_empty_values(args);
    std::vector<std::string> reversed(given.rbegin(), given.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return parse_failure(e.what(), predict->parsed());
  }

  std::string list_error;
  if (!split_lists(lists, list_error)) return usage_error((predict->parsed() ? "predict: " : "") + list_error);
  if (predict->parsed()) {
    if (predict_texts.help || grow_texts.help) return show(kPredictHelp);
    return predict_command(app, predict_texts, grow.data_file);
  }
  return grow_command(grow_texts, grow);
}

int usage_failure(const std::string& message) {
  std::fprintf(stderr, "oxlan: %s\n%s", message.c_str(), short_usage().c_str());
  return 2;
}

int run_command_line(const std::vector<std::string>& given) {
  // "oxlan help [COMMAND]", as git and go say it: COMMAND's --help.
  std::vector<std::string> args = given;
  if (!args.empty() && args[0] == "help") {
    if (args.size() == 1) return run_command_line({"--help"});
    if (args.size() == 2 && (args[1] == "predict" || args[1] == "score" || args[1] == "cv" || args[1] == "forest"))
      return run_command_line({args[1], "--help"});
    std::fprintf(stderr, "oxlan: help: '%s' is not a command (predict, score, cv, forest)\n%s", args[1].c_str(),
                 short_usage().c_str());
    return 2;
  }
  if (!args.empty() && args[0] == "score") return run_score_command(args);
  if (!args.empty() && args[0] == "cv") return run_cv_command(args);
  if (!args.empty() && args[0] == "forest") return run_forest_command(args);
  const ParsedCommand command = parse_command_line(args);
  switch (command.action) {
    case ParsedCommand::Action::exit:
      std::fputs(command.out.c_str(), stdout);
      std::fputs(command.err.c_str(), stderr);
      std::fflush(stdout);
      return command.status;
    case ParsedCommand::Action::grow:
      return run_grow(command.grow);
    case ParsedCommand::Action::predict:
      // predict's messages name the tree file or the data file themselves.
      return run_command([&command] { return run_predict(command.predict); },
                         [](const std::string& message) {
                           std::fprintf(stderr, "oxlan: %s\n%s", message.c_str(), predict_usage().c_str());
                           return 2;
                         },
                         "", "predictions");
  }
  return 2;
}

}  // namespace oxlan
