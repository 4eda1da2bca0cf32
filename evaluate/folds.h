// Folds of cross-validation that a seed fixes on every machine: records are
// dealt into folds stratified by status, after a shuffle by the splitmix64
// generator with Lemire's bounded integers (never a standard library
// distribution, whose output differs between libraries).
#pragma once

#include <cstdint>
#include <vector>

namespace oxlan {

// splitmix64 (Steele, Lea and Flood 2014): state += 0x9E3779B97F4A7C15, then
// the output mix of the state.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next();
  // Uniform on 0..range-1 (range >= 1), by Lemire's multiply-and-reject
  // method (2019): the high word of next() * range, redrawn while the low word
  // falls below 2^64 mod range.
  std::uint64_t below(std::uint64_t range);

 private:
  std::uint64_t state_;
};

// The folds of `repeats` repeats of K-fold cross-validation, [repeat][record]
// = fold 0..K-1. One generator seeded with `seed` serves the repeats in turn.
// Per repeat: the events, in record order, are shuffled by Fisher-Yates (for
// i = n-1 down to 1, swap i with below(i + 1)) and dealt to folds 0, 1, ...,
// K-1, 0, ...; then the censored records likewise, the deal going on from the
// fold after the last event's. Each class's fold sizes differ by at most one.
std::vector<std::vector<int>> stratified_folds(const std::vector<int>& event, int folds, int repeats,
                                               std::uint64_t seed);

// The folds of records that belong to subjects (subject[i], numbers 0, 1,
// ...): the subjects are dealt as stratified_folds deals records, a subject
// counting as an event when any of its records is one, and every record goes
// to its subject's fold, so that no subject is split between folds. Without
// subjects (empty), stratified_folds of the records.
std::vector<std::vector<int>> subject_folds(const std::vector<int>& event, const std::vector<int>& subject,
                                            int folds, int repeats, std::uint64_t seed);

// One fit's records, in record order: those of the other folds, to train on,
// and those of `fold`, to test on; fold_of_record is one repeat's entry of
// stratified_folds or subject_folds.
struct FoldRecords {
  std::vector<int> train, test;
};
FoldRecords fold_records(const std::vector<int>& fold_of_record, int fold);

}  // namespace oxlan
