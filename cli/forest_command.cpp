// oxlan forest, and the forest's predictions and scores for oxlan predict and
// oxlan score: options parsed into ForestOptions, the data read as the
// growing call reads it, one grow_forest call, the summary on standard
// output and the model file put in place when complete.
#include "cli/forest_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "cli/command_line.h"
#include "cli/grow_command.h"
#include "cli/output_files.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "engine/request.h"
#include "forest/forest_file.h"
#include "output/forest_page.h"
#include "output/json_tree.h"

namespace oxlan {

namespace {

// Serves three entry points over one forest model. Growing goes from run_forest_command, which
// turns option texts into a Request, to run, which checks the output names, grows, prints and then
// writes the files through one OutputSet. Predicting and scoring instead load a saved model and
// read new records against its covariates with read_forest_records. The routes share one
// convention: a curve holds one value per entry of the model's event_times, so grid positions and
// curve indexes must stay aligned. Bad arguments end in exit status 2 before any tree is grown.
constexpr const char* kForestHelp =
    "Usage: oxlan forest [OPTIONS] DATAFILE\n"
    "\n"
    "Grows a survival forest: each tree on a sample of the records, searching a\n"
    "random subset of the covariates at every node, to leaves of --min-leaf\n"
    "cases, unpruned. Prints the out-of-bag Harrell's C (of the risk, the\n"
    "ensemble's cumulative hazard summed over the event times), the out-of-bag\n"
    "integrated Brier score of the survival exp(-H) and each covariate's\n"
    "permutation importance (the drop of the out-of-bag C when its values are\n"
    "shuffled). The same seed gives the same forest on any number of threads.\n"
    "\n"
    "Options:\n"
    "  -m, --method M          splitting method: 1 to 5 or its name (default 2,\n"
    "                          logrank)\n"
    "      --trees N           trees (default 500)\n"
    "      --mtry K            covariates searched per node (default: the square\n"
    "                          root of the usable covariates, rounded up)\n"
    "      --sample-fraction F records per tree as a fraction of all, in (0, 1]\n"
    "                          (default 0.632; 1 with --bootstrap)\n"
    "      --bootstrap         draw the records with replacement\n"
    "      --seed S            seed of every random draw (default 1)\n"
    "      --min-leaf N        fewest cases in a leaf (default 5)\n"
    "      --min-split N       fewest cases in a node that may be split\n"
    "                          (default: twice --min-leaf)\n"
    "      --max-depth D, --max-nodes N, --nominal-order\n"
    "                          growth rules (default: no depth limit, 65535 nodes)\n"
    "      --threads N         threads (default: every hardware thread)\n"
    "      --max-cuts B        at most B cuts of an ordinal covariate per node\n"
    "  -o, --output STEM       stem of --json and --html (default: the data file's\n"
    "                          name)\n"
    "      --json              also write the model as STEM-forest.json, which\n"
    "                          oxlan predict and oxlan score read\n"
    "      --html              also write the page STEM-forest.html: the scores,\n"
    "                          the importance chart, a few records' curves\n"
    "  -f, --force             overwrite an existing output (never an input)\n"
    "  -q, --quiet             print nothing but errors\n"
    "      --csv, --tsv, --time NAME, --status NAME, --event LIST, --nominal LIST,\n"
    "      --ignore LIST       a table's roles, as when growing\n"
    "      --entry NAME, --weight NAME, --id NAME\n"
    "                          entry times, case weights and subject ids, as when\n"
    "                          growing (with the methods that take them): a case\n"
    "                          weighs its weight times its draws, a subject's rows\n"
    "                          are drawn together and the out-of-bag C compares\n"
    "                          the pairs at risk together\n"
    "  -h, --help              show this help and exit\n"
    "\n"
    "Example:\n"
    "  oxlan forest --json --trees 200 --time time --status status --event 2 examples/lung.csv\n"
    "  oxlan predict --at 180,365 lung-forest.json examples/lung.csv\n";

// Returns the exit status as well as printing, so a caller can write "return usage(...)" and leave
// at once with 2.
int usage(const std::string& message) {
  std::fprintf(stderr, "oxlan: forest: %s\nTry 'oxlan forest --help' for more.\n", message.c_str());
  return 2;
}

std::string shortest(double value) {
  char text[40];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// The whole text must be consumed: "5x" parses as 5 but stops before the end and is refused, as
// are an empty text and a number too large for int. A number below `least` has already been stored
// in `value` when false is returned, so callers must give up on failure, not carry on with the old
// value.
bool whole(const std::string& option, const std::string& text, int least, int& value, std::string& error) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec == std::errc() && ptr == end && value >= least) return true;
  error = option + ": '" + text + "' is not a whole number of at least " + std::to_string(least);
  return false;
}

// Everything run needs, filled in by run_forest_command. `table` decides which source is read: the
// column roles when true, the bare data_file when false.
struct Request {
  std::string data_file, stem;
  bool table = false;
  TableRequest roles;
  ForestOptions options;
  bool json = false;
  bool html = false;
  bool force = false;
  bool quiet = false;
};

// Used for both the C and the integrated Brier score; an absent value becomes NA, so no number is
// made up for a score that could not be computed.
std::string c_text(const std::optional<double>& value) {
  if (!value) return "NA";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", *value);
  return text;
}

// Settings are taken from the model's own options, not from the request, so the lines describe the
// forest as it was returned. The request supplies just the name of the data file.
void write_summary(std::FILE* out, const Request& request, const DataSet& data, const ForestModel& forest) {
  const ForestOptions& o = forest.options;
  // Covariates of kind unused are still in the list, so its size would overstate the choice each
  // node has; these are left out of the count.
  int usable = 0;
  for (const TreeCovariate& c : forest.covariates) usable += c.kind == CovariateKind::unused ? 0 : 1;
  std::fprintf(out, "forest: %zu trees of method %d (%s) on %d records of %s\n", forest.trees.size(), o.method,
               method_name(o.method), data.n_obs, request.data_file.c_str());
  std::fprintf(out, "each tree: %s of the %s %s, %d of %d covariates per node, leaves of %d or more\n",
               shortest(o.sample_fraction).c_str(), data.subject.empty() ? "records" : "subjects",
               o.bootstrap ? "drawn with replacement" : "without replacement", o.mtry, usable, o.rules.min_leaf);
  // Summed over all trees before dividing, in floating point: two trees of 10 and 13 leaves print
  // 11.5.
  size_t leaves = 0;
  for (const ForestTree& tree : forest.trees) leaves += tree.leaves.size();
  std::fprintf(out, "mean leaves per tree: %.1f; seed %llu\n\n",
               static_cast<double>(leaves) / static_cast<double>(forest.trees.size()),
               static_cast<unsigned long long>(o.seed));
  // Without out-of-bag results the summary ends here; everything below reads them.
  if (!forest.out_of_bag) return;
  const ForestOutOfBag& oob = *forest.out_of_bag;
  std::fprintf(out, "out of bag: %d of %d records predicted\n", oob.records, data.n_obs);
  std::fprintf(out, "  C    %s  (Harrell's, of the risk%s)\n", c_text(oob.c).c_str(),
               data.weighted() || data.delayed_entry() ? "; weighted pairs at risk together" : "");
  // An empty note means the score exists and is shown with its horizon; otherwise the note is
  // printed as the reason for the NA.
  if (oob.ibs_note.empty()) {
    std::fprintf(out, "  IBS  %s  (integrated Brier score of exp(-H) on [0, %s])\n", c_text(oob.ibs).c_str(),
                 shortest(oob.horizon).c_str());
  } else {
    std::fprintf(out, "  IBS  NA  (%s)\n", oob.ibs_note.c_str());
  }
  if (oob.importance.empty()) return;
  // Positions are sorted, not the values, so each importance keeps its covariate's name. NaN
  // entries are dropped first because a NaN compares false with everything and would break the
  // ordering std::stable_sort requires. Importances 0.01, NaN, 0.05 give the order 2, 0; equal
  // values stay in covariate order.
  std::vector<size_t> order;
  for (size_t j = 0; j < oob.importance.size(); ++j) {
    if (!std::isnan(oob.importance[j])) order.push_back(j);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return oob.importance[a] > oob.importance[b]; });
  // At least ten columns, widened to the longest name listed, so that the figures line up.
  size_t width = 10;
  for (const size_t j : order) width = std::max(width, forest.covariates[j].name.size());
  std::fprintf(out, "\nimportance (the drop of the out-of-bag C when the covariate is permuted):\n");
  for (const size_t j : order)
    std::fprintf(out, "  %-*s %8.4f\n", static_cast<int>(width), forest.covariates[j].name.c_str(), oob.importance[j]);
}

