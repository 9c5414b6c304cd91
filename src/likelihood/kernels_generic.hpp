// The kernels as templates on the state count N (0: any count, read from
// the block shape): plain loops with the count a compile-time constant, so
// that the compiler unrolls and vectorises the loops over states. The
// portable kernels are these compiled for the baseline processor; the AVX2
// file compiles them again for its instruction set where it has no kernel of
// its own. Everything here has internal linkage, so that the two
// compilations never stand in for each other at link time.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "likelihood/context.hpp"
#include "likelihood/kernelmath.hpp"
#include "likelihood/kernels.hpp"
#include "likelihood/sitelkl.hpp"
#include "model/eigen.hpp"

namespace kw {

namespace {

// The state count and the row stride: those of N, or of the block for N = 0.
template <int N>
int states(BlockShape d) {
  return N > 0 ? N : d.radix;
}
template <int N>
int stride(BlockShape d) {
  return N > 0 ? padstates(N) : d.stride;
}

// The partials of one leaf: a table of the columns of P, built once per
// category, copied row by row.
// The tip partials of every leaf code under the matrix p of one category:
// the columns of p, then ones for the unknown code n; [code][state].
template <int N>
void tipcolumns(const double* p, int n, double* col) {
  for (int s = 0; s < n; s++)
    for (int i = 0; i < n; i++) col[s * n + i] = p[i * n + s];
  for (int i = 0; i < n; i++) col[n * n + i] = 1.0;
}

template <int N>
void tippartials(const double* P, const char* seq, double* out, BlockShape d) {
  const int n = states<N>(d), S = stride<N>(d);
  double col[(maxtpmradix + 1) * maxtpmradix];
  for (int c = 0; c < d.numcats; c++) {
    tipcolumns<N>(P + static_cast<std::size_t>(c) * n * n, n, col);
    double* o = out + static_cast<std::size_t>(c) * d.rows * S;
    for (int k = 0; k < d.numptrn; k++) {
      const double* src = col + static_cast<unsigned char>(seq[k]) * n;
      double* dst = o + static_cast<std::size_t>(k) * S;
      for (int i = 0; i < n; i++) dst[i] = src[i];
    }
  }
}

template <int N>
void carrypartials(const double* P, const double* y, double* x, BlockShape d) {
  const int n = states<N>(d), S = stride<N>(d);
  for (int c = 0; c < d.numcats; c++) {
    const double* p = P + static_cast<std::size_t>(c) * n * n;
    const std::size_t plane = static_cast<std::size_t>(c) * d.rows * S;
    for (int k = 0; k < d.numptrn; k++) {
      const double* yk = y + plane + static_cast<std::size_t>(k) * S;
      double* xk = x + plane + static_cast<std::size_t>(k) * S;
      for (int i = 0; i < n; i++) {
        const double* row = p + i * n;
        double s = 0.0;
        for (int j = 0; j < n; j++) s += row[j] * yk[j];
        xk[i] = s;
      }
    }
  }
}

// Pattern k of x rescaled when its largest entry big falls below the
// threshold; its exponent e raised by as much. Returns the exponent.
template <int N>
int rescale(double* x, int k, double big, int e, BlockShape d) {
  if (big < SCALETHRESHOLD && big > 0.0) {
    const int n = states<N>(d), S = stride<N>(d);
    const std::size_t plane = static_cast<std::size_t>(d.rows) * S;
    const int up = -std::ilogb(big);
    for (int c = 0; c < d.numcats; c++) {
      double* xk = x + c * plane + static_cast<std::size_t>(k) * S;
      for (int s = 0; s < n; s++) xk[s] = std::ldexp(xk[s], up);
    }
    e += up;
  }
  return e;
}

// x := a * b element-wise for every pattern, where a(c, k) and b(c, k) give
// the rows of category c and pattern k, and sx[k] := e(k) with the rescaling.
template <int N, class A, class B, class E>
void products(double* x, int* sx, A&& a, B&& b, E&& e, BlockShape d) {
  const int n = states<N>(d), S = stride<N>(d);
  const std::size_t plane = static_cast<std::size_t>(d.rows) * S;
  for (int k = 0; k < d.numptrn; k++) {
    double big = 0.0;
    for (int c = 0; c < d.numcats; c++) {
      double* xk = x + c * plane + static_cast<std::size_t>(k) * S;
      const double* ak = a(c, k);
      const double* bk = b(c, k);
      for (int s = 0; s < n; s++) {
        const double v = ak[s] * bk[s];
        xk[s] = v;
        big = v > big ? v : big;
      }
    }
    sx[k] = rescale<N>(x, k, big, e(k), d);
  }
}

template <int N>
void multiplypartials(double* x, int* sx, const double* z, const int* sz, BlockShape d) {
  const std::size_t S = static_cast<std::size_t>(stride<N>(d)), plane = d.rows * S;
  products<N>(
      x, sx, [&](int c, int k) { return x + c * plane + k * S; },
      [&](int c, int k) { return z + c * plane + k * S; }, [&](int k) { return sx[k] + sz[k]; }, d);
}

// The tip columns of every category under P, [c][code][state].
template <int N>
std::vector<double> tiptables(const double* P, BlockShape d) {
  const int n = states<N>(d);
  const std::size_t size = static_cast<std::size_t>(n + 1) * n;
  std::vector<double> col(d.numcats * size);
  for (int c = 0; c < d.numcats; c++)
    tipcolumns<N>(P + static_cast<std::size_t>(c) * n * n, n, col.data() + c * size);
  return col;
}

template <int N>
void multiplytip(double* x, int* sx, const double* P, const char* seq, BlockShape d) {
  const std::size_t n = static_cast<std::size_t>(states<N>(d)), size = (n + 1) * n;
  const std::size_t S = static_cast<std::size_t>(stride<N>(d)), plane = d.rows * S;
  const std::vector<double> col = tiptables<N>(P, d);
  products<N>(
      x, sx, [&](int c, int k) { return x + c * plane + k * S; },
      [&](int c, int k) { return col.data() + c * size + static_cast<unsigned char>(seq[k]) * n; },
      [&](int k) { return sx[k]; }, d);
}

template <int N>
void tiptip(double* x, int* sx, const double* P, const char* seq, const double* Q,
            const char* seqq, BlockShape d) {
  const std::size_t n = static_cast<std::size_t>(states<N>(d)), size = (n + 1) * n;
  const std::vector<double> a = tiptables<N>(P, d), b = tiptables<N>(Q, d);
  products<N>(
      x, sx,
      [&](int c, int k) { return a.data() + c * size + static_cast<unsigned char>(seq[k]) * n; },
      [&](int c, int k) { return b.data() + c * size + static_cast<unsigned char>(seqq[k]) * n; },
      [](int) { return 0; }, d);
}

template <int N>
void tipmultiply(double* x, int* sx, const double* P, const char* seq, const double* z,
                 const int* sz, BlockShape d) {
  const std::size_t n = static_cast<std::size_t>(states<N>(d)), size = (n + 1) * n;
  const std::size_t S = static_cast<std::size_t>(stride<N>(d)), plane = d.rows * S;
  const std::vector<double> col = tiptables<N>(P, d);
  products<N>(
      x, sx,
      [&](int c, int k) { return col.data() + c * size + static_cast<unsigned char>(seq[k]) * n; },
      [&](int c, int k) { return z + c * plane + k * S; }, [&](int k) { return sz[k]; }, d);
}

template <int N>
void rootlkl(const double* a, const double* b, const double* pi, double* catlkl,
             BlockShape d) {
  const int n = states<N>(d), S = stride<N>(d);
  for (int c = 0; c < d.numcats; c++) {
    const std::size_t cell = static_cast<std::size_t>(c) * d.rows;
    for (int k = 0; k < d.numptrn; k++) {
      const double* ak = a + (cell + k) * S;
      const double* bk = b + (cell + k) * S;
      double sum = 0.0;
      for (int i = 0; i < n; i++) sum += ak[i] * bk[i] * pi[i];
      catlkl[cell + k] = sum;
    }
  }
}

template <int N>
void internallkl(const double* P, const double* a, const double* b, const double* pi,
                 double* catlkl, BlockShape d) {
  const int n = states<N>(d), S = stride<N>(d);
  for (int c = 0; c < d.numcats; c++) {
    const double* p = P + static_cast<std::size_t>(c) * n * n;
    const std::size_t cell = static_cast<std::size_t>(c) * d.rows;
    for (int k = 0; k < d.numptrn; k++) {
      const double* ak = a + (cell + k) * S;
      const double* bk = b + (cell + k) * S;
      double sum = 0.0;
      for (int i = 0; i < n; i++) {
        const double* row = p + i * n;
        double s = 0.0;
        for (int j = 0; j < n; j++) s += row[j] * bk[j];
        sum += pi[i] * ak[i] * s;
      }
      catlkl[cell + k] = sum;
    }
  }
}

// From a table of pi_i P_is per leaf state, built once per category.
template <int N>
void externallkl(const double* P, const double* a, const char* seq, const double* pi,
                 double* catlkl, BlockShape d) {
  const int n = states<N>(d), S = stride<N>(d);
  double w[(maxtpmradix + 1) * maxtpmradix];
  for (int c = 0; c < d.numcats; c++) {
    const double* p = P + static_cast<std::size_t>(c) * n * n;
    for (int s = 0; s < n; s++)
      for (int i = 0; i < n; i++) w[s * n + i] = pi[i] * p[i * n + s];
    for (int i = 0; i < n; i++) w[n * n + i] = pi[i];
    const std::size_t cell = static_cast<std::size_t>(c) * d.rows;
    for (int k = 0; k < d.numptrn; k++) {
      const double* ak = a + (cell + k) * S;
      const double* wk = w + static_cast<unsigned char>(seq[k]) * n;
      double sum = 0.0;
      for (int i = 0; i < n; i++) sum += ak[i] * wk[i];
      catlkl[cell + k] = sum;
    }
  }
}

// The projections of one pattern's partials onto the eigenvectors, u from
// the near end (with the frequencies) and v from the far end, multiplied.
template <int N>
void sumtable(const EngineContext& ctx, const double* a, const double* b, double* S,
              BlockShape d) {
  const int n = states<N>(d), St = stride<N>(d);
  const std::size_t L = sumstride(d.rows);
  const double* U = ctx.Evecpi.data();
  const double* V = ctx.Ievc.data();
  for (int c = 0; c < d.numcats; c++) {
    const std::size_t plane = static_cast<std::size_t>(c) * d.rows * St;
    double* Sc = S + static_cast<std::size_t>(c) * St * L;
    for (int k = 0; k < d.numptrn; k++) {
      const double* ak = a + plane + static_cast<std::size_t>(k) * St;
      const double* bk = b + plane + static_cast<std::size_t>(k) * St;
      double u[N > 0 ? N : maxtpmradix];
      for (int m = 0; m < n; m++) u[m] = 0.0;
      for (int i = 0; i < n; i++)
        for (int m = 0; m < n; m++) u[m] += ak[i] * U[i * n + m];
      for (int m = 0; m < n; m++) {
        const double* vm = V + m * n;
        double v = 0.0;
        for (int j = 0; j < n; j++) v += vm[j] * bk[j];
        Sc[m * L + k] = u[m] * v;
      }
    }
  }
}

template <int N>
void sumtabletip(const EngineContext& ctx, const double* a, const char* seq, double* S,
                 BlockShape d) {
  const int n = states<N>(d), St = stride<N>(d);
  const std::size_t L = sumstride(d.rows);
  const double* U = ctx.Evecpi.data();
  const double* V = ctx.Ievccodes.data();
  for (int c = 0; c < d.numcats; c++) {
    const std::size_t plane = static_cast<std::size_t>(c) * d.rows * St;
    double* Sc = S + static_cast<std::size_t>(c) * St * L;
    for (int k = 0; k < d.numptrn; k++) {
      const double* ak = a + plane + static_cast<std::size_t>(k) * St;
      const double* v = V + static_cast<unsigned char>(seq[k]) * n;
      double u[N > 0 ? N : maxtpmradix];
      for (int m = 0; m < n; m++) u[m] = 0.0;
      for (int i = 0; i < n; i++)
        for (int m = 0; m < n; m++) u[m] += ak[i] * U[i * n + m];
      for (int m = 0; m < n; m++) Sc[m * L + k] = u[m] * v[m];
    }
  }
}

// Patterns innermost: every loop over patterns is element-wise, so it
// vectorises.
template <int N>
void sumcatlkl(const double* S, const double* E, double* catlkl, BlockShape d) {
  const int n = states<N>(d), St = stride<N>(d);
  const std::size_t L = sumstride(d.rows);
  for (int c = 0; c < d.numcats; c++) {
    double* out = catlkl + static_cast<std::size_t>(c) * d.rows;
    for (int k = 0; k < d.numptrn; k++) out[k] = 0.0;
    for (int m = 0; m < n; m++) {
      const std::size_t q = static_cast<std::size_t>(c) * St + m;
      const double* row = S + q * L;
      const double e = E[q];
      for (int k = 0; k < d.numptrn; k++) out[k] += row[k] * e;
    }
  }
}

template <int N>
void sumderivatives(const double* S, const double* E, const int* weight, const double* inv,
                    double* l, BlockShape d, double* d1, double* d2) {
  const int n = states<N>(d), St = stride<N>(d);
  const std::size_t entries = static_cast<std::size_t>(d.numcats) * St;
  const std::size_t L = sumstride(d.rows);
  const int np = d.numptrn;
  double *l0 = l, *l1 = l + L, *l2 = l + 2 * L;
  for (int k = 0; k < np; k++) l0[k] = l1[k] = l2[k] = 0.0;
  for (int c = 0; c < d.numcats; c++)
    for (int m = 0; m < n; m++) {
      const std::size_t q = static_cast<std::size_t>(c) * St + m;
      const double* row = S + q * L;
      const double e0 = E[q], e1 = E[entries + q], e2 = E[2 * entries + q];
      for (int k = 0; k < np; k++) {
        l0[k] += row[k] * e0;
        l1[k] += row[k] * e1;
        l2[k] += row[k] * e2;
      }
    }
  double sum1 = 0.0, sum2 = 0.0;
  for (int k = 0; k < np; k++) {
    const double r = 1.0 / (l0[k] + inv[k]);
    const double r1 = l1[k] * r, r2 = l2[k] * r;
    sum1 += weight[k] * r1;
    sum2 += weight[k] * (r2 - r1 * r1);
  }
  *d1 = sum1;
  *d2 = sum2;
}

// P(len[b] r_c) transposed for the five branches and every category: the
// sums of tprobmtrx (over the eigenvalues in order, with its absolute value)
// with the exponentials of many matrices taken at once.
template <int N>
void quartetmatrices(const EngineContext& ctx, const double len[5], double* P) {
  const int n = N > 0 ? N : ctx.tpmradix;
  const int C = ctx.numcats;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  const double* Eval = ctx.Eval.data();
  const double* Evec = ctx.Evec.data();
  const double* Ievc = ctx.Ievc.data();
  // The columns of Evec, so that a row of the transpose is formed from rows.
  double evcol[maxtpmradix * maxtpmradix];
  for (int i = 0; i < n; i++)
    for (int k = 0; k < n; k++) evcol[k * n + i] = Evec[i * n + k];
  // The matrices q = b C + c in groups, the exponentials of a group at once
  // (independent of each other, they overlap).
  constexpr int ROOM = 4 * maxtpmradix;
  const int group = ROOM / n;
  for (int q0 = 0; q0 < 5 * C; q0 += group) {
    const int m = std::min(group, 5 * C - q0);
    double x[ROOM], e[ROOM];
    for (int g = 0; g < m; g++) {
      const double t = len[(q0 + g) / C] * ctx.Rates[(q0 + g) % C];
      for (int k = 0; k < n; k++) x[g * n + k] = Eval[k] * t;
    }
    kernelexps(x, e, m * n);
    for (int g = 0; g < m; g++) {
      // P[i][j] = |sum over k of Evec[i][k] (Ievc[k][j] e_k)|, at j * n + i.
      const double* eg = e + g * n;
      double* pt = P + static_cast<std::size_t>(q0 + g) * nn;
      for (int j = 0; j < n; j++) {
        double sum[maxtpmradix];
        for (int i = 0; i < n; i++) sum[i] = 0.0;
        for (int k = 0; k < n; k++) {
          const double f = Ievc[k * n + j] * eg[k];
          const double* col = evcol + k * n;
          for (int i = 0; i < n; i++) sum[i] += col[i] * f;
        }
        for (int i = 0; i < n; i++) pt[j * n + i] = std::fabs(sum[i]);
      }
    }
  }
}

// No partials are stored: the partials at both ends of the internal branch
// depend on a pattern only through the pair of leaf states on that side, so
// they are worked out once per pair (every pair where there are few, the
// pairs that occur otherwise) and every pattern takes the product of two.
template <int N>
double quartetloglkl(const EngineContext& ctx, const PatternView& sites, BlockShape d,
                     const double* P, const char* const seq[4], QuartetTables& q) {
  const int n = states<N>(d), S = stride<N>(d);
  const int C = d.numcats;
  const int codes = n + 1;  // the states and the unknown code
  const int pairs = codes * codes;
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  auto prob = [&](int b, int c) { return P + (static_cast<std::size_t>(b) * C + c) * nn; };
  // The tip partials of leaf code s at every internal state: row s of the
  // transposed matrix, all ones for the unknown code.
  static constexpr double ones[maxtpmradix] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                               1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  auto tips = [&](const double* pt, int s) { return s < n ? pt + s * n : ones; };
  auto row = [&](int pair) { return q.pairs + static_cast<std::size_t>(pair) * q.rowlength; };

  if (++*q.stamp == 0) {  // the stamps went round: forget them all
    std::fill(q.stamps, q.stamps + 2 * pairs, 0);
    *q.stamp = 1;
  }
  const int stamp = *q.stamp;
  int* stamps = q.stamps;
  const double* pi = ctx.Freqtpm.data();

  // Leaves 0 and 1: their product carried across the internal branch,
  // Pint x as the sum of the columns of Pint (the rows of its transpose)
  // times the entries of x, in order, in a local row.
  auto lowpair = [&](int s, int u) {
    double* out = row(s * codes + u);
    for (int c = 0; c < C; c++) {
      const double *ta = tips(prob(0, c), s), *tb = tips(prob(1, c), u), *tint = prob(4, c);
      double x[N > 0 ? N : maxtpmradix];
      for (int j = 0; j < n; j++) x[j] = ta[j] * tb[j];
      double o[N > 0 ? padstates(N) : padstates(maxtpmradix)];
      for (int i = 0; i < S; i++) o[i] = 0.0;
      for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) o[i] += tint[j * n + i] * x[j];
      std::copy(o, o + S, out + static_cast<std::size_t>(c) * S);
    }
  };
  // Leaves 2 and 3: their product with the frequencies.
  auto highpair = [&](int s, int u) {
    double* out = row(pairs + s * codes + u);
    for (int c = 0; c < C; c++) {
      const double *tc = tips(prob(2, c), s), *td = tips(prob(3, c), u);
      double* o = out + static_cast<std::size_t>(c) * S;
      for (int i = 0; i < n; i++) o[i] = pi[i] * tc[i] * td[i];
      for (int i = n; i < S; i++) o[i] = 0.0;
    }
  };

