// A forest's model file (STEM-forest.json): the options, the covariates, the
// grid of event times, the out-of-bag scores and every tree in columns (its
// nodes' links and splits, its leaves' counts at their event times). The
// layout is docs/forest.schema.json. The same forest gives the same bytes,
// wherever and on however many threads it was grown.
#pragma once

#include <cstdio>
#include <string>

#include "forest/forest.h"

namespace oxlan {

inline constexpr int kForestFormatVersion = 1;

// The whole file, written as it is built (a tree at a time).
void write_forest_json(std::FILE* out, const ForestModel& forest);
std::string forest_json(const ForestModel& forest);

// A forest file's text read back and checked as hostile input: a text that
// is not a forest file of this version (a type, a range, a link between
// nodes, a split on a covariate of another kind, counts that no leaf can
// hold) ends the run through input_failure with one line naming the file,
// the tree, the node or leaf and the field. `file` names it in messages.
ForestModel parse_forest_json(const std::string& text, const std::string& file);
ForestModel load_forest_file(const std::string& file);

// True when the text looks like a forest file (its "format" field), so that
// predict and score can tell it from a tree file.
bool is_forest_text(const std::string& text);
bool is_forest_file(const std::string& file);

}  // namespace oxlan
