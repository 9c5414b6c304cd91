#include "likelihood/clock.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "likelihood/distances.hpp"
#include "likelihood/lslength.hpp"
#include "likelihood/treelkl.hpp"
#include "model/minimise.hpp"

namespace kw {

namespace {

// Least gap between the heights at the two ends of a branch.
constexpr double MINGAP = 0.001;
// Search tolerance of the heights.
constexpr double HEIGHTTOL = 0.0001;
// The fit has converged when an iteration gains less than this.
constexpr double GAINED = 0.001;
constexpr int MAXITC = 100;

Node* branchnode(Workspace& ws, int b) {
  Tree& t = *ws.Ctree;
  return b < ws.Numspc ? t.ebrnchp[b] : t.ibrnchp[b - ws.Numspc];
}

void setclocklength(Node* x, double len) { x->clocklength = x->opposite->clocklength = len; }

// Every other node of x's ring gets the mark -1.
void markring(Node* x) {
  for (Node* q = x->next; q != x; q = q->next) q->height = -1.0;
}

// The highest child of the vertex whose entry node is v (leaves are at 0).
double highestchild(const Node* v) {
  double h = 0.0;
  for (const Node* q = v->next; q != v; q = q->next) h = std::max(h, q->opposite->height);
  return h;
}

// The children's branches of v reach up to v's height.
void setchildlengths(Node* v) {
  for (Node* q = v->next; q != v; q = q->next) setclocklength(q, v->height - q->opposite->height);
}

bool nexttoroot(const Workspace& ws, const Node* v) {
  return v == ws.rootbr || v->opposite == ws.rootbr;
}

// Height of the vertex above v: the positive mark round its ring.
double parentheight(const Node* v) {
  const Node* q = v->opposite;
  while (q->height <= 0.0) q = q->next;
  return q->height;
}

// The root branch reaches from both its ends up to the root.
void setrootlength(Workspace& ws) {
  Node* r = ws.rootbr;
  setclocklength(r, (ws.hroot - r->height) + (ws.hroot - r->opposite->height));
}

// The branch from v up to its parent, or through the root to the other end
// of the root branch.
void setlengthabove(Workspace& ws, Node* v) {
  if (nexttoroot(ws, v))
    setclocklength(v, (ws.hroot - v->height) + (ws.hroot - v->opposite->height));
  else
    setclocklength(v, parentheight(v) - v->height);
}

double clockvariance(const Workspace& ws, double curv) {
  const double cap = ws.maxhroot * ws.maxhroot;
  return std::fabs(curv) > 1.0 / cap ? 1.0 / std::fabs(curv) : cap;
}

double clocklkl(Workspace& ws) {
  Tree& t = *ws.Ctree;
  t.lklhdc = treelkl(ws, t, 1);
  return t.lklhdc;
}

}  // namespace

void findheights(Workspace& ws, Node* p) {
  if (p->next == nullptr) return;
  Tree& t = *ws.Ctree;
  p->height = 1.0;
  markring(p);
  Node* x = p;
  while (x->next != p) {
    x = x->next->opposite;
    if (x->next == nullptr) {
      x = x->opposite;  // a leaf: back to its vertex
    } else if (x->height == 0.0) {
      x->height = 1.0;  // a vertex entered for the first time
      markring(x);
    } else if (x->opposite->height == 1.0) {
      t.heights[ws.Numhts++] = x->opposite;  // back from a finished vertex
    }
  }
  t.heights[ws.Numhts++] = p;
}

void initclock(Workspace& ws, int b) {
  Tree& t = *ws.Ctree;
  ws.clockmode = 1;
  changedistan(*ws.ctx().Distanmat, t.Distanvec.data(), ws.Numspc);
  lslength(ws, t, t.Distanvec.data(), ws.Numspc, ws.Numibrnch, t.Brnlength.data(), 1);
  ws.rootbr = branchnode(ws, b);

  auto clear = [](Node* x) {
    x->height = x->opposite->height = 0.0;
    x->heightvar = x->opposite->heightvar = 0.0;
  };
  for (int i = 0; i < ws.Numspc; i++) clear(t.ebrnchp[i]);
  for (int j = 0; j < ws.Numibrnch; j++) clear(t.ibrnchp[j]);

  ws.Numhts = 0;
  findheights(ws, ws.rootbr);
  findheights(ws, ws.rootbr->opposite);

  // Children before parents: each vertex at least MINGAP above its highest
  // child, else at the mean of the heights its children's least-squares
  // branches reach.
  for (int k = 0; k < ws.Numhts; k++) {
    Node* v = t.heights[k];
    double reach = 0.0;
    int children = 0;
    for (Node* q = v->next; q != v; q = q->next) {
      reach += q->opposite->height + q->clocklength;
      children++;
    }
    v->height = std::max(highestchild(v) + MINGAP, reach / children);
    setchildlengths(v);
  }

  const double h1 = ws.rootbr->height, h2 = ws.rootbr->opposite->height;
  ws.hroot = std::max(std::max(h1, h2) + MINGAP, (h1 + h2 + ws.rootbr->clocklength) / 2.0);
  ws.maxhroot = 5.0 * ws.hroot;
  setrootlength(ws);
}

double rheightlkl(Workspace& ws, double x) {
  ws.hroot = x;
  setrootlength(ws);
  return -clocklkl(ws);
}

double heightlkl(Workspace& ws, double x) {
  Node* v = ws.chep;
  v->height = x;
  setchildlengths(v);
  setlengthabove(ws, v);
  return -clocklkl(ws);
}

void optrheight(Workspace& ws) {
  const double xmin = std::max(ws.rootbr->height, ws.rootbr->opposite->height) + MINGAP;
  const double x0 = std::min(ws.maxhroot, std::max(xmin, ws.hroot));
  double fx, curv;
  const double x = onedimenmin([&ws](double h) { return rheightlkl(ws, h); }, fx, curv, xmin, x0,
                               ws.maxhroot, HEIGHTTOL);
  ws.varhroot = clockvariance(ws, curv);
  ws.hroot = x;
  setrootlength(ws);
}

void optheight(Workspace& ws, Node* v) {
  ws.chep = v;
  const double lower = highestchild(v) + MINGAP;
  // A vertex and its parent both held at their lower bounds can leave the
  // upper bound a rounding step below the lower one: the interval is then
  // the one point.
  const double upper =
      std::max(lower, (nexttoroot(ws, v) ? ws.hroot : parentheight(v)) - MINGAP);
  double start = v->height;
  if (start < lower) start = lower;
  if (start > upper) start = upper;
  double x;
  if (start == lower && start == upper) {
    // Nothing to search: the vertex is held at the one height left, and its
    // variance is the cap of the root height's.
    x = start;
    v->heightvar = ws.maxhroot * ws.maxhroot;
  } else {
    double fx, curv;
    x = onedimenmin([&ws](double h) { return heightlkl(ws, h); }, fx, curv, lower, start, upper,
                    HEIGHTTOL);
    v->heightvar = clockvariance(ws, curv);
  }
  v->height = x;
  setchildlengths(v);
  setlengthabove(ws, v);
}

namespace {

// The subtrees of the vertex list for the joint moves: in post order the
// vertices of the subtree of heights[k] are the size[k] entries ending at
// k, and floor[k] is the lowest height the vertex can take with every
// branch below it MINGAP long (MINGAP times the most branches on a path
// down to a leaf).
struct Subtrees {
  std::vector<double> floor, ratio;
  std::vector<int> size;
};

void subtreeshape(const Workspace& ws, Subtrees& s) {
  const Tree& t = *ws.Ctree;
  s.floor.assign(ws.Numhts, 0.0);
  s.ratio.assign(ws.Numhts, 0.0);
  s.size.assign(ws.Numhts, 1);
  for (int k = 0; k < ws.Numhts; k++) {
    const Node* v = t.heights[k];
    double f = 0.0;
    int j = k - 1;
    for (const Node* q = v->next; q != v; q = q->next) {
      if (q->opposite->next == nullptr) continue;
      f = std::max(f, s.floor[j]);
      s.size[k] += s.size[j];
      j -= s.size[j];
    }
    s.floor[k] = f + MINGAP;
  }
}

// The height of the vertex above the entry node u: its parent's or the root's.
double above(const Workspace& ws, const Node* u) {
  return nexttoroot(ws, u) ? ws.hroot : parentheight(u);
}

// Where the vertices of entries [lo, hi) stand between their floor and the
// highest height their parent leaves them, as a fraction of that range.
void takeratios(const Workspace& ws, Subtrees& s, int lo, int hi) {
  const Tree& t = *ws.Ctree;
  for (int k = lo; k < hi; k++) {
    const Node* u = t.heights[k];
    const double range = above(ws, u) - MINGAP - s.floor[k];
    s.ratio[k] = range > 0.0 ? std::clamp((u->height - s.floor[k]) / range, 0.0, 1.0) : 0.0;
  }
}

// The vertices of entries [lo, hi) back at their fractions below their
// parents (parents first), and their children's branches.
void applyratios(Workspace& ws, const Subtrees& s, int lo, int hi) {
  Tree& t = *ws.Ctree;
  for (int k = hi - 1; k >= lo; k--) {
    Node* u = t.heights[k];
    u->height = s.floor[k] + s.ratio[k] * (above(ws, u) - MINGAP - s.floor[k]);
  }
  for (int k = lo; k < hi; k++) setchildlengths(t.heights[k]);
}

// The lowest root height: MINGAP above the floors of both ends of the root
// branch.
double rootfloor(const Workspace& ws, const Subtrees& s) {
  const Node* r = ws.rootbr;
  double lower = 0.0;
  for (int k = 0; k < ws.Numhts; k++)
    if (ws.Ctree->heights[k] == r || ws.Ctree->heights[k] == r->opposite)
      lower = std::max(lower, s.floor[k]);
  return lower + MINGAP;
}

// The whole tree as the root height and every vertex's fraction.
void getshape(Workspace& ws, Subtrees& s, std::vector<double>& out) {
  takeratios(ws, s, 0, ws.Numhts);
  out.assign(s.ratio.begin(), s.ratio.end());
  out.push_back(ws.hroot);
}

// The branch number of the branch of node x: external branches are
// numbered by their taxon, internal ones after them.
int branchindex(const Workspace& ws, const Node* x) {
  if (x->next == nullptr) return x->number;
  if (x->opposite->next == nullptr) return x->opposite->number;
  return ws.Numspc + x->number;
}

// The joint step: quasi-Newton (BFGS, 1970) over the whole shape at once,
// the fraction of every vertex and the root height, from the analytic
// gradient (the derivatives of all branch lengths from one walk, taken to
// the heights by the chain rule). Fractions at a bound whose gradient
// points outside are held there for the step. Stops when a step gains less
// than 1e-6 or none is found; leaves the best shape and returns its lnL.
class JointStep {
 public:
  JointStep(Workspace& ws, Subtrees& s) : ws_(ws), s_(s), n_(ws.Numhts + 1) {}

