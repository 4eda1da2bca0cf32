// The data file reader. The header pass finds the column codes, the counting
// pass goes on from there to check that the values form whole records and to
// count them; the storing pass reads the file again and converts and checks
// every value. Records without both responses are then dropped and the
// indicator is turned into its in-memory form (0 death, 1 censored).
#include "data/reader.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdint>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <fast_float/fast_float.h>

#include "data/arrays.h"
#include "data/derived.h"
#include "data/fatal.h"
#include "data/normalization.h"
#include "parallel/thread_pool.h"

namespace oxlan {

namespace {

// White space as the C locale's isspace has it; other bytes belong to tokens.
constexpr bool is_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool is_missing(std::string_view token) { return token == "NA" || token == "."; }

// The column kind of a header token, or nothing when the token is not a code.
bool header_code(std::string_view token, ColumnKind& kind) {
  if (token.size() != 1) return false;
  switch (token[0]) {
    case 'o': case 'O': kind = ColumnKind::ordinal; return true;
    case 'n': case 'N': kind = ColumnKind::nominal; return true;
    case 'r': case 'R': kind = ColumnKind::time; return true;
    case 'c': case 'C': kind = ColumnKind::indicator; return true;
    case 'd': case 'D': kind = ColumnKind::ignored; return true;
    default: return false;
  }
}

// Doubles from this magnitude up round to an infinity when narrowed to float:
// the midpoint between FLT_MAX and 2^128, which rounds to even, i.e. upwards.
constexpr double kFloatOverflow = 0x1.ffffffp127;

// The token as strtod reads it: the longest prefix that forms a number (a
// token that does not begin with one reads as 0, and `begins_with_number`
// says which it was). A token that is one decimal number from its first
// character to its last, the usual case, goes through fast_float, which rounds
// correctly as strtod does and so gives the same double; any other token (a
// sign '+', hexadecimal, "inf", trailing text, a NUL byte) is left to strtod
// itself.
double decimal_value(std::string_view token, bool& begins_with_number) {
  const char* first = token.data();
  const char* last = first + token.size();
  const char lead = token.empty() ? '\0' : token[0];
  if ((lead >= '0' && lead <= '9') || lead == '-' || lead == '.') {
    double d;
    if (plain_decimal(token, d)) {
      begins_with_number = true;
      return d;
    }
    const auto parsed = fast_float::from_chars(first, last, d);
    if (parsed.ec == std::errc() && parsed.ptr == last) {
      begins_with_number = true;
      return d;
    }
  }
  const std::string text(token);
  char* stop = nullptr;
  const double d = std::strtod(text.c_str(), &stop);
  begins_with_number = stop != text.c_str();
  return d;
}

// Converts a token as strtod does and narrows the result to float. False when
// the result is not finite. `decimal` is the value before narrowing.
bool convert_number(std::string_view token, float& value, bool& begins_with_number, double& decimal) {
  decimal = decimal_value(token, begins_with_number);
  return narrow_to_float(decimal, value);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The data file as a sequence of whitespace-separated tokens of any length,
// read in large blocks. A token is a view into the current block; one that
// runs across blocks is assembled in a string of its own. Only a block's worth
// of a regular file is held at a time. A file that cannot be rewound (a pipe,
// a FIFO, /dev/fd/N) is read whole into memory on the first read, and its
// passes take their blocks from there.
class TokenFile {
 public:
  TokenFile(const std::string& name, size_t block_size)
      : name_(name), file_(std::fopen(name.c_str(), "r")), block_(block_size) {
    if (!file_) return;
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);  // the blocks are the buffer
    in_memory_ = lseek(fileno(file_.get()), 0, SEEK_CUR) == -1;
  }

  bool is_open() const { return file_ != nullptr; }

  // Moves to the next token; false at the end of the file, when token() stays
  // the last token read. A read error ends the run: a truncated read must not
  // pass for the end of the data.
  bool next() {
    for (;;) {
      while (pos_ < end_ && is_space(static_cast<unsigned char>(block_[pos_]))) ++pos_;
      if (pos_ < end_) break;
      if (!refill()) return false;
    }
    const size_t start = pos_;
    while (pos_ < end_ && !is_space(static_cast<unsigned char>(block_[pos_]))) ++pos_;
    if (pos_ < end_) {
      token_ = std::string_view(block_.data() + start, pos_ - start);
      return true;
    }
    // The token reaches the end of the block and may go on in the next ones.
    spill_.assign(block_.data() + start, pos_ - start);
    while (refill()) {
      while (pos_ < end_ && !is_space(static_cast<unsigned char>(block_[pos_]))) ++pos_;
      spill_.append(block_.data(), pos_);
      if (pos_ < end_) break;
    }
    token_ = spill_;
    return true;
  }

  // The current token; valid until the next call of next().
  std::string_view token() const { return token_; }

  // The byte offset in the file just after the current token.
  uint64_t offset() const { return block_start_ + pos_; }

  // Raw reading, for the passes that take the file in large windows: back to
  // byte `from`, then consecutive stretches of the file. read_raw fills all
  // of dest unless the file ends; a read error ends the run.
  void seek_raw(uint64_t from) {
    raw_at_ = from;
    if (in_memory_) {
      held_pos_ = std::min<uint64_t>(from, held_.size());
    } else if (fseeko(file_.get(), static_cast<off_t>(from), SEEK_SET) != 0) {
      input_failure(format_message("Cannot read data file %s !!!\n", name_.c_str()));
    }
    pos_ = end_ = 0;
    block_start_ = from;
    token_ = {};
  }
  // The file's size in bytes, or 0 when it is not known.
  uint64_t size() const {
    if (in_memory_) return held_.size();
    struct stat info;
    return fstat(fileno(file_.get()), &info) == 0 && info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  }

  size_t read_raw(char* dest, size_t n) {
    if (in_memory_) {
      const size_t got = std::min(n, held_.size() - held_pos_);
      std::copy_n(held_.data() + held_pos_, got, dest);
      held_pos_ += got;
      return got;
    }
    size_t got = 0;
    while (got < n) {
      const size_t part = std::fread(dest + got, 1, n - got, file_.get());
      if (part == 0) break;
      got += part;
    }
    if (got < n && std::ferror(file_.get()))
      input_failure(format_message("Cannot read data file %s !!!\n", name_.c_str()));
    raw_at_ += got;
    return got;
  }

  // read_raw of a regular file in `parts` stretches read side by side by
  // `run`, which calls a task for each part; the file's bytes up to the first
  // stretch that ends early (the end of the file) count.
  size_t read_raw(char* dest, size_t n, int parts, const RowRunner& run) {
    if (in_memory_ || parts <= 1) return read_raw(dest, n);
    const size_t part = (n + parts - 1) / parts;
    std::vector<size_t> got(parts, 0);
    std::vector<char> failed(parts, 0);
    const int fd = fileno(file_.get());
    run(parts, [&](int k) {
      const size_t from = std::min(n, k * part);
      const size_t size = std::min(n, from + part) - from;
      while (got[k] < size) {
        const ssize_t read = pread(fd, dest + from + got[k], size - got[k], static_cast<off_t>(raw_at_ + from + got[k]));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) failed[k] = 1;
        if (read <= 0) return;
        got[k] += static_cast<size_t>(read);
      }
    });
    size_t total = 0;
    for (int k = 0; k < parts; ++k) {
      if (failed[k]) input_failure(format_message("Cannot read data file %s !!!\n", name_.c_str()));
      total += got[k];
      if (got[k] < std::min(n, (k + 1) * part) - std::min(n, k * part)) break;
    }
    raw_at_ += total;
    if (fseeko(file_.get(), static_cast<off_t>(raw_at_), SEEK_SET) != 0)
      input_failure(format_message("Cannot read data file %s !!!\n", name_.c_str()));
    return total;
  }

