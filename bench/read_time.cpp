// Times the data file reader alone: read_data on one file, a few times,
// printing the fastest wall time and the records read.
//   oxlan_read_time FILE [REPEATS]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/dataset.h"
#include "data/fatal.h"
#include "data/reader.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  double best = 0.0;
  int records = 0;
  for (int i = 0; i < repeats; ++i) {
    oxlan::DataSet data;
    const auto start = std::chrono::steady_clock::now();
    try {
      oxlan::read_data(file, data);
    } catch (const oxlan::ProgramExit& e) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), e.message.c_str());
      return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (i == 0 || seconds < best) best = seconds;
    records = data.n_records;
  }
  std::printf("%d records in %.3f s\n", records, best);
  return 0;
}
