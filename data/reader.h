// The data file reader: the stem, the passes over the
// file (header, counting, storing), the drop of records without both
// responses and the indicator flip; then the derived arrays (data/derived.h).
//
// Data file: whitespace-separated tokens. A header of one-letter column codes
// (o ordinal, n nominal, r survival time, c censoring indicator, d ignored;
// either case), then one value per column per record; "NA" or "." is missing.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "data/dataset.h"

namespace oxlan {

// Reads the named data file into data: the stem, the covariates and responses
// of the kept records, with the indicator in memory form (0 death, 1 censored).
// Ends the run through the reader's failure path when the file is unusable.
// The values are read in windows of block_size bytes, each converted in
// pieces of about chunk_size bytes side by side on `threads` threads (0: every
// hardware thread); nothing read and no message depends on these (tests
// choose small sizes to put the ends of windows and pieces everywhere). The
// header is read in blocks of at most kHeaderBlockSize bytes.
inline constexpr size_t kReadBlockSize = size_t{16} << 20;
inline constexpr size_t kReadChunkSize = size_t{256} << 10;
inline constexpr size_t kHeaderBlockSize = size_t{1} << 20;
// `nominal`: the limits of the nominal codes.
struct ReadPlan {
  int threads = 0;
  size_t block_size = kReadBlockSize;
  size_t chunk_size = kReadChunkSize;
  NominalLimits nominal;
};
void read_data(const std::string& name, DataSet& data, const ReadPlan& plan = {});

// A token of at most 15 digits, with a '-' before them and a '.' among them
// or after them at will (and at least one digit), as the double that strtod
// reads: the digits as a whole number, exact in a double, divided by a power
// of ten that is exact too, one correctly rounded operation. False for any
// other token, which is left to a full conversion.
bool plain_decimal(std::string_view token, double& value);

// Narrows a decimal value to float as the data file's values are stored: false
// for NaN and for magnitudes that round to an infinity; values between FLT_MAX
// and the rounding midpoint become +-FLT_MAX.
bool narrow_to_float(double d, float& value);

// Reverses the text in place and returns it.
std::string& trans1(std::string& text);

// The part of the name after its last '/' or '\\' and before the first '.' after it.
std::string stem_of(std::string name);

}  // namespace oxlan