// The file's record number (1-based) of each kept record: the records without
// both responses are left out of the data set but keep their numbers.
std::vector<int> file_records(const DataSet& data) {
  // Walks the 0-based file positions r beside left_out, which must be ascending because just its
  // next entry is compared. With n_obs 3 and left_out {1}, position 1 is skipped and the result is
  // 1, 3, 4. The loop stops once n_obs numbers are found, so records left out after the last kept
  // one are not visited.
  std::vector<int> number;
  size_t skip = 0;
  for (int r = 0; static_cast<int>(number.size()) < data.n_obs; ++r) {
    if (skip < data.left_out.size() && data.left_out[skip] == r) {
      ++skip;
      continue;
    }
    number.push_back(r + 1);
  }
  return number;
}

// The page: the summary, the out-of-bag scores, the importance, and the
// predicted survival of the training records at the lowest, the quartiles and
// the highest of the forest's risk.
ForestPage forest_page(const Request& request, const DataSet& data, const ForestModel& forest) {
  // Gathers plain values for the page without writing anything; run turns the result into HTML.
  // The model supplies the settings and scores, the data set the records whose curves are drawn.
  ForestPage page;
  const ForestOptions& o = forest.options;
  page.data_file = request.data_file;
  page.method = std::to_string(o.method) + " (" + method_name(o.method) + ")";
  page.trees = static_cast<int>(forest.trees.size());
  page.records = data.n_obs;
  page.mtry = o.mtry;
  for (const TreeCovariate& c : forest.covariates) page.covariates += c.kind == CovariateKind::unused ? 0 : 1;
  page.min_leaf = o.rules.min_leaf;
  page.sample = shortest(o.sample_fraction) + (data.subject.empty() ? " of the records " : " of the subjects ") +
                (o.bootstrap ? "drawn with replacement" : "without replacement");
  size_t leaves = 0;
  for (const ForestTree& tree : forest.trees) leaves += tree.leaves.size();
  page.leaves_mean = static_cast<double>(leaves) / static_cast<double>(forest.trees.size());
  page.seed = o.seed;
  if (forest.out_of_bag) {
    const ForestOutOfBag& oob = *forest.out_of_bag;
    page.out_of_bag = true;
    page.oob_records = oob.records;
    page.c = oob.c;
    page.ibs = oob.ibs;
    page.ibs_note = oob.ibs_note;
    page.horizon = oob.horizon;
    // Same filter and order as in write_summary, so the page's chart and the printed table agree;
    // a change to one belongs in the other too.
    std::vector<size_t> order;
    for (size_t j = 0; j < oob.importance.size(); ++j)
      if (!std::isnan(oob.importance[j])) order.push_back(j);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return oob.importance[a] > oob.importance[b]; });
    for (const size_t j : order) page.importance.emplace_back(forest.covariates[j].name, oob.importance[j]);
  }
  // The training records are now predicted like new ones, with every tree, so these risks and
  // curves are separate from the out-of-bag scores above. Curves are not requested for all
  // records, since at most five are drawn and forest_curves makes those one by one.
  const ForestData records = forest_data(data);
  const ForestPrediction p = predict_forest(forest, records, {.curves = false, .threads = o.threads});
  // by_risk[k] becomes the index of the record with the k-th lowest risk, counting from 0; records
  // of equal risk stay in data order.
  std::vector<int> by_risk(static_cast<size_t>(data.n_obs));
  std::iota(by_risk.begin(), by_risk.end(), 0);
  std::stable_sort(by_risk.begin(), by_risk.end(), [&](int a, int b) { return p.risk[a] < p.risk[b]; });
  const std::vector<int> numbers = file_records(data);
  const char* names[] = {"lowest risk", "risk's lower quartile", "median risk", "risk's upper quartile",
                         "highest risk"};
  int last = -1;
  for (int q = 0; q < 5; ++q) {
    // Ranks at 0, 1/4, 1/2, 3/4 and 1 of the way from first to last, rounded with halves going up.
    // Ten records give 0, 2, 5, 7 and 9.
    const int k = static_cast<int>(std::lround(q / 4.0 * (data.n_obs - 1)));
    // In a small data set neighbouring quartiles can round to the same rank. Three records give 0,
    // 1, 1, 2, 2, so three curves are drawn, each under the first name that reached its rank.
    // Ranks never decrease with q, so comparing with the last one is enough.
    if (k == last) continue;
    last = k;
    const int i = by_risk[static_cast<size_t>(k)];
    // forest_curves fills both vectors, but the page uses the cumulative hazard alone, turned into
    // survival in place.
    std::vector<double> chf, km;
    forest_curves(forest, records, i, chf, km);
    for (double& h : chf) h = std::exp(-h);
    page.survival.push_back(std::move(chf));
    // `i` counts kept records, so it goes through `numbers` to show the position a reader finds in
    // the data file.
    page.curve_names.push_back("record " + std::to_string(numbers[static_cast<size_t>(i)]) + " (" + names[q] + ")");
  }
  page.time.assign(forest.event_times.begin(), forest.event_times.end());
  // The axis runs to the largest first response among the kept records, while page.time stops at
  // the last event time.
  for (int i = 0; i < data.n_obs; ++i) page.end = std::max(page.end, static_cast<double>(data.y[0][i]));
  page.curves_note = "Survival exp(-H), H the mean of every tree's Nelson-Aalen estimate in the record's leaf, "
                     "for the training records of the lowest, the median and the highest predicted risk and the "
                     "quartiles between (records numbered as in the data file).";
  return page;
}

