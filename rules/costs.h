// Methods 4 and 5: the node costs of a candidate's daughters.
#pragma once

#include "data/dataset.h"
#include "rules/candidate.h"

namespace oxlan {

// Group sums per response: continuous [0] sum, [1] sum of squares; binary [j] count of class j.
// Sets the costs of the candidate's daughters and the classes of its binary
// responses. bound: the root's cost (node_stat[0]).
void find_costs(const DataSet& data, const Workspace& work, const FloatMatrix& sL, const FloatMatrix& sR,
                float bound, int nL, int nR, SplitCandidate& daughters);

}  // namespace oxlan
