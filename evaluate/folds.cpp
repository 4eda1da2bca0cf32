#include "evaluate/folds.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace oxlan {

std::uint64_t SplitMix64::next() {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::uint64_t SplitMix64::below(std::uint64_t range) {
  unsigned __int128 product = static_cast<unsigned __int128>(next()) * range;
  std::uint64_t low = static_cast<std::uint64_t>(product);
  if (low < range) {
    const std::uint64_t threshold = (0 - range) % range;
    while (low < threshold) {
      product = static_cast<unsigned __int128>(next()) * range;
      low = static_cast<std::uint64_t>(product);
    }
  }
  return static_cast<std::uint64_t>(product >> 64);
}

std::vector<std::vector<int>> stratified_folds(const std::vector<int>& event, int folds, int repeats,
                                               std::uint64_t seed) {
  SplitMix64 random(seed);
  std::vector<std::vector<int>> result;
  for (int r = 0; r < repeats; ++r) {
    std::vector<int> fold(event.size(), 0);
    int next_fold = 0;
    for (const int wanted : {1, 0}) {
      std::vector<size_t> members;
      for (size_t i = 0; i < event.size(); ++i)
        if ((event[i] != 0) == (wanted != 0)) members.push_back(i);
      for (size_t i = members.size(); i > 1; --i) std::swap(members[i - 1], members[random.below(i)]);
      for (const size_t i : members) {
        fold[i] = next_fold;
        next_fold = (next_fold + 1) % folds;
      }
    }
    result.push_back(std::move(fold));
  }
  return result;
}

std::vector<std::vector<int>> subject_folds(const std::vector<int>& event, const std::vector<int>& subject,
                                            int folds, int repeats, std::uint64_t seed) {
  if (subject.empty()) return stratified_folds(event, folds, repeats, seed);
  int subjects = 0;
  for (const int s : subject) subjects = std::max(subjects, s + 1);
  std::vector<int> subject_event(static_cast<size_t>(subjects), 0);
  for (size_t i = 0; i < subject.size(); ++i)
    if (event[i] != 0) subject_event[static_cast<size_t>(subject[i])] = 1;
  std::vector<std::vector<int>> result = stratified_folds(subject_event, folds, repeats, seed);
  for (std::vector<int>& fold : result) {
    std::vector<int> of_record(subject.size());
    for (size_t i = 0; i < subject.size(); ++i) of_record[i] = fold[static_cast<size_t>(subject[i])];
    fold = std::move(of_record);
  }
  return result;
}

FoldRecords fold_records(const std::vector<int>& fold_of_record, int fold) {
  FoldRecords records;
  for (size_t c = 0; c < fold_of_record.size(); ++c)
    (fold_of_record[c] == fold ? records.test : records.train).push_back(static_cast<int>(c));
  return records;
}

}  // namespace oxlan
