// Methods 4 and 5: the node costs of a candidate's daughters.
#pragma once

#include "data/dataset.h"

namespace oxlan {

// Group sums per response: continuous [0] sum, [1] sum of squares; binary [j] count of class j.
// Sets work.c1, work.c2. bound: the root's cost (node_stat[0]).
void find_costs(const DataSet& data, Workspace& work, const FloatMatrix& sL, const FloatMatrix& sR, float bound,
                float& costL, float& costR, int nL, int nR);

}  // namespace oxlan