// The order matters: outputs are checked before growing, so that a long run is not spent on a name
// that will be refused, and the summary is printed before any file is opened. Exceptions are left
// to run_forest_command, which turns them into an exit status.
int run(const Request& request) {
  const std::string json_name = request.stem + "-forest.json";
  const std::string html_name = request.stem + "-forest.html";
  std::vector<std::string> outputs;
  if (request.json) outputs.push_back(json_name);
  if (request.html) outputs.push_back(html_name);
  if (const auto refusal = outputs_refusal(outputs, {{"data file", request.data_file}}, request.force)) {
    std::fprintf(stderr, "oxlan: %s\n", refusal->c_str());
    return 2;
  }
  ForestRequest forest_request;
  if (request.table) {
    forest_request.data = request.roles;
  } else {
    forest_request.data = DataFileSource{request.data_file};
  }
  forest_request.options = request.options;
  forest_request.spelling = option_spelling;
  // forest_request is moved from and must not be read afterwards. The fit carries the data set
  // along with the forest, so the summary and page describe the very records that were used.
  const ForestFit fitted = grow_forest(std::move(forest_request));
  const ForestModel& forest = fitted.forest;
  if (!request.quiet) {
    write_summary(stdout, request, fitted.data, forest);
    // Standard output is buffered, so a full disk or closed pipe may not show until the flush;
    // ferror also catches a failure in an earlier write.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) input_failure("cannot write to standard output\n");
  }
  if (!request.json && !request.html) return 0;
  // The model and the page belong to one set with a single commit after both are written. Their
  // names are printed after the commit, so a path is not announced before its file is in place.
  OutputSet files;
  if (request.json) write_forest_json(files.open(json_name), forest);
  if (request.html) {
    const std::string page = forest_page_html(forest_page(request, fitted.data, forest));
    std::fwrite(page.data(), 1, page.size(), files.open(html_name));
  }
  files.commit();
  if (request.quiet) return 0;
  std::printf("\n");
  if (request.json) std::printf("model:   %s\n", json_name.c_str());
  if (request.html) std::printf("page:    %s\n", html_name.c_str());
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) input_failure("cannot write to standard output\n");
  return 0;
}

