// The console dialogue's prompts and how it shows a run's ending.
#pragma once

#include <string>

#include "data/fatal.h"

namespace oxlan {

// Prompts for the data file name and reads it: one whitespace-delimited token
// of any length, then exactly one more character (normally the line end).
std::string ask_file_name();

// Reads one character from standard input; returns at once at the end of input.
void wait_for_key();

// Shows an ending as the console dialogue does and waits there for one
// character: a fatal error in its frame on standard error, a failure and the
// request to press Enter on standard output.
void show_in_dialogue(const ProgramExit& ending);

}  // namespace oxlan