  double run(double lnl) {
    hs_ = ws_.hroot;
    std::vector<double> x, lo(n_, 0.0), hi(n_, 1.0), g, xn, gn, d(n_), sv(n_), yv(n_);
    getshape(ws_, s_, x);
    x[n_ - 1] /= hs_;
    lo[n_ - 1] = rootfloor(ws_, s_) / hs_;
    hi[n_ - 1] = ws_.maxhroot / hs_;
    double f = -lnl;
    gradient(g);
    std::vector<double> hm(static_cast<std::size_t>(n_) * n_, 0.0);
    auto identity = [&] {
      std::fill(hm.begin(), hm.end(), 0.0);
      for (int i = 0; i < n_; i++) hm[static_cast<std::size_t>(i) * n_ + i] = 1.0;
    };
    identity();
    bool fresh = true;
    for (int it = 0; it < 500; it++) {
      std::vector<char> isfree(n_);
      for (int i = 0; i < n_; i++)
        isfree[i] = !((x[i] <= lo[i] && g[i] > 0.0) || (x[i] >= hi[i] && g[i] < 0.0));
      double slope = 0.0;
      for (int i = 0; i < n_; i++) {
        d[i] = 0.0;
        if (!isfree[i]) continue;
        for (int j = 0; j < n_; j++)
          if (isfree[j]) d[i] -= hm[static_cast<std::size_t>(i) * n_ + j] * g[j];
        slope += d[i] * g[i];
      }
      if (!(slope < 0.0)) {
        if (fresh) break;
        identity();
        fresh = true;
        it--;
        continue;
      }
      // The first steps of a fresh start move no fraction by more than 0.1.
      double alpha = 1.0;
      if (fresh) {
        double big = 0.0;
        for (int i = 0; i < n_; i++) big = std::max(big, std::fabs(d[i]));
        if (big > 0.1) alpha = 0.1 / big;
      }
      double fn = f;
      bool moved = false;
      for (int tries = 0; tries < 40; tries++, alpha *= 0.25) {
        xn = x;
        for (int i = 0; i < n_; i++) xn[i] = std::clamp(x[i] + alpha * d[i], lo[i], hi[i]);
        fn = -setx(xn);
        if (fn < f) {
          moved = true;
          break;
        }
      }
      if (!moved) {
        setx(x);
        if (fresh) break;
        identity();
        fresh = true;
        it--;
        continue;
      }
      gradient(gn);
      double sy = 0.0, yy = 0.0;
      for (int i = 0; i < n_; i++) {
        sv[i] = xn[i] - x[i];
        yv[i] = gn[i] - g[i];
        sy += sv[i] * yv[i];
        yy += yv[i] * yv[i];
      }
      if (sy > 1e-12) {
        if (fresh) {
          identity();
          for (int i = 0; i < n_; i++) hm[static_cast<std::size_t>(i) * n_ + i] = sy / yy;
        }
        update(hm, sv, yv, sy);
        fresh = false;
      }
      const double gain = f - fn;
      x.swap(xn);
      g.swap(gn);
      f = fn;
      if (gain < 1e-6) break;
    }
    return -setx(x);
  }

