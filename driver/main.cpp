#include "driver/run.h"

int main() { return oxlan::run_program(); }