  // The last token of the file.
  std::string last_token() {
    restart();
    while (next()) {
    }
    return std::string(token_);
  }

  // Back to the start, past the header of `columns` tokens.
  void skip_header(int columns) {
    restart();
    for (int i = 0; i < columns; ++i) next();
  }

  void close() {
    file_.reset();
    held_ = {};
  }

 private:
  void restart() {
    if (in_memory_) {
      held_pos_ = 0;
    } else {
      std::rewind(file_.get());
    }
    pos_ = end_ = 0;
    block_start_ = 0;
    token_ = {};
  }

  // Reads the whole file into held_; a read error ends the run.
  void hold_whole_file() {
    const size_t chunk = std::max(block_.size(), size_t{1} << 16);
    size_t size = 0;
    for (;;) {
      held_.resize(size + chunk);
      const size_t got = std::fread(held_.data() + size, 1, chunk, file_.get());
      size += got;
      if (got < chunk) break;
    }
    if (std::ferror(file_.get())) input_failure(format_message("Cannot read data file %s !!!\n", name_.c_str()));
    held_.resize(size);
    held_.shrink_to_fit();
    held_done_ = true;
  }

  // The next block's bytes, from the file or from the held copy.
  size_t read_block() {
    if (!in_memory_) return std::fread(block_.data(), 1, block_.size(), file_.get());
    if (!held_done_) hold_whole_file();
    const size_t n = std::min(block_.size(), held_.size() - held_pos_);
    std::copy_n(held_.data() + held_pos_, n, block_.data());
    held_pos_ += n;
    return n;
  }

