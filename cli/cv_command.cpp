#include "cli/cv_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <cfloat>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <nlohmann/json.hpp>

#include "cli/command_line.h"
#include "cli/grow_command.h"
#include "cli/number_text.h"
#include "cli/option_values.h"
#include "cli/output_files.h"
#include "cli/progress.h"
#include "data/fatal.h"
#include "data/table_reader.h"
#include "engine/request.h"
#include "evaluate/scores.h"
#include "output/cv_page.h"
#include "output/cut_label.h"
#include "output/json_tree.h"

namespace oxlan {

namespace {

using Json = nlohmann::json;

constexpr const char* kCvHelp =
    "Usage: oxlan cv [OPTIONS] DATAFILE\n"
    "\n"
    "K-fold cross-validation of the splitting methods: each method's tree is\n"
    "grown on K - 1 folds and scored on the held-out fold as oxlan score scores\n"
    "it (Harrell's C, the integrated Brier score, the skill against the null\n"
    "model), with G and the null model from the training folds and one horizon\n"
    "for all folds. Folds are stratified by status; a seed gives the same folds\n"
    "on every machine (splitmix64, Lemire's bounded integers).\n"
    "\n"
    "Options:\n"
    "  -m, --method LIST    methods, as when growing (default: all)\n"
    "      --folds K        folds, 2 to 100000 (default 5)\n"
    "      --repeats R      repeats with fresh folds, 1 to 1000 (default 1)\n"
    "      --seed S         seed of the folds (default 1)\n"
    "      --horizon T      tau (default: the 75th percentile of all times)\n"
    "      --prune-stat LIST  pruning thresholds to score, such as\n"
    "                       0,2.71,3.84,4,6.63 (default 4); seq: every\n"
    "                       threshold at which each method's tree on all the\n"
    "                       records changes, with its leaves (as printcp); the\n"
    "                       best mean IBS and the 1-SE choice are marked\n"
    "      --min-split N, --min-leaf N, --max-depth D, --max-nodes N,\n"
    "      --nominal-order  growth rules of every fit, as when growing\n"
    "      --no-prune       score the grown trees, unpruned\n"
    "  -o, --output STEM    stem of --json and --html (default: the data\n"
    "                       file's name): STEM-cv.json, STEM-cv.html\n"
    "      --json           also write every fit's scores as STEM-cv.json\n"
    "      --html           also write STEM-cv.html, figures and the table\n"
    "      --predictions FILE  each record's out-of-fold node, risk and S(tau)\n"
    "                       per method, threshold and repeat, as CSV; records\n"
    "                       are numbered as in the file (as oxlan predict does)\n"
    "  -f, --force          overwrite existing outputs (never an input)\n"
    "  -q, --quiet          nothing on standard output\n"
    "      --progress       the fits done on standard error even when it is not a\n"
    "                       terminal (on a terminal it is shown unless -q)\n"
    "      --threads N      threads (default: every hardware thread)\n"
    "      --max-cuts B     as when growing\n"
    "      --csv, --tsv, --time, --status, --event, --nominal, --ignore\n"
    "                       a table's roles, as when growing\n"
    "      --entry NAME, --weight NAME, --id NAME\n"
    "                       entry times, case weights and subjects, as when\n"
    "                       growing: a subject's rows share a fold; C and the\n"
    "                       IBS are weighted; with entry times the IBS is not\n"
    "                       available and the choices go by C\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "Example:\n"
    "  oxlan cv -m all --repeats 3 --time time --status status --event 2 \\\n"
    "           --nominal sex --ignore inst examples/lung.csv\n";

int usage(const std::string& message) {
  std::fprintf(stderr, "oxlan: cv: %s\nTry 'oxlan cv --help' for more.\n", message.c_str());
  return 2;
}

// A threshold as its shortest decimal (2.71, not the float's 2.7100000381...).
std::string stat_text(float value) { return shortest(value); }
double stat_value(float value) { return std::strtod(stat_text(value).c_str(), nullptr); }

Json number(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

std::string fixed(double value, int width, int digits) {
  char text[64];
  if (std::isfinite(value)) std::snprintf(text, sizeof text, "%*.*f", width, digits, value);
  else std::snprintf(text, sizeof text, "%*s", width, "NA");
  return text;
}

std::string row_name(int method) {
  return method == 0 ? "null model" : std::to_string(method) + " " + method_name(method);
}

struct Request {
  std::string data_file, stem, predictions;
  bool table = false, json = false, html = false, force = false;
  bool quiet = false;     // nothing on standard output
  bool progress = false;  // the progress line on standard error even when it is not a terminal
  bool sequence = false;  // --prune-stat seq: each method's pruning sequence of its tree on all the records
  TableRequest roles;
  CvOptions options;
  std::vector<std::vector<int>> tree_leaves;  // with sequence: per method and threshold, the all-records tree's leaves
};

// The records read: their number in the file and those left out, so that
// every output numbers a record as the file and oxlan predict do.
struct FileRecords {
  int in_file = 0;
  int used = 0, events = 0;    // records with a time and a status; their events
  std::vector<int> left_out;   // 0-based file records without a time or a status
  std::vector<int> of_used;    // [used record]: its 0-based file record
};

FileRecords file_records(const DataSet& data) {
  FileRecords records{data.n_records, data.n_obs, 0, data.left_out, {}};
  // In memory the indicator is 0 for an event.
  for (int c = 0; c < data.n_obs; ++c) records.events += data.y[1][static_cast<size_t>(c)] == 0.0f ? 1 : 0;
  records.of_used.reserve(static_cast<size_t>(data.n_obs));
  auto next_left_out = data.left_out.begin();
  for (int r = 0; static_cast<int>(records.of_used.size()) < data.n_obs; ++r) {
    if (next_left_out != data.left_out.end() && *next_left_out == r) {
      ++next_left_out;
      continue;
    }
    records.of_used.push_back(r);
  }
  return records;
}

// The first lines, shown as soon as the data are read: what is cross-validated.
void write_header(std::FILE* out, const Request& request, const FileRecords& records) {
  const CvOptions& o = request.options;
  std::fprintf(out, "cross-validation of %s: %d records (%d events), %d folds x %d repeat%s, seed %llu\n",
               request.data_file.c_str(), records.used, records.events, o.folds, o.repeats,
               o.repeats == 1 ? "" : "s", static_cast<unsigned long long>(o.seed));
  // As growing says it (and R's "observations deleted due to missingness").
  if (const size_t left_out = records.left_out.size(); left_out > 0)
    std::fprintf(out, "(%zu record%s of %d left out for a missing time or status)\n", left_out,
                 left_out == 1 ? "" : "s", records.in_file);
  std::fflush(out);
}

// More than one threshold for some method: the tables show the thresholds and marks.
bool several_thresholds(const CvOptions& o) {
  for (size_t m = 0; m < o.methods.size(); ++m)
    if (thresholds_of(o, m).size() > 1) return true;
  return false;
}

size_t method_index(const CvOptions& o, int method) {
  return static_cast<size_t>(std::find(o.methods.begin(), o.methods.end(), method) - o.methods.begin());
}

// With --prune-stat seq, as rpart's printcp: every threshold of each method's
// pruning sequence with the leaves of the tree on all the records pruned
// there, the folds' mean leaves, C and IBS with its standard error.
void write_sequence_table(std::FILE* out, const Request& request, const std::vector<CvSummary>& rows,
                          const std::vector<PruneChoice>& choices, bool by_c) {
  const CvOptions& o = request.options;
  // The standard error the 1-SE rule reads: of C when the choice goes by C.
  std::fprintf(out, "%-14s %7s %6s %9s %8s %8s %7s %8s\n", "method", "prune", "leaves", "cv leaves", "C", "IBS",
               by_c ? "C se" : "IBS se", "skill");
  for (const CvSummary& row : rows) {
    std::string mark, prune = "", leaves = "1";
    if (row.method != 0) {
      const size_t m = method_index(o, row.method);
      prune = fixed(row.prune_stat, 0, 2);
      leaves = std::to_string(request.tree_leaves[m][static_cast<size_t>(row.threshold)]);
      if (choices[m].best == row.threshold) mark += " best";
      if (choices[m].one_se == row.threshold) mark += " 1-SE";
    }
    std::fprintf(out, "%-14s %7s %6s %9.1f %s %s %s %s%s\n", row_name(row.method).c_str(), prune.c_str(),
                 leaves.c_str(), row.leaves_mean, fixed(row.c_mean, 8, 4).c_str(), fixed(row.ibs_mean, 8, 4).c_str(),
                 fixed(by_c ? row.c_se : row.ibs_sd / std::sqrt(static_cast<double>(row.fits)), 7, 4).c_str(),
                 fixed(row.skill_mean, 8, 4).c_str(), mark.c_str());
  }
  std::fprintf(out, "\nprune: a threshold of each tree of the method's pruning sequence on all the records (the\n"
                    "shortest decimal of its range); leaves: that tree's; cv leaves, C, IBS and %s standard error:\n"
                    "of the folds' trees pruned there\n",
               by_c ? "C's" : "its");
  std::fprintf(out, "%s\n", by_c ? "best: the largest mean C; 1-SE: the smallest tree within one standard error of it"
                                 : "best: the smallest mean IBS; 1-SE: the smallest tree within one standard error of it");
}

// The rest, once every fit is scored.
void write_summary(std::FILE* out, const Request& request, const CvResult& result, const std::vector<CvSummary>& rows,
                   const std::vector<PruneChoice>& choices) {
  const CvOptions& o = request.options;
  const bool several = several_thresholds(o);
  std::fprintf(out, "horizon: %s%s\n", shortest_time(result.horizon).c_str(),
               result.horizon_default ? " (the 75th percentile of all the records' times)" : "");
  const GrowthRules& g = o.rules;
  std::fprintf(out, "growth: min split %d, min leaf %d, max depth %d, max nodes %d%s\n", g.min_split, g.min_leaf,
               g.max_depth, g.max_nodes, g.prune ? "" : ", unpruned");
  if (result.by_c)
    std::fprintf(out, "chosen by C: the IBS is not available with entry times (%s)\n", kIbsWithEntryReason);
  std::fputc('\n', out);
  if (request.sequence) {
    write_sequence_table(out, request, rows, choices, result.by_c);
    int missing = 0;
    for (const CvSummary& row : rows) missing = std::max(missing, row.c_missing);
    if (missing > 0)
      std::fprintf(out, "C: %d of %d held-out folds had no comparable pair (no event); their C is NA and left out "
                        "of the mean\n", missing, o.folds * o.repeats);
    return;
  }
  std::fprintf(out, "%-14s %s%7s %8s %7s %8s %7s %8s %7s\n", "method", several ? "prune  " : "", "leaves", "C",
               "C sd", "IBS", "IBS sd", "skill", "sd");
  int missing = 0;
  for (size_t k = 0; k < rows.size(); ++k) {
    const CvSummary& row = rows[k];
    std::string prune;
    std::string mark;
    if (several) {
      prune = row.method == 0 ? "       " : fixed(row.prune_stat, 5, 2) + "  ";
      if (row.method != 0) {
        const size_t m = method_index(o, row.method);
        if (choices[m].best == row.threshold) mark += " best";
        if (choices[m].one_se == row.threshold) mark += " 1-SE";
      }
    }
    std::fprintf(out, "%-14s %s%7.1f %s %s %s %s %s %s%s\n", row_name(row.method).c_str(), prune.c_str(),
                 row.leaves_mean, fixed(row.c_mean, 8, 4).c_str(), fixed(row.c_sd, 7, 4).c_str(),
                 fixed(row.ibs_mean, 8, 4).c_str(), fixed(row.ibs_sd, 7, 4).c_str(),
                 fixed(row.skill_mean, 8, 4).c_str(), fixed(row.skill_sd, 7, 4).c_str(), mark.c_str());
    missing = std::max(missing, row.c_missing);
  }
  if (missing > 0)
    std::fprintf(out, "\nC: %d of %d held-out folds had no comparable pair (no event); their C is NA and left out "
                      "of the mean\n", missing, o.folds * o.repeats);
  // Growing counts every node of a tree; the table counts the terminal ones.
  std::fprintf(out, "\nleaves: the mean number of terminal nodes of the folds' pruned trees\n");
  if (several)
    std::fprintf(out, "%s\n", result.by_c
                                 ? "best: the largest mean C; 1-SE: the largest threshold within one standard error of it"
                                 : "best: the smallest mean IBS; 1-SE: the largest threshold within one standard error of it");
}

Json result_json(const Request& request, const CvResult& result, const FileRecords& records,
                 const std::vector<CvSummary>& rows, const std::vector<PruneChoice>& choices) {
  const CvOptions& o = request.options;
  Json summary = Json::array();
  for (const CvSummary& row : rows) {
    Json j = {{"method", row.method}, {"name", row.method == 0 ? "null" : method_name(row.method)}};
    j["prune_stat"] = row.method == 0 ? Json(nullptr) : Json(stat_value(row.prune_stat));
    if (request.sequence)
      j["leaves"] = row.method == 0 ? Json(1) : Json(request.tree_leaves[method_index(o, row.method)][static_cast<size_t>(row.threshold)]);
    j["fits"] = row.fits;
    j["leaves_mean"] = number(row.leaves_mean);
    j["c_mean"] = number(row.c_mean);
    j["c_sd"] = number(row.c_sd);
    j["c_missing"] = row.c_missing;
    j["ibs_mean"] = number(row.ibs_mean);
    j["ibs_sd"] = number(row.ibs_sd);
    if (request.sequence) j["ibs_se"] = number(row.ibs_sd / std::sqrt(static_cast<double>(row.fits)));
    if (result.by_c) j["c_se"] = number(row.c_se);
    j["skill_mean"] = number(row.skill_mean);
    j["skill_sd"] = number(row.skill_sd);
    summary.push_back(j);
  }
  Json chosen = Json::array();
  for (size_t m = 0; m < choices.size(); ++m)
    chosen.push_back({{"method", o.methods[m]},
                      {"best", stat_value(thresholds_of(o, m)[static_cast<size_t>(choices[m].best)])},
                      {"one_se", stat_value(thresholds_of(o, m)[static_cast<size_t>(choices[m].one_se)])}});
  Json fits = Json::array();
  for (const FoldScore& s : result.scores) {
    Json j = {{"repeat", s.repeat + 1}, {"fold", s.fold + 1}, {"method", s.method}};
    j["prune_stat"] = s.method == 0 ? Json(nullptr) : Json(stat_value(threshold_value(o, s.method, s.threshold)));
    j["records"] = s.records;
    j["events"] = s.events;
    j["leaves"] = s.score.leaves;
    j["c"] = s.score.c ? Json(*s.score.c) : Json(nullptr);
    j["ibs"] = number(s.score.ibs);
    j["ibs_null"] = number(s.score.ibs_null);
    j["skill"] = number(s.score.skill);
    fits.push_back(j);
  }
  Json folds = Json::array();
  for (const std::vector<int>& repeat : result.folds) {
    Json one = Json::array();
    for (const int f : repeat) one.push_back(f + 1);
    folds.push_back(one);
  }
  Json doc = {{"format", "oxlan-cv"},
          {"data_file", request.data_file},
          {"records", result.records},
          {"records_in_file", records.in_file},
          {"left_out", [&records] {
             Json list = Json::array();
             for (const int r : records.left_out) list.push_back(r + 1);
             return list;
           }()},
          {"events", result.events},
          {"folds", o.folds},
          {"repeats", o.repeats},
          {"seed", o.seed},
          {"horizon", result.horizon},
          {"horizon_default", result.horizon_default},
          {"growth",
           {{"min_split", o.rules.min_split}, {"min_leaf", o.rules.min_leaf}, {"max_depth", o.rules.max_depth},
            {"max_nodes", o.rules.max_nodes}, {"prune", o.rules.prune}}},
          {"prune_stats", [&o, &request] {
             // The pruning sequences: each method's thresholds are its summary rows'.
             if (request.sequence) return Json("seq");
             Json list = Json::array();
             for (const float stat : o.prune_stats) list.push_back(stat_value(stat));
             return list;
           }()},
          {"summary", summary},
          {"choices", chosen},
          {"fits", fits},
          {"fold_of_record", folds}};
  // Entry times: the choices go by C.
  if (result.by_c) doc["score"] = "C";
  return doc;
}

void write_predictions(std::FILE* out, const Request& request, const CvResult& result, const FileRecords& records) {
  std::fprintf(out, "repeat,record,fold,method,name,prune_stat,node,risk,S(%s)\n",
               shortest_time(result.horizon).c_str());
  for (const CvPrediction& p : result.predictions)
    std::fprintf(out, "%d,%d,%d,%d,%s,%s,%d,%s,%s\n", p.repeat + 1, records.of_used[static_cast<size_t>(p.record)] + 1,
                 p.fold + 1, p.method, method_name(p.method),
                 stat_text(threshold_value(request.options, p.method, p.threshold)).c_str(),
                 p.node, shortest(p.risk).c_str(), shortest(p.survival).c_str());
}

// The page's table: every summary row with its choices and its held-out values.
CvPage cv_page(const Request& request, const CvResult& result, const std::vector<CvSummary>& rows,
               const std::vector<PruneChoice>& choices) {
  const CvOptions& o = request.options;
  CvPage page{request.data_file, result.records, result.events, o.folds, o.repeats, o.seed,
              result.horizon, result.horizon_default, several_thresholds(o), result.by_c, {}};
  for (size_t k = 0; k < rows.size(); ++k) {
    const CvSummary& row = rows[k];
    CvPageRow out{row.method, row_name(row.method), std::nullopt, row.fits, row.leaves_mean, row.c_mean, row.c_sd,
                  row.ibs_mean, row.ibs_sd, row.skill_mean, row.skill_sd, row.c_missing, false, false, {}, {}};
    if (row.method != 0) {
      out.threshold = stat_value(row.prune_stat);
      const PruneChoice& choice = choices[method_index(o, row.method)];
      out.best = choice.best == row.threshold;
      out.one_se = choice.one_se == row.threshold;
    }
    for (const FoldScore& s : result.scores) {
      if (s.method != row.method || (row.method != 0 && s.threshold != row.threshold)) continue;
      out.c_folds.push_back(s.score.c ? *s.score.c : NAN);
      out.ibs_folds.push_back(s.score.ibs);
    }
    page.rows.push_back(std::move(out));
  }
  return page;
}

int run(const Request& request) {
  const std::string json_name = request.stem + "-cv.json";
  const std::string html_name = request.stem + "-cv.html";
  const std::vector<NamedInput> inputs{{"data file", request.data_file}};
  std::vector<std::string> outputs;
  if (request.json) outputs.push_back(json_name);
  if (request.html) outputs.push_back(html_name);
  if (!request.predictions.empty()) outputs.push_back(request.predictions);
  if (const auto refusal = outputs_refusal(outputs, inputs, request.force)) {
    std::fprintf(stderr, "oxlan: %s\n", refusal->c_str());
    return 2;
  }
  CvRequest cv;
  cv.data = data_source(request.data_file, request.table, request.roles);
  cv.options = request.options;
  cv.options.predictions = !request.predictions.empty();
  cv.options.prune_sequence = request.sequence;
  cv.options.spelling = option_spelling;
  // The set exists from the start, so that Ctrl-C or SIGTERM says so.
  OutputSet files;
  // Asked for, or on a terminal unless the run is to be quiet, as when growing.
  std::optional<Progress> progress;
  if (request.progress || (!request.quiet && ::isatty(STDERR_FILENO))) progress.emplace(stderr, 1);
  std::optional<WalkWarnings> walks;
  FileRecords records;
  cv.data_read = [&](const DataSet& data) {
    records = file_records(data);
    walks.emplace(data);
    if (!request.quiet) write_header(stdout, request, records);
  };
  cv.options.fit_done = [&progress](int done, int total) {
    if (progress) progress->fits_done(done, total);
  };
  cv.options.subsets_walked = [&](const WalkProgress& walk) {
    if (walk.walked != 0 || !walks) return;
    const std::string warning = walks->warning(walk);
    if (warning.empty()) return;
    if (progress) progress->note(warning);
    else std::fputs(warning.c_str(), stderr);
  };
  const CvResult result = cross_validation(std::move(cv));
  if (progress) progress->finish();
  // With --prune-stat seq, each method's thresholds are its pruning sequence.
  Request shown = request;
  shown.options.method_prune_stats = result.method_prune_stats;
  shown.tree_leaves = result.tree_leaves;
  const CvOptions& options = shown.options;
  const std::vector<CvSummary> rows = summarize(result, options);
  const std::vector<PruneChoice> choices = choose_thresholds(rows, options, result.by_c);
  if (!request.quiet) {
    write_summary(stdout, shown, result, rows, choices);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) input_failure("cannot write to standard output\n");
  }
  if (outputs.empty()) return 0;
  if (request.json) {
    const std::string text = result_json(shown, result, records, rows, choices).dump(1, ' ', false, Json::error_handler_t::replace);
    std::FILE* out = files.open(json_name);
    std::fputs(text.c_str(), out);
    std::fputc('\n', out);
  }
  if (request.html) {
    const std::string page = cv_page_html(cv_page(shown, result, rows, choices));
    std::fwrite(page.data(), 1, page.size(), files.open(html_name));
  }
  if (!request.predictions.empty()) write_predictions(files.open(request.predictions), shown, result, records);
  files.commit();
  return 0;
}

bool whole(const std::string& option, const std::string& text, int least, int& value, std::string& error,
           int most = INT_MAX) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec == std::errc() && ptr == end && value >= least && value <= most) return true;
  error = option + ": '" + text + "' is not a whole number " +
          (most == INT_MAX ? "of at least " + std::to_string(least)
                           : "from " + std::to_string(least) + " to " + std::to_string(most));
  return false;
}

}  // namespace

