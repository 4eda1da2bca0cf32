// oxlan score: each record of a data file or table goes down the tree file's
// pruned tree as oxlan predict routes it, and is predicted by its leaf's
// Kaplan-Meier curve. The scores are those of evaluate/scores.h, the null
// model one curve of all the training records.
#include "cli/score_command.h"

#include <unistd.h>

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include <nlohmann/json.hpp>

#include "cli/command_line.h"
#include "cli/forest_command.h"
#include "cli/grow_command.h"
#include "cli/number_text.h"
#include "cli/option_values.h"
#include "cli/output_files.h"
#include "cli/predict.h"
#include "cli/progress.h"
#include "cli/responses.h"
#include "data/fatal.h"
#include "data/table_reader.h"
#include "engine/methods.h"
#include "evaluate/scores.h"
#include "output/cut_label.h"
#include "forest/forest_file.h"
#include "output/json_tree.h"

namespace oxlan {

namespace {

using Json = nlohmann::json;

constexpr const char* kScoreHelp =
    "Usage: oxlan score [OPTIONS] TREEFILE DATAFILE\n"
    "\n"
    "Scores the pruned trees of TREEFILE (written by --json) on the records of\n"
    "DATAFILE, whose times and statuses are known: each record is predicted by\n"
    "its terminal node's Kaplan-Meier curve, routed as oxlan predict routes it.\n"
    "Per method: Harrell's C of the risk -RMST(tau) (restricted mean survival\n"
    "time of the node's curve), the integrated Brier score on [0, tau] weighted\n"
    "by the inverse probability of censoring, the same score of the null model\n"
    "(one curve of all the training records), the skill 1 - IBS / IBS(null),\n"
    "and the number of terminal nodes. A forest's model file (STEM-forest.json\n"
    "of oxlan forest --json) is scored likewise by its risk and exp(-H).\n"
    "\n"
    "Options:\n"
    "  -m, --method M       score method M only (1 to 5 or its name; default:\n"
    "                       every tree of the file)\n"
    "      --horizon T      tau (default: the 75th percentile of the scored\n"
    "                       records' times)\n"
    "      --train DATA     the training records: the censoring distribution G\n"
    "                       and the null model come from them (default: G from\n"
    "                       the scored records, the null model from the tree\n"
    "                       file's root curve)\n"
    "      --json FILE      also write the scores as JSON\n"
    "      --csv FILE       also write the scores as CSV\n"
    "  -f, --force          overwrite existing outputs (never an input)\n"
    "  -q, --quiet          nothing on standard output\n"
    "      --progress       the method being scored on standard error even when\n"
    "                       it is not a terminal (on a terminal unless -q)\n"
    "      --sep SEP        read DATAFILE (and DATA) as a table of separator\n"
    "                       , ; or tab, whatever the names ('-': standard input)\n"
    "      --time NAME, --status NAME, --event LIST\n"
    "                       a table's response (default: the columns that the\n"
    "                       tree file names, for a tree grown on a table)\n"
    "      --nominal, --ignore  as when growing: checked against the tree file\n"
    "      --entry NAME, --weight NAME\n"
    "                       a table's entry times and case weights: C then\n"
    "                       compares the pairs at risk together, each pair\n"
    "                       counting the product of its weights; the IBS is\n"
    "                       weighted (G the weighted censoring curve), and not\n"
    "                       available with entry times\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "A DATAFILE or DATA ending in .csv or .tsv is read as a table.\n"
    "\n"
    "Example:\n"
    "  oxlan --json -o lung --time time --status status --event 2 examples/lung.csv\n"
    "  oxlan score --time time --status status --event 2 lung.json examples/lung.csv\n";

// Returns 2, the same status that refuse_outputs gives, so a call that is refused before scoring
// ends alike in both cases.
int usage(const std::string& message) {
  std::fprintf(stderr, "oxlan: score: %s\nTry 'oxlan score --help' for more.\n", message.c_str());
  return 2;
}

// The times go through an iterator pair so that each is converted to double; the survival values
// are copied as they stand, index for index.
StepCurve step_curve(const FileCurve& curve) {
  return StepCurve{std::vector<double>(curve.time.begin(), curve.time.end()), curve.survival};
}

// The command line as parsed. Zero or empty means not given: method 0 scores every tree, and an
// empty file name means no such input or output. run works on a copy, in which it fills in the
// response columns and replaces '-' by the name of the spooled file.
struct Request {
  std::string tree_file, data_file, train_file, json, csv;
  ResponseRoles roles;
  int method = 0;
  std::optional<double> horizon;
  bool force = false;
  char separator = 0;  // forced by --sep; 0: by each file's name
  std::vector<std::string> nominal, ignore;  // as when growing: checked against the tree file's covariates
  bool quiet = false;     // nothing on standard output
  bool progress = false;  // the method being scored on standard error even when it is not a terminal
};

struct MethodScore {
  int method = 0;
  TreeScore score;
};

// A score that could not be computed becomes JSON null, so that readers can tell it from a score
// of 0.
Json number_or_null(const std::optional<double>& value) { return value ? Json(*value) : Json(nullptr); }

Json pairs_json(const Concordance& c) {
  return {{"concordant", c.concordant}, {"discordant", c.discordant}, {"tied_risk", c.tied_risk},
          {"tied_time", c.tied_time}};
}

// snprintf cuts the text to the buffer, so a hugely negative skill is shortened and cannot overrun
// it. score_text uses this function too, which gives all scores of the table the same four
// decimals and the same NA.
std::string c_text(const std::optional<double>& c) {
  if (!c) return "NA";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", *c);
  return text;
}

// A score to four decimals; NA where it is not available (NaN).
std::string score_text(double value) { return c_text(std::isnan(value) ? std::nullopt : std::optional(value)); }

void write_table(std::FILE* out, const std::vector<MethodScore>& scores, const TreeScore& null_score) {
  std::fprintf(out, "%-14s %6s %8s %8s %8s\n", "method", "leaves", "C", "IBS", "skill");
  // The null model counts as one leaf, and its skill is 0 by definition, as 1 - IBS / IBS(null)
  // compares it with itself. Where its IBS is NaN, the NaN is passed on so that the skill shows NA
  // and not 0.
  std::fprintf(out, "%-14s %6d %8s %8s %8s\n", "null model", 1, c_text(null_score.c).c_str(),
               score_text(null_score.ibs).c_str(), score_text(std::isnan(null_score.ibs) ? null_score.ibs : 0.0).c_str());
  for (const MethodScore& s : scores) {
    const std::string name = std::to_string(s.method) + " " + method_name(s.method);
    std::fprintf(out, "%-14s %6d %8s %8s %8s\n", name.c_str(), s.score.leaves, c_text(s.score.c).c_str(),
                 score_text(s.score.ibs).c_str(), score_text(s.score.skill).c_str());
  }
}

// A number for the CSV; NA where it is not available (NaN).
std::string csv_number(double value) { return std::isnan(value) ? "NA" : shortest(value); }

// 0 when the outputs may be written; else the message is shown and the status returned.
int refuse_outputs(const Request& request) {
  // Refuse outputs that exist (without -f) or that are inputs, before anything runs.
  std::vector<NamedInput> inputs{{"tree file", request.tree_file}, {"data file", request.data_file}};
  if (!request.train_file.empty()) inputs.push_back({"training data file", request.train_file});
  std::vector<std::string> output_names;
  // An output not asked for has an empty name and must not reach the check as a file.
  for (const std::string& output : {request.json, request.csv})
    if (!output.empty()) output_names.push_back(output);
  if (const auto refusal = outputs_refusal(output_names, inputs, request.force)) {
    std::fprintf(stderr, "oxlan: %s\n", refusal->c_str());
    return 2;
  }
  return 0;
}

// The separator of a file's table (0: a data file): --sep's, else by the file's name.
char separator_of(const Request& request, const std::string& file) {
  return request.separator != 0 ? request.separator : table_separator(file);
}

// The times and statuses of a file's records that have both.
Responses read_known(const std::string& file, ResponseRoles roles, char separator) {
  // The roles are taken by value because the separator is set per file: the scored file and the
  // training file may be of different kinds, such as a .csv and a data file.
  roles.separator = separator != 0 ? separator : table_separator(file);
  // A data file has column codes and no names, so an entry or weight column could not be found
  // there; the options are refused instead of being silently dropped.
  if (roles.separator == 0 && (!roles.entry.empty() || !roles.weight.empty()))
    throw UsageError{"--entry and --weight apply to tables (.csv, .tsv); '" + file + "' is read as a data file"};
  Responses responses = read_responses(file, roles);
  // Later steps need at least one kept record: horizon_of, for one, dereferences the largest time,
  // which does not exist for an empty vector.
  if (responses.time.empty())
    input_failure(format_message("%s: no record has both a survival time and a status\n", file.c_str()));
  return responses;
}

// What the scores are measured against: the censoring distribution G and the null model.
struct Reference {
  // At most one of the two flags is true. With both false, G comes from the scored records and the
  // null model from the tree file's root curve. The outputs read the flags only to name the
  // source.
  StepCurve censoring, null_curve;
  bool from_training = false;  // from --train; else G from the scored records, the null model from the root curve
  bool null_scored = false;    // a forest file's: G and the null model from the scored records
};

Reference reference_of(const Request& request, const Responses& scored) {
  Reference reference;
  // --train is looked at first, so it overrides both other sources and also serves a tree file
  // that has no root curve.
  if (!request.train_file.empty()) {
    // G and the null model take the training records' times, statuses and weights.
    ResponseRoles train_roles = request.roles;
    // The entry column is dropped, so the training table need not have one; the weight column
    // stays and must be there when --weight is given.
    train_roles.entry.clear();
    const Responses train = read_known(request.train_file, train_roles, request.separator);
    reference.censoring = censoring_km(train.time, train.event, train.weight);
    reference.null_curve = kaplan_meier(train.time, train.event, train.weight);
    reference.from_training = true;
    return reference;
  }
  if (is_forest_file(request.tree_file)) {
    // A forest file has no root curve: the null model is the scored records' own curve.
    reference.censoring = censoring_km(scored.time, scored.event, scored.weight);
    // The null curve takes the entry times into account, while the censoring curve above it is
    // built without them.
    reference.null_curve = kaplan_meier(scored.time, scored.event, scored.entry, scored.weight);
    reference.null_scored = true;
    return reference;
  }
  // The root curve is the only null model that a tree file can offer without --train, hence the
  // refusal when it is absent.
  const std::optional<FileCurve> root = tree_file_root_curve(request.tree_file);
  if (!root)
    throw UsageError{request.tree_file + " has no root curve (written by an earlier oxlan): give the training "
                     "records with --train DATA"};
  reference.censoring = censoring_km(scored.time, scored.event, scored.weight);
  reference.null_curve = step_curve(*root);
  return reference;
}

// The horizon is judged on the kept records only, so a record without a status cannot raise the
// limit. It needs the responses to be read first, which is why the command line parser checks only
// that --horizon is a number.
double horizon_of(const Request& request, const Responses& scored) {
  if (!request.horizon) {
    const double tau = default_horizon(scored.time);
    // The negated comparison also refuses NaN. A percentile of 0 arises when a large share of the
    // records have time 0, and [0, tau] would then be empty.
    if (!(tau > 0)) throw UsageError{"the 75th percentile of the scored records' times is 0: give --horizon T"};
    return tau;
  }
  const double largest = *std::max_element(scored.time.begin(), scored.time.end());
  const double tau = *request.horizon;
  // The largest time itself is allowed: with times up to 1022, --horizon 1022 passes and 1023 is
  // refused. Written as !(tau > 0), the test refuses NaN as well.
  if (!(tau > 0) || tau > largest)
    throw UsageError{format_message("--horizon must be greater than 0 and at most the largest observed time "
                                    "of %s (%s)", request.data_file.c_str(), shortest(largest).c_str())};
  return tau;
}

// Each method's tree scored on the records, their covariates routed as predict routes them.
std::vector<MethodScore> score_methods(const Request& request, const std::vector<int>& methods,
                                       const Responses& scored, const Reference& reference, double tau,
                                       Progress* progress) {
  // `n` counts the kept records, not the file's; the leaves picked below must come to the same
  // number.
  const size_t n = scored.time.size();
  const char separator = separator_of(request, request.data_file);
  std::vector<MethodScore> scores;
  for (const int method : methods) {
    if (progress) progress->status("scoring method " + std::to_string(method) + " (" + method_name(method) + ")");
    // The data file is read again for each method, here for its covariates, with the same
    // separator rule that read_known used for the responses.
    const RoutedRecords routed = route_records(request.tree_file, method, request.data_file, separator);
    std::vector<StepCurve> curves;
    for (const FileCurve& curve : routed.leaf_curve) curves.push_back(step_curve(curve));
    // The routing gives one leaf per record of the file, but the times exist for kept records
    // only, so the leaves are filtered by the same flags. With kept = 1, 0, 1 and leaves 0, 2, 1,
    // `curve_of` becomes 0, 1, in step with the two times.
    std::vector<int> curve_of;
    curve_of.reserve(n);
    for (size_t r = 0; r < routed.leaf_of_record.size(); ++r)
      if (r < scored.kept.size() && scored.kept[r]) curve_of.push_back(routed.leaf_of_record[r]);
    // If the routing yields too few leaves for the kept records, times and curves no longer line
    // up, and the run ends before a score is computed from mismatched pairs.
    if (curve_of.size() != n)
      input_failure(format_message("%s: the records of the covariates and of the times differ in number\n",
                                   request.data_file.c_str()));
    // The leaf numbers in `curve_of` are positions in `curves`, so the curves must keep the order
    // in which the routing returned them.
    scores.push_back({routed.method, score_tree(scored.time, scored.event, scored.entry, scored.weight, curves,
                                                curve_of, reference.null_curve, reference.censoring, tau)});
  }
  return scores;
}

// Everything the outputs show.
struct ScoreReport {
  // Filled by run and then only read by write_summary, report_json and write_csv, so all outputs
  // show the same numbers. For a forest file `scores` is empty and `forest` is set; for a tree
  // file it is the other way round.
  size_t records = 0, events = 0, read = 0;  // scored, their events, records of the file
  double tau = 0;
  bool from_training = false;
  TreeScore null_score;
  std::vector<MethodScore> scores;
  bool null_scored = false;
  std::optional<ForestScore> forest;  // a forest file's scores
  bool ibs_missing = false;  // entry times: the IBS is not available
};

// Writes to standard output only; run skips it with -q. The request passed in may be a copy with
// display names in place of the spooled files' names.
void write_summary(const Request& request, const ScoreReport& report) {
  std::printf("records: %zu scored (%zu events) of %zu in %s\n", report.records, report.events, report.read,
              request.data_file.c_str());
  std::printf("horizon: %s%s\n", shortest_time(report.tau).c_str(),
              request.horizon ? "" : " (the 75th percentile of the scored records' times)");
  // The training text is a temporary string, which lives until printf returns, so its c_str() is
  // valid for this call. The training case is tested first, since it applies to tree and forest
  // files alike.
  std::printf("censoring and null model: %s\n\n",
              report.from_training ? ("the training records of " + request.train_file).c_str()
              : report.null_scored ? "the scored records"
                                   : "G from the scored records, the null model from the tree file's root curve");
  write_table(stdout, report.scores, report.null_score);
  // The forest's skill is computed here from the null model's IBS: 0.12 against 0.16 gives 1 -
  // 0.75 = 0.25. A NaN in either carries through and shows as NA.
  if (report.forest) {
    std::printf("%-14s %6s %8s %8s %8s\n", "forest", "", c_text(report.forest->c).c_str(),
                score_text(report.forest->ibs).c_str(), score_text(1 - report.forest->ibs / report.null_score.ibs).c_str());
  }
  if (report.ibs_missing)
    std::printf("\nIBS: not available with entry times: %s\n", kIbsWithEntryReason);
  if (!report.scores.empty()) std::printf("\nleaves: the terminal nodes of the pruned tree\n");
  // Standard output is buffered, so a full disk or a closed pipe may show only at the flush.
  // Checking here ends the run before the JSON and CSV files are opened.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) input_failure("cannot write to standard output\n");
}

// Scores that are NaN need no special case, because the JSON library writes NaN as null; only the
// optional C goes through number_or_null.
std::string report_json(const Request& request, const ScoreReport& report) {
  Json methods_json = Json::array();
  // A forest has neither a method number nor a count of leaves, so both are null, while the keys
  // stay the same as a tree's and readers can treat all entries alike.
  if (report.forest)
    methods_json.push_back({{"method", nullptr}, {"name", "forest"}, {"leaves", nullptr},
                            {"c", number_or_null(report.forest->c)}, {"ibs", report.forest->ibs},
                            {"ibs_null", report.null_score.ibs}, {"skill", 1 - report.forest->ibs / report.null_score.ibs},
                            {"pairs", pairs_json(report.forest->pairs)}});
  for (const MethodScore& s : report.scores)
    methods_json.push_back({{"method", s.method}, {"name", method_name(s.method)}, {"leaves", s.score.leaves},
                            {"c", number_or_null(s.score.c)}, {"ibs", s.score.ibs},
                            {"ibs_null", s.score.ibs_null}, {"skill", s.score.skill},
                            {"pairs", pairs_json(s.score.pairs)}});
  const TreeScore& null_score = report.null_score;
  // "censoring" and "null_model" are separate keys because they can differ: for a tree file
  // without --train, G comes from the scored records and the null model from the tree file.
  const Json doc = {{"tree_file", request.tree_file},
                    {"data_file", request.data_file},
                    {"records", report.records},
                    {"events", report.events},
                    {"horizon", report.tau},
                    {"horizon_default", !request.horizon.has_value()},
                    {"censoring", report.from_training ? "train" : "scored"},
                    {"null_model", report.from_training ? "train" : report.null_scored ? "scored" : "tree file"},
                    {"null", {{"leaves", 1}, {"c", number_or_null(null_score.c)}, {"ibs", null_score.ibs}}},
                    {"methods", methods_json}};
  // File names and column names may hold bytes that are not valid UTF-8. By default dump throws on
  // them; with this handler it writes a replacement character instead.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Unlike the summary's four decimals, the numbers here are written by `shortest`. C is missing as
// an empty optional and the IBS as NaN, so they are tested differently, but both give NA.
void write_csv(std::FILE* out, const ScoreReport& report) {
  const std::string tau = shortest_time(report.tau);
  const TreeScore& null_score = report.null_score;
  std::fputs("method,name,leaves,c,ibs,skill,horizon\n", out);
  // The null model takes method 0, which no tree has, and comes first; its skill is 0 unless its
  // IBS is missing.
  std::fprintf(out, "0,null,1,%s,%s,%s,%s\n", null_score.c ? shortest(*null_score.c).c_str() : "NA",
               csv_number(null_score.ibs).c_str(), std::isnan(null_score.ibs) ? "NA" : "0", tau.c_str());
  // The leaves field is left empty for a forest, so the row still has seven fields.
  if (report.forest)
    std::fprintf(out, "forest,forest,,%s,%s,%s,%s\n", report.forest->c ? shortest(*report.forest->c).c_str() : "NA",
                 csv_number(report.forest->ibs).c_str(), csv_number(1 - report.forest->ibs / null_score.ibs).c_str(),
                 tau.c_str());
  for (const MethodScore& s : report.scores)
    std::fprintf(out, "%d,%s,%d,%s,%s,%s,%s\n", s.method, method_name(s.method), s.score.leaves,
                 s.score.c ? shortest(*s.score.c).c_str() : "NA", csv_number(s.score.ibs).c_str(),
                 csv_number(s.score.skill).c_str(), tau.c_str());
}

// The tree file's response columns where the command line gives none, and
// --nominal and --ignore, copied from the growing call, checked against its
// covariates.
void complete_roles(Request& request) {
  // The response columns and covariates of the tree file, or of the forest file.
  std::string time_column, status_column;
  std::vector<std::string> event_values;
  std::vector<TreeCovariate> covariates;
  bool forest_file = false;
  // Both kinds of file are reduced to the same four things, the response columns, the event values
  // and the covariates, so the checks below need not know which kind was read. Moving them out is
  // fine because the loaded model is dropped right after.
  if (is_forest_file(request.tree_file)) {
    ForestModel forest = load_forest_file(request.tree_file);
    time_column = std::move(forest.time_column);
    status_column = std::move(forest.status_column);
    event_values = std::move(forest.event_values);
    covariates = std::move(forest.covariates);
    forest_file = true;
  } else {
    TreeDocument document = read_tree_document(request.tree_file);
    time_column = std::move(document.time_column);
    status_column = std::move(document.status_column);
    event_values = std::move(document.event_values);
    covariates = std::move(document.covariates);
  }
  const std::string owner = (forest_file ? "the forest of " : "the trees of ") + request.tree_file;
  ResponseRoles& roles = request.roles;
  // Each role falls back on its own: with --time given but not --status, the time is the user's
  // and the status column the file's. Nothing given on the command line is overwritten.
  if (roles.time.empty()) roles.time = time_column;
  if (roles.status.empty()) roles.status = status_column;
  if (roles.event.empty()) roles.event = event_values;
  // Returns a pointer into `covariates`, which stays unchanged for the rest of the function, so
  // the pointer remains valid; null when no covariate has that name.
  const auto covariate = [&covariates](const std::string& name) -> const TreeCovariate* {
    for (const TreeCovariate& c : covariates)
      if (c.name == name) return &c;
    return nullptr;
  };
  // --nominal must name a covariate of the file that is not ordinal there. Scoring routes by the
  // file's own kinds, so a disagreement is refused rather than ignored.
  for (const std::string& name : request.nominal) {
    const TreeCovariate* c = covariate(name);
    if (c == nullptr)
      throw UsageError{"--nominal " + name + ": " + owner + (forest_file ? " has" : " have") +
                       " no covariate of that name"};
    if (c->kind == CovariateKind::ordinal)
      throw UsageError{"--nominal " + name + ": " + owner + (forest_file ? " takes" : " take") + " it as ordinal"};
  }
  // Here the test is reversed: the name must not be a covariate. A name that the file does not
  // know passes, as it plays no part in the routing.
  for (const std::string& name : request.ignore)
    if (covariate(name) != nullptr)
      throw UsageError{"--ignore " + name + ": " + owner + (forest_file ? " takes" : " take") + " it as a covariate"};
}

// The order matters: roles are completed before any response is read, outputs are refused before
// scoring starts, and the horizon and the reference need the scored responses. Files are opened
// for output only after everything has been computed and the summary written.
int run(const Request& given) {
  // Standard input is read more than once (the responses, then each tree's routing): kept whole first.
  Request request = given;
  // This comes before the spooling, so a bad tree file or a wrong --nominal is reported without
  // first waiting for all of standard input.
  complete_roles(request);
  if (given.data_file == "-") request.data_file = spooled_standard_input();
  if (given.train_file == "-") request.train_file = spooled_standard_input();
  if (const int refused = refuse_outputs(request); refused != 0) return refused;
  // The set exists from the start, so that Ctrl-C or SIGTERM says so.
  OutputSet outputs;
  const bool forest = is_forest_file(request.tree_file);
  // For a forest the list of methods stays empty, so score_methods below does nothing and the
  // forest is scored by its own call further down.
  if (forest && request.method != 0) return usage("--method applies to tree files; a forest file holds one method");
  std::vector<int> methods = forest ? std::vector<int>{} : tree_file_methods(request.tree_file);
  if (request.method != 0) {
    // A method of the right range may still be absent, as a tree file need not hold all of them.
    if (std::find(methods.begin(), methods.end(), request.method) == methods.end())
      throw UsageError{format_message("%s holds no tree of method %d", request.tree_file.c_str(), request.method)};
    methods = {request.method};
  }
  const Responses scored = read_known(request.data_file, request.roles, request.separator);
  const Reference reference = reference_of(request, scored);
  ScoreReport report;
  report.tau = horizon_of(request, scored);
  {
    // The block ends the life of the progress line: its destructor erases it before the summary is
    // printed. The 1 is the covariate count, which plays no part here because only status lines
    // are shown.
    std::optional<Progress> progress;
    // --progress wins over -q; without it the line appears only on a terminal and only when -q is
    // not given.
    if (request.progress || (!request.quiet && ::isatty(STDERR_FILENO))) progress.emplace(stderr, 1);
    report.scores = score_methods(request, methods, scored, reference, report.tau, progress ? &*progress : nullptr);
  }
  report.records = scored.time.size();
  // `kept` has one flag per record of the file, so its size is the number read, including the
  // records left out.
  report.read = scored.kept.size();
  for (const int e : scored.event) report.events += e != 0 ? 1 : 0;
  report.from_training = reference.from_training;
  report.null_scored = reference.null_scored;
  if (forest) {
    report.forest = score_forest_file(request.tree_file, request.data_file, table_separator(request.data_file),
                                      scored.kept, scored.time, scored.event, scored.entry, scored.weight,
                                      reference.censoring, report.tau);
  }
  // The null model is scored like a tree with a single leaf: one curve, and index 0 for each
  // record. It thus shares the times, weights, G and tau of the methods it is compared with.
  report.null_score = score_tree(scored.time, scored.event, scored.entry, scored.weight, {reference.null_curve},
                                 std::vector<int>(report.records, 0), reference.null_curve, reference.censoring,
                                 report.tau);
  report.ibs_missing = !ibs_available(scored.entry);
  if (!request.quiet) {
    // Standard input was spooled to a temporary file: the summary names it as the user gave it.
    Request shown = request;
    if (given.data_file == "-") shown.data_file = "standard input";
    if (given.train_file == "-") shown.train_file = "standard input";
    write_summary(shown, report);
  }

  if (request.json.empty() && request.csv.empty()) return 0;
  // Both reports are written before the commit, which covers the two files together.
  if (!request.json.empty()) std::fputs(report_json(request, report).c_str(), outputs.open(request.json));
  if (!request.csv.empty()) write_csv(outputs.open(request.csv), report);
  outputs.commit();
  return 0;
}

}  // namespace

// Parses the arguments into a Request and checks what can be checked without opening a file; the
// rest is left to run. Numbers and names are read as text first, so that a message can quote what
// the user typed.
int run_score_command(const std::vector<std::string>& args) {
  CLI::App app{"", "oxlan score"};
  // Called without arguments, this removes the parser's built-in help option, so that -h can be a
  // plain flag that prints this command's own text.
  app.set_help_flag();
  // An option given twice takes its last value: --horizon 100 --horizon 200 means 200. The
  // defaults are copied into each option as it is added, so this has to come before the add_option
  // calls.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  Request request;
  bool help = false;
  std::string method_text, horizon_text;
  app.add_flag("-h,--help", help);
  app.add_option("-m,--method", method_text);
  // The option is kept because its count tells an omitted --horizon from one given with unusable
  // text.
  CLI::Option* horizon_option = app.add_option("--horizon", horizon_text);
  app.add_option("--train", request.train_file);
  app.add_option("--json", request.json);
  app.add_option("--csv", request.csv);
  app.add_flag("-f,--force", request.force);
  app.add_flag("-q,--quiet", request.quiet);
  app.add_flag("--progress", request.progress);
  std::string sep_text;
  app.add_option("--sep", sep_text);
  app.add_option("--time", request.roles.time);
  app.add_option("--status", request.roles.status);
  app.add_option("--entry", request.roles.entry);
  app.add_option("--weight", request.roles.weight);
  // These lists override the take-last default: values split at commas and add up over repeats, so
  // --event 1,2 and --event 1 --event 2 are the same. Without extra arguments an option takes just
  // one word, so in "--event 2 lung.json" the file name is left for TREEFILE.
  for (auto [name, list] : {std::pair{"--event", &request.roles.event}, std::pair{"--nominal", &request.nominal},
                             std::pair{"--ignore", &request.ignore}})
    app.add_option(name, *list)->delimiter(',')->allow_extra_args(false)->multi_option_policy(
        CLI::MultiOptionPolicy::TakeAll);
  app.add_option("TREEFILE", request.tree_file);
  app.add_option("DATAFILE", request.data_file);
  try {
    // The parser takes a vector of arguments from its back, so they are handed over in reverse:
    // "score", "a", "b" becomes "b", "a". `args` must hold at least the command's name, or rend()
    // - 1 would be out of range.
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);  // without "score"
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return usage(parse_error_text(e.what(), "score takes TREEFILE and DATAFILE"));
  }
  // Help is answered before the file names are required, so -h works alone.
  if (help) {
    std::fputs(kScoreHelp, stdout);
    return 0;
  }
  if (request.tree_file.empty() || request.data_file.empty()) {
    // Growing's --csv (a table) copied here takes the next file as its output.
    if (!request.csv.empty() || !request.json.empty())
      return usage("needs TREEFILE and DATAFILE (--json FILE and --csv FILE name outputs here: " +
                   std::string(!request.csv.empty() ? "--csv took " + request.csv : "--json took " + request.json) +
                   "; a table is read with --sep)");
    return usage("needs TREEFILE and DATAFILE");
  }
  // Standard input can be read to its end only once, so it cannot supply two files.
  if (request.data_file == "-" && request.train_file == "-") return usage("only one of DATAFILE and --train can be '-'");
  if (!sep_text.empty()) {
    // A tab may be given as the word or as the character itself. 0 marks an unknown text and must
    // be refused here, since in the Request it means that the file's name decides.
    request.separator = sep_text == "," ? ',' : sep_text == ";" ? ';' : (sep_text == "tab" || sep_text == "\t") ? '\t' : 0;
    if (request.separator == 0) return usage("--sep: '" + sep_text + "' is not a separator: give , ; or tab");
  }
  if (!method_text.empty()) {
    // 0 is the answer for a text that is no method, and in the Request it means every tree, so it
    // must not be passed on.
    request.method = method_of(method_text);
    if (request.method == 0) return usage("--method: " + not_a_method(method_text, false));
  }
  if (horizon_option->count() > 0) {
    request.horizon = decimal_number(horizon_text);
    if (!request.horizon) return usage("--horizon: '" + horizon_text + "' is not a number");
  }
  // The lambda holds `request` by reference, which is sound as long as the call runs it before
  // returning; run_command's result becomes the exit status.
  return run_command([&request] { return run(request); }, usage, "", "scores");
}

}  // namespace oxlan
