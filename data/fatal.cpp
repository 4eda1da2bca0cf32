// The two ways a run ends early, fatal errors (status 1) and reader or driver
// failures (status -1), and the diagnostics of the computing code; the
// dialogue's side of both is in driver/console.cpp.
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
  std::string text;
  char small[256];
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, again);
  va_end(again);
  if (length > 0 && static_cast<size_t>(length) < sizeof small) {
    text.assign(small, static_cast<size_t>(length));
  } else if (length > 0) {
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text.assign(buffer.data(), static_cast<size_t>(length));
  }
  va_end(args);
  if (held_output == nullptr) return;
  if (held_output->sink) {
    held_output->sink(text);
  } else {
    held_output->text.append(text);
  }
}

void nrerror(const std::string& message, const std::string& console) {
  throw ProgramExit{1, ExitKind::fatal, message, RequestEnd::none, console};
}

void input_failure(const std::string& message, RequestEnd end) {
  throw ProgramExit{-1, ExitKind::failure, message, end, {}};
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
