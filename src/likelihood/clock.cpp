#include "likelihood/clock.hpp"

#include <algorithm>
#include <cmath>

#include "likelihood/distances.hpp"
#include "likelihood/lslength.hpp"
#include "likelihood/treelkl.hpp"
#include "model/minimise.hpp"

namespace kw {

namespace {

// Least gap between the heights at the two ends of a branch.
constexpr double MINGAP = 0.001;
// Search tolerance of the heights, and how little a height may move in an
// iteration to count as settled.
constexpr double HEIGHTTOL = 0.0001;
constexpr double SETTLED = 0.0001;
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

double clock_lklhd(Workspace& ws, int b) {
  Tree& t = *ws.Ctree;
  ws.Numitc = 0;
  ws.Convergc = 0;
  initclock(ws, b);
  do {
    ws.Numitc++;
    int settled = 0;
    const double oldroot = ws.hroot;
    optrheight(ws);
    if (std::fabs(ws.hroot - oldroot) < SETTLED) settled++;
    // Parents before children.
    for (int k = ws.Numhts - 1; k >= 0; k--) {
      Node* v = t.heights[k];
      const double old = v->height;
      optheight(ws, v);
      if (std::fabs(v->height - old) < SETTLED) settled++;
    }
    if (settled == ws.Numhts + 1) ws.Convergc = 1;
  } while (ws.Convergc == 0 && ws.Numitc < MAXITC);
  return clocklkl(ws);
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
