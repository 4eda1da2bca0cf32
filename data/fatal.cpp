// The two ways a run ends early: the fatal-error frame on standard error
// (status 1) and the reader's failure path on standard output (status -1).
#include "data/fatal.h"

#include <cstdio>

namespace oxlan {

void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  throw ProgramExit{status};
}

void wait_for_key() {
  std::fflush(stdout);
  std::fflush(stderr);
  (void)std::getchar();
}

void nrerror(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "Numerical Recipes run-time error ...\n");
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fprintf(stderr, "...now exiting to system...\n");
  std::fprintf(stderr, "Press Enter to end this program!");
  wait_for_key();
  end_process(1);
}

void input_failure(const std::string& message) {
  std::fputs(message.c_str(), stdout);
  std::fputs("Press Enter to end this program!", stdout);
  wait_for_key();
  end_process(-1);
}

}  // namespace oxlan
