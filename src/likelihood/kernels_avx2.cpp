// The AVX2 kernels. This file alone is compiled for AVX2 (see
// CMakeLists.txt), and nothing in it runs unless avx2available(). For four
// states a row of partials is one vector of four doubles, and the kernels
// below work on whole rows; for 16 and 20 states (four and five vectors a
// row) the partials, the internal-branch likelihoods and the sum tables are
// formed from the columns of the matrices; the sum-table derivatives work on
// four patterns at a time for every state count, and so does the
// approximate quartet for four states. Everything else is the templates of
// kernels_generic.hpp compiled for this instruction set, which the compiler
// vectorises where the loops allow (the quartet's transition matrices, and
// the logarithms and exponentials of kernelmath.hpp among them; a version of
// the matrices for four states by hand was no faster). Every sum is formed
// in the order of the portable kernels and no product is fused with an
// addition (fused, they were no faster and moved printed digits), so that
// the results are the portable kernels' to the bit and every written file
// stays the same.
#include <immintrin.h>

#include <vector>

#include "likelihood/kernels_generic.hpp"

namespace kw {

namespace {

// The sum of the four entries of v, added in order to 0 as the portable
// loops add them.
inline double hsum(__m256d v) {
  alignas(32) double e[4];
  _mm256_store_pd(e, v);
  return (((0.0 + e[0]) + e[1]) + e[2]) + e[3];
}

// The largest of the four entries of v.
inline double maxentry(__m256d v) {
  const __m128d m = _mm_max_pd(_mm256_castpd256_pd128(v), _mm256_extractf128_pd(v, 1));
  return _mm_cvtsd_f64(_mm_max_sd(m, _mm_unpackhi_pd(m, m)));
}

// x + y z, rounded twice as the portable loops round it.
inline __m256d muladd(__m256d y, __m256d z, __m256d x) { return _mm256_add_pd(x, _mm256_mul_pd(y, z)); }

// The columns of a 4 x 4 row-major matrix p, as vectors.
struct Columns4 {
  __m256d c[4];
  explicit Columns4(const double* p) {
    for (int j = 0; j < 4; j++) c[j] = _mm256_set_pd(p[12 + j], p[8 + j], p[4 + j], p[j]);
  }
  // p y for the row y.
  __m256d times(const double* y) const {
    __m256d x = muladd(c[0], _mm256_broadcast_sd(y), _mm256_setzero_pd());
    x = muladd(c[1], _mm256_broadcast_sd(y + 1), x);
    x = muladd(c[2], _mm256_broadcast_sd(y + 2), x);
    return muladd(c[3], _mm256_broadcast_sd(y + 3), x);
  }
};

// The rows of a 4 x 4 row-major matrix u, as vectors: y u for the row y.
__m256d rowtimes(const __m256d u[4], const double* y) {
  __m256d x = muladd(_mm256_broadcast_sd(y), u[0], _mm256_setzero_pd());
  x = muladd(_mm256_broadcast_sd(y + 1), u[1], x);
  x = muladd(_mm256_broadcast_sd(y + 2), u[2], x);
  return muladd(_mm256_broadcast_sd(y + 3), u[3], x);
}

void tip4(const double* P, const char* seq, double* x, BlockShape d) {
  for (int c = 0; c < d.numcats; c++) {
    // The tip partials of every leaf code: the columns of P, and ones.
    const Columns4 p(P + 16 * c);
    const __m256d col[5] = {p.c[0], p.c[1], p.c[2], p.c[3], _mm256_set1_pd(1.0)};
    double* o = x + static_cast<std::size_t>(c) * d.rows * 4;
    for (int k = 0; k < d.numptrn; k++)
      _mm256_store_pd(o + 4 * static_cast<std::size_t>(k), col[static_cast<unsigned char>(seq[k])]);
  }
}

// Pattern k of x, whose largest entry is largest, rescaled as the portable
// kernel does it when that falls below the threshold; returns its exponent e
// raised by as much.
int rescale4(double* x, int k, double largest, int e, BlockShape d) {
  if (largest < SCALETHRESHOLD && largest > 0.0) {
    const std::size_t plane = static_cast<std::size_t>(d.rows) * 4;
    const int up = -std::ilogb(largest);
    for (int c = 0; c < d.numcats; c++) {
      double* xk = x + c * plane + 4 * static_cast<std::size_t>(k);
      for (int s = 0; s < 4; s++) xk[s] = std::ldexp(xk[s], up);
    }
    e += up;
  }
  return e;
}

// The product of every pattern's rows, with their largest entry; the rare
// pattern below the threshold is rescaled as the portable kernel does it.
void multiply4(double* x, int* sx, const double* z, const int* sz, BlockShape d) {
  const std::size_t plane = static_cast<std::size_t>(d.rows) * 4;
  for (int k = 0; k < d.numptrn; k++) {
    __m256d big = _mm256_setzero_pd();
    for (int c = 0; c < d.numcats; c++) {
      const std::size_t at = c * plane + 4 * static_cast<std::size_t>(k);
      const __m256d v = _mm256_mul_pd(_mm256_load_pd(x + at), _mm256_load_pd(z + at));
      _mm256_store_pd(x + at, v);
      big = _mm256_max_pd(v, big);  // big where v is not a number, as v > big ? v : big
    }
    sx[k] = rescale4(x, k, maxentry(big), sx[k] + sz[k], d);
  }
}

// The tip partials of every leaf code under P, [c][code][state]: the
// columns of P, and ones for the unknown code.
std::vector<double> tiptable4(const double* P, int numcats) {
  std::vector<double> col(static_cast<std::size_t>(numcats) * 20);
  for (int c = 0; c < numcats; c++) {
    const Columns4 p(P + 16 * c);
    for (int s = 0; s < 4; s++) _mm256_storeu_pd(col.data() + 20 * c + 4 * s, p.c[s]);
    _mm256_storeu_pd(col.data() + 20 * c + 16, _mm256_set1_pd(1.0));
  }
  return col;
}

// The products of multiply4 with the rows of one side taken from the tip
// partials of seq under P: x *= tip (FIRST 0), x := tip * z with the
// exponents of z (FIRST 1), or x := tip * the tip partials of seqq under Q
// with exponents 0 (FIRST 2).
template <int FIRST>
void tipproduct4(double* x, int* sx, const double* P, const char* seq, const double* z,
                 const int* sz, const double* Q, const char* seqq, BlockShape d) {
  const std::size_t plane = static_cast<std::size_t>(d.rows) * 4;
  const std::vector<double> col = tiptable4(P, d.numcats);
  const std::vector<double> other = FIRST == 2 ? tiptable4(Q, d.numcats) : std::vector<double>();
  for (int k = 0; k < d.numptrn; k++) {
    __m256d big = _mm256_setzero_pd();
    const unsigned code = static_cast<unsigned char>(seq[k]);
    for (int c = 0; c < d.numcats; c++) {
      const std::size_t at = c * plane + 4 * static_cast<std::size_t>(k);
      const __m256d t = _mm256_loadu_pd(col.data() + 20 * c + 4 * code);
      __m256d v;
      if constexpr (FIRST == 0) {
        v = _mm256_mul_pd(_mm256_load_pd(x + at), t);
      } else if constexpr (FIRST == 1) {
        v = _mm256_mul_pd(t, _mm256_load_pd(z + at));
      } else {
        const unsigned q = static_cast<unsigned char>(seqq[k]);
        v = _mm256_mul_pd(t, _mm256_loadu_pd(other.data() + 20 * c + 4 * q));
      }
      _mm256_store_pd(x + at, v);
      big = _mm256_max_pd(v, big);
    }
    sx[k] = rescale4(x, k, maxentry(big), FIRST == 0 ? sx[k] : FIRST == 1 ? sz[k] : 0, d);
  }
}

void multiplytip4(double* x, int* sx, const double* P, const char* seq, BlockShape d) {
  tipproduct4<0>(x, sx, P, seq, nullptr, nullptr, nullptr, nullptr, d);
}

void tipmultiply4(double* x, int* sx, const double* P, const char* seq, const double* z,
                  const int* sz, BlockShape d) {
  tipproduct4<1>(x, sx, P, seq, z, sz, nullptr, nullptr, d);
}

void tiptip4(double* x, int* sx, const double* P, const char* seq, const double* Q,
             const char* seqq, BlockShape d) {
  tipproduct4<2>(x, sx, P, seq, nullptr, nullptr, Q, seqq, d);
}

void carry4(const double* P, const double* y, double* x, BlockShape d) {
  for (int c = 0; c < d.numcats; c++) {
    const Columns4 p(P + 16 * c);
    const std::size_t plane = static_cast<std::size_t>(c) * d.rows * 4;
    for (int k = 0; k < d.numptrn; k++) {
      const std::size_t at = plane + 4 * static_cast<std::size_t>(k);
      _mm256_store_pd(x + at, p.times(y + at));
    }
  }
}

// Two states: the used half of each row of four, the padding left as it is.
void tip2(const double* P, const char* seq, double* x, BlockShape d) {
  for (int c = 0; c < d.numcats; c++) {
    const double* p = P + 4 * c;
    const __m128d col[3] = {_mm_set_pd(p[2], p[0]), _mm_set_pd(p[3], p[1]), _mm_set1_pd(1.0)};
    double* o = x + static_cast<std::size_t>(c) * d.rows * 4;
    for (int k = 0; k < d.numptrn; k++)
      _mm_store_pd(o + 4 * static_cast<std::size_t>(k), col[static_cast<unsigned char>(seq[k])]);
  }
}

void carry2(const double* P, const double* y, double* x, BlockShape d) {
  for (int c = 0; c < d.numcats; c++) {
    const double* p = P + 4 * c;
    const __m128d c0 = _mm_set_pd(p[2], p[0]), c1 = _mm_set_pd(p[3], p[1]);
    const std::size_t plane = static_cast<std::size_t>(c) * d.rows * 4;
    for (int k = 0; k < d.numptrn; k++) {
      const std::size_t at = plane + 4 * static_cast<std::size_t>(k);
      __m128d v = _mm_add_pd(_mm_setzero_pd(), _mm_mul_pd(c0, _mm_set1_pd(y[at])));
      v = _mm_add_pd(v, _mm_mul_pd(c1, _mm_set1_pd(y[at + 1])));
      _mm_store_pd(x + at, v);
    }
  }
}

void root4(const double* a, const double* b, const double* pi, double* catlkl, BlockShape d) {
  const __m256d f = _mm256_loadu_pd(pi);
  for (int c = 0; c < d.numcats; c++) {
    const std::size_t cell = static_cast<std::size_t>(c) * d.rows;
    for (int k = 0; k < d.numptrn; k++) {
      const std::size_t ck = cell + k;
      catlkl[ck] = hsum(_mm256_mul_pd(_mm256_mul_pd(_mm256_load_pd(a + 4 * ck),
                                                    _mm256_load_pd(b + 4 * ck)),
                                      f));
    }
  }
}

void internal4(const double* P, const double* a, const double* b, const double* pi,
               double* catlkl, BlockShape d) {
  const __m256d f = _mm256_loadu_pd(pi);
  for (int c = 0; c < d.numcats; c++) {
    const Columns4 p(P + 16 * c);
    const std::size_t cell = static_cast<std::size_t>(c) * d.rows;
    for (int k = 0; k < d.numptrn; k++) {
      const std::size_t at = 4 * (cell + k);
      const __m256d fa = _mm256_mul_pd(f, _mm256_load_pd(a + at));
      catlkl[cell + k] = hsum(_mm256_mul_pd(fa, p.times(b + at)));
    }
  }
}

void external4(const double* P, const double* a, const char* seq, const double* pi,
               double* catlkl, BlockShape d) {
  const __m256d f = _mm256_loadu_pd(pi);
  for (int c = 0; c < d.numcats; c++) {
    // pi_i P_is for every leaf code s, and pi for the unknown code.
    const Columns4 p(P + 16 * c);
    __m256d w[5];
    for (int s = 0; s < 4; s++) w[s] = _mm256_mul_pd(f, p.c[s]);
    w[4] = f;
    const std::size_t cell = static_cast<std::size_t>(c) * d.rows;
    for (int k = 0; k < d.numptrn; k++)
      catlkl[cell + k] = hsum(_mm256_mul_pd(_mm256_load_pd(a + 4 * (cell + k)),
                                            w[static_cast<unsigned char>(seq[k])]));
  }
}

// Four products u_m v_m of the patterns k .. k + 3 (one vector each), stored
// transposed into the rows m of the sum table at k; fewer at the end.
void storetransposed(const __m256d r[4], double* Sc, std::size_t L, int k, int count) {
  if (count == 4) {
    const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]), t1 = _mm256_unpackhi_pd(r[0], r[1]);
    const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]), t3 = _mm256_unpackhi_pd(r[2], r[3]);
    _mm256_storeu_pd(Sc + k, _mm256_permute2f128_pd(t0, t2, 0x20));
    _mm256_storeu_pd(Sc + L + k, _mm256_permute2f128_pd(t1, t3, 0x20));
    _mm256_storeu_pd(Sc + 2 * L + k, _mm256_permute2f128_pd(t0, t2, 0x31));
    _mm256_storeu_pd(Sc + 3 * L + k, _mm256_permute2f128_pd(t1, t3, 0x31));
    return;
  }
  for (int j = 0; j < count; j++) {
    alignas(32) double v[4];
    _mm256_store_pd(v, r[j]);
    for (int m = 0; m < 4; m++) Sc[m * L + k + j] = v[m];
  }
}

