// The cross-validation page. Every text from outside (the data file's name)
// goes through xml_text, as on the growing run's page.
#include "output/cv_page.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "data/version.h"
#include "output/cut_label.h"
#include "output/cv_figures.h"
#include "output/html_report.h"
#include "output/svg_text.h"

namespace oxlan {

namespace {

// Four decimals, or NA where a value is not defined.
std::string cell_number(double value) {
  // Infinities are caught here as well as NaN, so a score that could not be computed never prints
  // as "inf" or "nan" in the table.
  if (!std::isfinite(value)) return "NA";
  char text[64];
  std::snprintf(text, sizeof text, "%.4f", value);
  return text;
}

// Without a precision, to_chars writes the fewest digits that read back as the same double, so
// 0.01 stays "0.01" where "%.4f" would give "0.0100". It adds no terminating zero, hence the
// string built from the pointer range; 40 characters hold any double in this form.
std::string shortest(double value) {
  char text[40];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// With several thresholds a row named "tree" at 0.01 becomes "tree (0.01)"; a row without a
// threshold keeps its bare name.
std::string with_threshold(const CvPageRow& row, bool several) {
  return several && row.threshold ? row.name + " (" + shortest(*row.threshold) + ")" : row.name;
}

// The rows the score panels show: the null model, and each method at its
// 1-SE threshold (its only one, when one was scored).
std::vector<const CvPageRow*> shown_rows(const CvPage& page) {
  // The pointers lead into page.rows, so they hold only while the page lives and its rows are not
  // resized.
  std::vector<const CvPageRow*> shown;
  for (const CvPageRow& row : page.rows) {
    // Method 0 is the null model and stays whatever its marks. With several thresholds, a method
    // with no row marked one_se does not appear in the panels at all.
    if (row.method == 0 || !page.several_thresholds || row.one_se) shown.push_back(&row);
  }
  return shown;
}

std::string score_panels(const CvPage& page) {
  // Both panels are filled by position, in the order of ScorePanel's fields: title, rows, floor,
  // ceiling, reference, label. A field inserted among them would shift these values.
  ScorePanel c{"Harrell's C (higher is better)", {}, 0, 1, 0.5, "C = 0.5 (chance)"};
  ScorePanel ibs{"Integrated Brier score (lower is better)", {}, 0, 1, std::nullopt, "the null model's mean IBS"};
  for (const CvPageRow* row : shown_rows(page)) {
    const std::string name = with_threshold(*row, page.several_thresholds);
    c.rows.push_back({name, row->c_folds, row->c_mean, row->c_sd});
    ibs.rows.push_back({name, row->ibs_folds, row->ibs_mean, row->ibs_sd});
    // The reference stays unset when the null model has no finite mean IBS.
    if (row->method == 0 && std::isfinite(row->ibs_mean)) ibs.reference = row->ibs_mean;
  }
  std::string out = "<div class=\"figures\">\n<figure>\n" + score_panel_svg(c) + "</figure>\n<figure>\n" +
                    score_panel_svg(ibs) + "</figure>\n</div>\n";
  out += std::string("<p class=\"note\">Points: the held-out folds; bar: their mean; line: &#177;1 standard "
                     "deviation, within the score's range.") +
         (page.several_thresholds ? " Each method at its 1-SE threshold (in brackets)." : "") + "</p>\n";
  return out;
}

// The spread of fewer than two values says nothing about the error of their mean, so the result is
// then NaN. An sd of 0.04 over 25 values gives 0.04 / 5 = 0.008.
double standard_error(double sd, int n) { return n > 1 && std::isfinite(sd) ? sd / std::sqrt(n) : NAN; }

std::string prune_plots(const CvPage& page) {
  // Found in a pass of its own, because every method's plot needs it and the null model's row may
  // stand anywhere.
  std::optional<double> null_ibs;
  for (const CvPageRow& row : page.rows)
    if (row.method == 0 && std::isfinite(row.ibs_mean)) null_ibs = row.ibs_mean;
  std::string out = "<h2>Scores against the pruning</h2>\n<div class=\"figures\">\n";
  // The header has no increment: the inner loop moves k past a whole run of rows with one method,
  // and null rows step it themselves. Methods 0, 1, 1, 2 give two plots, from rows 1 to 2 and row
  // 3. A method's rows must be adjacent, or it gets a plot for each run.
  for (size_t k = 0; k < page.rows.size();) {
    if (page.rows[k].method == 0) {
      ++k;
      continue;
    }
    PrunePlot plot{page.rows[k].name + ": pruning thresholds", {}, null_ibs, {}, page.by_c};
    const int method = page.rows[k].method;
    for (; k < page.rows.size() && page.rows[k].method == method; ++k) {
      const CvPageRow& row = page.rows[k];
      // Folds without a C do not count towards its standard error: 25 fits with 3 missing divide
      // by the root of 22, while the IBS divides by the root of 25.
      plot.rows.push_back({row.threshold.value_or(0), row.leaves_mean, row.ibs_mean,
                           standard_error(row.ibs_sd, row.fits), row.c_mean,
                           standard_error(row.c_sd, row.fits - row.c_missing), row.best, row.one_se});
    }
    out += "<figure>\n" + prune_plot_svg(plot) + "</figure>\n";
  }
  out += "</div>\n<p class=\"note\">Each threshold's mean score over the held-out folds against the mean number "
         "of terminal nodes of its pruned trees, with &#177;1 standard error (sd / &#8730;fits); the numbers above "
         "the upper panel are the thresholds. " +
         std::string(page.by_c ? "Chosen by C (no IBS with entry times): the 1-SE choice is the largest threshold "
                                 "whose mean C is at least the best mean minus its standard error.</p>\n"
                               : "The 1-SE choice is the largest threshold whose mean IBS is at most "
                                 "the best mean plus its standard error.</p>\n");
  return out;
}

// The prune column depends on several_thresholds in both the header and the rows; the two tests
// must agree or the cells slip under the wrong headings.
void table(std::string& out, const CvPage& page) {
  out += "<table>\n<thead><tr><th>method</th>";
  if (page.several_thresholds) out += "<th>prune</th>";
  out += "<th>leaves</th><th>C</th><th>C sd</th><th>IBS</th><th>IBS sd</th><th>skill</th><th>skill sd</th>"
         "<th></th></tr></thead>\n<tbody>\n";
  for (const CvPageRow& row : page.rows) {
    std::string mark;
    if (row.best) mark += " best";
    if (row.one_se) mark += " 1-SE";
    out += "<tr><td>" + xml_text(row.name) + "</td>";
    if (page.several_thresholds) out += "<td class=\"n\">" + (row.threshold ? shortest(*row.threshold) : "") + "</td>";
    char leaves[32];
    std::snprintf(leaves, sizeof leaves, "%.1f", row.leaves_mean);
    out += std::string("<td class=\"n\">") + leaves + "</td>";
    // The order must match the header's, from C to skill sd.
    for (const double v : {row.c_mean, row.c_sd, row.ibs_mean, row.ibs_sd, row.skill_mean, row.skill_sd})
      out += "<td class=\"n\">" + cell_number(v) + "</td>";
    out += "<td>" + mark + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

// Appended after page_style(), so these rules win over equally specific ones there.
constexpr const char* kCvStyle = R"(div.figures { display: flex; flex-wrap: wrap; gap: 0 24px; }
div.figures figure { margin: 8px 0; }
@media print { body { margin: 0; } figure, table { break-inside: avoid; } h2 { break-before: auto; } }
)";

}  // namespace

// Builds the whole page in memory and returns it. The file name is escaped once, up front, since
// it goes into both the title and the heading.
std::string cv_page_html(const CvPage& page) {
  const std::string file = xml_text(page.data_file);
  std::string out;
  out += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
         "<meta charset=\"utf-8\"/>\n<meta name=\"generator\" content=\"oxlan " + std::string(kVersion) +
         "\"/>\n<title>Cross-validation of " + file + "</title>\n<style>\n" + std::string(page_style()) + kCvStyle +
         "</style>\n</head>\n<body>\n";
  out += "<h1>Cross-validation of " + file + "</h1>\n<p>" + std::to_string(page.records) + " records (" +
         std::to_string(page.events) + " events), " + std::to_string(page.folds) + " folds &#215; " +
         std::to_string(page.repeats) + (page.repeats == 1 ? " repeat" : " repeats") + ", seed " +
         std::to_string(page.seed) + "; horizon &#964; = " + shortest_time(page.horizon) +
         (page.horizon_default ? " (the 75th percentile of all the records' times)" : "") + ".</p>\n";
  out += score_panels(page);
  if (page.several_thresholds) out += prune_plots(page);
  out += "<h2>Every method and threshold</h2>\n";
  table(out, page);
  if (page.several_thresholds)
    out += std::string("<p class=\"note\">best: the ") + (page.by_c ? "largest mean C" : "smallest mean IBS") +
           "; 1-SE: the largest threshold within one standard error of it.</p>\n";
  out += "<footer>Written by oxlan " + std::string(kVersion) + ".</footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace oxlan
