// The console dialogue's side of the console: its prompt for the data file
// name, its request to press Enter and how it shows a run's ending.
#include "driver/console.h"

#include <cstdio>

namespace oxlan {

namespace {
constexpr bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

void wait_for_key() {
  std::fflush(stdout);
  std::fflush(stderr);
  (void)std::getchar();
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

std::string ask_file_name() {
  std::fputs("\nPlease enter data file name: ", stdout);
  std::fflush(stdout);
  std::string name;
  int c;
  while ((c = std::getchar()) != EOF && is_space(c)) {
  }
  // The character that ends the name is the one extra character read.
  while (c != EOF && !is_space(c)) {
    name.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  return name;
}

}  // namespace oxlan
