// Allocators of the program's arrays and its one sort routine. A failed
// allocation (or a negative size) ends the run through nrerror with a message
// that names the allocator. Every entry starts at zero.
#pragma once

#include <functional>

#include "data/dataset.h"

namespace oxlan {

FloatVec dvector(int n);                          // n floats (single precision)
IntVec ivector(int n);                            // n ints
FloatMatrix matrix(int rows, int columns);        // rows x columns floats
IntMatrix imatrix(int rows, int columns);         // rows x columns ints
FlagMatrix cmatrix(int rows, int columns);        // rows x columns one-byte flags
FloatMatrix matrix2(int rows, const IntVec& counts);  // row i has counts[i] + 1 floats

// matrix, imatrix and cmatrix with the rows reserved, and their pages first
// written, by `run`, which calls a task for each row index and may run the
// tasks side by side; a failure is that of the lowest row that failed, with
// the same message.
using RowRunner = std::function<void(int count, const std::function<void(int)>& task)>;
FloatMatrix matrix(int rows, int columns, const RowRunner& run);
IntMatrix imatrix(int rows, int columns, const RowRunner& run);
FlagMatrix cmatrix(int rows, int columns, const RowRunner& run);

// Heap sort of the keys ra[1..n] into ascending order, applying the same
// permutation to rb[1..n]. Position 0 is not touched. Not stable: equal keys
// end in the order the heap gives, and callers rely on that order.
void sort2(int n, float* ra, int* rb);

}  // namespace oxlan