// The grid position of time t: the event times at or before it.
size_t grid_steps(const std::vector<float>& grid, double t) {
  // Counts the event times at or before t. For the grid 5, 10, 20, t = 4 gives 0, t = 10 gives 2
  // and t = 25 gives 3. The value at t is therefore at index count - 1, and 0 means t lies before
  // the first event, which callers must handle apart.
  return static_cast<size_t>(std::upper_bound(grid.begin(), grid.end(), t,
                                              [](double x, float g) { return x < static_cast<double>(g); }) -
                             grid.begin());
}

// The records of a data file or table by the forest's covariates.
ForestData read_forest_records(const ForestModel& forest, const std::string& data_file, char separator) {
  // Marks the covariates that some tree really splits on, for the reader to have beside the full
  // list. A node whose left child is 0 is a leaf, so its covariate field is not consulted. With
  // three covariates and splits on the first and last, the marks are true, false, true.
  std::vector<bool> used(forest.covariates.size(), false);
  for (const ForestTree& tree : forest.trees) {
    for (const ForestNode& node : tree.nodes) {
      if (node.left != 0) used[static_cast<size_t>(node.covariate)] = true;
    }
  }
  return forest_data(forest.covariates, read_prediction_records(data_file, separator, forest.covariates, used));
}

}  // namespace

