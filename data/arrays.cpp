// Allocators and the heap sort.
#include "data/arrays.h"

#include <new>
#include <stdexcept>

#include "data/fatal.h"

namespace oxlan {

namespace {

// Tests n before the cast to size_t, which would turn -1 into a huge count. The sized constructor
// zeroes the entries, and nrerror throws, so no path falls off the end.
template <typename T>
std::vector<T> reserve_block(int n, const char* message) {
  if (n < 0) nrerror(message);
  try {
    return std::vector<T>(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    nrerror(message);
  } catch (const std::length_error&) {
    nrerror(message);
  }
}

template <typename T>
std::vector<std::vector<T>> reserve_rows(int rows, const char* message) {
  if (rows < 0) nrerror(message);
  try {
    return std::vector<std::vector<T>>(static_cast<size_t>(rows));
  } catch (const std::bad_alloc&) {
    nrerror(message);
  } catch (const std::length_error&) {
    nrerror(message);
  }
}

// All rows exist, still empty, before run starts. Each task then assigns only its own m[i], so
// tasks for different rows can run at the same time without a lock.
template <typename T>
std::vector<std::vector<T>> reserve_matrix(int rows, int columns, const char* message, const RowRunner& run) {
  std::vector<std::vector<T>> m = reserve_rows<T>(rows, message);
  run(rows, [&](int i) { m[i] = reserve_block<T>(columns, message); });
  return m;
}

void in_order(int count, const std::function<void(int)>& task) {
  for (int i = 0; i < count; ++i) task(i);
}

}  // namespace

FloatVec dvector(int n) { return reserve_block<float>(n, "allocation failure in dvector()"); }

IntVec ivector(int n) { return reserve_block<int>(n, "allocation failure in ivector()"); }

FloatMatrix matrix(int rows, int columns) { return reserve_matrix<float>(rows, columns, "error in matrix", in_order); }
IntMatrix imatrix(int rows, int columns) { return reserve_matrix<int>(rows, columns, "error in imatrix", in_order); }
FlagMatrix cmatrix(int rows, int columns) {
  return reserve_matrix<unsigned char>(rows, columns, "error in cmatrix", in_order);
}

FloatMatrix matrix(int rows, int columns, const RowRunner& run) {
  return reserve_matrix<float>(rows, columns, "error in matrix", run);
}
IntMatrix imatrix(int rows, int columns, const RowRunner& run) {
  return reserve_matrix<int>(rows, columns, "error in imatrix", run);
}
FlagMatrix cmatrix(int rows, int columns, const RowRunner& run) {
  return reserve_matrix<unsigned char>(rows, columns, "error in cmatrix", run);
}

FloatMatrix matrix2(int rows, const IntVec& counts) {
  FloatMatrix m = reserve_rows<float>(rows, "error in matrix");
  // counts needs at least rows entries. A count of 2 gives 3 floats, indices 0 to 2.
  for (int i = 0; i < rows; ++i) m[i] = reserve_block<float>(counts[i] + 1, "error in dmatrix");
  return m;
}

void sort2(int n, float* ra, int* rb) {
  // With n = 1 the loop would lower ir to 0, miss the test for 1 and run on below the array.
  if (n < 2) return;
  int l = n / 2 + 1;
  int ir = n;
  for (;;) {
    float rra;
    int rrb;
    // While l > 1 this builds the heap from the last parent down: for n = 5, l takes 2, then 1, as
    // positions 3 to 5 have no children.
    if (l > 1) {
      --l;
      rra = ra[l];
      rrb = rb[l];
    } else {
      rra = ra[ir];
      rrb = rb[ir];
      // The root holds the largest key left, so it moves to its final place at ir, and the entry
      // displaced from there is sifted down from the root.
      ra[ir] = ra[1];
      rb[ir] = rb[1];
      if (--ir == 1) {
        ra[1] = rra;
        rb[1] = rrb;
        return;
      }
    }
    int i = l;
    int j = l + l;
    while (j <= ir) {
      // Picks the larger child, the left one on a tie. Testing j < ir first keeps the sorted tail
      // beyond ir out of the comparison.
      if (j < ir && ra[j] < ra[j + 1]) ++j;
      // The strict comparison stops the sift at an equal key; using <= would change the order of
      // ties.
      if (rra < ra[j]) {
        ra[i] = ra[j];
        rb[i] = rb[j];
        i = j;
        j += j;
      } else {
        break;
      }
    }
    ra[i] = rra;
    rb[i] = rrb;
  }
}

}  // namespace oxlan
