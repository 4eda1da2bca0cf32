// End-to-end runs of the real oxlan binary, as a user meets it: a fresh
// temporary directory as the working directory, scripted standard input, and
// everything the program leaves behind read back.
//
//   #include "e2e/harness.h"
//   using namespace oxlan::e2e;
//
//   RunResult r = run_oxlan("veteran.dat\n2", {{"veteran.dat", source_file("examples/veteran.dat")}});
//   EXPECT_EQ(r.status, 0);
//   EXPECT_EQ(r.files.at("veteran.inf"), source_file("tests/golden/veteran-2.inf"));
//
//   RunResult c = run_oxlan_args({"-m", "2", "veteran.dat"}, {{"veteran.dat", ...}});
//
// Standard input is the given text and then its end, so every wait for a key
// past the text returns at once. A run that outlives its timeout is killed and
// reported as timed out (status -1), so a hang fails the test instead of
// blocking the suite. For set-ups that plain files cannot express (a directory
// or a symlink where an output file goes), use run_oxlan_with and
// RunOptions::prepare.
//
// Link a test with oxlan_e2e_harness (tests/CMakeLists.txt: oxlan_e2e_test).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace oxlan::e2e {

using InputFiles = std::vector<std::pair<std::string, std::string>>;  // name in the directory, content

struct RunResult {
  int status = -1;           // exit status 0..255; -1 when killed by a signal or the timeout
  bool timed_out = false;    // killed because the timeout passed
  std::string out;           // everything written to standard output
  std::string err;           // everything written to standard error
  std::map<std::string, std::string> files;  // every regular file left in the directory, by name, with content
};

// Where the program's standard output goes.
enum class StdoutTarget {
  captured,     // a pipe read into RunResult::out
  closed_pipe,  // a pipe whose reader has gone: writes fail with EPIPE or raise SIGPIPE, as after `| head -1`
  full_device,  // /dev/full: writes fail with ENOSPC
};

struct RunOptions {
  std::vector<std::string> args;                             // command-line arguments after the program name
  InputFiles files;                                          // written into the directory before the run
  std::function<void(const std::filesystem::path&)> prepare;  // further set-up of the directory, after the files
  double timeout_seconds = 120;                              // generous: sanitizer builds are slow
  unsigned long memory_limit_bytes = 0;                      // address-space limit of the program; 0: none
  StdoutTarget stdout_target = StdoutTarget::captured;
};

// Runs oxlan in a fresh temporary directory holding input_files, with
// stdin_text as standard input; removes the directory afterwards.
RunResult run_oxlan(const std::string& stdin_text, const InputFiles& input_files = {});

// Runs the command line `oxlan args...` in a fresh temporary directory holding
// input_files, with empty standard input.
RunResult run_oxlan_args(const std::vector<std::string>& args, const InputFiles& input_files = {});
RunResult run_oxlan_with(const std::string& stdin_text, const RunOptions& options);

// Content of a file of the source tree, by path relative to its top
// (e.g. "examples/veteran.dat"); fails the calling test when it is missing.
std::string source_file(const std::string& relative_path);

// The text from the first occurrence of `marker` on (empty when absent): the
// part of standard output after the banner, for instance.
std::string from(const std::string& text, const std::string& marker);

}  // namespace oxlan::e2e
