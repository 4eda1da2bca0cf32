// How a record goes down a tree that has been read back from its description
// (a tree file, an R object): at each split by its value, its label, or the
// split's rules for missing values and for values the split never saw.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "tree/model.h"

namespace oxlan {

// One split as the tree file describes it.
struct SplitRule {
  int covariate = 0;  // 0-based
  bool nominal = false;
  float cut = 0.0f;                   // ordinal: values <= cut go left
  std::set<std::string> left, right;  // nominal: labels, "NA" for missing
  Side missing = Side::left;
  bool missing_seen = false;
  Side unseen = Side::left;
};

// A record's covariate value: missing, a number (ordinal), or a label
// (nominal; an empty optional for a code that has no label in the tree).
struct CaseValue {
  bool missing = true;
  float number = 0.0f;
  std::optional<std::string> label;
};

// The side the split sends the value to. A missing value goes to the split's
// missing side; a label is matched to the split's labels as text, or as a
// number (1.0 is 1). `unseen` is set, and the value goes to the split's
// unseen side, when the split never saw it (a label of neither side, or a
// missing value where the node had none).
Side route_split(const SplitRule& split, const CaseValue& value, bool& unseen);

}  // namespace oxlan
