// Without arguments the program is the console dialogue; with arguments, the
// command line.
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  if (argc <= 1) return oxlan::run_program();
  return oxlan::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
}
