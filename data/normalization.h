// Whole-sample quantities of methods 4 and 5, kept in data.norm:
// misclassification costs, sums of squares, priors and class weights.
#pragma once

#include "data/dataset.h"

namespace oxlan {

void define_cost(DataSet& data);
void clean_y(DataSet& data);
void find_yvar(const float* values, int n, float& sum, float& sumsq);
void specify_prior(DataSet& data);
void adjust_prior(DataSet& data, const FloatMatrix& y, int n);

}  // namespace oxlan
