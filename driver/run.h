// The run: banner, reading, output files, menu, and each method's grow,
// report, prune, draw and report again. The per-method sequence is shared by
// the console dialogue and the command line, so that both write the same bytes.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output/json_tree.h"
#include "tree/node_table.h"

namespace oxlan {

// The whole console dialogue; returns the process exit status (255 for a
// reader or driver failure, 1 for a fatal error, 0 after a complete run).
int run_program();

// Opens the output files, shows the menu and runs the chosen methods.
void similarity(DataSet& data, Workspace& work, Trees& trees);

// Where one method's results go.
struct MethodOutputs {
  std::FILE* report = nullptr;
  std::FILE* drawing = nullptr;
  std::string figname;                         // the drawing's name, as the dialogue's console line shows it
  bool console = true;                         // the dialogue's "***Draw page" line on standard output
  std::vector<TreeRecord>* records = nullptr;  // receives the method's trees for the JSON file; null: none
};

// What one method's run gave.
struct MethodSummary {
  int grown = 0;            // nodes of the grown tree
  int kept = 0;             // nodes that pruning kept
  bool node_limit = false;  // growth stopped at the node limit with a node still splittable
};

// Grows method m's tree, writes it to the report, prunes it, draws it on page
// `page` and writes it again. `separate`: a block precedes this one in the
// report. Methods 4 and 5 set their normalization first.
MethodSummary run_method(int method, int page, bool separate, DataSet& data, Workspace& work, Trees& trees,
                         const MethodOutputs& out);

// An output stream that is closed when it goes out of scope, also when the
// run ends early.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using OutputFile = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file; when anything written to it was lost (a full disk), says
// which file could not be written and ends the run with status -1.
void close_output(OutputFile& file, const std::string& name);

}  // namespace oxlan
