// STEM-forest.html: the page of a forest, self-contained and well-formed XML
// like the other pages. Its summary, the out-of-bag scores, the permutation
// importance as a bar chart and a few records' predicted survival curves.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oxlan {

struct ForestPage {
  std::string data_file;              // as given; any bytes
  std::string method;                 // "2 (logrank)"
  int trees = 0, records = 0, mtry = 0, covariates = 0, min_leaf = 0;
  std::string sample;                 // how each tree's records are drawn
  double leaves_mean = 0;
  std::uint64_t seed = 0;
  bool out_of_bag = false;
  int oob_records = 0;
  std::optional<double> c, ibs;
  std::string ibs_note;               // why there is no IBS, or empty
  double horizon = 0;
  std::vector<std::pair<std::string, double>> importance;  // largest first; empty without importance
  // The curves: survival exp(-H) on the grid of event times, per shown record.
  std::vector<double> time;
  std::vector<std::vector<double>> survival;
  std::vector<std::string> curve_names;
  double end = 0;                     // the largest time of the records
  std::string curves_note;            // how the records were chosen
};

std::string forest_page_html(const ForestPage& page);

}  // namespace oxlan
