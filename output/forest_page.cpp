// The forest's page. Every text from outside (the data file's name, the
// covariates' names) goes through xml_text, as on the other pages.
#include "output/forest_page.h"

#include <cmath>
#include <cstdio>

#include "data/version.h"
#include "output/cut_label.h"
#include "output/cv_figures.h"
#include "output/html_report.h"
#include "output/svg_text.h"

namespace oxlan {

namespace {

// An empty optional and a NaN or infinite score both come out as NA, so the score table shows
// either a number or NA. A finite score keeps four decimals: 0.73456 gives 0.7346.
std::string score_text(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value)) return "NA";
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", *value);
  return text;
}

// Appended after the shared sheet inside the same style element, so on equal specificity these
// rules win. The page is XML, where style text is parsed like any other: a less-than sign or an
// ampersand in here would break it.
constexpr const char* kForestStyle = R"(div.figures { display: flex; flex-wrap: wrap; gap: 0 24px; }
div.figures figure { margin: 8px 0; }
@media print { body { margin: 0; } figure, table { break-inside: avoid; } }
)";

}  // namespace

// Appends the parts in page order; the flags and empty containers of the argument decide which
// parts appear. The file name is escaped once here, as both the title and the heading use it.
std::string forest_page_html(const ForestPage& page) {
  const std::string file = xml_text(page.data_file);
  std::string out;
  out += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
         "<meta charset=\"utf-8\"/>\n<meta name=\"generator\" content=\"oxlan " + std::string(kVersion) +
         "\"/>\n<title>Survival forest of " + file + "</title>\n<style>\n" + std::string(page_style()) +
         kForestStyle + "</style>\n</head>\n<body>\n";
  char leaves[32];
  std::snprintf(leaves, sizeof leaves, "%.1f", page.leaves_mean);
  out += "<h1>Survival forest of " + file + "</h1>\n<p>" + std::to_string(page.trees) + " trees of method " +
         xml_text(page.method) + " on " + std::to_string(page.records) + " records; each tree on " +
         xml_text(page.sample) + ", " + std::to_string(page.mtry) + " of " + std::to_string(page.covariates) +
         " covariates searched per node, leaves of " + std::to_string(page.min_leaf) + " or more (" + leaves +
         " leaves per tree on average); seed " + std::to_string(page.seed) + ".</p>\n";
  // Without out-of-bag results the whole table and its note are left out, whatever c and ibs hold.
  if (page.out_of_bag) {
    out += "<h2>Out of bag</h2>\n<table>\n<thead><tr><th>score</th><th>value</th><th></th></tr></thead>\n<tbody>\n";
    out += "<tr><td>Harrell's C</td><td class=\"n\">" + score_text(page.c) +
           "</td><td>of the risk (the cumulative hazard summed over the event times); higher is better</td></tr>\n";
    // An empty note means that the score exists, and the cell then explains its interval up to the
    // horizon. Otherwise the reason for the missing score takes the place of that explanation.
    out += "<tr><td>integrated Brier score</td><td class=\"n\">" + score_text(page.ibs) + "</td><td>" +
           (page.ibs_note.empty() ? "of exp(&#8722;H) on [0, " + xml_text(shortest_time(page.horizon)) +
                                        "]; lower is better"
                                  : xml_text(page.ibs_note)) +
           "</td></tr>\n</tbody>\n</table>\n";
    out += "<p class=\"note\">Each record predicted by the trees whose sample left it out: " +
           std::to_string(page.oob_records) + " of " + std::to_string(page.records) + " records.</p>\n";
  }
  // The flex container is written even when both charts are absent, so its closing tag below needs
  // no condition.
  out += "<div class=\"figures\">\n";
  if (!page.importance.empty()) {
    const BarChart chart{"Permutation importance", page.importance,
                         "drop of the out-of-bag C when the covariate is permuted"};
    out += "<figure>\n" + bar_chart_svg(chart) + "</figure>\n";
  }
  // One inner vector is one record's curve, so the size in the title counts records, not times.
  if (!page.survival.empty()) {
    const CurveChart chart{"Predicted survival of " + std::to_string(page.survival.size()) + " records", page.time,
                           page.survival, page.curve_names, page.end, "time"};
    out += "<figure>\n" + curve_chart_svg(chart) + "</figure>\n";
  }
  out += "</div>\n";
  if (!page.curves_note.empty()) out += "<p class=\"note\">" + xml_text(page.curves_note) + "</p>\n";
  out += "<footer>Written by oxlan " + std::string(kVersion) + ".</footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace oxlan
