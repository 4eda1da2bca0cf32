// Floating-point expressions are evaluated as written, without fusing a
// multiply and an add into one rounding, so that the same data give the same
// trees on every machine and compiler; and the engine is optimized as the
// program's build optimizes it (-O3: R's default -O2 leaves the split
// searches' loops unvectorised, which makes a fit several times slower). The
// package is staged with this header included first in every source file;
// these are pragmas rather than compiler flags, which R's package checks count
// as non-portable.
#pragma once

#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#elif defined(__GNUC__)
#pragma GCC optimize("O3", "fp-contract=off")
#endif
