// Whole-sample quantities of methods 4 and 5, kept in the fit's
// Normalization: misclassification costs, sums of squares, priors and class
// weights. Each sizes what it writes.
#pragma once

#include "data/dataset.h"

namespace oxlan {

void define_cost(const DataSet& data, Normalization& norm);
void clean_y(const DataSet& data, Normalization& norm);
void find_yvar(const float* values, int n, float& sum, float& sumsq);
void specify_prior(const DataSet& data, Normalization& norm);
void adjust_prior(const DataSet& data, Normalization& norm, const FloatMatrix& y, int n);

// Everything method 4 (adaptive) or 5 (global) needs before its tree grows:
// costs, sums of squares, priors and the root's class weights; with case
// weights, the sums and class counts are weighted ones.
void prepare_normalization(int method, const DataSet& data, Normalization& norm);

}  // namespace oxlan
