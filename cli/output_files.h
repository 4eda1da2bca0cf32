// Output files that appear under their final names only when complete: each
// is written under a fresh temporary name in its folder and renamed into place
// by commit(). Until then, destroying the set, Ctrl-C (SIGINT) or SIGTERM
// removes the temporary files, so a failed run leaves earlier results as
// they were and no partial file behind. A character device or a FIFO at the
// output path, and standard output ("-" or /dev/stdout), are written
// directly, and their write errors reported; nothing else is replaced.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace oxlan {

// An input of a command, by the role that messages name it with.
struct NamedInput {
  std::string role;  // "tree file", "data file", ...
  std::string path;
};

// Why `output` must not be written, or nothing when it may be: an existing
// folder; an existing file without `force`; or one of the inputs (the same
// file by device and inode, whatever the name: a hard link or a symlink to
// it too), which even `force` does not overwrite. The command shows the
// reason after "oxlan: " and ends with status 2, as growing does for an
// existing output. Inputs that do not exist (standard input as "-") are
// never matched.
std::optional<std::string> output_refusal(const std::string& output, const std::vector<NamedInput>& inputs,
                                          bool force);

// "-" and /dev/stdout: standard output.
bool is_standard_output(const std::string& name);

// The path that reads an input named on the command line: /dev/stdin for
// "-", as for Unix tools; the name itself otherwise.
std::string input_path(const std::string& name);

// Standard input copied whole into an unlinked temporary file, for a command
// that reads its data more than once; returns a path that opens it afresh
// (/dev/fd/N) for the rest of the process.
std::string spooled_standard_input();

// output_refusal for every output of one run, and also: a new file in a
// folder that does not exist; a symbolic link (other
// than /dev/stdout), a block device or a socket at an output path; two outputs
// that are one file (by device and inode, or by the resolved path of files
// that do not exist yet) or both standard output. A character device or a
// FIFO is written to directly, without -f.
std::optional<std::string> outputs_refusal(const std::vector<std::string>& outputs,
                                           const std::vector<NamedInput>& inputs, bool force);

class OutputSet {
 public:
  // Installs the SIGINT and SIGTERM handlers that remove this set's temporary
  // files, erase the progress line, say "oxlan: interrupted" (or
  // "terminated") on standard error and end the process with 130 or 143.
  // One set at a time.
  OutputSet();
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Opens a temporary file beside `final_name` for writing; standard output
  // for "-" and /dev/stdout; the device or FIFO itself where one is at
  // `final_name`. Ends the run through input_failure when the folder does not
  // take the file.
  std::FILE* open(const std::string& final_name);

  // Closes every file, checking that all was written, and renames each into
  // place; a file that could not be written ends the run through
  // input_failure, naming its final name, and nothing is renamed. A rename
  // never replaces anything but a regular file.
  void commit();

 private:
  struct Entry {
    std::string final_name;
    std::string temp_name;     // empty: written directly (standard output, a device, a FIFO)
    std::FILE* file = nullptr;
  };
  std::vector<Entry> entries_;
  void discard();
};

}  // namespace oxlan
