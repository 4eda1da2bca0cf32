// Runs of equal values, category marks and the Gray-code walk.
#include "rules/primitives.h"

namespace oxlan {

void distinct_x(const float* x, int n, int& m, int* ends) {
  m = 1;
  ends[0] = ends[1] = 0;
  int start = 0;
  for (int i = 0; i < n; ++i) {
    if (x[i] == x[start]) {
      ++ends[m];
    } else {
      ++m;
      ends[m] = ends[m - 1] + 1;
      start = ends[m - 1];
    }
  }
}

int split_cases(const float* x, int* marks, int slots, const int* cases, int count) {
  for (int g = 0; g < slots; ++g) marks[g] = 0;
  for (int k = 0; k < count; ++k) marks[category_slot(x[cases[k]])] = 1;
  int marked = 0;
  for (int g = 0; g < slots; ++g) marked += marks[g];
  return marked < 2 ? 1 : marked;
}

void grayrep(long long k, int* bits, int n) {
  const long long gray = k ^ (k >> 1);
  for (int i = 0; i < n; ++i) bits[i] = static_cast<int>((gray >> i) & 1);
}

GrayStep gray_step(long long s) {
  int position = 0;
  while (((s >> position) & 1) == 0) ++position;
  return {position, ((s >> (position + 1)) & 1) == 0};
}

}  // namespace oxlan
