#include "likelihood/distances.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "base/threads.hpp"
#include "model/minimise.hpp"

namespace kw {

namespace {
constexpr double MINDIST = 0.001;
constexpr double MAXDIST = 900.0;
}  // namespace


namespace {

// Minus the log-likelihood of the pair of pattern rows a, b at distance t,
// with ltprobr as the scratch for the transition matrices.
double pairnegloglkl(const EngineContext& ctx, dcube& ltprobr, const char* a, const char* b, double t) {
  const SitePatterns& pt = ctx.sites;
  const int n = ctx.tpmradix;
  const int C = ctx.numcats;
  const double f = ctx.fracinv;
  const double w = 1.0 - f;
  for (int c = 0; c < C; c++) tprobmtrx(ctx, ltprobr[c][0], t * ctx.Rates[c]);
  // Per pattern the probability of state b given state a: the variable
  // part w * mean_c P_ab(t r_c) plus, for equal states, the invariable part
  // f. Both are conditional on a; the factor pi_a they share is left out,
  // it does not depend on t. A pattern with an unknown state adds a constant.
  double sum = 0.0;
  for (int k = 0; k < pt.Numptrn; k++) {
    double L;
    if (a[k] == n || b[k] == n) {
      L = w;
    } else {
      const int offset = a[k] * n + b[k];
      double s = 0.0;
      for (int c = 0; c < C; c++) s += ltprobr[c][0][offset];
      L = (C == 1) ? w * s : w * s / C;
      if (a[k] == b[k]) L += f;
    }
    sum += pt.Weight[k] * std::log(L);
  }
  return -sum;
}

double searchdistance(const EngineContext& ctx, int i, int j, double start,
                      const PairTable* pairs) {
  if (i == j || start == 0.0) return 0.0;
  PairSites ps;
  if (pairs != nullptr && pairs->taxa > 0)
    pairsites(*pairs, std::min(i, j), std::max(i, j), ps);
  else
    pairsites(ctx, (*ctx.sites.Seqpat)[i], (*ctx.sites.Seqpat)[j], ps);
  double guess = start;
  if (start <= MINDIST) guess = 1.001;
  if (start >= MAXDIST) guess = 899.0;
  // Newton steps on the exact derivatives of the state-pair objective reach
  // optima at least as good as the derivative-free search with tolerance
  // 1e-6 in fewer evaluations; a last step of at most 1e-6 t leaves the
  // distance right far beyond its printed digits.
  double curv;
  return newtonmin(
      [&](double t, double& d1, double& d2) { pairobjective(ctx, ps, t, d1, d2); }, curv,
      MINDIST, guess, MAXDIST, 1e-6);
}

// Threads for the distances: as for the quartets, and no more than a
// quarter of the rows.
int distancethreads(int numthreads, int rows) {
  return threadcount(numthreads, static_cast<std::uint64_t>(std::max(rows / 4, 0)));
}

// row(i) for every row 0 .. n-1 of a pair matrix, on threads threads, each
// taking the next row not yet taken: what row(i) writes must be row i's own
// (the pairs (i, j > i)), and the result does not depend on the threads.
template <class Row>
void eachrow(int threads, int n, Row&& row) {
  std::atomic<int> nextrow{0};
  auto work = [&] {
    for (int i; (i = nextrow.fetch_add(1)) < n;) row(i);
  };
  std::vector<std::thread> helpers;
  for (int t = 0; t < threads - 1; t++) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
}

}  // namespace

void initdistan(const EngineContext& ctx, dmatrix& D, int numthreads) {
  const SitePatterns& pt = ctx.sites;
  const int n = ctx.tpmradix;
  eachrow(distancethreads(numthreads, pt.Maxspc), pt.Maxspc, [&](int i) {
    D[i][i] = 0.0;
    for (int j = i + 1; j < pt.Maxspc; j++) {
      const char* si = (*pt.Seqpat)[i];
      const char* sj = (*pt.Seqpat)[j];
      // Whole sites, counted as integers without branches: the loop
      // vectorises.
      const int* weight = pt.Weight;
      int differ = 0;
      for (int k = 0; k < pt.Numptrn; k++) {
        const int a = si[k], b = sj[k];
        differ += ((a < n) & (b < n) & (a != b)) * weight[k];
      }
      const double s = differ;
      double d = 0.0;
      if (s > 0.0) {
        double p = s / pt.Maxsite;
        double a = 1.0 - n * p / (n - 1);
        if (a > 0.0 && !ctx.doublets)
          d = -100.0 * (n - 1) / n * std::log(a);
        else
          d = 100.0 * p;
        d = std::min(std::max(d, MINDIST), MAXDIST);
      }
      D[i][j] = D[j][i] = d;
    }
  });
}

double pairlkl(Workspace& ws, double t) {
  return pairnegloglkl(ws.ctx(), ws.ltprobr, ws.seqchi, ws.seqchj, t);
}

void pairsites(const EngineContext& ctx, const char* a, const char* b, PairSites& ps) {
  const SitePatterns& pt = ctx.sites;
  const int n = ctx.tpmradix;
  // The counts of every state pair, and of the patterns with an unknown
  // state in the last cell, n * n: four tables taking the patterns by turns,
  // so that consecutive patterns of one pair do not wait for each other's
  // count (integers: the sum does not depend on how they are shared).
  constexpr int CELLS = maxtpmradix * maxtpmradix + 1;
  int sites[4][CELLS] = {};
  const int none = n * n;
  int cells[(maxtpmradix + 1) * (maxtpmradix + 1)];  // the cell of each pair of codes
  for (int x = 0; x <= n; x++)
    for (int y = 0; y <= n; y++) cells[x * (n + 1) + y] = (x == n || y == n) ? none : x * n + y;
  auto cell = [&](int k) { return cells[a[k] * (n + 1) + b[k]]; };
  const int* w = pt.Weight;
  int k = 0;
  for (; k + 4 <= pt.Numptrn; k += 4) {
    sites[0][cell(k)] += w[k];
    sites[1][cell(k + 1)] += w[k + 1];
    sites[2][cell(k + 2)] += w[k + 2];
    sites[3][cell(k + 3)] += w[k + 3];
  }
  for (; k < pt.Numptrn; k++) sites[0][cell(k)] += w[k];
  auto count = [&](int c) { return sites[0][c] + sites[1][c] + sites[2][c] + sites[3][c]; };
  ps.count = 0;
  for (int x = 0; x < n; x++)
    for (int y = 0; y < n; y++)
      if (const int m = count(x * n + y); m > 0) {
        ps.from[ps.count] = x;
        ps.to[ps.count] = y;
        ps.weight[ps.count] = m;
        ps.count++;
      }
  ps.unknown = count(none);
}

namespace {

// Pairs (i, j), i < j, before row i.
std::size_t pairsbefore(int n, int i) {
  const std::size_t N = static_cast<std::size_t>(n), I = static_cast<std::size_t>(i);
  return I * (2 * N - I - 1) / 2;
}

}  // namespace

std::uint64_t pairtablebytes(const EngineContext& ctx) {
  const std::uint64_t n = static_cast<std::uint64_t>(ctx.sites.Maxspc);
  const std::uint64_t r = static_cast<std::uint64_t>(ctx.tpmradix);
  const std::uint64_t entries = std::min<std::uint64_t>(ctx.sites.Numptrn, r * r);
  const std::uint64_t pairs = n * (n - 1) / 2;
  const std::uint64_t bytes =
      pairs * (entries * (2 + sizeof(int)) + sizeof(std::size_t) + sizeof(int));
  return bytes <= PAIRTABLEBYTES ? bytes : 0;
}

PairTable pairtable(const EngineContext& ctx, int numthreads) {
  PairTable t;
  if (pairtablebytes(ctx) == 0) return t;
  const int n = ctx.sites.Maxspc;
  const std::size_t pairs = pairsbefore(n, n - 1);
  // Each row's pairs counted on their own, then joined in row order.
  struct Row {
    std::vector<std::size_t> count;
    std::vector<unsigned char> from, to;
    std::vector<int> weight, unknown;
  };
  std::vector<Row> rows(static_cast<std::size_t>(n));
  std::atomic<int> nextrow{0};
  auto work = [&] {
    PairSites ps;
    for (int i; (i = nextrow.fetch_add(1)) < n;) {
      Row& r = rows[static_cast<std::size_t>(i)];
      for (int j = i + 1; j < n; j++) {
        pairsites(ctx, (*ctx.sites.Seqpat)[i], (*ctx.sites.Seqpat)[j], ps);
        r.count.push_back(static_cast<std::size_t>(ps.count));
        for (int k = 0; k < ps.count; k++) {
          r.from.push_back(static_cast<unsigned char>(ps.from[k]));
          r.to.push_back(static_cast<unsigned char>(ps.to[k]));
          r.weight.push_back(static_cast<int>(ps.weight[k]));
        }
        r.unknown.push_back(static_cast<int>(ps.unknown));
      }
    }
  };
  const int threads = distancethreads(numthreads, n);
  std::vector<std::thread> helpers;
  for (int h = 0; h < threads - 1; h++) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
  t.first.reserve(pairs + 1);
  t.first.push_back(0);
  for (const Row& r : rows) {
    for (std::size_t c : r.count) t.first.push_back(t.first.back() + c);
    t.from.insert(t.from.end(), r.from.begin(), r.from.end());
    t.to.insert(t.to.end(), r.to.begin(), r.to.end());
    t.weight.insert(t.weight.end(), r.weight.begin(), r.weight.end());
    t.unknown.insert(t.unknown.end(), r.unknown.begin(), r.unknown.end());
  }
  t.taxa = n;
  return t;
}

void pairsites(const PairTable& t, int i, int j, PairSites& ps) {
  const std::size_t p = pairsbefore(t.taxa, i) + static_cast<std::size_t>(j - i - 1);
  const std::size_t b = t.first[p], e = t.first[p + 1];
  ps.count = static_cast<int>(e - b);
  for (std::size_t k = b; k < e; k++) {
    ps.from[k - b] = t.from[k];
    ps.to[k - b] = t.to[k];
    ps.weight[k - b] = t.weight[k];
  }
  ps.unknown = t.unknown[p];
}

double pairobjective(const EngineContext& ctx, const PairSites& ps, double t, double& d1,
                     double& d2) {
  const int n = ctx.tpmradix;
  const int C = ctx.numcats;
  const double f = ctx.fracinv;
  const double w = 1.0 - f;
  // P_ab(r t) = sum_m Evec[a][m] Ievc[m][b] exp(Eval[m] r t): the mean over
  // the categories and its derivatives need, per eigenvalue, the sums over
  // the categories of exp(x t), x exp(x t) and x^2 exp(x t) with x = Eval[m] r.
  double s0[maxtpmradix], s1[maxtpmradix], s2[maxtpmradix];
  for (int m = 0; m < n; m++) {
    s0[m] = s1[m] = s2[m] = 0.0;
    for (int c = 0; c < C; c++) {
      const double x = ctx.Eval[m] * ctx.Rates[c];
      const double e = std::exp(x * t);
      s0[m] += e;
      s1[m] += x * e;
      s2[m] += x * x * e;
    }
  }
  // As in pairlkl: per site the variable part w * mean_c P_ab(t r_c), plus
  // f for equal states; a site with an unknown state adds log w.
  const double scale = w / C;
  double sum = ps.unknown * std::log(w), g = 0.0, h = 0.0;
  for (int k = 0; k < ps.count; k++) {
    const int a = ps.from[k], b = ps.to[k];
    const double* evec = ctx.Evec[a];
    double p0 = 0.0, p1 = 0.0, p2 = 0.0;
    for (int m = 0; m < n; m++) {
      const double v = evec[m] * ctx.Ievc[m][b];
      p0 += v * s0[m];
      p1 += v * s1[m];
      p2 += v * s2[m];
    }
    // the absolute value of tiny negatives of rounding, as for P(t)
    if (p0 < 0.0) p0 = -p0, p1 = -p1, p2 = -p2;
    double L = scale * p0;
    if (a == b) L += f;
    const double l1 = scale * p1 / L, l2 = scale * p2 / L;
    sum += ps.weight[k] * std::log(L);
    g += ps.weight[k] * l1;
    h += ps.weight[k] * (l2 - l1 * l1);
  }
  d1 = -g;
  d2 = -h;
  return -sum;
}

double mldistance(Workspace& ws, int i, int j, double start) {
  if (i == j || start == 0.0) return 0.0;
  const EngineContext& ctx = ws.ctx();
  ws.seqchi = (*ctx.sites.Seqpat)[i];
  ws.seqchj = (*ctx.sites.Seqpat)[j];
  return searchdistance(ctx, i, j, start, nullptr);
}

void computedistan(Workspace& ws, dmatrix& D, int numthreads, const PairTable* pairs) {
  const EngineContext& ctx = ws.ctx();
  const int n = ctx.sites.Maxspc;
  const int threads = distancethreads(numthreads, n);
  // Every pair is searched on its own from its previous distance, so the
  // result does not depend on how the rows are shared among threads.
  if (threads == 1) {
    for (int i = 0; i < n; i++)
      for (int j = i; j < n; j++) {
        D[i][j] = pairs != nullptr ? searchdistance(ctx, i, j, D[i][j], pairs)
                                   : mldistance(ws, i, j, D[i][j]);
        D[j][i] = D[i][j];
      }
    return;
  }
  eachrow(threads, n, [&](int i) {
    for (int j = i + 1; j < n; j++) {
      D[i][j] = searchdistance(ctx, i, j, D[i][j], pairs);
      D[j][i] = D[i][j];
    }
  });
}

void changedistan(const dmatrix& dmat, double* dvec, int n) {
  int k = 0;
  for (int i = 1; i < n; i++)
    for (int j = 0; j < i; j++) dvec[k++] = dmat[i][j];
}

double averagedist(int n, const dmatrix& dmat, double* mean, double* min, double* max, double* sd,
                   double* var) {
  const double pairs = static_cast<double>(n) * (n - 1) / 2.0;
  double sum = 0.0;
  *min = *max = dmat[0][1];
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      sum += dmat[i][j];
      *min = std::min(*min, dmat[i][j]);
      *max = std::max(*max, dmat[i][j]);
    }
  double meanunits = sum / pairs;
  *mean = meanunits / 100.0;
  *min /= 100.0;
  *max /= 100.0;
  double ss = 0.0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      double dev = dmat[i][j] / 100.0 - *mean;
      ss += dev * dev;
    }
  // A single pair has no spread.
  *var = pairs > 1.0 ? ss / (pairs - 1.0) : 0.0;
  *sd = std::sqrt(*var);
  return meanunits;
}

}  // namespace kw