  // Reads the next block; false at the end of the file. The current token is
  // first copied out of the block it points into.
  bool refill() {
    if (token_.data() >= block_.data() && token_.data() < block_.data() + block_.size()) {
      saved_.assign(token_);
      token_ = saved_;
    }
    block_start_ += end_;
    pos_ = 0;
    end_ = read_block();
    if (end_ == 0 && !in_memory_ && std::ferror(file_.get()))
      input_failure(format_message("Cannot read data file %s !!!\n", name_.c_str()));
    return end_ > 0;
  }

  std::string name_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::vector<char> block_;
  size_t pos_ = 0;           // next unread byte of the block
  size_t end_ = 0;           // bytes of the block in use
  uint64_t block_start_ = 0; // offset in the file of the block's first byte
  std::string_view token_;   // the current token: in block_, spill_ or saved_
  std::string spill_;        // a token that runs across blocks
  std::string saved_;        // the current token, when its block is replaced
  bool in_memory_ = false;   // the file cannot be rewound: its passes read held_
  bool held_done_ = false;   // held_ holds the whole file
  std::vector<char> held_;
  size_t held_pos_ = 0;      // next byte of held_ to go into a block
  uint64_t raw_at_ = 0;      // offset in the file of read_raw's next byte
};

[[noreturn]] void value_failure(const char* what, int record, int column, const std::string& token) {
  input_failure(format_message("%s at line %d variable number %d value = %s !!!\n", what, record, column, token.c_str()));
}

// Exactly one survival time and one indicator column; the message names the
// column of a second one.
void check_responses(const std::vector<ColumnKind>& kinds) {
  int time_column = 0;
  int indicator_column = 0;
  for (int col = 0; col < static_cast<int>(kinds.size()); ++col) {
    if (kinds[col] == ColumnKind::time) {
      if (time_column != 0)
        input_failure(format_message("ERROR: Header column %d is a second survival time column (code r)!\n", col + 1));
      time_column = col + 1;
    } else if (kinds[col] == ColumnKind::indicator) {
      if (indicator_column != 0)
        input_failure(
            format_message("ERROR: Header column %d is a second censoring indicator column (code c)!\n", col + 1));
      indicator_column = col + 1;
    }
  }
  if (time_column == 0) input_failure("ERROR: No survival time column (code r) in the header!\n");
  if (indicator_column == 0) input_failure("ERROR: No censoring indicator column (code c) in the header!\n");
}

// Header pass: the kinds of the columns, in header order, and the offset of
// the byte after the header's last code, where the values begin.
std::vector<ColumnKind> read_header(TokenFile& file, DataSet& data, uint64_t& body) {
  if (!file.next()) input_failure("No data in the file");
  std::vector<ColumnKind> kinds;
  ColumnKind kind;
  bool read = true;
  while (read && header_code(file.token(), kind)) {
    kinds.push_back(kind);
    body = file.offset();
    if (kind == ColumnKind::ordinal || kind == ColumnKind::nominal) ++data.n_meas;
    if (kind == ColumnKind::time || kind == ColumnKind::indicator) ++data.n_out;
    read = file.next();
  }
  if (data.n_meas == 0) input_failure("ERROR: No covariate!");
  check_responses(kinds);
  return kinds;
}

// The values after the header, taken in windows of the file that end after
// white space (or at the end of the file), so that no token is cut; each
// window is shared out in pieces of about `chunk` bytes that also begin after
// white space, and the pieces are worked on side by side. A token longer than
// a window widens the window.
class BodyPasses {
 public:
  BodyPasses(TokenFile& file, uint64_t body, size_t window, size_t chunk, int threads)
      : file_(file), body_(body), window_(std::max<size_t>(window, 1)), chunk_(std::max<size_t>(chunk, 1)),
        threads_(threads) {}