// The near end's projection u = a Evecpi for every pattern, times the far
// end's: v = Ievc b (partials) or the row Ievccodes[s] (leaf codes).
template <bool TIP>
void sumtable4(const EngineContext& ctx, const double* a, const double* b, const char* seq,
               double* S, BlockShape d) {
  const std::size_t L = sumstride(d.rows);
  __m256d U[4];
  for (int i = 0; i < 4; i++) U[i] = _mm256_loadu_pd(ctx.Evecpi.data() + 4 * i);
  const Columns4 V(ctx.Ievc.data());
  const double* codes = ctx.Ievccodes.data();
  for (int c = 0; c < d.numcats; c++) {
    const std::size_t plane = static_cast<std::size_t>(c) * d.rows * 4;
    double* Sc = S + static_cast<std::size_t>(c) * 4 * L;
    for (int k = 0; k < d.numptrn; k += 4) {
      const int count = std::min(4, d.numptrn - k);
      __m256d r[4];
      for (int j = 0; j < count; j++) {
        const std::size_t at = plane + 4 * static_cast<std::size_t>(k + j);
        const __m256d u = rowtimes(U, a + at);
        const __m256d v = TIP ? _mm256_loadu_pd(codes + 4 * static_cast<unsigned char>(seq[k + j]))
                              : V.times(b + at);
        r[j] = _mm256_mul_pd(u, v);
      }
      storetransposed(r, Sc, L, k, count);
    }
  }
}

