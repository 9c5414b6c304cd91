#include "likelihood/lslength.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <vector>

#include "base/exit.hpp"
#include "base/settings.hpp"
#include "likelihood/treelkl.hpp"

namespace kw {

namespace {

// n zero-filled elements: on the stack for systems as small as the
// quartet's, on the heap beyond.
template <class T, std::size_t Local>
class Scratch {
 public:
  explicit Scratch(std::size_t n, const char* errtext) {
    if (n > Local) {
      heap_ = Vector<T>(n, errtext);
      p_ = heap_.data();
    } else {
      std::fill(local_, local_ + n, T{});
    }
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  T* data() { return p_; }
  const T* data() const { return p_; }
  T& operator[](std::size_t i) { return p_[i]; }

 private:
  T local_[Local];
  Vector<T> heap_;
  T* p_ = local_;
};

// The internal branches whose split puts each taxon on its marked side
// (Node::paths), a bit set per taxon: the internal branches on the path
// between taxa i and j are those of one set and not the other.
class PathSets {
 public:
  PathSets(const Tree& tree, int n, int ni)
      : words_((ni + 63) / 64), bits_(static_cast<std::size_t>(n) * words_, "paths in lslength") {
    for (int k = 0; k < ni; k++) {
      const int* paths = tree.ibrnchp[k]->paths;
      for (int t = 0; t < n; t++)
        if (paths[t] != 0)
          bits_[static_cast<std::size_t>(t) * words_ + k / 64] |= std::uint64_t{1} << (k % 64);
    }
  }
  // The branches on the path between taxa i and j: both external branches
  // and every internal one that separates them (numbered n + k, in the order
  // of k). Returns the count.
  int branches(int i, int j, int n, int* onpath) const {
    int len = 0;
    onpath[len++] = i;
    onpath[len++] = j;
    const std::uint64_t* a = bits_.data() + static_cast<std::size_t>(i) * words_;
    const std::uint64_t* b = bits_.data() + static_cast<std::size_t>(j) * words_;
    for (int w = 0; w < words_; w++)
      for (std::uint64_t d = a[w] ^ b[w]; d != 0; d &= d - 1)
        onpath[len++] = n + 64 * w + std::countr_zero(d);
    return len;
  }

