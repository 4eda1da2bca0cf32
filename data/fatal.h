// How a run ends early. The process ends by throwing ProgramExit, which the
// front end catches, shows as it shows messages (driver/console.h for the
// console dialogue) and turns into the exit status, so that every ending is
// observable and streams are flushed and closed on the way.
#pragma once

#include <functional>
#include <string>

namespace oxlan {

// How the request to press Enter ends: most failures leave it without a line
// end; the missing data file ends it with one.
enum class RequestEnd { none, line_end };

enum class ExitKind {
  plain,    // nothing left to show
  fatal,    // a fatal error (nrerror): status 1
  failure,  // a reader or driver failure (input_failure): status -1
};

struct ProgramExit {
  int status;  // -1 (seen as 255) for reader and driver failures, 1 for fatal errors, 0 otherwise
  ExitKind kind = ExitKind::plain;
  std::string message;  // fatal: the text inside the frame; failure: the whole message, line end included
  RequestEnd end = RequestEnd::none;  // failure: how the dialogue's request to press Enter ends
  std::string console;  // fatal: diagnostic text the dialogue writes on standard output before the frame
};

// A usage error of the command line (a bad option, a column name that the file
// lacks): the front end shows the message and a short usage and exits with 2.
struct UsageError {
  std::string message;
};

// Fatal error: ends the run with status 1 and the message; `console`: the
// dialogue's diagnostic line on standard output before the frame.
[[noreturn]] void nrerror(const std::string& message, const std::string& console = {});

// Reader and driver failure: ends the run with status -1 and the message.
[[noreturn]] void input_failure(const std::string& message, RequestEnd end = RequestEnd::none);

// Diagnostics of the computing code, printf-formatted, for the calling
// thread's HoldOutput; dropped on a thread that holds none (every fit holds
// its own thread's, engine/fit.h).
void diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Where a thread's diagnostics go: to `sink` when it is set (a fit's message
// sink), else into `text`, kept for a search task that runs beside others so
// that the caller can pass them on in the order of a sequential run and the
// console text never depends on timing.
struct HeldOutput {
  std::string text;  // as it would have been printed
  std::function<void(const std::string&)> sink;
  void replay() const;  // passes the text on as a diagnostic of the calling thread
};

// While alive, diagnostic() on this thread writes into `held`.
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