void sumtable4part(const EngineContext& ctx, const double* a, const double* b, double* S,
                   BlockShape d) {
  sumtable4<false>(ctx, a, b, nullptr, S, d);
}

void sumtable4tip(const EngineContext& ctx, const double* a, const char* seq, double* S,
                  BlockShape d) {
  sumtable4<true>(ctx, a, nullptr, seq, S, d);
}

// For N a multiple of four (16 and 20 states): a row of partials is N / 4
// vectors. Each entry of P y is a sum over j in increasing order, as in the
// portable kernel, formed for all entries at once from the columns of P.
template <int N>
struct ColumnsN {
  static constexpr int V = N / 4;
  alignas(32) double t[N * N];  // t[j * N + i] = p[i * N + j]
  explicit ColumnsN(const double* p) {
    for (int i = 0; i < N; i++)
      for (int j = 0; j < N; j++) t[j * N + i] = p[i * N + j];
  }
  void times(const double* y, __m256d x[V]) const {
    for (int v = 0; v < V; v++) x[v] = _mm256_setzero_pd();
    for (int j = 0; j < N; j++) {
      const __m256d b = _mm256_broadcast_sd(y + j);
      for (int v = 0; v < V; v++) x[v] = muladd(_mm256_load_pd(t + j * N + 4 * v), b, x[v]);
    }
  }
};

