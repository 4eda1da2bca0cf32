// The console dialogue: banner, reading, output files, menu, and the fit of
// the chosen methods, each written to the report and the drawing as it is done.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace oxlan {

// The whole console dialogue; returns the process exit status (255 for a
// reader or driver failure, 1 for a fatal error, 0 after a complete run).
int run_program();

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
