// The growing call of the command line: reads the data file or table, runs
// the chosen methods, and puts the report, the drawing and the tree file in
// place only when every one of them is complete.
#pragma once

#include <functional>
#include <string>

#include "cli/command_line.h"
#include "data/fatal.h"

namespace oxlan {

// The status of a run whose outputs are all complete and in place but whose
// messages standard output did not take (a closed pipe, a full disk).
inline constexpr int kMessagesLost = 3;

// Runs the request; returns the exit status. Shows every message itself.
int run_grow(const GrowRequest& request);

// Shows an ending on standard error as the command line does: "oxlan: " and
// the message without its line ends, after "FILE: " when `file` is given and
// the message does not name it. Waits for nothing.
void show_on_command_line(const ProgramExit& ending, const std::string& file);

// Runs a command's body and turns its endings into messages and exit
// statuses: a UsageError through `usage` (which says it and returns the
// status), a ProgramExit by show_on_command_line naming `file` (read when it
// ends), anything else as "oxlan: the WHAT could not be completed: ..." with
// status 1, a fault of the program said after the temporary files are gone.
int run_command(const std::function<int()>& body, const std::function<int(const std::string&)>& usage,
                const std::string& file, const char* what);

}  // namespace oxlan