// Writes one CSV row per record in file order. Risks are computed for all records in one call,
// while curves are made record by record into two reused vectors, so memory does not grow with
// records times event times.
int run_forest_predict(const PredictRequest& request) {
  const ForestModel forest = load_forest_file(request.tree_file);
  // A separator given by the caller wins; 0 means none was given, and the file's name then
  // decides.
  const char separator = request.separator != 0 ? request.separator : table_separator(request.data_file);
  const ForestData records = read_forest_records(forest, request.data_file, separator);
  // Columns are grouped by quantity, then by time: times 180 and 365 give S(180), S(365), H(180),
  // H(365), KM(180), KM(365). The three loops that fill a row must keep this order.
  std::string header = "record,risk";
  for (const char* what : {"S", "H", "KM"})
    for (const double t : request.at) header += std::string(",") + what + "(" + shortest(t) + ")";
  header += "\n";
  // The requested times are the same for every record, so their grid positions are looked up once.
  std::vector<size_t> steps;
  for (const double t : request.at) steps.push_back(grid_steps(forest.event_times, t));
  const ForestPrediction p = predict_forest(forest, records, {.curves = false, .threads = 0});
  OutputSet outputs;
  std::FILE* out = request.output.empty() ? stdout : outputs.open(request.output);
  std::fputs(header.c_str(), out);
  std::vector<double> chf, km;
  std::string line;
  for (int i = 0; i < records.n; ++i) {
    line = std::to_string(i + 1) + ',' + shortest(p.risk[static_cast<size_t>(i)]);
    // With no times requested a row is just the record and its risk, and the cost of building
    // curves is spared.
    if (!steps.empty()) {
      forest_curves(forest, records, i, chf, km);
      // Before the first event nothing has happened yet, so survival and KM are 1 and the hazard
      // 0; the test also keeps k - 1 from wrapping round. For k = 2 and hazards 0.1, 0.3 the row
      // gets S = exp(-0.3), about 0.7408, and H = 0.3.
      for (const size_t k : steps) line += ',' + shortest(k == 0 ? 1.0 : std::exp(-chf[k - 1]));
      for (const size_t k : steps) line += ',' + shortest(k == 0 ? 0.0 : chf[k - 1]);
      for (const size_t k : steps) line += ',' + shortest(k == 0 ? 1.0 : km[k - 1]);
    }
    line += '\n';
    // No use in going on after a failed write; for standard output the ferror test below still
    // sees the failure and reports it.
    if (std::fputs(line.c_str(), out) == EOF) break;
  }
  if (request.output.empty()) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) input_failure("cannot write the predictions to standard output\n");
  } else {
    outputs.commit();
  }
  return 0;
}