  // Calls task(k) for k in [0, count), side by side once the pool is started,
  // for the first batch of more than one task.
  void run(int count, const std::function<void(int)>& task) {
    if (count > 1 && threads_ != 1 && !pool_) pool_.emplace(threads_);
    if (pool_) {
      pool_->parallel_for(count, task);
    } else {
      for (int k = 0; k < count; ++k) task(k);
    }
  }

  // One pass over the values: piece(bytes, size, first_token, tokens) for every
  // piece of every window, with the number of the piece's first value in the
  // file (from 0) and its number of values. Pieces of one window may run at
  // the same time; windows follow one another. Returns the values counted.
  template <class Piece>
  int64_t pass(const Piece& piece) {
    file_.seek_raw(body_);
    // No larger than the values, when the file's size is known.
    const uint64_t size = file_.size();
    const size_t window = size > body_ ? static_cast<size_t>(std::min<uint64_t>(window_, size - body_ + 1)) : window_;
    std::vector<char> buffer(window);
    int64_t tokens = 0;
    size_t held = 0;  // bytes of a cut token carried over from the last window
    for (;;) {
      if (held == buffer.size()) buffer.resize(2 * buffer.size());  // a token longer than the window
      const size_t asked = buffer.size() - held;
      const size_t got = read(buffer.data() + held, asked);
      const size_t end = held + got;
      const bool last = got < asked;
      size_t cut = end;
      if (!last) {
        while (cut > 0 && !is_space(static_cast<unsigned char>(buffer[cut - 1]))) --cut;
        if (cut == 0) {  // no white space in the whole window
          held = end;
          continue;
        }
      }
      tokens += split_window(buffer.data(), cut, tokens, piece);
      if (last) return tokens;
      std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(cut), buffer.begin() + static_cast<std::ptrdiff_t>(end),
                buffer.begin());
      held = end - cut;
    }
  }

 private:
  template <class Piece>
  int64_t split_window(const char* bytes, size_t size, int64_t first_token, const Piece& piece) {
    // Piece boundaries, each after white space.
    std::vector<size_t> bounds = {0};
    while (bounds.back() < size) {
      size_t b = std::min(size, bounds.back() + chunk_);
      while (b < size && !is_space(static_cast<unsigned char>(bytes[b - 1]))) ++b;
      bounds.push_back(b);
    }
    const int pieces = static_cast<int>(bounds.size()) - 1;
    std::vector<int64_t> counts(pieces + 1, 0);
    run(pieces, [&](int k) { counts[k + 1] = count_tokens(bytes + bounds[k], bounds[k + 1] - bounds[k]); });
    counts[0] = first_token;
    for (int k = 0; k < pieces; ++k) counts[k + 1] += counts[k];
    run(pieces, [&](int k) {
      piece(bytes + bounds[k], bounds[k + 1] - bounds[k], counts[k], counts[k + 1] - counts[k]);
    });
    return counts[pieces] - first_token;
  }

  // Large stretches of the file are read in parts side by side.
  size_t read(char* dest, size_t n) {
    constexpr size_t kReadPart = size_t{1} << 20;
    const int parts = threads_ == 1 ? 1 : static_cast<int>(std::min<size_t>(n / kReadPart, 16));
    return file_.read_raw(dest, n, parts, [this](int count, const std::function<void(int)>& task) { run(count, task); });
  }