template <int N>
void carryv(const double* P, const double* y, double* x, BlockShape d) {
  for (int c = 0; c < d.numcats; c++) {
    const ColumnsN<N> p(P + static_cast<std::size_t>(c) * N * N);
    const std::size_t plane = static_cast<std::size_t>(c) * d.rows * N;
    for (int k = 0; k < d.numptrn; k++) {
      const std::size_t at = plane + static_cast<std::size_t>(k) * N;
      __m256d r[N / 4];
      p.times(y + at, r);
      for (int v = 0; v < N / 4; v++) _mm256_store_pd(x + at + 4 * v, r[v]);
    }
  }
}

// The terms pi_i a_i (P b)_i at once, their sum in order.
template <int N>
void internalv(const double* P, const double* a, const double* b, const double* pi,
               double* catlkl, BlockShape d) {
  for (int c = 0; c < d.numcats; c++) {
    const ColumnsN<N> p(P + static_cast<std::size_t>(c) * N * N);
    const std::size_t cell = static_cast<std::size_t>(c) * d.rows;
    for (int k = 0; k < d.numptrn; k++) {
      const std::size_t at = (cell + k) * N;
      __m256d r[N / 4];
      p.times(b + at, r);
      alignas(32) double term[N];
      for (int v = 0; v < N / 4; v++)
        _mm256_store_pd(term + 4 * v, _mm256_mul_pd(_mm256_mul_pd(_mm256_loadu_pd(pi + 4 * v),
                                                                  _mm256_load_pd(a + at + 4 * v)),
                                                    r[v]));
      double sum = 0.0;
      for (int i = 0; i < N; i++) sum += term[i];
      catlkl[cell + k] = sum;
    }
  }
}