// `kept` has one entry per record of the file, while time, event, entry and weight have one per
// kept record, in the same order. An empty entry or weight means the data have none.
ForestScore score_forest_file(const std::string& forest_file, const std::string& data_file, char separator,
                              const std::vector<bool>& kept, const std::vector<double>& time,
                              const std::vector<int>& event, const std::vector<double>& entry,
                              const std::vector<double>& weight, const StepCurve& censoring, double tau) {
  const ForestModel forest = load_forest_file(forest_file);
  const ForestData all = read_forest_records(forest, data_file, separator);
  // Checked before the loop, which indexes `kept` by file record: a different count would pair
  // covariates with another record's time or read past the end.
  if (static_cast<size_t>(all.n) != kept.size())
    input_failure(format_message("%s: the records of the covariates and of the times differ in number\n",
                                 data_file.c_str()));
  // The kept records only.
  ForestData records;
  // Values are stored by covariate, then record, so each kept record is appended to every column.
  // With kept = true, false, true, the third record of the file becomes row 1 and meets time[1].
  records.value.resize(all.value.size());
  records.missing.resize(all.missing.size());
  for (int i = 0; i < all.n; ++i) {
    if (!kept[static_cast<size_t>(i)]) continue;
    ++records.n;
    for (size_t j = 0; j < all.value.size(); ++j) {
      records.value[j].push_back(all.value[j][static_cast<size_t>(i)]);
      records.missing[j].push_back(all.missing[j][static_cast<size_t>(i)]);
    }
  }
  ForestScore score;
  const ForestPrediction p = predict_forest(forest, records, {.curves = false, .threads = 0});
  // With entry times or weights just the concordance is computed, over the pairs these allow; the
  // Brier score is set to NaN to say it was not calculated, and the curves are never built.
  if (!entry.empty() || !weight.empty()) {
    score.pairs = concordance(time, event, p.risk, entry, weight);
    score.c = score.pairs.value();
    score.ibs = std::nan("");
    return score;
  }
  score.pairs = concordance(time, event, p.risk);
  score.c = score.pairs.value();
  // Event times are stored as float; the scoring works in double, so they are widened once here.
  const std::vector<double> grid(forest.event_times.begin(), forest.event_times.end());
  score.ibs = integrated_brier_by_record(
      time, event, grid,
      [&](size_t i, std::vector<double>& s) {
        // `s` first receives the record's cumulative hazard and is then turned into survival in
        // place, one value per grid time. `km` is required by forest_curves and discarded; being
        // local, it is not shared between calls.
        std::vector<double> km;
        forest_curves(forest, records, static_cast<int>(i), s, km);
        for (double& h : s) h = std::exp(-h);
      },
      censoring, tau, 0);
  return score;
}

