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

// Written in place, not replaced: a terminal, /dev/null, a pipe.
bool written_directly(const struct stat& target) { return S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode); }

// The file a name stands for: device and inode when it exists, else the
// absolute path with its existing folders resolved.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
  bool operator==(const FileIdentity& other) const {
    return exists == other.exists && (exists ? device == other.device && inode == other.inode : path == other.path);
  }
};

FileIdentity identity(const std::string& name) {
  FileIdentity id;
  struct stat target {};
  if (::stat(name.c_str(), &target) == 0) {
    id.exists = true;
    id.device = target.st_dev;
    id.inode = target.st_ino;
    return id;
  }
  std::error_code error;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(name, error), error);
  id.path = error ? name : resolved.string();
  return id;
}

}  // namespace

bool is_standard_output(const std::string& name) { return name == "-" || name == "/dev/stdout"; }

std::string input_path(const std::string& name) { return name == "-" ? "/dev/stdin" : name; }

std::string spooled_standard_input() {
  std::string name = (std::filesystem::temp_directory_path() / "oxlan-stdin-XXXXXX").string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) input_failure(format_message("cannot keep standard input in %s: %s\n", name.c_str(), std::strerror(errno)));
  ::unlink(name.c_str());
  char block[1 << 16];
  for (ssize_t got; (got = ::read(STDIN_FILENO, block, sizeof block)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) input_failure(format_message("cannot read standard input: %s\n", std::strerror(errno)));
    for (ssize_t put = 0; put < got;) {
      const ssize_t n = ::write(fd, block + put, static_cast<size_t>(got - put));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) input_failure(format_message("cannot keep standard input: %s\n", std::strerror(errno)));
      put += n;
    }
  }
  return "/dev/fd/" + std::to_string(fd);
}

std::optional<std::string> outputs_refusal(const std::vector<std::string>& outputs,
                                           const std::vector<NamedInput>& inputs, bool force) {
  std::vector<FileIdentity> seen;
  for (size_t k = 0; k < outputs.size(); ++k) {
    const std::string& output = outputs[k];
    for (size_t j = 0; j < k; ++j) {
      const bool both_standard = is_standard_output(output) && is_standard_output(outputs[j]);
      if (both_standard || (!is_standard_output(output) && !is_standard_output(outputs[j]) &&
                            identity(output) == identity(outputs[j])))
        return output + " and " + outputs[j] + " are one file: give each output its own name";
    }
    if (is_standard_output(output)) continue;
    if (auto refusal = output_refusal(output, inputs, force)) return refusal;
    struct stat target {};
    if (::lstat(output.c_str(), &target) != 0) {
      const std::filesystem::path folder = std::filesystem::path(output).parent_path();
      std::error_code error;
      if (!folder.empty() && !std::filesystem::is_directory(folder, error))
        return "cannot write " + output + ": the folder '" + folder.string() + "' does not exist";
      continue;
    }
    if (S_ISLNK(target.st_mode))
      return output + " is a symbolic link; name the file itself (an output never replaces a link)";
    if (S_ISBLK(target.st_mode) || S_ISSOCK(target.st_mode))
      return output + " is a " + (S_ISBLK(target.st_mode) ? "block device" : "socket") +
             ", not a file name for the output";
  }
  return std::nullopt;
}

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
  if (!force && !written_directly(target)) return output + " exists; use -f to overwrite it";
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
  if (is_standard_output(final_name)) {
    entries_.push_back({final_name, {}, stdout});
    return stdout;
  }
  struct stat target {};
  if (::lstat(final_name.c_str(), &target) == 0 && written_directly(target)) {
    // O_NOFOLLOW: what was checked is what is opened; a FIFO waits for its reader here.
    const int fd = ::open(final_name.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "w");
    if (file == nullptr) {
      const int error = errno;
      if (fd >= 0) ::close(fd);
      input_failure(format_message("Cannot write to file %s: %s.\n", final_name.c_str(), std::strerror(error)));
    }
    entries_.push_back({final_name, {}, file});
    return file;
  }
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
    errno = 0;
    bool failed = std::ferror(e.file) != 0;
    // The last buffered bytes are written here; standard output stays open.
    if ((e.file == stdout ? std::fflush(e.file) : std::fclose(e.file)) != 0) failed = true;
    const int error = errno;
    if (e.file == stdout && std::ferror(stdout)) failed = true;
    e.file = nullptr;
    if (failed && e.temp_name.empty())
      input_failure(format_message("Cannot write to %s: %s.\n", e.final_name.c_str(),
                                   std::strerror(error != 0 ? error : EIO)));
    if (failed) input_failure(format_message("Cannot write to file %s. The disk may be full.\n", e.final_name.c_str()));
  }
  // What now sits at a final name may be replaced only when it is a regular file.
  for (const Entry& e : entries_) {
    struct stat target {};
    if (!e.temp_name.empty() && ::lstat(e.final_name.c_str(), &target) == 0 && !S_ISREG(target.st_mode))
      input_failure(format_message("Cannot write to file %s: it is no longer a regular file.\n", e.final_name.c_str()));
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
    if (entries_[renamed].temp_name.empty()) continue;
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
    if (e.file != nullptr && e.file != stdout) std::fclose(e.file);
    if (!e.temp_name.empty()) ::unlink(e.temp_name.c_str());
  }
  entries_.clear();
  pending_count = 0;
}

}  // namespace oxlan
