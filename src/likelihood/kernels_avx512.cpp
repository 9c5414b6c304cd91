// The sum-table derivatives for AVX-512, eight patterns at a time: the
// Newton steps of the branch lengths spend most of their time here, on sum
// tables in cache. This file alone is compiled for AVX-512 (see
// CMakeLists.txt), and nothing in it runs unless avx512available(). The
// sums are those of the AVX2 kernel in the same order (no product fused with
// an addition), so the results are the portable kernels' to the bit.
#include <immintrin.h>

#include <algorithm>

#include "likelihood/kernels_generic.hpp"

namespace kw {

namespace {

template <int N>
void sumderivatives8(const double* S, const double* E, const int* weight, const double* inv,
                     double*, BlockShape d, double* d1, double* d2) {
  const int n = states<N>(d), St = stride<N>(d);
  const std::size_t entries = static_cast<std::size_t>(d.numcats) * St;
  const std::size_t L = sumstride(d.rows);
  const int np = d.numptrn;
  double sum1 = 0.0, sum2 = 0.0;
  for (int k = 0; k < np; k += 8) {
    const int count = std::min(8, np - k);
    // The patterns of the group within the range; those past it are read as
    // zero (a row may end within the group).
    const __mmask8 live = static_cast<__mmask8>((1u << count) - 1u);
    __m512d l0 = _mm512_setzero_pd(), l1 = l0, l2 = l0;
    for (int c = 0; c < d.numcats; c++)
      for (int m = 0; m < n; m++) {
        const std::size_t q = static_cast<std::size_t>(c) * St + m;
        const __m512d s = _mm512_maskz_loadu_pd(live, S + q * L + k);
        l0 = _mm512_add_pd(l0, _mm512_mul_pd(s, _mm512_set1_pd(E[q])));
        l1 = _mm512_add_pd(l1, _mm512_mul_pd(s, _mm512_set1_pd(E[entries + q])));
        l2 = _mm512_add_pd(l2, _mm512_mul_pd(s, _mm512_set1_pd(E[2 * entries + q])));
      }
    // Past the last pattern: weight 0 and a denominator of 1.
    alignas(64) double wv[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < count; j++) wv[j] = weight[k + j];
    const __m512d w = _mm512_load_pd(wv);
    const __m512d iv = _mm512_mask_loadu_pd(_mm512_set1_pd(1.0), live, inv + k);
    const __m512d r = _mm512_div_pd(_mm512_set1_pd(1.0), _mm512_add_pd(l0, iv));
    const __m512d r1 = _mm512_mul_pd(l1, r), r2 = _mm512_mul_pd(l2, r);
    alignas(64) double t1[8], t2[8];
    _mm512_store_pd(t1, _mm512_mul_pd(w, r1));
    _mm512_store_pd(t2, _mm512_mul_pd(w, _mm512_sub_pd(r2, _mm512_mul_pd(r1, r1))));
    for (int j = 0; j < count; j++) {
      sum1 += t1[j];
      sum2 += t2[j];
    }
  }
  *d1 = sum1;
  *d2 = sum2;
}

}  // namespace

Kernels withavx512derivatives(const Kernels& k) {
  Kernels out = k;
  switch (k.radix) {
    case 2: out.sumderivatives = sumderivatives8<2>; break;
    case 4: out.sumderivatives = sumderivatives8<4>; break;
    case 16: out.sumderivatives = sumderivatives8<16>; break;
    case 20: out.sumderivatives = sumderivatives8<20>; break;
    default: out.sumderivatives = sumderivatives8<0>; break;
  }
  return out;
}

}  // namespace kw
