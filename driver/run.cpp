// Placeholder until this piece is built.
#include "driver/run.h"

#include "data/fatal.h"

namespace oxlan {

void similarity(DataSet&, Workspace&, Trees&) {}

int run_program() {
  try {
    return 0;
  } catch (const ProgramExit& e) {
    return e.status;
  }
}

}  // namespace oxlan