  // Per block of patterns: the tables of the pairs that are new, then the
  // likelihoods (a table is not read straight after it is written), then
  // their logarithms at once; four running sums, pattern k in sum k % 4,
  // added up in a fixed order.
  constexpr int BLOCK = 64;
  const double* lowrow[BLOCK];
  const double* highrow[BLOCK];
  double lkl[BLOCK], lnl[BLOCK];
  double total[4] = {0.0, 0.0, 0.0, 0.0};
  const double w = (1.0 - ctx.fracinv) / C;
  const unsigned char* sa = reinterpret_cast<const unsigned char*>(seq[0]);
  const unsigned char* sb = reinterpret_cast<const unsigned char*>(seq[1]);
  const unsigned char* sc = reinterpret_cast<const unsigned char*>(seq[2]);
  const unsigned char* sd = reinterpret_cast<const unsigned char*>(seq[3]);
  // Where there are no more pairs than patterns (nucleotides, binary
  // data), every pair is worked out at once, and the patterns look them up
  // without a branch.
  const bool allpairs = pairs <= d.numptrn;
  if (allpairs)
    for (int s = 0; s < codes; s++)
      for (int u = 0; u < codes; u++) {
        lowpair(s, u);
        highpair(s, u);
      }
  for (int k0 = 0; k0 < d.numptrn; k0 += BLOCK) {
    const int m = std::min(BLOCK, d.numptrn - k0);
    for (int j = 0; j < m; j++) {
      const int k = k0 + j;
      const int low = sa[k] * codes + sb[k];
      const int high = pairs + sc[k] * codes + sd[k];
      if (!allpairs) {
        if (stamps[low] != stamp) lowpair(sa[k], sb[k]);
        if (stamps[high] != stamp) highpair(sc[k], sd[k]);
        stamps[low] = stamps[high] = stamp;
      }
      lowrow[j] = row(low);
      highrow[j] = row(high);
    }
    for (int j = 0; j < m; j++) {
      const int k = k0 + j;
      const double* x = lowrow[j];
      const double* y = highrow[j];
      // The rows of all categories as one run of C * S entries (the padding
      // entries are 0), summed in four interleaved sums: vectors of four.
      double part[4] = {0.0, 0.0, 0.0, 0.0};
      for (int t = 0; t < C * S; t += 4)
        for (int l = 0; l < 4; l++) part[l] += x[t + l] * y[t + l];
      const double v = (part[0] + part[1]) + (part[2] + part[3]);
      lkl[j] = w * v + invariablepart(ctx, sites, k);
    }
    kernellogs(lkl, lnl, m);
    for (int j = 0; j < m; j++) total[j & 3] += sites.Weight[k0 + j] * lnl[j];
  }
  return (total[0] + total[1]) + (total[2] + total[3]);
}

template <int N>
constexpr Kernels kernelsof() {
  return {N,
          tippartials<N>,
          carrypartials<N>,
          multiplypartials<N>,
          multiplytip<N>,
          tipmultiply<N>,
          tiptip<N>,
          rootlkl<N>,
          internallkl<N>,
          externallkl<N>,
          sumtable<N>,
          sumtabletip<N>,
          sumcatlkl<N>,
          sumderivatives<N>,
          quartetloglkl<N>,
          quartetmatrices<N>};
}

}  // namespace

}  // namespace kw
