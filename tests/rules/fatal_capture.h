// Runs code that is expected to end the run, and hands back what the user saw:
// standard output, standard error and the exit status.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "data/fatal.h"
#include "driver/console.h"

namespace oxlan::testing {

struct Ending {
  bool ended = false;
  int status = 0;
  std::string out;
  std::string err;
};

// The fatal routines wait for one character; standard input at its end lets them go on at once.
inline void detach_stdin() {
  static const bool detached = std::freopen("/dev/null", "r", stdin) != nullptr;
  (void)detached;
}

template <typename F>
Ending run_to_end(F&& body) {
  detach_stdin();
  Ending e;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Diagnostics on standard output, as the dialogue's fit shows them.
  HeldOutput console;
  console.sink = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  try {
    const HoldOutput hold(console);
    body();
  } catch (const ProgramExit& exit) {
    show_in_dialogue(exit);
    e.ended = true;
    e.status = exit.status;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  e.out = ::testing::internal::GetCapturedStdout();
  e.err = ::testing::internal::GetCapturedStderr();
  return e;
}

// The frame that nrerror writes around a message.
inline std::string fatal_frame(const std::string& message) {
  return "Numerical Recipes run-time error ...\n" + message +
         "\n...now exiting to system...\nPress Enter to end this program!";
}

}  // namespace oxlan::testing
