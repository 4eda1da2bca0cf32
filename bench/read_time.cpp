// Times a reader alone: read_data on a data file, or read_table on a CSV/TSV
// table (its columns time and status, and the columns whose names start with
// 'g' nominal, as bench/generate.py writes them), a few times, printing the
// fastest wall time and the records read.
//   oxlan_read_time FILE [REPEATS [THREADS]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/dataset.h"
#include "data/fatal.h"
#include "data/reader.h"
#include "data/table_reader.h"

namespace {

void read_once(const std::string& file, int threads, oxlan::DataSet& data) {
  const char separator = oxlan::table_separator(file);
  if (separator == 0) {
    oxlan::read_data(file, data, {threads, oxlan::kReadBlockSize, oxlan::kReadChunkSize, oxlan::NominalLimits{}});
    return;
  }
  oxlan::TableRequest request;
  request.file = file;
  request.separator = separator;
  request.time = "time";
  request.status = "status";
  const oxlan::TableFile header(file, separator);
  for (const std::string& name : header.names())
    if (!name.empty() && name[0] == 'g') request.nominal.push_back(name);
  oxlan::read_table(request, data, {threads, oxlan::kReadBlockSize, oxlan::kReadChunkSize, oxlan::NominalLimits{}});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [REPEATS [THREADS]]\n", argv[0]);
    return 2;
  }
  const std::string file = argv[1];
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const int threads = argc > 3 ? std::atoi(argv[3]) : 0;
  double best = 0.0;
  int records = 0;
  for (int i = 0; i < repeats; ++i) {
    oxlan::DataSet data;
    const auto start = std::chrono::steady_clock::now();
    try {
      read_once(file, threads, data);
    } catch (const oxlan::ProgramExit& e) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), e.message.c_str());
      return 1;
    } catch (const oxlan::UsageError& e) {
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