 private:
  // The shape x in place, and its lnL.
  double setx(const std::vector<double>& x) {
    const int n = n_ - 1;
    for (int k = 0; k < n; k++) s_.ratio[k] = x[k];
    ws_.hroot = x[n] * hs_;
    applyratios(ws_, s_, 0, n);
    setrootlength(ws_);
    return clocklkl(ws_);
  }

  // The gradient of minus the lnL at the shape in place.
  void gradient(std::vector<double>& g) {
    Tree& t = *ws_.Ctree;
    const int n = n_ - 1;
    branchslopes(ws_, t, 1, slopes_);
    g.assign(n_, 0.0);
    total_.assign(n, 0.0);
    double root = 2.0 * slopes_[branchindex(ws_, ws_.rootbr)];
    for (int k = 0; k < n; k++) {
      const Node* v = t.heights[k];
      double dv = -slopes_[branchindex(ws_, v)];
      for (const Node* q = v->next; q != v; q = q->next) dv += slopes_[branchindex(ws_, q)];
      // Through the vertices below, which keep their fractions.
      int j = k - 1;
      for (const Node* q = v->next; q != v; q = q->next) {
        if (q->opposite->next == nullptr) continue;
        dv += s_.ratio[j] * total_[j];
        j -= s_.size[j];
      }
      total_[k] = dv;
      g[k] = -dv * (above(ws_, v) - MINGAP - s_.floor[k]);
      if (nexttoroot(ws_, v)) root += s_.ratio[k] * dv;
    }
    g[n] = -root * hs_;
  }