// Options are first collected as text and converted after the parse, so that a bad value gets this
// command's own message and an empty text means the default stands. `args` must hold at least the
// command's name.
int run_forest_command(const std::vector<std::string>& args) {
  CLI::App app{"", "oxlan forest"};
  // Removes the library's built-in help, which would otherwise claim -h and --help; the flag added
  // below is answered with kForestHelp.
  app.set_help_flag();
  // A repeated option takes its last value: --trees 100 --trees 200 grows 200. The defaults are
  // copied into each option as it is added, so this has to come first.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  Request request;
  bool help = false, csv = false, tsv = false;
  std::string method_text, trees_text, mtry_text, fraction_text, seed_text, threads_text, max_cuts_text, output;
  TableRequest& roles = request.roles;
  ForestOptions& o = request.options;
  app.add_flag("-h,--help", help);
  app.add_option("-m,--method", method_text);
  app.add_option("--trees", trees_text);
  app.add_option("--mtry", mtry_text);
  app.add_option("--sample-fraction", fraction_text);
  app.add_flag("--bootstrap", o.bootstrap);
  app.add_option("--seed", seed_text);
  GrowthOptionTexts growth_texts;
  add_growth_options(app, growth_texts, false);
  app.add_option("--threads", threads_text);
  app.add_option("--max-cuts", max_cuts_text);
  app.add_option("-o,--output", output);
  app.add_flag("--json", request.json);
  app.add_flag("--html", request.html);
  app.add_flag("-f,--force", request.force);
  app.add_flag("-q,--quiet", request.quiet);
  add_table_role_options(app, roles, csv, tsv, true);
  app.add_option("DATAFILE", request.data_file);
  try {
    // This overload of parse expects the arguments last to first: forest --json a.csv is passed as
    // a.csv, --json.
    std::vector<std::string> reversed(args.rbegin(), args.rend() - 1);  // without "forest"
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return usage(e.what());
  }
  // Answered before any other check, so help needs no DATAFILE and is not held up by a bad option
  // value.
  if (help) {
    std::fputs(kForestHelp, stdout);
    return 0;
  }
  if (request.data_file.empty()) return usage("missing DATAFILE");
  std::string error;
  if (!method_text.empty()) {
    // 0 stands for no match while the loop compares the text with each number and name. The
    // comparison is of text, so 2 and logrank both select method 2 but 02 is refused.
    o.method = 0;
    for (int m = 1; m <= N_METHODS; ++m)
      if (method_text == std::to_string(m) || method_text == method_name(m)) o.method = m;
    if (o.method == 0)
      return usage("--method: '" + method_text + "' is not a method: 1 to 5, likelihood, logrank, km, adaptive or global");
  }
  if (!trees_text.empty() && !whole("--trees", trees_text, 1, o.trees, error)) return usage(error);
  if (!mtry_text.empty() && !whole("--mtry", mtry_text, 1, o.mtry, error)) return usage(error);
  if (!fraction_text.empty()) {
    // `end` must reach the end of the text, which refuses 0.5x. The range test is written as a
    // negation so that nan, which strtod accepts and which fails both comparisons, is refused too.
    char* end = nullptr;
    const double value = std::strtod(fraction_text.c_str(), &end);
    if (fraction_text.empty() || end != fraction_text.c_str() + fraction_text.size() || !(value > 0 && value <= 1))
      return usage("--sample-fraction: '" + fraction_text + "' is not a number in (0, 1]");
    o.sample_fraction = value;
  }
  if (!seed_text.empty()) {
    // Parsed directly into the seed's own type, so a number too large for it is an error and not
    // silently cut to another seed.
    const char* end = seed_text.data() + seed_text.size();
    const auto [ptr, ec] = std::from_chars(seed_text.data(), end, o.seed);
    if (ec != std::errc() || ptr != end) return usage("--seed: '" + seed_text + "' is not a whole number >= 0");
  }
  // The growth options are shared with another command; this one is refused outright so that the
  // user is not left thinking it had an effect.
  if (growth_texts.no_prune) return usage("--no-prune: a forest's trees are never pruned");
  // Without --min-split, twice the leaf size.
  if (!growth_rules(growth_texts, o.rules, error)) return usage(error);
  // Has to follow growth_rules, which sets min_leaf: --min-leaf 8 alone gives a min_split of 16.
  if (growth_texts.min_split.empty()) o.rules.min_split = 2 * o.rules.min_leaf;
  if (!threads_text.empty() && !whole("--threads", threads_text, 1, o.threads, error)) return usage(error);
  if (!max_cuts_text.empty() && !whole("--max-cuts", max_cuts_text, 1, o.max_cuts, error)) return usage(error);
  if (csv && tsv) return usage("--csv and --tsv exclude each other");
  // --csv or --tsv overrides what the file's name suggests, and 0 means a plain data file. The
  // choice would quietly prefer the comma if both were given, hence the check before it.
  const char separator = csv ? ',' : tsv ? '\t' : table_separator(request.data_file);
  request.table = separator != 0;
  // A plain data file has no use for column roles, so giving one is an error and not something to
  // ignore in silence.
  const bool any_role = !roles.time.empty() || !roles.status.empty() || !roles.event.empty() ||
                        !roles.nominal.empty() || !roles.ignore.empty() || !roles.entry.empty() ||
                        !roles.weight.empty() || !roles.id.empty();
  if (!request.table && any_role)
    return usage("--time, --status, --event, --nominal, --ignore, --entry, --weight and --id apply to tables (.csv, "
                 ".tsv, --csv, --tsv); '" + request.data_file + "' is read as a data file");
  if (request.table) {
    // Only these two columns are demanded here; the other roles may stay empty.
    if (roles.time.empty()) return usage("a table needs --time NAME, the column of survival times");
    if (roles.status.empty()) return usage("a table needs --status NAME, the column of the status");
    roles.file = request.data_file;
    roles.separator = separator;
  }
  request.stem = output.empty() ? stem_of(request.data_file) : output;
  // A stem is needed just for naming files, so a run that only prints the summary goes ahead
  // without one.
  if ((request.json || request.html) && request.stem.empty())
    return usage("cannot derive the outputs' name from '" + request.data_file + "': use -o STEM");
  // Failures become exit statuses here: 2 for usage errors found after parsing, the low eight bits
  // of a ProgramExit's status (-1 becomes 255), and 1 for other standard exceptions such as
  // exhausted memory. In the last case standard output is flushed first, so that a summary already
  // printed comes before the message.
  try {
    return run(request);
  } catch (const UsageError& e) {
    return usage(e.message);
  } catch (const ProgramExit& e) {
    show_on_command_line(e, request.data_file);
    return e.status & 0xFF;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "oxlan: the forest could not be completed: %s\n", e.what());
    return 1;
  }
}

}  // namespace oxlan