 private:
  int words_;
  Scratch<std::uint64_t, 8> bits_;  // [taxon][words_]
};

// M[a][c] for all branches a, c (external 0..n-1, then internal): the
// pairs of taxa whose path holds both. A pair's path holds a branch when
// the branch's split (Node::paths) puts the two on different sides; with
// k11 taxa on the marked side of both splits, k10 and k01 on the marked
// side of one only and k00 on neither, that is k11 k00 + k10 k01 pairs
// (for a = c, |S| (n - |S|)). The splits as bit sets; counts are exact.
void paircounts(const Tree& tree, int n, int ni, double* M) {
  const int B = n + ni;
  const int words = (n + 63) / 64;
  std::vector<std::uint64_t> bits(static_cast<std::size_t>(B) * words, 0);
  std::vector<int> size(static_cast<std::size_t>(B), 0);
  auto mark = [&](int a, int t) {
    bits[static_cast<std::size_t>(a) * words + t / 64] |= std::uint64_t{1} << (t % 64);
    size[static_cast<std::size_t>(a)]++;
  };
  for (int a = 0; a < n; a++) mark(a, a);  // an external branch: its taxon alone
  for (int a = n; a < B; a++) {
    const int* paths = tree.ibrnchp[a - n]->paths;
    for (int t = 0; t < n; t++)
      if (paths[t] != 0) mark(a, t);
  }
  for (int a = 0; a < B; a++) {
    const std::uint64_t* wa = bits.data() + static_cast<std::size_t>(a) * words;
    const long sa = size[static_cast<std::size_t>(a)];
    for (int c = a; c < B; c++) {
      const std::uint64_t* wc = bits.data() + static_cast<std::size_t>(c) * words;
      long k11 = 0;
      for (int w = 0; w < words; w++) k11 += std::popcount(wa[w] & wc[w]);
      const long sc = size[static_cast<std::size_t>(c)];
      const long k10 = sa - k11, k01 = sc - k11, k00 = n - sa - sc + k11;
      const double count = static_cast<double>(k11 * k00 + k10 * k01);
      M[static_cast<std::size_t>(a) * B + c] = M[static_cast<std::size_t>(c) * B + a] = count;
    }
  }
}

// The least-squares lengths of a quartet in closed form: with A and B on one
// side of the internal branch and C and D on the other, the fit leaves d_AB
// and d_CD as they are and moves the four distances across by the same
// amount (the one combination of the six that no tree can fit), so the
// internal branch is the mean distance across less the mean of d_AB and
// d_CD, and the external branches split d_AB and d_CD by the mean
// differences across. x: external branches 0-3, then the internal one.
void quartetlengths(const Tree& tree, const double* dvec, double* x) {
  // dvec holds the lower triangle row by row: (1,0), (2,0), (2,1), (3,0), ...
  auto dist = [dvec](int i, int j) {
    return i > j ? dvec[i * (i - 1) / 2 + j] : dvec[j * (j - 1) / 2 + i];
  };
  const int* paths = tree.ibrnchp[0]->paths;
  const int A = 0;
  int B = 1;
  while (paths[B] != paths[A]) B++;
  const int C = B == 1 ? 2 : 1;
  const int D = 6 - B - C;
  const double ab = dist(A, B), cd = dist(C, D);
  const double ac = dist(A, C), ad = dist(A, D), bc = dist(B, C), bd = dist(B, D);
  const double across = ((ac - bc) + (ad - bd)) / 2;  // x_A - x_B
  const double within = ((ac - ad) + (bc - bd)) / 2;  // x_C - x_D
  x[A] = (ab + across) / 2;
  x[B] = (ab - across) / 2;
  x[C] = (cd + within) / 2;
  x[D] = (cd - within) / 2;
  x[4] = (ac + ad + bc + bd) / 4 - (ab + cd) / 2;
}

}  // namespace

void luequation(Workspace&, double* m, double* b, int n) {
  Scratch<double, 32> scale(n, "scale in luequation");
  // Implicit pivoting: each row is judged relative to its largest entry.
  for (int i = 0; i < n; i++) {
    double big = 0.0;
    for (int j = 0; j < n; j++) big = std::max(big, std::fabs(m[i * n + j]));
    if (big == 0.0) {
      std::printf("\n\n\nHALT: PLEASE REPORT ERROR D TO DEVELOPERS\n\n\n");
      kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
    }
    scale[i] = 1.0 / big;
  }
  // Crout's method, column by column; row exchanges are applied to b at once.
  // The column at hand is worked on in a copy of its own (contiguous, as the
  // rows are), four rows at a time, each row's sum still taken in the order
  // of k: the terms with k below the group's first row together, then above
  // the diagonal those within the group, as the group's rows become final.
  Scratch<double, 32> col(n, "col in luequation");
  // s[r] -= the sum of m[i + r][k] col[k] over k < kend, for r = 0..3.
  auto four = [&](int i, int kend, double* s) {
    const double* r0 = m + static_cast<std::ptrdiff_t>(i) * n;
    const double *r1 = r0 + n, *r2 = r1 + n, *r3 = r2 + n;
    double s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    for (int k = 0; k < kend; k++) {
      const double c = col[k];
      s0 -= r0[k] * c;
      s1 -= r1[k] * c;
      s2 -= r2[k] * c;
      s3 -= r3[k] * c;
    }
    s[0] = s0;
    s[1] = s1;
    s[2] = s2;
    s[3] = s3;
  };
  auto one = [&](int i, int kend) {
    const double* row = m + static_cast<std::ptrdiff_t>(i) * n;
    double sum = col[i];
    for (int k = 0; k < kend; k++) sum -= row[k] * col[k];
    col[i] = sum;
  };
  for (int j = 0; j < n; j++) {
    for (int i = 0; i < n; i++) col[i] = m[i * n + j];
    int i = 0;
    for (; i + 4 <= j; i += 4) {
      double sums[4] = {col[i], col[i + 1], col[i + 2], col[i + 3]};
      four(i, i, sums);
      for (int r = 0; r < 4; r++) {
        const double* row = m + static_cast<std::ptrdiff_t>(i + r) * n;
        for (int k = i; k < i + r; k++) sums[r] -= row[k] * col[k];
        col[i + r] = sums[r];
      }
    }
    for (; i < j; i++) one(i, i);
    for (; i + 4 <= n; i += 4) {
      double sums[4] = {col[i], col[i + 1], col[i + 2], col[i + 3]};
      four(i, j, sums);
      for (int r = 0; r < 4; r++) col[i + r] = sums[r];
    }
    for (; i < n; i++) one(i, j);
    double big = 0.0;
    int imax = j;
    for (int r = j; r < n; r++) {
      m[r * n + j] = col[r];
      const double dum = scale[r] * std::fabs(col[r]);
      if (dum >= big) {
        big = dum;
        imax = r;
      }
    }
    for (int r = 0; r < j; r++) m[r * n + j] = col[r];
    if (imax != j) {
      for (int k = 0; k < n; k++) std::swap(m[imax * n + k], m[j * n + k]);
      std::swap(scale[imax], scale[j]);
      std::swap(b[imax], b[j]);
    }
    if (m[j * n + j] == 0.0) m[j * n + j] = 1e-20;
    for (int r = j + 1; r < n; r++) m[r * n + j] /= m[j * n + j];
  }
  // Forward substitution with the unit lower triangle, then back substitution.
  for (int i = 1; i < n; i++) {
    double sum = b[i];
    for (int k = 0; k < i; k++) sum -= m[i * n + k] * b[k];
    b[i] = sum;
  }
  for (int i = n - 1; i >= 0; i--) {
    double sum = b[i];
    for (int k = i + 1; k < n; k++) sum -= m[i * n + k] * b[k];
    b[i] = sum / m[i * n + i];
  }
}

void lslength(Workspace& ws, Tree& tree, const double* dvec, int n, int ni, double* out, int mode) {
  const int B = n + ni;
  const std::size_t BB = static_cast<std::size_t>(B) * B;
  Scratch<double, 16> x(B, "b in lslength");
  Scratch<int, 16> onpath(B, "path in lslength");
  const PathSets sets(tree, n, ni);

  if (n == 4 && ni == 1) {
    quartetlengths(tree, dvec, x.data());
  } else {
    Scratch<double, 64> M(BB, "M in lslength");
    // Normal equations of the unweighted fit: M[a][c] counts the pairs whose
    // path holds both branches, x[a] sums the distances of the pairs through a.
    int p = 0;
    for (int i = 1; i < n; i++)
      for (int j = 0; j < i; j++, p++) {
        const int len = sets.branches(i, j, n, onpath.data());
        for (int a = 0; a < len; a++) x[onpath[a]] += dvec[p];
      }
    paircounts(tree, n, ni, M.data());
    luequation(ws, M.data(), x.data(), B);
  }

  double rss = 0.0;
  int p = 0;
  for (int i = 1; i < n; i++)
    for (int j = 0; j < i; j++, p++) {
      const int len = sets.branches(i, j, n, onpath.data());
      double fit = 0.0;
      for (int a = 0; a < len; a++)
        if (x[onpath[a]] > 0.0) fit += x[onpath[a]];
      rss += (dvec[p] - fit) * (dvec[p] - fit);
    }
  tree.lsresidual = std::sqrt(rss);

  for (int j = 0; j < B; j++) {
    const double len = std::clamp(x[j], MINARC, MAXARC);
    Node* e = (j < n) ? tree.ebrnchp[j] : tree.ibrnchp[j - n];
    if (mode == 1)
      e->clocklength = e->opposite->clocklength = len;
    else
      e->length = e->opposite->length = len;
    out[j] = len;
  }
}

}  // namespace kw