  // BFGS update of the inverse Hessian hm with the step sv and the change yv
  // of the gradient.
  void update(std::vector<double>& hm, const std::vector<double>& sv,
              const std::vector<double>& yv, double sy) {
    const double rho = 1.0 / sy;
    std::vector<double> hy(n_, 0.0);
    double yhy = 0.0;
    for (int i = 0; i < n_; i++) {
      for (int j = 0; j < n_; j++) hy[i] += hm[static_cast<std::size_t>(i) * n_ + j] * yv[j];
      yhy += yv[i] * hy[i];
    }
    for (int i = 0; i < n_; i++)
      for (int j = 0; j < n_; j++)
        hm[static_cast<std::size_t>(i) * n_ + j] +=
            (1.0 + rho * yhy) * rho * sv[i] * sv[j] - rho * (hy[i] * sv[j] + sv[i] * hy[j]);
  }

  Workspace& ws_;
  Subtrees& s_;
  int n_;
  double hs_ = 1.0;
  std::vector<double> slopes_, total_;
};

}  // namespace

double clock_lklhd(Workspace& ws, int b) {
  Tree& t = *ws.Ctree;
  ws.Numitc = 0;
  ws.Convergc = 0;
  initclock(ws, b);
  Subtrees s;
  subtreeshape(ws, s);
  double lnl = clocklkl(ws);
  do {
    ws.Numitc++;
    const double start = lnl;
    lnl = JointStep(ws, s).run(lnl);
    // One height at a time, parents before children: these give the
    // variances.
    optrheight(ws);
    for (int k = ws.Numhts - 1; k >= 0; k--) optheight(ws, t.heights[k]);
    lnl = clocklkl(ws);
    if (lnl - start < GAINED) ws.Convergc = 1;
  } while (ws.Convergc == 0 && ws.Numitc < MAXITC);
  return lnl;
}

double clock_alklhd(Workspace& ws, int b) {
  initclock(ws, b);
  return clocklkl(ws);
}

int findrootedge(Workspace& ws) {
  int best = 0;
  double bestlkl = clock_alklhd(ws, 0);
  ws.numbestroot = 1;
  for (int i = 1; i < ws.Numspc + ws.Numibrnch; i++) {
    const double lkl = clock_alklhd(ws, i);
    if (lkl > bestlkl) {
      best = i;
      bestlkl = lkl;
      ws.numbestroot = 1;
    } else if (lkl == bestlkl) {
      ws.numbestroot++;
    }
  }
  return best;
}

}  // namespace kw