  // Tokens that start in bytes, which begin after white space.
  static int64_t count_tokens(const char* bytes, size_t size) {
    if (size == 0) return 0;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    // A token starts at every byte that is not white space and follows white
    // space (a form the compiler vectorises).
    uint64_t starts = !is_space(b[0]);
    for (size_t i = 1; i < size; ++i)
      starts += static_cast<uint64_t>(is_space(b[i - 1])) & static_cast<uint64_t>(!is_space(b[i]));
    return static_cast<int64_t>(starts);
  }

  TokenFile& file_;
  uint64_t body_;
  size_t window_;
  size_t chunk_;
  int threads_;
  std::optional<ThreadPool> pool_;
};

// Calls token(view) for each token of the piece, in order, until it returns false.
template <class Token>
void for_each_token(const char* bytes, size_t size, const Token& token) {
  size_t i = 0;
  for (;;) {
    while (i < size && is_space(static_cast<unsigned char>(bytes[i]))) ++i;
    if (i == size) return;
    const size_t start = i;
    while (i < size && !is_space(static_cast<unsigned char>(bytes[i]))) ++i;
    if (!token(std::string_view(bytes + start, i - start))) return;
  }
}

// The token of the given number among the values (from 0), read again from
// the file for a message.
std::string value_token(TokenFile& file, int columns, int64_t index) {
  file.skip_header(columns);
  for (int64_t t = 0; t <= index; ++t) file.next();
  return std::string(file.token());
}

// Counting pass: the number of whole records; a partial last record ends the
// run, naming the file's last token.
int count_records(TokenFile& file, BodyPasses& passes, int columns) {
  const int64_t values = passes.pass([](const char*, size_t, int64_t, int64_t) {});
  const int64_t records = values / columns;
  const int held = static_cast<int>(values % columns);
  // The data arrays hold at most INT_MAX records.
  if (records >= INT_MAX) nrerror("error in matrix");
  if (held != 0)
    input_failure(format_message("Data file not complete error at line %d variable number %d value = %s !!!\n",
                                 static_cast<int>(records) + 1, held, file.last_token().c_str()));
  return static_cast<int>(records);
}

// Data arrays of this many records or more are reserved side by side.
constexpr int kSideBySideRows = 1 << 16;

bool is_covariate(ColumnKind kind) { return kind == ColumnKind::ordinal || kind == ColumnKind::nominal; }
bool is_response(ColumnKind kind) { return kind == ColumnKind::time || kind == ColumnKind::indicator; }

// A covariate value: missing (indi 1; -9 for a nominal covariate, a
// placeholder for an ordinal one, recoded with the covariate) or a number (a
// token that does not begin with one reads as 0); a nominal code must be a
// whole number 0..codes-1 (99 unless the limits are widened). Returns what is
// wrong with the value, or null.
const char* store_covariate(DataSet& data, bool nominal, int codes, int j, int r, std::string_view token) {
  data.indi[j][r] = 0;
  if (is_missing(token)) {
    data.indi[j][r] = 1;
    data.X[j][r] = MISSING_CODE;
    return nullptr;
  }
  float value;
  bool numeric;
  double decimal;
  if (!convert_number(token, value, numeric, decimal)) return "Value is not a finite number";
  if (nominal && !(value >= 0.0f && value <= static_cast<float>(codes - 1) && std::trunc(value) == value)) {
    static_assert(MAX_CODES == 100 && MAX_ORDERED_CODES == 1024, "the messages name the limits");
    return codes == MAX_CODES ? "Nominal code must be a whole number from 0 to 99"
                              : "Nominal code must be a whole number from 0 to 1023";
  }
  data.X[j][r] = value;
  return nullptr;
}

