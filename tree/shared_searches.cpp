/*
 * Stores split searches in a mutex-guarded map from a node's byte key to its results, one per leaf
 * size. The key is built by climbing from the node to the root, so its ancestors must already be
 * split.
 */
#include "tree/shared_searches.h"

#include <bit>
#include <cstdint>

namespace oxlan {

std::optional<SharedSearches::Found> SharedSearches::find(const std::string& key, int min_leaf) const {
  const std::lock_guard hold(mutex_);
  const auto it = found_.find(key);
  if (it == found_.end()) return std::nullopt;
  const Found* best = nullptr;
  // With searches kept under 5 and 10, a request for 7 gets the one of 5, and a request for 4 gets
  // none.
  for (const Found& f : it->second)
    if (f.min_leaf <= min_leaf && (best == nullptr || f.min_leaf > best->min_leaf)) best = &f;
  if (best == nullptr) return std::nullopt;
  // Copied while the lock is held, since a later keep can reallocate the vector.
  return *best;
}

void SharedSearches::keep(const std::string& key, int min_leaf, const NodeSplit& split) {
  const std::lock_guard hold(mutex_);
  std::vector<Found>& kept = found_[key];
  for (const Found& f : kept)
    if (f.min_leaf == min_leaf) return;
  kept.push_back({min_leaf, split});
}

void SharedSearches::clear() {
  const std::lock_guard hold(mutex_);
  found_.clear();
}

namespace {

void append(std::string& key, std::uint32_t word) {
  for (int b = 0; b < 4; ++b) key.push_back(static_cast<char>((word >> (8 * b)) & 0xFFu));
}

}  // namespace

std::string node_key(int method, const Trees& trees, const NodeTable& table, int node) {
  std::string key;
  append(key, static_cast<std::uint32_t>(method));
  append(key, static_cast<std::uint32_t>(trees.node_size[node]));
  for (const float s : trees.sumy1[node]) append(key, std::bit_cast<std::uint32_t>(s));
  // The root's statistic, not this node's: the criteria are handed node_stat[0] at every node.
  append(key, std::bit_cast<std::uint32_t>(trees.node_stat[0]));
  for (int i = node; i != 0;) {
    const int parent = table.parent[i];
    // Covariate 3 gives 6 on the left side, 7 on the right.
    append(key, static_cast<std::uint32_t>(table.split_var[parent]) * 2u + (table.left_daughter[parent] == i ? 0u : 1u));
    // A nominal split's categories in full: its digit encoding need not tell every set apart.
    append(key, std::bit_cast<std::uint32_t>(table.split_value[parent]));
    key += table.right_categories[parent].to_string();
    i = parent;
  }
  return key;
}

}  // namespace oxlan
