// How a run ends early. The process ends by throwing ProgramExit, which main
// turns into the exit status (and a test or fuzz harness can catch), so that
// every ending is observable and streams are flushed and closed on the way.
#pragma once

#include <string>

namespace oxlan {

struct ProgramExit {
  int status;  // -1 (seen as 255) for reader and driver failures, 1 for fatal errors, 0 otherwise
};

// A usage error of the command line (a bad option, a column name that the file
// lacks): the front end shows the message and a short usage and exits with 2.
struct UsageError {
  std::string message;
};

// Ends the run with the given status.
[[noreturn]] void end_process(int status);

// Reads one character from standard input; returns at once at the end of input.
void wait_for_key();

// Fatal error: writes the message in its fixed frame on standard error, waits
// for one character and ends the run with status 1.
[[noreturn]] void nrerror(const std::string& message);

// How the request to press Enter ends: most failures leave it without a line
// end; the missing data file ends it with one.
enum class RequestEnd { none, line_end };

// Reader and driver failure: writes the message and "Press Enter to end this
// program!" on standard output, waits for one character, ends with status -1.
[[noreturn]] void input_failure(const std::string& message, RequestEnd end = RequestEnd::none);

// Diagnostics of the computing code: printf to standard output, unless the
// calling thread holds its output (HoldOutput).
void diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The output of one search task that runs beside others: its diagnostics and
// its fatal error, if any, kept so that the caller can replay them in the
// order of a sequential run and the console text never depends on timing.
struct HeldOutput {
  std::string text;           // diagnostics, as they would have been printed
  bool fatal = false;         // nrerror was called: the task ended by throwing HeldFatal
  std::string fatal_message;
  // Writes the diagnostics to standard output and, after a fatal error, ends
  // the run through nrerror as the task would have done.
  void replay() const;
};

// Thrown by nrerror on a thread that holds its output.
struct HeldFatal {};

// While alive, diagnostic() and nrerror() on this thread write into `held`.
class HoldOutput {
 public:
  explicit HoldOutput(HeldOutput& held);
  ~HoldOutput();
  HoldOutput(const HoldOutput&) = delete;
  HoldOutput& operator=(const HoldOutput&) = delete;

 private:
  HeldOutput* previous_;
};

// printf-style formatting into a string of any length, for failure messages
// that quote file names and tokens.
std::string format_message(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace oxlan
