// A fitted method's block of the report and page of the drawing, rendered as
// the front ends write them.
#pragma once

#include <string>

#include "engine/fit.h"
#include "output/drawing.h"
#include "output/report.h"
#include "support/capture.h"

namespace oxlan::testing {

inline std::string report_of(const MethodFit& m) {
  return written_by([&](std::FILE* out) { print_report_block(out, m.tree, m.page == 1); });
}

inline std::string drawing_of(const MethodFit& m) {
  return written_by([&](std::FILE* out) { draw_tree_page(out, m.page, m.tree); });
}

}  // namespace oxlan::testing
