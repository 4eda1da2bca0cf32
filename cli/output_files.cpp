// Temporary output files, renamed into place on success. The signal handler
// may only make async-signal-safe calls, so the temporary names it removes sit
// in a fixed table of C strings, published entry by entry.
#include "cli/output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cli/progress.h"
#include "data/fatal.h"

namespace oxlan {

namespace {

// Temporary files of the set in progress, for the signal handler. A run has
// at most fourteen outputs (report, drawing, tree file, two pictures per
// method, page); the table holds a few more.
constexpr int kMaxPending = 16;
constexpr size_t kMaxPath = 4096;
char pending_names[kMaxPending][kMaxPath];
volatile sig_atomic_t pending_count = 0;
struct sigaction previous_int, previous_term;

extern "C" void remove_pending_and_exit(int signal) {
  for (int i = 0; i < pending_count; ++i) ::unlink(pending_names[i]);
  // The progress line erased, and the reason said on a line of its own.
  erase_progress_line_for_signal();
  static constexpr char kInterrupted[] = "oxlan: interrupted\n";
  static constexpr char kTerminated[] = "oxlan: terminated\n";
  const bool interrupted = signal == SIGINT;
  ssize_t ignored = ::write(STDERR_FILENO, interrupted ? kInterrupted : kTerminated,
                            interrupted ? sizeof kInterrupted - 1 : sizeof kTerminated - 1);
  (void)ignored;
  ::_exit(128 + signal);
}

// Permissions of a new file as fopen would create it: 0666 less the umask.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::optional<std::string> output_refusal(const std::string& output, const std::vector<NamedInput>& inputs,
                                          bool force) {
  struct stat target {};
  if (::stat(output.c_str(), &target) != 0) return std::nullopt;  // a new file (or a dangling link: replaced)
  if (S_ISDIR(target.st_mode))
    return "'" + output + "' is a folder, not a file name for the output";
  for (const NamedInput& input : inputs) {
    struct stat source {};
    if (::stat(input.path.c_str(), &source) == 0 && source.st_dev == target.st_dev && source.st_ino == target.st_ino)
      return output + " is the " + input.role + " " + input.path +
             "; an input is never overwritten, even with -f: choose another output";
  }
  if (!force) return output + " exists; use -f to overwrite it";
  return std::nullopt;
}

OutputSet::OutputSet() {
  pending_count = 0;
  struct sigaction action {};
  action.sa_handler = remove_pending_and_exit;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &previous_int);
  ::sigaction(SIGTERM, &action, &previous_term);
}

OutputSet::~OutputSet() {
  discard();
  ::sigaction(SIGINT, &previous_int, nullptr);
  ::sigaction(SIGTERM, &previous_term, nullptr);
}

std::FILE* OutputSet::open(const std::string& final_name) {
  const std::filesystem::path path(final_name);
  const std::filesystem::path folder = path.parent_path();
  // A hidden name beside the final one, so that the rename stays in one file system.
  std::string hidden(1, '.');
  hidden.append(path.filename().string()).append(".XXXXXX");
  std::string temp = (folder / hidden).string();
  if (temp.size() >= kMaxPath || pending_count >= kMaxPending)
    input_failure(format_message("Cannot write to file %s: the name is too long.\n", final_name.c_str()));
  const int fd = ::mkstemp(temp.data());
  if (fd < 0)
    input_failure(format_message("Cannot write to file %s: %s.\n", final_name.c_str(), std::strerror(errno)));
  std::memcpy(pending_names[pending_count], temp.c_str(), temp.size() + 1);
  pending_count = pending_count + 1;
  ::fchmod(fd, new_file_mode());
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    ::close(fd);
    ::unlink(temp.c_str());
    pending_count = pending_count - 1;
    input_failure(format_message("Cannot write to file %s: %s.\n", final_name.c_str(), std::strerror(errno)));
  }
  entries_.push_back({final_name, temp, file});
  return file;
}

void OutputSet::commit() {
  for (Entry& e : entries_) {
    bool failed = std::ferror(e.file) != 0;
    if (std::fclose(e.file) != 0) failed = true;  // the last buffered bytes are written here
    e.file = nullptr;
    if (failed) input_failure(format_message("Cannot write to file %s. The disk may be full.\n", e.final_name.c_str()));
  }
  // No signal between the renames: the outputs of one run appear together.
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &block, &previous);
  size_t renamed = 0;
  int error = 0;
  for (; renamed < entries_.size(); ++renamed) {
    if (std::rename(entries_[renamed].temp_name.c_str(), entries_[renamed].final_name.c_str()) != 0) {
      error = errno;
      break;
    }
  }
  if (renamed == entries_.size()) {
    pending_count = 0;
    entries_.clear();
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (error != 0) {
    const std::string name = entries_[renamed].final_name;
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<long>(renamed));
    input_failure(format_message("Cannot write to file %s: %s.\n", name.c_str(), std::strerror(error)));
  }
}

void OutputSet::discard() {
  for (Entry& e : entries_) {
    if (e.file != nullptr) std::fclose(e.file);
    ::unlink(e.temp_name.c_str());
  }
  entries_.clear();
  pending_count = 0;
}

}  // namespace oxlan
