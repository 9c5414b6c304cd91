#include "likelihood/treelkl.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "base/exit.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/lslength.hpp"
#include "likelihood/newick.hpp"
#include "model/eigen.hpp"
#include "model/minimise.hpp"

namespace kw {

namespace {

constexpr double LN2 = 0.69314718055994530942;

// Calls f with the number of states as a compile-time constant for the state
// spaces of the models (0 for any other count), so that the loops over
// states unroll and vectorise.
template <class F>
decltype(auto) withradix(int n, F&& f) {
  switch (n) {
    case 2: return f(std::integral_constant<int, 2>{});
    case 4: return f(std::integral_constant<int, 4>{});
    case 16: return f(std::integral_constant<int, 16>{});
    case 20: return f(std::integral_constant<int, 20>{});
    default: return f(std::integral_constant<int, 0>{});
  }
}

// The sizes every partial block of a context has.
struct Dims {
  int numcats, numptrn, radix;
};
Dims dims(const EngineContext& c) { return {c.numcats, c.sites.Numptrn, c.tpmradix}; }

double branchlength(const Node* x, int mode) { return mode == 1 ? x->clocklength : x->length; }

// ltprobr[c] := P(t * Rates[c]) for every category.
void setltprobr(Workspace& ws, double t) {
  const EngineContext& c = ws.ctx();
  for (int k = 0; k < c.numcats; k++) tprobmtrx(c, ws.ltprobr[k][0], t * c.Rates[k]);
}

// Leaf partials: column s of P for the known state s, all ones for the
// unknown code; copied from a table of the columns built once per category.
template <int N>
void tippartials(const double* P, const char* seq, double* out, Dims d) {
  const int n = N > 0 ? N : d.radix;
  double col[(maxtpmradix + 1) * maxtpmradix];
  for (int c = 0; c < d.numcats; c++) {
    const double* p = P + static_cast<std::size_t>(c) * n * n;
    for (int s = 0; s < n; s++)
      for (int i = 0; i < n; i++) col[s * n + i] = p[i * n + s];
    for (int i = 0; i < n; i++) col[n * n + i] = 1.0;
    double* o = out + static_cast<std::size_t>(c) * d.numptrn * n;
    for (int k = 0; k < d.numptrn; k++) {
      const double* src = col + static_cast<unsigned char>(seq[k]) * n;
      double* dst = o + static_cast<std::size_t>(k) * n;
      for (int i = 0; i < n; i++) dst[i] = src[i];
    }
  }
}

// x := P y for every category and pattern.
template <int N>
void carrypartials(const double* P, const double* y, double* x, Dims d) {
  const int n = N > 0 ? N : d.radix;
  for (int c = 0; c < d.numcats; c++) {
    const double* p = P + static_cast<std::size_t>(c) * n * n;
    const std::size_t plane = static_cast<std::size_t>(c) * d.numptrn * n;
    for (int k = 0; k < d.numptrn; k++) {
      const double* yk = y + plane + static_cast<std::size_t>(k) * n;
      double* xk = x + plane + static_cast<std::size_t>(k) * n;
      for (int i = 0; i < n; i++) {
        const double* row = p + i * n;
        double s = 0.0;
        for (int j = 0; j < n; j++) s += row[j] * yk[j];
        xk[i] = s;
      }
    }
  }
}

// x *= z element-wise, exponents added; a pattern whose largest entry over
// categories and states falls below the threshold is multiplied by the power
// of two that brings that entry into [1, 2).
template <int N>
void multiplypartials(double* x, int* sx, const double* z, const int* sz, Dims d) {
  const int n = N > 0 ? N : d.radix;
  const std::size_t plane = static_cast<std::size_t>(d.numptrn) * n;
  for (int k = 0; k < d.numptrn; k++) {
    double big = 0.0;
    for (int c = 0; c < d.numcats; c++) {
      double* xk = x + c * plane + static_cast<std::size_t>(k) * n;
      const double* zk = z + c * plane + static_cast<std::size_t>(k) * n;
      for (int s = 0; s < n; s++) {
        const double v = xk[s] * zk[s];
        xk[s] = v;
        big = v > big ? v : big;
      }
    }
    int e = sx[k] + sz[k];
    if (big < SCALETHRESHOLD && big > 0.0) {
      const int up = -std::ilogb(big);
      for (int c = 0; c < d.numcats; c++) {
        double* xk = x + c * plane + static_cast<std::size_t>(k) * n;
        for (int s = 0; s < n; s++) xk[s] = std::ldexp(xk[s], up);
      }
      e += up;
    }
    sx[k] = e;
  }
}

// catlkl[c][k] := sum over i of pi_i a[c][k][i] b[c][k][i].
template <int N>
void rootlkl(const double* a, const double* b, const double* pi, double* catlkl, Dims d) {
  const int n = N > 0 ? N : d.radix;
  const std::size_t cells = static_cast<std::size_t>(d.numcats) * d.numptrn;
  for (std::size_t ck = 0; ck < cells; ck++) {
    const double* ak = a + ck * n;
    const double* bk = b + ck * n;
    double sum = 0.0;
    for (int i = 0; i < n; i++) sum += ak[i] * bk[i] * pi[i];
    catlkl[ck] = sum;
  }
}

// catlkl[c][k] := sum over i of pi_i a[c][k][i] (sum over j of P_ij b[c][k][j]).
template <int N>
void internallkl(const double* P, const double* a, const double* b, const double* pi,
                 double* catlkl, Dims d) {
  const int n = N > 0 ? N : d.radix;
  for (int c = 0; c < d.numcats; c++) {
    const double* p = P + static_cast<std::size_t>(c) * n * n;
    const std::size_t cell = static_cast<std::size_t>(c) * d.numptrn;
    for (int k = 0; k < d.numptrn; k++) {
      const double* ak = a + (cell + k) * n;
      const double* bk = b + (cell + k) * n;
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

// catlkl[c][k] := sum over i of pi_i a[c][k][i] P_is for the leaf's state s,
// or sum over i of pi_i a[c][k][i] for the unknown code; from a table of
// pi_i P_is per state built once per category.
template <int N>
void externallkl(const double* P, const double* a, const char* seq, const double* pi,
                 double* catlkl, Dims d) {
  const int n = N > 0 ? N : d.radix;
  double w[(maxtpmradix + 1) * maxtpmradix];
  for (int c = 0; c < d.numcats; c++) {
    const double* p = P + static_cast<std::size_t>(c) * n * n;
    for (int s = 0; s < n; s++)
      for (int i = 0; i < n; i++) w[s * n + i] = pi[i] * p[i * n + s];
    for (int i = 0; i < n; i++) w[n * n + i] = pi[i];
    const std::size_t cell = static_cast<std::size_t>(c) * d.numptrn;
    for (int k = 0; k < d.numptrn; k++) {
      const double* ak = a + (cell + k) * n;
      const double* wk = w + static_cast<unsigned char>(seq[k]) * n;
      double sum = 0.0;
      for (int i = 0; i < n; i++) sum += ak[i] * wk[i];
      catlkl[cell + k] = sum;
    }
  }
}

// ln of the likelihood of one pattern: the variable part v (held multiplied
// by 2^e) plus the invariable part a.
double patternloglkl(double v, int e, double a) {
  if (e == 0) return std::log(v + a);
  const double lv = std::log(v) - e * LN2;
  if (a == 0.0) return lv;
  const double la = std::log(a);
  const double hi = std::max(lv, la), lo = std::min(lv, la);
  return hi + std::log1p(std::exp(lo - hi));
}

// The invariable part f * pi of pattern k (0 unless it is constant).
double invariablepart(const EngineContext& c, int k) {
  if (!c.sites.constpat[k]) return 0.0;
  return c.fracinv * c.Freqtpm[static_cast<unsigned char>((*c.sites.Seqpat)[0][k])];
}

// catlkl of tree for the internal branch in context at length t.
void fillinternal(Workspace& ws, Tree& tree, double t) {
  setltprobr(ws, t);
  const EngineContext& c = ws.ctx();
  const Dims d = dims(c);
  withradix(d.radix, [&](auto N) {
    internallkl<decltype(N)::value>(ws.ltprobr.data(), ws.partiali->data(), ws.partialj->data(),
                                    c.Freqtpm.data(), tree.catlkl.data(), d);
  });
  for (int k = 0; k < d.numptrn; k++) tree.catlklscale[k] = ws.scalei[k] + ws.scalej[k];
}

double internalobjective(Workspace& ws, Tree& tree, double t) {
  fillinternal(ws, tree, t);
  tree.lklhd = comptotloglkl(ws, tree.catlkl, tree.catlklscale);
  return -tree.lklhd;
}

double externalobjective(Workspace& ws, Tree& tree, double t) {
  setltprobr(ws, t);
  const EngineContext& c = ws.ctx();
  const Dims d = dims(c);
  withradix(d.radix, [&](auto N) {
    externallkl<decltype(N)::value>(ws.ltprobr.data(), ws.partiali->data(), ws.seqchi,
                                    c.Freqtpm.data(), tree.catlkl.data(), d);
  });
  for (int k = 0; k < d.numptrn; k++) tree.catlklscale[k] = ws.scalei[k];
  tree.lklhd = comptotloglkl(ws, tree.catlkl, tree.catlklscale);
  return -tree.lklhd;
}

void finish(Workspace& ws, Tree& tree, Node* x) {
  ws.partiali = &x->next->partials;
  ws.scalei = x->next->scale.data();
  ws.partialj = &x->opposite->next->partials;
  ws.scalej = x->opposite->next->scale.data();
  fillinternal(ws, tree, x->length);
}

// Minimises the objective over the length of x's branch from its current
// length; sets the length on both ends and the variance on x.
template <class Objective_>
void optimisebranch(Node* x, Objective_&& objective) {
  double start = x->length;
  if (x->length <= MINARC) start = 1.001;
  if (x->length >= MAXARC) start = 899.0;
  double fx, curv;
  const double t = onedimenmin(objective, fx, curv, MINARC, start, MAXARC, 1e-4);
  x->length = x->opposite->length = t;
  x->lengthvar = (std::fabs(curv) > 1.0 / MAXARCVAR) ? 1.0 / std::fabs(curv) : MAXARCVAR;
}

void optexternal(Workspace& ws, Tree& tree, Node* x) {
  ws.partiali = &x->next->partials;
  ws.scalei = x->next->scale.data();
  ws.seqchi = x->opposite->sequence;
  optimisebranch(x, [&ws, &tree](double t) { return externalobjective(ws, tree, t); });
}

void optinternal(Workspace& ws, Tree& tree, Node* x) {
  ws.partiali = &x->next->partials;
  ws.scalei = x->next->scale.data();
  ws.partialj = &x->opposite->next->partials;
  ws.scalej = x->opposite->next->scale.data();
  optimisebranch(x, [&ws, &tree](double t) { return internalobjective(ws, tree, t); });
}

// The total log-likelihood of the patterns, added one at a time in pattern
// order from the sum v of their category likelihoods (held multiplied by
// 2^e). Patterns seen once are multiplied together, with the product held as
// prod * 2^expo, and one logarithm is taken at the end: the logarithms are
// most of the cost of a branch objective. Repeated, scaled or very unlikely
// patterns are taken one by one.
class PatternLogSum {
 public:
  explicit PatternLogSum(const EngineContext& c) : c_(c), w_((1.0 - c.fracinv) / c.numcats) {}
  void add(int k, double v, int e) {
    const int* weight = c_.sites.Weight;
    const double a = invariablepart(c_, k);
    const double L = w_ * v + a;
    if (e != 0 || weight[k] != 1 || !(L >= 0x1p-300)) {
      sum_ += weight[k] * patternloglkl(w_ * v, e, a);
      return;
    }
    prod_ *= L;
    if (prod_ < 0x1p-300) {
      int x;
      prod_ = std::frexp(prod_, &x);
      expo_ += x;
    }
  }
  double value() const { return sum_ + (std::log(prod_) + expo_ * LN2); }

 private:
  const EngineContext& c_;
  double w_;
  double sum_ = 0.0;
  double prod_ = 1.0;
  int expo_ = 0;
};

// Log-likelihood of the quartet in tree from its five branch lengths, with
// no partials stored: leaves 0 and 1 meet at one end of the internal
// branch, leaves 2 and 3 at the other. The partials at both ends depend on
// a pattern only through the pair of states on that side, so they are worked
// out once per pair that occurs and every pattern takes the product of two.
template <int N>
double quartetloglkl(Workspace& ws, const Tree& tree, Dims d) {
  const EngineContext& ctx = ws.ctx();
  const int n = N > 0 ? N : d.radix;
  const int C = d.numcats;
  const int codes = n + 1;  // the states and the unknown code
  const int pairs = codes * codes;
  const std::size_t nn = static_cast<std::size_t>(n) * n;

  // P(t r_c) of branches 0-3 (external) and 4 (internal).
  double* P = ws.qtprob.data();
  for (int b = 0; b < 5; b++) {
    const double len = b < 4 ? tree.ebrnchp[b]->length : tree.ibrnchp[0]->length;
    for (int c = 0; c < C; c++)
      tprobmtrx(ctx, P + (static_cast<std::size_t>(b) * C + c) * nn, len * ctx.Rates[c]);
  }
  auto prob = [&](int b, int c) { return P + (static_cast<std::size_t>(b) * C + c) * nn; };
  // The tip partial of leaf state s at internal state i.
  auto tip = [&](const double* p, int i, int s) { return s < n ? p[i * n + s] : 1.0; };

  if (++ws.qstamp == 0) {  // the stamps went round: forget them all
    std::fill(ws.qpairstamp.data(), ws.qpairstamp.data() + 2 * pairs, 0);
    ws.qstamp = 1;
  }
  const int stamp = ws.qstamp;
  int* stamps = ws.qpairstamp.data();
  const double* pi = ctx.Freqtpm.data();

  // Leaves 0 and 1: their product carried across the internal branch.
  auto lowpair = [&](int s, int u) {
    double* out = ws.qpairs[static_cast<std::size_t>(s * codes + u)];
    for (int c = 0; c < C; c++) {
      const double *pa = prob(0, c), *pb = prob(1, c), *pint = prob(4, c);
      double x[maxtpmradix];
      for (int j = 0; j < n; j++) x[j] = tip(pa, j, s) * tip(pb, j, u);
      double* o = out + static_cast<std::size_t>(c) * n;
      for (int i = 0; i < n; i++) {
        const double* row = pint + i * n;
        double sum = 0.0;
        for (int j = 0; j < n; j++) sum += row[j] * x[j];
        o[i] = sum;
      }
    }
    return out;
  };
  // Leaves 2 and 3: their product with the frequencies.
  auto highpair = [&](int s, int u) {
    double* out = ws.qpairs[static_cast<std::size_t>(pairs + s * codes + u)];
    for (int c = 0; c < C; c++) {
      const double *pc = prob(2, c), *pd = prob(3, c);
      double* o = out + static_cast<std::size_t>(c) * n;
      for (int i = 0; i < n; i++) o[i] = pi[i] * tip(pc, i, s) * tip(pd, i, u);
    }
    return out;
  };

  PatternLogSum total(ctx);
  const unsigned char* sa = reinterpret_cast<const unsigned char*>(tree.ebrnchp[0]->sequence);
  const unsigned char* sb = reinterpret_cast<const unsigned char*>(tree.ebrnchp[1]->sequence);
  const unsigned char* sc = reinterpret_cast<const unsigned char*>(tree.ebrnchp[2]->sequence);
  const unsigned char* sd = reinterpret_cast<const unsigned char*>(tree.ebrnchp[3]->sequence);
  for (int k = 0; k < d.numptrn; k++) {
    const int low = sa[k] * codes + sb[k];
    const int high = sc[k] * codes + sd[k];
    const double* x = stamps[low] == stamp ? ws.qpairs[static_cast<std::size_t>(low)] : lowpair(sa[k], sb[k]);
    const double* y = stamps[pairs + high] == stamp ? ws.qpairs[static_cast<std::size_t>(pairs + high)]
                                                    : highpair(sc[k], sd[k]);
    stamps[low] = stamps[pairs + high] = stamp;
    double v = 0.0;
    for (int c = 0; c < C; c++) {
      const double* xc = x + static_cast<std::size_t>(c) * n;
      const double* yc = y + static_cast<std::size_t>(c) * n;
      double sum = 0.0;
      for (int i = 0; i < n; i++) sum += xc[i] * yc[i];
      v += sum;
    }
    total.add(k, v, 0);
  }
  return total.value();
}

}  // namespace

void productpartials(Workspace& ws, Node* x) {
  const Dims d = dims(ws.ctx());
  for (Node* z = x->next; z->next != x; z = z->next) {
    withradix(d.radix, [&](auto N) {
      multiplypartials<decltype(N)::value>(x->partials.data(), x->scale.data(), z->partials.data(),
                                           z->scale.data(), d);
    });
  }
}

void partialsexternal(Workspace& ws, Node* x, int mode) {
  setltprobr(ws, branchlength(x, mode));
  const Dims d = dims(ws.ctx());
  withradix(d.radix, [&](auto N) {
    tippartials<decltype(N)::value>(ws.ltprobr.data(), x->opposite->sequence, x->partials.data(),
                                    d);
  });
  std::fill(x->scale.data(), x->scale.data() + d.numptrn, 0);
}

void partialsinternal(Workspace& ws, Node* x, int mode) {
  setltprobr(ws, branchlength(x, mode));
  const Dims d = dims(ws.ctx());
  const Node* y = x->opposite->next;
  withradix(d.radix, [&](auto N) {
    carrypartials<decltype(N)::value>(ws.ltprobr.data(), y->partials.data(), x->partials.data(), d);
  });
  std::copy(y->scale.data(), y->scale.data() + d.numptrn, x->scale.data());
}

void initpartials(Workspace& ws, Tree& tree, int mode) {
  walktree(tree, [&](Node* x, bool external) {
    if (external) {
      partialsexternal(ws, x, mode);
    } else {
      productpartials(ws, x->opposite->next);
      partialsinternal(ws, x, mode);
    }
  });
}

double treelkl(Workspace& ws, Tree& tree, int mode) {
  initpartials(ws, tree, mode);
  Node* root = tree.root;
  productpartials(ws, root->next);
  const EngineContext& c = ws.ctx();
  const Dims d = dims(c);
  withradix(d.radix, [&](auto N) {
    rootlkl<decltype(N)::value>(root->partials.data(), root->next->partials.data(),
                                c.Freqtpm.data(), tree.catlkl.data(), d);
  });
  for (int k = 0; k < d.numptrn; k++) tree.catlklscale[k] = root->scale[k] + root->next->scale[k];
  return comptotloglkl(ws, tree.catlkl, tree.catlklscale);
}

double comptotloglkl(Workspace& ws, const dmatrix& catlkl, const ivector& catlklscale) {
  const EngineContext& ctx = ws.ctx();
  const int C = ctx.numcats;
  PatternLogSum total(ctx);
  for (int k = 0; k < ctx.sites.Numptrn; k++) {
    double v = 0.0;
    for (int c = 0; c < C; c++) v += catlkl[c][k];
    total.add(k, v, catlklscale[k]);
  }
  return total.value();
}

void allsitelkl(Workspace& ws, const dmatrix& catlkl, const ivector& catlklscale, double* out) {
  const EngineContext& ctx = ws.ctx();
  const int C = ctx.numcats;
  const double w = (1.0 - ctx.fracinv) / C;
  for (int k = 0; k < ctx.sites.Numptrn; k++) {
    double v = 0.0;
    for (int c = 0; c < C; c++) v += catlkl[c][k];
    out[k] = patternloglkl(w * v, catlklscale[k], invariablepart(ctx, k));
  }
}

double extlkl(Workspace& ws, double t) { return externalobjective(ws, *ws.Ctree, t); }

double intlkl(Workspace& ws, double t) { return internalobjective(ws, *ws.Ctree, t); }

void finishlkl(Workspace& ws, Node* x) { finish(ws, *ws.Ctree, x); }

void optexternalbranch(Workspace& ws, Node* x) { optexternal(ws, *ws.Ctree, x); }

void optinternalbranch(Workspace& ws, Node* x) { optinternal(ws, *ws.Ctree, x); }

double optlkl(Workspace& ws, Tree& tree) {
  ws.Converg = 0;
  initpartials(ws, tree, 0);
  ws.Numit = 1;
  // consecutive branches that moved by less than 1e-4, across passes
  int run = 0;
  while (ws.Converg == 0 && ws.Numit <= 100) {
    Node* q = tree.root;
    do {
      q = q->next->opposite;
      productpartials(ws, q->opposite->next);
      if (q->next == nullptr) {
        q = q->opposite;
        const double old = q->length;
        optexternal(ws, tree, q);
        run = (std::fabs(q->length - old) < 1e-4) ? run + 1 : 0;
        partialsexternal(ws, q, 0);
      } else if (q->lowerend == 1) {
        // the partials of everything above q's branch, carried down to q
        partialsinternal(ws, q, 0);
      } else {
        const double old = q->length;
        optinternal(ws, tree, q);
        const bool settled = std::fabs(q->length - old) < 1e-4;
        run = settled ? run + 1 : 0;
        if ((q->number == ws.Numibrnch - 1 && settled) || ws.Numit == 99) finish(ws, tree, q);
        partialsinternal(ws, q, 0);
      }
      if (run >= ws.Numbrnch) {
        ws.Converg = 1;
        break;
      }
    } while (q != tree.root);
    ws.Numit++;
  }
  return comptotloglkl(ws, tree.catlkl, tree.catlklscale);
}

double quartet_lklhd(Workspace& ws, int a, int b, int c, int d, double& len) {
  usequartet(ws);
  make_quartet(ws, a, b, c, d);
  ws.clockmode = 0;
  Tree& t = *ws.Ctree;
  lslength(ws, t, t.Distanvec.data(), 4, 1, t.Brnlength.data(), 0);
  t.lklhd = optlkl(ws, t);
  len = t.ibrnchp[0]->length;
  return t.lklhd;
}

double quartet_alklhd(Workspace& ws, int a, int b, int c, int d, double& len) {
  usequartet(ws);
  make_quartet(ws, a, b, c, d);
  ws.clockmode = 0;
  Tree& t = *ws.Ctree;
  lslength(ws, t, t.Distanvec.data(), 4, 1, t.Brnlength.data(), 0);
  const Dims dm = dims(ws.ctx());
  t.lklhd = withradix(dm.radix, [&](auto N) { return quartetloglkl<decltype(N)::value>(ws, t, dm); });
  len = t.ibrnchp[0]->length;
  return t.lklhd;
}

namespace {

// The user tree's log-likelihood at its own lengths, or from the
// least-squares start, optimised or not.
double usertree(Workspace& ws, int uselengths, bool optimise) {
  Tree& t = *ws.Ctree;
  ws.clockmode = 0;
  if (uselengths) {
    setextlength(t, ws.Numspc, ws.Numibrnch, t.Brnlength.data(), 0);
    t.lklhd = treelkl(ws, t, 0);
  } else {
    changedistan(*ws.ctx().Distanmat, t.Distanvec.data(), ws.Numspc);
    lslength(ws, t, t.Distanvec.data(), ws.Numspc, ws.Numibrnch, t.Brnlength.data(), 0);
    t.lklhd = optimise ? optlkl(ws, t) : treelkl(ws, t, 0);
  }
  return t.lklhd;
}

}  // namespace

double usertree_lklhd(Workspace& ws, int uselengths) { return usertree(ws, uselengths, true); }

double usertree_alklhd(Workspace& ws, int uselengths) { return usertree(ws, uselengths, false); }

ivector findbestratecombination(const Workspace& ws) {
  const Tree& t = *ws.Ctree;
  const EngineContext& ctx = ws.ctx();
  const int C = ctx.numcats;
  const double w = (1.0 - ctx.fracinv) / C;
  ivector bestrate = new_ivector(static_cast<std::size_t>(ctx.sites.Numptrn));
  for (int k = 0; k < ctx.sites.Numptrn; k++) {
    // Compared at the scale of the stored category likelihoods: multiplying
    // the invariable part by 2^e is exact.
    double best = std::ldexp(invariablepart(ctx, k), t.catlklscale[k]);
    int bestindex = 0;
    for (int c = 0; c < C; c++) {
      const double v = w * t.catlkl[c][k];
      if (v >= best) {
        best = v;
        bestindex = c + 1;
      }
    }
    bestrate[k] = bestindex;
  }
  return bestrate;
}

}  // namespace kw