// The far end's projection v = Ievc b from the columns of Ievc; the near
// end's, u = a Evecpi, from its rows, which the compiler vectorises.
template <int N>
void sumtablev(const EngineContext& ctx, const double* a, const double* b, double* S,
               BlockShape d) {
  const std::size_t L = sumstride(d.rows);
  const double* U = ctx.Evecpi.data();
  const ColumnsN<N> V(ctx.Ievc.data());
  for (int c = 0; c < d.numcats; c++) {
    const std::size_t plane = static_cast<std::size_t>(c) * d.rows * N;
    double* Sc = S + static_cast<std::size_t>(c) * N * L;
    for (int k = 0; k < d.numptrn; k++) {
      const double* ak = a + plane + static_cast<std::size_t>(k) * N;
      double u[N];
      for (int m = 0; m < N; m++) u[m] = 0.0;
      for (int i = 0; i < N; i++)
        for (int m = 0; m < N; m++) u[m] += ak[i] * U[i * N + m];
      __m256d v[N / 4];
      V.times(b + plane + static_cast<std::size_t>(k) * N, v);
      alignas(32) double uv[N];
      for (int q = 0; q < N / 4; q++)
        _mm256_store_pd(uv + 4 * q, _mm256_mul_pd(_mm256_loadu_pd(u + 4 * q), v[q]));
      for (int m = 0; m < N; m++) Sc[m * L + k] = uv[m];
    }
  }
}

// Four patterns at a time: l, l' and l'' in registers, then the terms of
// both derivatives, added to the sums pattern by pattern. A range starts at a
// multiple of four and the rows of the sum table are a multiple of four
// long, so the last group reads (but does not count) the entries past the
// range's last pattern, within the row.
template <int N>
void sumderivativesv(const double* S, const double* E, const int* weight, const double* inv,
                     double*, BlockShape d, double* d1, double* d2) {
  const int n = states<N>(d), St = stride<N>(d);
  const std::size_t entries = static_cast<std::size_t>(d.numcats) * St;
  const std::size_t L = sumstride(d.rows);
  const int np = d.numptrn;
  double sum1 = 0.0, sum2 = 0.0;
  for (int k = 0; k < np; k += 4) {
    __m256d l0 = _mm256_setzero_pd(), l1 = l0, l2 = l0;
    for (int c = 0; c < d.numcats; c++)
      for (int m = 0; m < n; m++) {
        const std::size_t q = static_cast<std::size_t>(c) * St + m;
        const __m256d s = _mm256_loadu_pd(S + q * L + k);
        l0 = muladd(s, _mm256_broadcast_sd(E + q), l0);
        l1 = muladd(s, _mm256_broadcast_sd(E + entries + q), l1);
        l2 = muladd(s, _mm256_broadcast_sd(E + 2 * entries + q), l2);
      }
    const int count = std::min(4, np - k);
    __m256d w, iv;
    if (count == 4) {
      w = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weight + k)));
      iv = _mm256_loadu_pd(inv + k);
    } else {
      // Past the last pattern: weight 0 and a denominator of 1.
      alignas(32) double wv[4] = {0, 0, 0, 0}, ivv[4] = {1, 1, 1, 1};
      for (int j = 0; j < count; j++) {
        wv[j] = weight[k + j];
        ivv[j] = inv[k + j];
      }
      w = _mm256_load_pd(wv);
      iv = _mm256_load_pd(ivv);
      const __m256d live = _mm256_cmp_pd(w, _mm256_setzero_pd(), _CMP_NEQ_OQ);
      l0 = _mm256_and_pd(l0, live);
      l1 = _mm256_and_pd(l1, live);
      l2 = _mm256_and_pd(l2, live);
    }
    const __m256d r = _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_add_pd(l0, iv));
    const __m256d r1 = _mm256_mul_pd(l1, r), r2 = _mm256_mul_pd(l2, r);
    alignas(32) double t1[4], t2[4];
    _mm256_store_pd(t1, _mm256_mul_pd(w, r1));
    _mm256_store_pd(t2, _mm256_mul_pd(w, _mm256_sub_pd(r2, _mm256_mul_pd(r1, r1))));
    for (int j = 0; j < count; j++) {
      sum1 += t1[j];
      sum2 += t2[j];
    }
  }
  *d1 = sum1;
  *d2 = sum2;
}

