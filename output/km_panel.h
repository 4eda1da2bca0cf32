// The Kaplan-Meier panel of one method's pruned tree (STEM-m<k>-km.svg): the
// terminal nodes' curves on one time axis, one colour each, censoring marks,
// a number-at-risk table under the axis and a legend naming each terminal
// node by its number and its path of rules.
#pragma once

#include <string>
#include <vector>

#include "data/dataset.h"
#include "output/json_tree.h"
#include "output/tree_view.h"

namespace oxlan {

// One <svg> element, without an XML declaration. The record must hold the
// pruned tree (record_pruned_tree has run).
std::string km_panel_svg(const DataSet& data, const TreeRecord& record, const PictureOptions& options = {});

// Round tick values covering [lo, hi]: a step of 1, 2 or 5 times a power of
// ten, the first tick at or below lo and the last at or above hi, with at most
// `most` intervals (at least one).
std::vector<double> round_ticks(double lo, double hi, int most);

}  // namespace oxlan