// A response value: missing (indj 1, stored 0) or a number. Text that does
// not begin with a number is refused here, not read as 0: a status written
// TRUE or dead would otherwise turn every record into a censored one. The
// indicator must be 0 or 1; the time must not be negative (-0 is a time of
// 0 and is stored as +0). Returns what is wrong with the value, or null.
const char* store_response(DataSet& data, IntMatrix& indj, bool indicator, int k, int r, std::string_view token) {
  indj[k][r] = 0;
  if (is_missing(token)) {
    indj[k][r] = 1;
    data.y[k][r] = 0.0f;
    return nullptr;
  }
  float value;
  bool numeric;
  double decimal;
  if (!convert_number(token, value, numeric, decimal)) return "Value is not a finite number";
  if (!numeric)
    return indicator ? "Censoring indicator is not a number (1 death, 0 censored)" : "Survival time is not a number";
  if (indicator && value != 0.0f && value != 1.0f) return "Censoring indicator must be 0 or 1";
  if (!indicator && decimal < 0.0) return "Survival time must not be negative";
  data.y[k][r] = value == 0.0f ? 0.0f : value;
  return nullptr;
}

// The first unacceptable value of a piece: its number among the values.
struct BadValue {
  int64_t index = -1;
  const char* what = nullptr;
  std::string token;
};

// Storing pass: converts and checks every value, marks the missing ones (indi
// for covariates, indj for responses), and limits each nominal covariate to
// limits.distinct categories over the records that will be kept. Returns
// whether the indicator column comes first. Values are converted straight
// from the file's windows, in pieces side by side; the messages are those of
// a reading in file order: the first record with a bad value, or with a code
// one too many, names its first such value; a record whose end is missing
// (the file changed since it was counted) is reported before any bad value in
// it.
bool store_records(TokenFile& file, BodyPasses& passes, const std::vector<ColumnKind>& kinds, int records,
                   const NominalLimits& limits, DataSet& data, IntMatrix& indj) {
  const int columns = static_cast<int>(kinds.size());
  // Each column's row: covariates and responses are counted separately.
  IntVec row(columns, -1);
  int covariates = 0;
  int responses = 0;
  for (int col = 0; col < columns; ++col) {
    if (is_covariate(kinds[col])) {
      data.catg[covariates] = kinds[col] == ColumnKind::nominal ? 2 : 1;
      row[col] = covariates++;
    }
    if (is_response(kinds[col])) {
      data.n_class[responses] = kinds[col] == ColumnKind::indicator ? 2 : 1;
      row[col] = responses++;
    }
  }
  const auto first_response = std::find_if(kinds.begin(), kinds.end(), is_response);
  const bool indicator_first = *first_response == ColumnKind::indicator;

  const int64_t wanted = static_cast<int64_t>(records) * columns;
  std::mutex first_bad_lock;
  BadValue first_bad;
  const int64_t found = passes.pass([&](const char* bytes, size_t size, int64_t first, int64_t) {
    int64_t t = first;
    int r = static_cast<int>(first / columns);
    int col = static_cast<int>(first % columns);
    BadValue bad;
    for_each_token(bytes, size, [&](std::string_view token) {
      if (t >= wanted) return false;  // the file grew since it was counted
      const ColumnKind kind = kinds[col];
      const char* what = nullptr;
      if (kind == ColumnKind::ordinal || kind == ColumnKind::nominal) {
        what = store_covariate(data, kind == ColumnKind::nominal, limits.codes, row[col], r, token);
      } else if (kind != ColumnKind::ignored) {
        what = store_response(data, indj, kind == ColumnKind::indicator, row[col], r, token);
      }
      if (what != nullptr) {
        bad = {t, what, std::string(token)};
        return false;
      }
      ++t;
      if (++col == columns) {
        col = 0;
        ++r;
      }
      return true;
    });
    if (bad.what == nullptr) return;
    const std::lock_guard lock(first_bad_lock);
    if (first_bad.what == nullptr || bad.index < first_bad.index) first_bad = std::move(bad);
  });

  // Records up to the first with a bad value or without its end, in order.
  const int64_t stored = std::min(found, wanted);
  const int whole = static_cast<int>(first_bad.what != nullptr ? std::min(first_bad.index, stored) / columns
                                                               : stored / columns);
  std::vector<int> nominal_columns;
  for (int col = 0; col < columns; ++col)
    if (kinds[col] == ColumnKind::nominal) nominal_columns.push_back(col);
  const auto dropped = [&indj](int r) { return indj[0][r] != 0 || indj[1][r] != 0; };  // its codes do not count
  std::vector<CategorySet> seen(covariates);
  // Walks the records [from, to) in order, naming the first code past the limit.
  const auto walk = [&](int from, int to) {
    for (int r = from; r < to; ++r) {
      if (dropped(r)) continue;
      for (const int col : nominal_columns) {
        const int j = row[col];
        const int slot = category_slot(data.X[j][r]);
        if (seen[j][slot]) continue;
        seen[j][slot] = true;
        if (static_cast<int>(seen[j].count()) > limits.distinct)
          value_failure(("Nominal covariate has more than " + std::to_string(limits.distinct) +
                         " distinct codes (missing counted" + (limits.hint.empty() ? "" : "; " + limits.hint) + ")")
                            .c_str(),
                        r + 1, col + 1, value_token(file, columns, static_cast<int64_t>(r) * columns + col));
      }
    }
  };
  // The codes of blocks of records, found side by side; only a block that
  // takes a covariate past the limit is walked.
  constexpr int kBlockRecords = 1 << 16;
  const int blocks = nominal_columns.empty() ? 0 : (whole + kBlockRecords - 1) / kBlockRecords;
  std::vector<std::vector<CategorySet>> block_codes(blocks, std::vector<CategorySet>(covariates));
  passes.run(blocks, [&](int b) {
    for (int r = b * kBlockRecords; r < std::min(whole, (b + 1) * kBlockRecords); ++r) {
      if (dropped(r)) continue;
      for (const int col : nominal_columns) block_codes[b][row[col]][category_slot(data.X[row[col]][r])] = true;
    }
  });
  for (int b = 0; b < blocks; ++b) {
    bool within = true;
    for (const int col : nominal_columns)
      within = within && static_cast<int>((seen[row[col]] | block_codes[b][row[col]]).count()) <= limits.distinct;
    if (!within) walk(b * kBlockRecords, std::min(whole, (b + 1) * kBlockRecords));
    for (const int col : nominal_columns) seen[row[col]] |= block_codes[b][row[col]];
  }
  if (stored < wanted && (first_bad.what == nullptr || first_bad.index / columns >= stored / columns)) {
    // The file changed since it was counted.
    const int col = static_cast<int>(stored % columns);
    input_failure(format_message("Data file not complete error at line %d variable number %d value = %s !!!\n",
                                 static_cast<int>(stored / columns) + 1, col,
                                 col > 0 ? value_token(file, columns, stored - 1).c_str() : ""));
  }
  if (first_bad.what != nullptr)
    value_failure(first_bad.what, static_cast<int>(first_bad.index / columns) + 1,
                  static_cast<int>(first_bad.index % columns) + 1, first_bad.token);
  return indicator_first;
}

}  // namespace

