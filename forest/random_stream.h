// Counter-based random numbers: the k-th draw of a stream is a hash of the
// stream's key and k, so a draw depends only on (seed, purpose, tree, item,
// k) and never on which thread or machine asks for it, or in what order.
// The hash is SplitMix64's finalizer, applied to the key's parts in turn.
#pragma once

#include <cstdint>

namespace oxlan {

// What a stream draws for; part of its key, so that streams of different
// purposes never share draws.
enum class StreamPurpose : std::uint64_t { sample = 1, covariates = 2, permutation = 3 };

inline std::uint64_t mix64(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

class RandomStream {
 public:
  // item: the node of a tree, or the covariate of a permutation; 0 where there is none.
  RandomStream(std::uint64_t seed, StreamPurpose purpose, std::uint64_t tree, std::uint64_t item)
      : key_(mix64(mix64(mix64(mix64(seed) ^ static_cast<std::uint64_t>(purpose)) ^ tree) ^ item)) {}

  std::uint64_t next() { return mix64(key_ ^ mix64(counter_++)); }

  // Uniform on [0, 1) with 53 random bits.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  // Uniform on {0, ..., n - 1} for n >= 1, by the high half of a 128-bit product.
  std::uint64_t below(std::uint64_t n) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(next()) * n) >> 64);
  }

 private:
  std::uint64_t key_;
  std::uint64_t counter_ = 0;
};

}  // namespace oxlan
