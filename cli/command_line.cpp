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

#include "cli/grow_command.h"
#include "cli/cv_command.h"
#include "cli/score_command.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "data/version.h"
#include "tree/method.h"

namespace oxlan {

namespace {

// Every line fits a terminal of 80 columns.
constexpr const char* kHelp =
    "Usage: oxlan [OPTIONS] DATAFILE\n"
    "       oxlan predict [OPTIONS] TREEFILE DATAFILE\n"
    "       oxlan score [OPTIONS] TREEFILE DATAFILE\n"
    "       oxlan cv [OPTIONS] DATAFILE\n"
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
    "\n"
    "DATAFILE - reads standard input (a data file, or a table with --csv,\n"
    "--tsv or --sep; the outputs' stem is then stdin unless -o is given).\n"
    "\n"
    "Predictions for new records: oxlan predict --help\n"
    "\n"
    "Example:\n"
    "  oxlan -m 2,3 --json --html --time time --status status --event 2 \\\n"
    "        --nominal sex examples/lung.csv\n";

constexpr const char* kPredictHelp =
    "Usage: oxlan predict [OPTIONS] TREEFILE DATAFILE\n"
    "\n"
    "Applies the pruned tree in TREEFILE (a STEM.json written by oxlan --json)\n"
    "to the records of DATAFILE, a data file or a table whose covariates match\n"
    "the tree's, and writes one CSV row per record: record, node, median,\n"
    "km_median, cases, deaths, S(T) for every time T of --at, unseen.\n"
    "\n"
    "Options:\n"
    "  -m, --method M       the tree to apply: 1 to 5 or its name (required when\n"
    "                       TREEFILE holds several trees)\n"
    "      --at TIMES       times T of the S(T) columns, comma-separated\n"
    "  -o, --output FILE    write the CSV to FILE instead of standard output\n"
    "  -f, --force          overwrite an existing FILE (never TREEFILE or DATAFILE)\n"
    "      --csv, --tsv     read DATAFILE as a comma- or tab-separated table\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Example:\n"
    "  oxlan predict -m 2 --at 180,365 lung.json examples/lung.csv\n";

ParsedCommand usage_error(const std::string& message) {
  ParsedCommand c;
  c.action = ParsedCommand::Action::exit;
  c.status = 2;
  c.err = "oxlan: " + message + "\n" + short_usage();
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

// One method by number or name; 0 when it is neither.
int method_of(const std::string& text) {
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '5') return text[0] - '0';
  return method_by_name(lower(text));
}

// `all`: whether the option also takes "all".
std::string bad_method(const std::string& text, bool all) {
  return "--method: '" + text + "' is not a method (1 to 5, likelihood, logrank, km, adaptive, global" +
         (all ? ", or all)" : ")");
}

// A whole number from `least` to `most`, or an error message.
bool whole_number(const std::string& option, const std::string& text, int least, int most, int& value,
                  std::string& error) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec == std::errc() && ptr == end && value >= least && value <= most) return true;
  error = option + ": '" + text + "' is not a whole number from " + std::to_string(least) + " to " +
          std::to_string(most);
  return false;
}
bool whole_number(const std::string& option, const std::string& text, int most, int& value, std::string& error) {
  return whole_number(option, text, 1, most, value, error);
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

// Most threads a run may ask for: far above any machine's cores, low enough
// that the pool's creation cannot exhaust the system.
constexpr int kMaxThreads = 1024;

}  // namespace

void add_growth_options(CLI::App& app, GrowthOptionTexts& texts, bool prune_stat) {
  app.add_option("--min-split", texts.min_split);
  app.add_option("--min-leaf", texts.min_leaf);
  app.add_option("--max-depth", texts.max_depth);
  app.add_option("--max-nodes", texts.max_nodes);
  if (prune_stat) app.add_option("--prune-stat", texts.prune_stat);
  app.add_flag("--no-prune", texts.no_prune);
  app.add_flag("--nominal-order", texts.nominal_order);
}

