// The splitting methods: their table (number, name, report title) and one
// method's growth, as the fit runs it: methods 4 and 5 first set their
// normalization, then the method's growing loop fills its table and
// trees.node_count.
#pragma once

#include <string>

#include "tree/node_table.h"

namespace oxlan {

// One splitting method as the front ends name and title it.
struct MethodInfo {
  int number;              // 1..N_METHODS
  const char* name;        // the command line's, the tree file's and R's name: "likelihood", "logrank", ...
  const char* title;       // the report's heading line, line end included
  const char* underline;   // the line under it
  bool before_prune_line;  // the report says "Before Prune" above the grown tree
};

// The table of the methods: method m at position m - 1.
const MethodInfo& method_info(int method);
// The method of the given name, or 0 when no method has it.
int method_by_name(const std::string& name);

// Grows method m's tree (1..5) into trees.table[m - 1] under state's rules
// and settings; methods 4 and 5 write their normalization into state.norm.
// Points work.fit at state.
void grow_method(int method, const DataSet& data, FitState& state, Workspace& work, Trees& trees);

}  // namespace oxlan