// The approximate quartet for four states where every pair table is made up
// front (no fewer patterns than pairs; otherwise the generic kernel): the
// generic kernel's sums in its order, on whole rows, the pattern
// likelihoods four at a time.
double quartet4(const EngineContext& ctx, const PatternView& sites, BlockShape d,
                const double* P, const char* const seq[4], QuartetTables& q) {
  constexpr int codes = 5, pairs = codes * codes;
  if (d.numptrn < pairs) return quartetloglkl<4>(ctx, sites, d, P, seq, q);
  if (++*q.stamp == 0) {  // as the generic kernel keeps them
    std::fill(q.stamps, q.stamps + 2 * pairs, 0);
    *q.stamp = 1;
  }
  const int C = d.numcats;
  auto prob = [&](int b, int c) { return P + (static_cast<std::size_t>(b) * C + c) * 16; };
  auto row = [&](int pair) { return q.pairs + static_cast<std::size_t>(pair) * q.rowlength; };
  const __m256d one = _mm256_set1_pd(1.0), zero = _mm256_setzero_pd();
  auto tips = [&](const double* pt, int s) { return s < 4 ? _mm256_loadu_pd(pt + 4 * s) : one; };
  const __m256d pi = _mm256_loadu_pd(ctx.Freqtpm.data());
  for (int c = 0; c < C; c++) {
    const double *pa = prob(0, c), *pb = prob(1, c), *pc = prob(2, c), *pd = prob(3, c);
    const double* pint = prob(4, c);
    const __m256d t[4] = {_mm256_loadu_pd(pint), _mm256_loadu_pd(pint + 4),
                          _mm256_loadu_pd(pint + 8), _mm256_loadu_pd(pint + 12)};
    for (int s = 0; s < codes; s++) {
      const __m256d ta = tips(pa, s), tc = _mm256_mul_pd(pi, tips(pc, s));
      for (int u = 0; u < codes; u++) {
        const __m256d x = _mm256_mul_pd(ta, tips(pb, u));
        __m256d o = muladd(t[0], _mm256_permute4x64_pd(x, 0x00), zero);
        o = muladd(t[1], _mm256_permute4x64_pd(x, 0x55), o);
        o = muladd(t[2], _mm256_permute4x64_pd(x, 0xaa), o);
        o = muladd(t[3], _mm256_permute4x64_pd(x, 0xff), o);
        _mm256_storeu_pd(row(s * codes + u) + 4 * c, o);
        _mm256_storeu_pd(row(pairs + s * codes + u) + 4 * c, _mm256_mul_pd(tc, tips(pd, u)));
      }
    }
  }

  // The four running sums of every pattern k, over the categories.
  const unsigned char* sa = reinterpret_cast<const unsigned char*>(seq[0]);
  const unsigned char* sb = reinterpret_cast<const unsigned char*>(seq[1]);
  const unsigned char* sc = reinterpret_cast<const unsigned char*>(seq[2]);
  const unsigned char* sd = reinterpret_cast<const unsigned char*>(seq[3]);
  const double* lowrow[pairs];
  const double* highrow[pairs];
  for (int p = 0; p < pairs; p++) {
    lowrow[p] = row(p);
    highrow[p] = row(pairs + p);
  }
  auto parts = [&](int k) {
    const double* x = lowrow[sa[k] * codes + sb[k]];
    const double* y = highrow[sc[k] * codes + sd[k]];
    __m256d p = zero;
    for (int c = 0; c < C; c++)
      p = muladd(_mm256_loadu_pd(x + 4 * c), _mm256_loadu_pd(y + 4 * c), p);
    return p;
  };
  constexpr int BLOCK = 64;
  alignas(32) double lkl[BLOCK];
  double lnl[BLOCK];
  double total[4] = {0.0, 0.0, 0.0, 0.0};
  const double w = (1.0 - ctx.fracinv) / C;
  const __m256d wv = _mm256_set1_pd(w);
  // invariablepart without a branch: the part of each code, 0 for the
  // unknown code, which every pattern not constant points to
  double inv[codes] = {0.0, 0.0, 0.0, 0.0, 0.0};
  for (int s = 0; s < 4; s++) inv[s] = ctx.fracinv * ctx.Freqtpm[s];
  auto invpart = [&](int k) {
    return inv[sites.constpat[k] ? static_cast<unsigned char>(sites.conststate[k]) : 4];
  };
  for (int k0 = 0; k0 < d.numptrn; k0 += BLOCK) {
    const int m = std::min(BLOCK, d.numptrn - k0);
    int j = 0;
    for (; j + 4 <= m; j += 4) {
      const int k = k0 + j;
      // (p_0 + p_1) + (p_2 + p_3) of four patterns at once
      const __m256d h01 = _mm256_hadd_pd(parts(k), parts(k + 1));
      const __m256d h23 = _mm256_hadd_pd(parts(k + 2), parts(k + 3));
      const __m256d v = _mm256_add_pd(_mm256_permute2f128_pd(h01, h23, 0x20),
                                      _mm256_permute2f128_pd(h01, h23, 0x31));
      const __m256d a = _mm256_setr_pd(invpart(k), invpart(k + 1), invpart(k + 2), invpart(k + 3));
      _mm256_store_pd(lkl + j, _mm256_add_pd(_mm256_mul_pd(wv, v), a));
    }
    for (; j < m; j++) {
      alignas(32) double p[4];
      _mm256_store_pd(p, parts(k0 + j));
      lkl[j] = w * ((p[0] + p[1]) + (p[2] + p[3])) + invpart(k0 + j);
    }
    kernellogs(lkl, lnl, m);
    for (j = 0; j < m; j++) total[j & 3] += sites.Weight[k0 + j] * lnl[j];
  }
  return (total[0] + total[1]) + (total[2] + total[3]);
}

