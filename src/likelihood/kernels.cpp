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
  return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}

const Kernels& enginekernels(int radix, bool nosimd) {
  if (!nosimd && !nosimdenv() && avx2available()) return avx2kernels(radix);
  return portablekernels(radix);
}

}  // namespace kw