std::string& trans1(std::string& text) {
  std::reverse(text.begin(), text.end());
  return text;
}

std::string stem_of(std::string name) {
  trans1(name);
  std::string stem;
  for (const char c : name) {
    if (c == '.') {
      stem.clear();
    } else if (c == '/' || c == '\\') {
      break;
    } else {
      stem.push_back(c);
    }
  }
  return trans1(stem);
}

bool plain_decimal(std::string_view token, double& value) {
  // Powers of ten up to 10^15, each exact in a double.
  static constexpr double kPowers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* at = token.data();
  const char* const end = at + token.size();
  const bool negative = at < end && *at == '-';
  if (negative) ++at;
  uint64_t digits = 0;
  const auto read_digits = [&] {
    const char* const from = at;
    while (at < end && static_cast<unsigned char>(*at - '0') < 10) digits = digits * 10 + static_cast<uint64_t>(*at++ - '0');
    return at - from;
  };
  const std::ptrdiff_t whole = read_digits();
  std::ptrdiff_t fraction = 0;
  if (at < end && *at == '.') {
    ++at;
    fraction = read_digits();
  }
  // Up to 15 digits (the whole number may have wrapped beyond that, and is then not used).
  if (at != end || whole + fraction == 0 || whole + fraction > 15) return false;
  // Below 10^15 < 2^53 the whole number is exact, and so is the quotient's rounding.
  const double magnitude = static_cast<double>(digits) / kPowers[fraction];
  value = negative ? -magnitude : magnitude;
  return true;
}

