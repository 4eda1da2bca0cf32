// The two ways a run ends early, fatal errors (status 1) and reader or driver
// failures (status -1), and how the console dialogue shows them.
#include "data/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace oxlan {

namespace {
thread_local HeldOutput* held_output = nullptr;
}  // namespace

HoldOutput::HoldOutput(HeldOutput& held) : previous_(held_output) { held_output = &held; }
HoldOutput::~HoldOutput() { held_output = previous_; }

void HeldOutput::replay() const {
  if (!text.empty()) diagnostic("%s", text.c_str());  // into the caller's own held output, if it holds one
}

void diagnostic(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  if (held_output == nullptr) {
    std::vprintf(format, args);
  } else {
    char small[256];
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, again);
    va_end(again);
    if (length > 0 && static_cast<size_t>(length) < sizeof small) {
      held_output->text.append(small, static_cast<size_t>(length));
    } else if (length > 0) {
      std::vector<char> buffer(static_cast<size_t>(length) + 1);
      std::vsnprintf(buffer.data(), buffer.size(), format, args);
      held_output->text.append(buffer.data(), static_cast<size_t>(length));
    }
  }
  va_end(args);
}

void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  throw ProgramExit{status, ExitKind::plain, {}, RequestEnd::none, {}};
}

void wait_for_key() {
  std::fflush(stdout);
  std::fflush(stderr);
  (void)std::getchar();
}

void nrerror(const std::string& message, const std::string& console) {
  throw ProgramExit{1, ExitKind::fatal, message, RequestEnd::none, console};
}

void input_failure(const std::string& message, RequestEnd end) {
  throw ProgramExit{-1, ExitKind::failure, message, end, {}};
}

void show_in_dialogue(const ProgramExit& ending) {
  switch (ending.kind) {
    case ExitKind::plain: break;
    case ExitKind::fatal:
      std::fputs(ending.console.c_str(), stdout);
      std::fflush(stdout);
      std::fprintf(stderr, "Numerical Recipes run-time error ...\n");
      std::fprintf(stderr, "%s\n", ending.message.c_str());
      std::fprintf(stderr, "...now exiting to system...\n");
      std::fprintf(stderr, "Press Enter to end this program!");
      wait_for_key();
      break;
    case ExitKind::failure:
      std::fputs(ending.message.c_str(), stdout);
      std::fputs(ending.end == RequestEnd::line_end ? "Press Enter to end this program!\n"
                                                    : "Press Enter to end this program!",
                 stdout);
      wait_for_key();
      break;
  }
  std::fflush(stdout);
  std::fflush(stderr);
}

std::string format_message(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, again);
    text.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace oxlan