int run_cv_command(const std::vector<std::string>& args) {
  CLI::App app{"", "oxlan cv"};
  app.set_help_flag();
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  Request request;
  bool help = false, csv = false, tsv = false;
  std::string method_text, folds_text, repeats_text, seed_text, horizon_text, threads_text, max_cuts_text, output;
  std::vector<std::string> prune_texts;
  TableRequest& roles = request.roles;
  app.add_flag("-h,--help", help);
  app.add_option("-m,--method", method_text);
  app.add_option("--folds", folds_text);
  app.add_option("--repeats", repeats_text);
  app.add_option("--seed", seed_text);
  CLI::Option* horizon_option = app.add_option("--horizon", horizon_text);
  // Split here, not by CLI11, so that an empty item ("4,") is seen and refused.
  std::vector<std::string> prune_lists;
  app.add_option("--prune-stat", prune_lists)->allow_extra_args(false)->multi_option_policy(
      CLI::MultiOptionPolicy::TakeAll);
  GrowthOptionTexts growth_texts;
  add_growth_options(app, growth_texts, false);
  app.add_option("-o,--output", output);
  app.add_flag("--json", request.json);
  app.add_flag("--html", request.html);
  app.add_option("--predictions", request.predictions);
  app.add_flag("-f,--force", request.force);
  app.add_flag("-q,--quiet", request.quiet);
  app.add_flag("--progress", request.progress);
  app.add_option("--threads", threads_text);
  app.add_option("--max-cuts", max_cuts_text);
  add_table_role_options(app, roles, csv, tsv);
  app.add_option("--entry", roles.entry);
  app.add_option("--weight", roles.weight);
  app.add_option("--id", roles.id);
  app.add_option("DATAFILE", request.data_file);
  try {
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);  // without "cv"
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return usage(parse_error_text(e.what(), "one DATAFILE only"));
  }
  if (help) {
    std::fputs(kCvHelp, stdout);
    return 0;
  }
  if (request.data_file.empty()) return usage("missing DATAFILE");
  const bool from_stdin = request.data_file == "-";
  request.data_file = input_path(request.data_file);
  CvOptions& o = request.options;
  std::string error;
  if (!method_text.empty() && !parse_method_list(method_text, o.methods, error)) return usage("--method: " + error);
  if (!folds_text.empty() && !whole("--folds", folds_text, 2, o.folds, error, kMaxFolds)) return usage(error);
  if (!repeats_text.empty() && !whole("--repeats", repeats_text, 1, o.repeats, error, kMaxRepeats)) return usage(error);
  if (!seed_text.empty()) {
    const char* end = seed_text.data() + seed_text.size();
    const auto [ptr, ec] = std::from_chars(seed_text.data(), end, o.seed);
    if (ec != std::errc() || ptr != end) return usage("--seed: '" + seed_text + "' is not a whole number >= 0");
  }
  if (horizon_option->count() > 0) {
    const std::optional<double> value = decimal_number(horizon_text);
    if (!value) return usage("--horizon: '" + horizon_text + "' is not a number");
    o.horizon = *value;
  }
  for (const std::string& list : prune_lists) {
    for (size_t begin = 0;;) {
      const size_t comma = list.find(',', begin);
      prune_texts.push_back(list.substr(begin, comma - begin));
      if (comma == std::string::npos) break;
      begin = comma + 1;
    }
  }
  request.sequence = prune_texts.size() == 1 && prune_texts[0] == "seq";
  if (!prune_texts.empty() && !request.sequence) {
    o.prune_stats.clear();
    for (const std::string& text : prune_texts) {
      if (text == "cv" || text == "cv-best")
        return usage("--prune-stat: " + text +
                     " chooses a threshold when growing (oxlan --prune-stat " + text +
                     "); here seq scores the thresholds it chooses among");
      const std::optional<double> value = decimal_number(text);
      if (!value || *value < 0) return usage("--prune-stat: '" + text + "' is not a number >= 0");
      if (*value > FLT_MAX)
        return usage("--prune-stat: '" + text + "' is too large: a threshold is a single-precision number, at most " +
                     shortest(FLT_MAX));
      const float stat = static_cast<float>(*value);
      if (std::find(o.prune_stats.begin(), o.prune_stats.end(), stat) != o.prune_stats.end())
        return usage("--prune-stat: " + text + " is listed twice");
      o.prune_stats.push_back(stat);
    }
  }
  if (growth_texts.no_prune && !prune_texts.empty()) return usage("--no-prune and --prune-stat exclude each other");
  if (!growth_rules(growth_texts, o.rules, error)) return usage(error);
  if (!threads_text.empty() && !whole_number("--threads", threads_text, least_whole(Parameter::threads),
                                             most_whole(Parameter::threads), o.threads, error))
    return usage(error);
  if (!max_cuts_text.empty() && !whole_number("--max-cuts", max_cuts_text, least_whole(Parameter::max_cuts),
                                              most_whole(Parameter::max_cuts), o.max_cuts, error))
    return usage(error);
  if (csv && tsv) return usage("--csv and --tsv exclude each other");
  const char separator = csv ? ',' : tsv ? '\t' : table_separator(request.data_file);
  request.table = separator != 0;
  if (request.table) {
    if (roles.time.empty()) return usage("a table needs --time NAME, the column of survival times");
    if (roles.status.empty()) return usage("a table needs --status NAME, the column of the status");
    roles.file = request.data_file;
    roles.separator = separator;
  } else if (!roles.entry.empty() || !roles.weight.empty() || !roles.id.empty()) {
    return usage("--entry, --weight and --id apply to tables (.csv, .tsv, --csv, --tsv); '" + request.data_file +
                 "' is read as a data file");
  }
  request.stem = !output.empty() ? output : from_stdin ? std::string("stdin") : stem_of(request.data_file);
  if ((request.json || request.html) && request.stem.empty())
    return usage("cannot derive the outputs' name from '" + request.data_file + "': use -o STEM");
  return run_command([&request] { return run(request); }, usage, request.data_file, "cross-validation");
}

}  // namespace oxlan
