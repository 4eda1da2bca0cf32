// Split searches shared by fits of one data set that differ only in their
// leaf size (min_leaf and min_split), as cross-validation grows them one
// training part after another. A node is known by the method, its path from
// the root (each ancestor's covariate, cut or categories, and side) and its
// sums, so that nodes of equal keys hold the same cases in the same orders.
//
// A leaf size only takes divisions away from the criteria: each covariate's
// best under leaf size L' >= L is the one under L when that one is still
// admitted, and is no better otherwise. So the split found under L is the
// split under L' whenever the winning covariate's own search under L' finds
// the same candidate (every other covariate can only lose ground), and
// nothing is split under L' when nothing was under L. The trees are those of
// separate fits, bit for bit; the searches taken from the store print none of
// their diagnostics again.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tree/node_table.h"
#include "tree/split_search.h"

namespace oxlan {

class SharedSearches {
 public:
  struct Found {
    int min_leaf = 0;  // the leaf size it was found under
    NodeSplit split;
  };
  // The search of the node's key under the largest leaf size at most
  // `min_leaf`, if one was kept. Safe from any thread.
  std::optional<Found> find(const std::string& key, int min_leaf) const;
  void keep(const std::string& key, int min_leaf, const NodeSplit& split);
  // Forgets every search kept.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<Found>> found_;
};

// The key of `node` of the method's tree as it now stands (its ancestors split).
std::string node_key(int method, const Trees& trees, const NodeTable& table, int node);

}  // namespace oxlan
