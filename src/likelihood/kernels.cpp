// The choice of kernels at start-up, from the processor's flags. Compiled
// for the baseline processor, like everything outside kernels_avx2.cpp.
#include <cstdlib>
#include <cstring>

#include "likelihood/kernels.hpp"

namespace kw {

bool avx2available() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

bool nosimdenv() {
  const char* v = std::getenv("KW_NOSIMD");
  // Read anew at each call, unlike the processor flags, which are kept from the first.
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

bool avx512available() {
  static const bool yes = __builtin_cpu_supports("avx512f");
  return yes;
}

// Tests for AVX-512 only, so the caller must have made sure of AVX2.
const Kernels& simdkernels(int radix) {
  if (!avx512available()) return avx2kernels(radix);
  // withavx512derivatives returns by value, and a reference is handed out, so the five tables are
  // static: built once, at the first call that gets here, and valid afterwards.
  static const Kernels binary = withavx512derivatives(avx2kernels(2));
  static const Kernels nucleotides = withavx512derivatives(avx2kernels(4));
  static const Kernels doublets = withavx512derivatives(avx2kernels(16));
  static const Kernels aminoacids = withavx512derivatives(avx2kernels(20));
  static const Kernels anycount = withavx512derivatives(avx2kernels(0));
  return byradix(radix, binary, nucleotides, doublets, aminoacids, anycount);
}

const Kernels& enginekernels(int radix, bool nosimd) {
  // Either switch alone forces the portable kernels, and avx2available() must hold before
  // simdkernels is called.
  if (!nosimd && !nosimdenv() && avx2available()) return simdkernels(radix);
  return portablekernels(radix);
}

}  // namespace kw