NominalLimits nominal_limits(const GrowthRules& rules) {
  if (rules.nominal_order) return NominalLimits::ordered();
  static_assert(MAX_ORDERED_CODES == 1024, "the hint names the limit");
  return {MAX_CODES, MAX_DISTINCT_CODES, "--nominal-order allows up to 1024"};
}

bool growth_rules(const GrowthOptionTexts& texts, GrowthRules& rules, std::string& error) {
  const std::string& min_split = texts.min_split;
  const std::string& min_leaf = texts.min_leaf;
  const std::string& max_depth = texts.max_depth;
  const std::string& max_nodes = texts.max_nodes;
  const std::string& prune_stat = texts.prune_stat;
  // Two leaves of min_leaf cases must fit a count.
  if (!min_leaf.empty()) {
    if (!count_of("--min-leaf", min_leaf, 1, rules.min_leaf, error)) return false;
    if (rules.min_leaf > INT_MAX / 2) {
      error = "--min-leaf: '" + min_leaf + "' is too large";
      return false;
    }
  }
  if (min_split.empty()) {
    rules.min_split = std::max(rules.min_split, 2 * rules.min_leaf);
  } else if (!count_of("--min-split", min_split, 2 * rules.min_leaf, rules.min_split, error,
                       min_leaf.empty() ? " (2 x the default --min-leaf 8)" : " (2 x --min-leaf)")) {
    return false;
  }
  if (!max_depth.empty() && !count_of("--max-depth", max_depth, 0, rules.max_depth, error)) return false;
  if (!max_nodes.empty() && !whole_number("--max-nodes", max_nodes, 1, MAX_NODE_LIMIT, rules.max_nodes, error))
    return false;
  if (!prune_stat.empty()) {
    char* end = nullptr;
    const double value = std::strtod(prune_stat.c_str(), &end);
    const float stored = static_cast<float>(value);
    if (end != prune_stat.c_str() + prune_stat.size() || !std::isfinite(value) || !std::isfinite(stored) ||
        !(value >= 0.0)) {
      error = "--prune-stat: '" + prune_stat + "' is not a finite number of at least 0";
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
         "Run 'oxlan --help' for every option.\n";
}

ParsedCommand parse_command_line(const std::vector<std::string>& args) {
  CLI::App app{"", "oxlan"};
  app.set_help_flag();
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);  // the last one wins
  // Comma lists that may also be given several times. Each occurrence takes
  // exactly its one argument, split at commas after parsing (CLI11's own
  // splitting lets a list of empty items take the next argument).
  std::deque<CommaList> lists;  // a deque: CLI11 keeps the address of each `raw`
  auto list_option = [&lists](CLI::App& to, const std::string& name, std::vector<std::string>& values) {
    CommaList& list = lists.emplace_back(CommaList{name, {}, &values});
    to.add_option(name, list.raw)
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(CLI::Validator([](std::string& text) { return list_error(text); }, ""));
  };

  bool help = false, version = false;
  std::string method_text, output, threads_text, max_cuts_text, folds_text, repeats_text, seed_text;
  std::string prune_candidates_text, leaf_candidates_text;
  GrowthOptionTexts growth_texts;
  GrowRequest grow;
  bool csv = false, tsv = false;
  std::vector<std::string> time, status;
  std::string sep_text, decimal_text;
  TableRequest& roles = grow.table_roles;
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_option("-m,--method", method_text);
  app.add_option("-o,--output", output);
  app.add_flag("-f,--force", grow.force);
  app.add_flag("--json", grow.json);
  app.add_flag("--svg", grow.svg);
  app.add_flag("--html", grow.html);
  app.add_option("--threads", threads_text);
  app.add_option("--max-cuts", max_cuts_text);
  add_growth_options(app, growth_texts, true);
  app.add_option("--folds", folds_text);
  app.add_option("--repeats", repeats_text);
  app.add_option("--seed", seed_text);
  app.add_option("--prune-candidates", prune_candidates_text);
  app.add_option("--min-leaf-candidates", leaf_candidates_text);
  app.add_flag("-q,--quiet", grow.quiet);
  app.add_flag("--progress", grow.progress);
  app.add_flag("--csv", csv);
  app.add_flag("--tsv", tsv);
  app.add_option("--sep", sep_text);
  app.add_option("--decimal", decimal_text);
  app.add_option("--time", roles.time);
  app.add_option("--status", roles.status);
  list_option(app, "--event", roles.event);
  list_option(app, "--nominal", roles.nominal);
  list_option(app, "--ignore", roles.ignore);
  app.add_option("DATAFILE", grow.data_file);

  CLI::App* predict = app.add_subcommand("predict");
  predict->set_help_flag();
  bool predict_help = false, predict_csv = false, predict_tsv = false;
  std::string predict_method;
  std::vector<std::string> at;
  PredictRequest request;
  predict->add_flag("-h,--help", predict_help);
  predict->add_option("-m,--method", predict_method);
  list_option(*predict, "--at", at);
  predict->add_option("-o,--output", request.output);
  predict->add_flag("-f,--force", request.force);
  predict->add_flag("--csv", predict_csv);
  predict->add_flag("--tsv", predict_tsv);
  predict->add_option("TREEFILE", request.tree_file);
  predict->add_option("DATAFILE", request.data_file);
  app.require_subcommand(0, 1);

  try {
    const std::vector<std::string> given = with_empty_values(args);
    std::vector<std::string> reversed(given.rbegin(), given.rend());
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    std::string message = e.what();
    for (const std::string prefix : {"oxlan: ", "predict: "}) {
      if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
    }
    // CLI11 says "not expected" both of unknown options and of extra arguments.
    const std::string unexpected = "The following argument was not expected: ";
    const std::string unexpected_many = "The following arguments were not expected: ";
    for (const std::string& head : {unexpected, unexpected_many}) {
      if (message.rfind(head, 0) != 0) continue;
      const std::string rest = message.substr(head.size());
      if (!rest.empty() && rest[0] == '-') return usage_error("unknown option " + rest);
      return usage_error("unexpected argument " + rest +
                         (predict->parsed() ? " (predict takes TREEFILE and DATAFILE)" : " (one DATAFILE only)"));
    }
    const size_t missing = message.find(": 1 required TEXT missing");
    if (missing != std::string::npos) return usage_error(message.substr(0, missing) + " needs a value");
    return usage_error(message);
  }

  std::string list_error;
  if (!split_lists(lists, list_error)) return usage_error((predict->parsed() ? "predict: " : "") + list_error);

  if (predict->parsed()) {
    if (predict_help || help) return show(kPredictHelp);
    // What comes before "predict" belongs to growing: never dropped in silence.
    for (const CLI::Option* option : app.get_options()) {
      if (option->count() == 0 || option->get_name() == "--help") continue;
      if (option->get_name() == "DATAFILE")
        return usage_error("predict: '" + grow.data_file +
                           "' comes before 'predict'; predict takes its TREEFILE and DATAFILE after it");
      return usage_error("predict: " + option->get_name(false, true) +
                         " before 'predict' is an option of growing; the options of predict follow 'predict'");
    }
    if (request.tree_file.empty()) return usage_error("predict: missing TREEFILE and DATAFILE");
    if (request.data_file.empty()) return usage_error("predict: missing DATAFILE");
    if (predict_csv && predict_tsv) return usage_error("predict: --csv and --tsv exclude each other");
    request.separator = separator_of(request.data_file, predict_csv, predict_tsv);
    if (!predict_method.empty()) {
      request.method = method_of(predict_method);
      if (request.method == 0) return usage_error("predict: " + bad_method(predict_method, false));
    }
    for (const std::string& t : at) {
      char* end = nullptr;
      const double value = std::strtod(t.c_str(), &end);
      if (t.empty() || end != t.c_str() + t.size() || !std::isfinite(value))
        return usage_error("predict: --at: '" + t + "' is not a number");
      request.at.push_back(value);
    }
    ParsedCommand c;
    c.action = ParsedCommand::Action::predict;
    c.predict = request;
    return c;
  }

  if (help) return show(kHelp);
  if (version) return show(std::string("oxlan ") + kVersion + "\n");
  if (grow.data_file.empty()) return usage_error("missing DATAFILE");

  // Methods: all five by default.
  if (method_text.empty() || lower(method_text) == "all") {
    grow.methods = {1, 2, 3, 4, 5};
  } else {
    for (const std::string& piece : split_list(method_text)) {
      const int m = method_of(piece);
      if (m == 0) return usage_error(bad_method(piece, true));
      if (std::find(grow.methods.begin(), grow.methods.end(), m) != grow.methods.end())
        return usage_error("--method: method " + std::to_string(m) + " is named twice");
      grow.methods.push_back(m);
    }
  }

  std::string error;
  if (!threads_text.empty() && !whole_number("--threads", threads_text, kMaxThreads, grow.threads, error))
    return usage_error(error);
  if (!max_cuts_text.empty() && !whole_number("--max-cuts", max_cuts_text, 1 << 30, grow.max_cuts, error))
    return usage_error(error);
  // A threshold or leaf size chosen by cross-validation, and the options of its folds.
  const std::string prune_choice = lower(growth_texts.prune_stat);
  const bool threshold_by_cv = prune_choice == "cv" || prune_choice == "cv-best";
  const bool leaf_by_cv = lower(growth_texts.min_leaf) == "cv";
  if (!prune_candidates_text.empty() && !threshold_by_cv)
    return usage_error("--prune-candidates applies to --prune-stat cv (a threshold chosen by cross-validation)");
  if (!leaf_candidates_text.empty() && !leaf_by_cv)
    return usage_error("--min-leaf-candidates applies to --min-leaf cv (a leaf size chosen by cross-validation)");
  if (threshold_by_cv || leaf_by_cv) {
    if (threshold_by_cv && growth_texts.no_prune)
      return usage_error("--prune-stat " + growth_texts.prune_stat + " and --no-prune exclude each other");
    CvPruning cv;
    cv.one_se = prune_choice != "cv-best";
    cv.by_threshold = threshold_by_cv;
    cv.by_leaf = leaf_by_cv;
    cv.min_split_given = !growth_texts.min_split.empty();
    if (!folds_text.empty() && !count_of("--folds", folds_text, 2, cv.folds, error)) return usage_error(error);
    if (!repeats_text.empty() && !count_of("--repeats", repeats_text, 1, cv.repeats, error)) return usage_error(error);
    if (!seed_text.empty()) {
      const char* end = seed_text.data() + seed_text.size();
      const auto [ptr, ec] = std::from_chars(seed_text.data(), end, cv.seed);
      if (ec != std::errc() || ptr != end) return usage_error("--seed: '" + seed_text + "' is not a whole number >= 0");
    }
    if (!prune_candidates_text.empty()) {
      for (const std::string& piece : split_list(prune_candidates_text)) {
        char* end = nullptr;
        const double value = std::strtod(piece.c_str(), &end);
        if (piece.empty() || end != piece.c_str() + piece.size() || !std::isfinite(value) || !(value >= 0.0) ||
            !std::isfinite(static_cast<float>(value)))
          return usage_error("--prune-candidates: '" + piece + "' is not a finite number of at least 0");
        cv.candidates.push_back(static_cast<float>(value));
      }
    }
    if (!leaf_candidates_text.empty()) {
      for (const std::string& piece : split_list(leaf_candidates_text)) {
        int size = 0;
        if (!count_of("--min-leaf-candidates", piece, 1, size, error)) return usage_error(error);
        if (size > INT_MAX / 2) return usage_error("--min-leaf-candidates: '" + piece + "' is too large");
        cv.leaf_candidates.push_back(size);
      }
    }
    grow.cv_pruning = cv;
    if (threshold_by_cv) growth_texts.prune_stat.clear();
    if (leaf_by_cv) {
      // Each leaf size sets its own min_split, unless --min-split is given.
      growth_texts.min_leaf.clear();
      grow.rules.min_leaf = 1;
    }
  } else {
    for (const auto& [name, text] : {std::pair{"--folds", &folds_text}, std::pair{"--repeats", &repeats_text},
                                     std::pair{"--seed", &seed_text}}) {
      if (!text->empty())
        return usage_error(std::string(name) + " applies to --prune-stat cv (a threshold chosen by cross-validation)");
    }
  }
  if (!growth_rules(growth_texts, grow.rules, error)) return usage_error(error);

  // The stem: as the dialogue derives it, in the current folder.
  // "-" is standard input, as for Unix tools.
  const bool from_stdin = grow.data_file == "-";
  if (output.empty()) {
    grow.stem = from_stdin ? std::string("stdin") : stem_of(grow.data_file);
    if (grow.stem.empty())
      return usage_error("cannot derive the outputs' name from '" + grow.data_file + "': use -o STEM");
  } else {
    if (output.back() == '/')
      return usage_error("--output: '" + output + "' names a folder; give a stem such as " + output + "trees");
    grow.stem = output;
  }

  if (csv && tsv) return usage_error("--csv and --tsv exclude each other");
  char separator = separator_of(grow.data_file, csv, tsv);
  if (!sep_text.empty()) {
    const std::string sep = lower(sep_text);
    const char given = sep == "," ? ',' : sep == ";" ? ';' : (sep == "tab" || sep == "\t" || sep == "\\t") ? '\t' : 0;
    if (given == 0) return usage_error("--sep: '" + sep_text + "' is not a separator: give , ; or tab");
    if ((csv && given != ',') || (tsv && given != '\t'))
      return usage_error(std::string("--sep ") + sep_text + " and " + (csv ? "--csv" : "--tsv") + " differ");
    separator = given;
    roles.detect_semicolons = false;
  }
  if (!decimal_text.empty()) {
    if (decimal_text != "." && decimal_text != ",")
      return usage_error("--decimal: '" + decimal_text + "' is not a decimal mark: give . or ,");
    roles.decimal = decimal_text[0];
    if (roles.decimal == separator) return usage_error("--decimal " + decimal_text + " is also the separator");
  }
  grow.table = separator != 0;
  if (grow.table) {
    if (roles.time.empty()) return usage_error("a table needs --time NAME, the column of survival times");
    if (roles.status.empty()) return usage_error("a table needs --status NAME, the column of the status");
    roles.file = grow.data_file;
    roles.separator = separator;
  } else {
    const bool any_role = !roles.time.empty() || !roles.status.empty() || !roles.event.empty() ||
                          !roles.nominal.empty() || !roles.ignore.empty();
    if (any_role)
      return usage_error("--time, --status, --event, --nominal and --ignore apply to tables (.csv, .tsv, "
                         "--csv, --tsv); '" + grow.data_file + "' is read as a data file");
    if (!decimal_text.empty())
      return usage_error("--decimal applies to tables; '" + grow.data_file + "' is read as a data file");
  }
  if (from_stdin) {
    grow.data_file = "/dev/stdin";
    roles.file = grow.data_file;
  }

  ParsedCommand c;
  c.action = ParsedCommand::Action::grow;
  c.grow = std::move(grow);
  return c;
}

int run_command_line(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "score") return run_score_command(args);
  if (!args.empty() && args[0] == "cv") return run_cv_command(args);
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
      try {
        return run_predict(command.predict);
      } catch (const UsageError& e) {
        std::fprintf(stderr, "oxlan: %s\n%s", e.message.c_str(), short_usage().c_str());
        return 2;
      } catch (const ProgramExit& e) {
        show_on_command_line(e, "");  // predict's messages name the tree file or the data file themselves
        return e.status & 0xFF;
      } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "oxlan: the predictions could not be completed: %s\n", e.what());
        return 1;
      }
  }
  return 2;
}

}  // namespace oxlan
