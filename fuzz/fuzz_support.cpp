// Shared set-up of the fuzz targets.
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace oxlan::fuzz {

namespace {

std::string private_directory;

void remove_private_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(private_directory, ignored);
}

}  // namespace

InPrivateDirectory::InPrivateDirectory() : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0) finding("cannot open the working directory");
  if (private_directory.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "oxlan-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) finding("cannot make a private directory");
    private_directory = pattern;
    std::atexit(remove_private_directory);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) finding("cannot silence standard output");
  }
  if (::chdir(private_directory.c_str()) != 0) finding("cannot enter the private directory");
}

InPrivateDirectory::~InPrivateDirectory() {
  if (::fchdir(previous_) != 0) finding("cannot return to the working directory");
  ::close(previous_);
}

void write_file(const char* name, const uint8_t* bytes, size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr) finding("cannot write the input file");
  if (size > 0 && std::fwrite(bytes, 1, size, f) != size) finding("cannot write the input file");
  std::fclose(f);
}

std::string read_file(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void reopen_stdin(const std::string& text) {
  static const char* const kScript = "stdin.txt";
  write_file(kScript, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (std::freopen(kScript, "r", stdin) == nullptr) finding("cannot reopen standard input");
}

void finding(const char* what) {
  std::fprintf(stderr, "\nFUZZ FINDING: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace oxlan::fuzz
