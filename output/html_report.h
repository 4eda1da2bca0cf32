// STEM.html: one self-contained page of a run (inline SVG and an inline style
// sheet; no scripts, fonts, styles or images from elsewhere). A summary of the
// data at the top, then per method its tree picture, its Kaplan-Meier panel,
// and the grown and pruned trees as tables with the covariates' names. The
// markup is also well-formed XML, so that XML tools can read it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset.h"
#include "output/json_tree.h"
#include "output/tree_view.h"

namespace oxlan {

// The page for the methods in run order; each record must hold its pruned
// tree (record_pruned_tree has run).
std::string html_report(const DataSet& data, const std::vector<TreeRecord>& records,
                        const PictureOptions& options = {});

void write_html_report(std::FILE* out, const DataSet& data, const std::vector<TreeRecord>& records,
                       const PictureOptions& options = {});

// The style sheet of the program's pages, for a page of its own to share.
std::string_view page_style();

}  // namespace oxlan