// The generic kernels compiled here, with the sum-table derivatives over
// four patterns at a time.
template <int N>
constexpr Kernels avx2of() {
  Kernels k = kernelsof<N>();
  k.sumderivatives = sumderivativesv<N>;
  return k;
}

constexpr Kernels nucleotides = [] {
  Kernels k = avx2of<4>();
  k.tippartials = tip4;
  k.multiplypartials = multiply4;
  k.multiplytip = multiplytip4;
  k.tipmultiply = tipmultiply4;
  k.tiptip = tiptip4;
  k.carrypartials = carry4;
  k.rootlkl = root4;
  k.internallkl = internal4;
  k.externallkl = external4;
  k.sumtable = sumtable4part;
  k.sumtabletip = sumtable4tip;
  k.quartetloglkl = quartet4;
  return k;
}();
// Two states: rows of four with two entries of padding, which stay zero in
// the products of multiply4.
constexpr Kernels binary = [] {
  Kernels k = avx2of<2>();
  k.tippartials = tip2;
  k.carrypartials = carry2;
  k.multiplypartials = multiply4;
  return k;
}();
// 16 and 20 states: the kernels whose sums run over the far end's states.
template <int N>
constexpr Kernels wide() {
  Kernels k = avx2of<N>();
  k.carrypartials = carryv<N>;
  k.internallkl = internalv<N>;
  k.sumtable = sumtablev<N>;
  return k;
}

constexpr Kernels doublets = wide<16>();
constexpr Kernels aminoacids = wide<20>();
constexpr Kernels anycount = avx2of<0>();

}  // namespace

const Kernels& avx2kernels(int radix) {
  return byradix(radix, binary, nucleotides, doublets, aminoacids, anycount);
}

}  // namespace kw
