// The run: banner, reading, output files, menu, and each method's grow,
// report, prune, draw and report again.
#pragma once

#include "tree/node_table.h"

namespace oxlan {

// The whole program; returns the process exit status.
int run_program();

// Opens the output files, shows the menu and runs the chosen methods.
void similarity(DataSet& data, Workspace& work, Trees& trees);

}  // namespace oxlan