bool narrow_to_float(double d, float& value) {
  if (std::isnan(d) || std::fabs(d) >= kFloatOverflow) return false;
  // Between FLT_MAX and the midpoint the nearest float is FLT_MAX.
  if (d > FLT_MAX) {
    value = FLT_MAX;
  } else if (d < -FLT_MAX) {
    value = -FLT_MAX;
  } else {
    value = static_cast<float>(d);
  }
  return true;
}

void read_data(const std::string& name, DataSet& data, const ReadPlan& plan) {
  const size_t block_size = std::max<size_t>(plan.block_size, 1);
  TokenFile file(name, std::min(block_size, kHeaderBlockSize));
  if (!file.is_open()) input_failure(" Data file does not exist!\n", RequestEnd::line_end);
  data.outfile = stem_of(name);
  data.prefix_file = data.outfile;

  data.n_meas = 0;
  data.n_out = 0;
  uint64_t body = 0;
  const std::vector<ColumnKind> kinds = read_header(file, data, body);
  const int columns = static_cast<int>(kinds.size());
  BodyPasses passes(file, body, block_size, plan.chunk_size, plan.threads);
  const int records = count_records(file, passes, columns);

  const int n_meas0 = data.n_meas;
  data.n_meas0 = n_meas0;
  data.n_class = ivector(data.n_out);
  data.catg = ivector(2 * n_meas0);
  data.maxcatg = ivector(2 * n_meas0);
  // A header without values leaves nothing to size the data arrays with.
  if (records == 0) nrerror("error in matrix");
  // Large arrays are reserved, and their pages first written, side by side.
  const RowRunner rows = [&passes, records](int count, const std::function<void(int)>& task) {
    if (records < kSideBySideRows) {
      for (int k = 0; k < count; ++k) task(k);
    } else {
      passes.run(count, task);
    }
  };
  data.y = matrix(data.n_out, records, rows);
  data.X = matrix(n_meas0, records, rows);
  data.indi = cmatrix(n_meas0, records, rows);
  IntMatrix indj = imatrix(data.n_out, records, rows);
  const bool indicator_first = store_records(file, passes, kinds, records, plan.nominal, data, indj);
  file.close();

  // Time in row 0, indicator in row 1. The rows of indj stay: both are tested alike.
  if (indicator_first) {
    std::swap(data.y[0], data.y[1]);
    std::swap(data.n_class[0], data.n_class[1]);
  }

  // Keep the records with both responses, in file order, moving each row up
  // over the dropped records (the records before the first dropped one stay).
  const auto kept = [&indj](int r) { return indj[0][r] == 0 && indj[1][r] == 0; };
  int first_dropped = 0;
  while (first_dropped < records && kept(first_dropped)) ++first_dropped;
  const auto compact = [&](auto& row) {
    int s = first_dropped;
    for (int r = first_dropped; r < records; ++r) {
      if (kept(r)) row[s++] = row[r];
    }
    return s;
  };
  int s = first_dropped;
  for (int j = 0; j < n_meas0; ++j) {
    compact(data.X[j]);
    compact(data.indi[j]);
  }
  for (int k = 0; k < data.n_out; ++k) s = compact(data.y[k]);
  data.n_obs = s;
  data.n_records = records;
  data.left_out.clear();
  for (int r = first_dropped; r < records; ++r)
    if (!kept(r)) data.left_out.push_back(r);
  data.data_file = name;
  data.names.resize(n_meas0);
  for (int j = 0; j < n_meas0; ++j) data.names[j] = std::string(1, 'x').append(std::to_string(j + 1));
  data.labels.assign(n_meas0, {});
  if (data.n_obs == 0) input_failure("ERROR: No record has both a survival time and a censoring indicator!\n");

  // In memory the indicator is 0 for a death and 1 for a censored time.
  for (int i = 0; i < data.n_obs; ++i) data.y[1][i] = static_cast<float>(1.0 - data.y[1][i]);
}

}  // namespace oxlan
