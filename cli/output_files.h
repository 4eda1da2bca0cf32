// Output files that appear under their final names only when complete: each
// is written under a fresh temporary name in its folder and renamed into place
// by commit(). Until then, destroying the set, Ctrl-C (SIGINT) or SIGTERM
// removes the temporary files, so a failed run leaves earlier results as
// they were and no partial file behind.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace oxlan {

class OutputSet {
 public:
  // Installs the SIGINT and SIGTERM handlers that remove this set's temporary
  // files and end the process with 130 or 143. One set at a time.
  OutputSet();
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Opens a temporary file beside `final_name` for writing. Ends the run
  // through input_failure when the folder does not take it.
  std::FILE* open(const std::string& final_name);

  // Closes every file, checking that all was written, and renames each into
  // place; a file that could not be written ends the run through
  // input_failure, naming its final name, and nothing is renamed.
  void commit();

 private:
  struct Entry {
    std::string final_name;
    std::string temp_name;
    std::FILE* file = nullptr;
  };
  std::vector<Entry> entries_;
  void discard();
};

}  // namespace oxlan
