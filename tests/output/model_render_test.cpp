// The report and the drawing rendered from the fitted model equal those that
// the fit wrote from its own arrays, on every example, method and rule set.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "data/fatal.h"
#include "engine/fit.h"
#include "output/drawing.h"
#include "output/report.h"
#include "support/capture.h"

namespace oxlan {
namespace {

// Paths are resolved against OXLAN_SOURCE_DIR, so the test does not depend on the working
// directory.
std::string source(const std::string& path) { return std::string(OXLAN_SOURCE_DIR) + "/" + path; }

// A separator of 0 means the file is not a table and goes to load_data_file. A table has its
// column roles set here by name. The last branch takes whatever is neither veteran nor lung, today
// pbc.tsv, so a new table needs its own branch unless it has the same columns.
DataSet load(const std::string& path, bool ordered) {
  const NominalLimits limits = ordered ? NominalLimits::ordered() : NominalLimits{};
  if (table_separator(path) == 0) return load_data_file(path, 2, limits);
  TableRequest request;
  request.file = path;
  request.separator = table_separator(path);
  request.time = "time";
  request.status = "status";
  request.nominal_limits = limits;
  if (path.find("veteran") != std::string::npos) {
    request.nominal = {"trt", "celltype", "prior"};
  } else if (path.find("lung") != std::string::npos) {
    request.ignore = {"inst"};
    request.nominal = {"sex"};
    request.event = {"2"};
  } else {
    request.ignore = {"id"};
    request.nominal = {"sex", "stage", "edema"};
    request.event = {"2"};
  }
  return load_table(request, 2);
}

TEST(ModelRendering, EqualsTheFitsOwnTextOnEveryExample) {
  const std::vector<std::string> files{source("examples/veteran.dat"),        source("examples/lung.dat"),
                                       source("tests/golden/veteran-recoded.dat"), source("tests/e2e/deep_tree.dat"),
                                       source("examples/veteran.csv"),        source("examples/lung.csv"),
                                       source("examples/pbc.tsv")};
  struct Rules {
    const char* name;
    GrowthRules rules;
  };
  std::vector<Rules> variants{{"defaults", {}}};
  {
    GrowthRules r;
    r.min_leaf = 2;
    r.min_split = 4;
    r.max_depth = 12;
    r.max_nodes = 401;
    variants.push_back({"small leaves", r});
    // push_back stored a copy, so r can be changed and used again: "unpruned" keeps the small
    // leaves and the limits of 12 levels and 401 nodes, and differs only in prune.
    r.prune = false;
    variants.push_back({"unpruned", r});
    GrowthRules s;
    s.prune_stat = 30.0f;
    variants.push_back({"heavy pruning", s});
    GrowthRules t;
    t.max_nodes = 9;
    variants.push_back({"node limit", t});
    GrowthRules u;
    u.nominal_order = true;
    u.min_leaf = 3;
    u.min_split = 6;
    variants.push_back({"ordered nominal", u});
  }
  int trees = 0;
  for (const std::string& file : files) {
    for (const Rules& variant : variants) {
      SCOPED_TRACE(file + ", " + variant.name);
      DataSet data;
      try {
        // The ordered rule is needed already at loading, because it selects the nominal limits the
        // reader applies; the same flag reaches fit through options.rules.
        data = load(file, variant.rules.nominal_order);
      } catch (const ProgramExit& e) {
        // FAIL returns from the whole test, so an example that cannot be read ends the run,
        // whereas a UsageError from fit below skips just one combination of file and rules.
        FAIL() << e.message;
      }
      FitOptions options;
      options.rules = variant.rules;
      options.threads = 2;
      options.messages = [](const std::string&) {};
      FitResult result;
      try {
        result = fit(data, options);
      } catch (const UsageError&) {
        continue;  // a nominal covariate beyond the exact search's limits
      }
      for (const MethodFit& m : result.methods) {
        SCOPED_TRACE("method " + std::to_string(m.method));
        // The tree is printed again through a captured stream and compared as text with what fit
        // stored, so a difference in spacing or rounding fails too. The last argument is true for
        // page 1 alone.
        EXPECT_EQ(testing::written_by([&](std::FILE* out) { print_report_block(out, m.tree, m.page == 1); }),
                  m.report);
        EXPECT_EQ(testing::written_by([&](std::FILE* out) { draw_tree_page(out, m.page, m.tree); }), m.drawing);
        ++trees;
      }
    }
  }
  // Guards against the skips above emptying the test. 7 files times 6 rule sets make 42 fits; at
  // five methods each that is 210 trees, so one skipped fit (205) passes and two (200) fail.
  EXPECT_GT(trees, 200);
}

}  // namespace
}  // namespace oxlan
