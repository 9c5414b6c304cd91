#include "likelihood/treelkl.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "likelihood/distances.hpp"
#include "likelihood/driver.hpp"
#include "likelihood/lslength.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/sitelkl.hpp"
#include "likelihood/sumtable.hpp"
#include "model/minimise.hpp"

namespace kw {

namespace {

double branchlength(const Node* x, int mode) { return mode == 1 ? x->clocklength : x->length; }

// The operations of initpartials, appended to ops.
void appendinit(Tree& tree, int mode, std::vector<PartialsOp>& ops) {
  walktree(tree, [&](Node* x, bool external) {
    if (external) {
      appendtip(x, branchlength(x, mode), ops);
    } else {
      appendproduct(x->opposite->next, ops);
      appendcarry(x, branchlength(x, mode), ops);
    }
  });
}

double internalobjective(Workspace& ws, Tree& tree, double t) {
  tree.lklhd = internalloglkl(ws, tree, t);
  return -tree.lklhd;
}

double externalobjective(Workspace& ws, Tree& tree, double t) {
  tree.lklhd = externalloglkl(ws, tree, t);
  return -tree.lklhd;
}

// Runs the operations collected in ws.ops and forgets them.
void flush(Workspace& ws) {
  runpartials(ws, ws.ops);
  ws.ops.clear();
}

// Appends to ws.ops the writing out of x's partials where they are a tip
// held: before a reader outside the walks.
void appendwrite(Node* x, std::vector<PartialsOp>& ops) {
  ops.push_back({PartialsOp::WRITE, x, nullptr, 0.0});
}

// The objective context of the internal branch whose upper end is x; the
// partials it reads written out by the operations it appends to ws.ops,
// which must run before they are read.
void internalcontext(Workspace& ws, Node* x) {
  appendwrite(x->next, ws.ops);
  appendwrite(x->opposite->next, ws.ops);
  ws.partiali = &x->next->partials;
  ws.scalei = x->next->scale.data();
  ws.partialj = &x->opposite->next->partials;
  ws.scalej = x->opposite->next->scale.data();
}

// Minimises minus the log-likelihood over the length of x's branch (in the
// objective context of ws, external or not) from its current length, from
// the branch's sum table, which it makes after the operations pending in
// ws.ops; sets the length on both ends and the variance on x from the exact
// curvature there. Newton steps on the derivatives of the sum table (the
// first, at the start, in the pass that makes the table), except for
// quartets of two-state data: there the likelihood along a branch often has
// several maxima (saturation, many unknown characters), and the search over
// the whole range of lengths that onedimenmin falls back on when the start
// does not lie at a minimum found better ones than Newton's steps did on
// real data (on trees of all taxa it did not).
void optimisebranch(Workspace& ws, Tree& tree, Node* x, bool external) {
  double start = x->length;
  if (x->length <= MINARC) start = 1.001;
  if (x->length >= MAXARC) start = 899.0;
  auto slopes = [&ws](double t, double& d1, double& d2) {
    sumtableslopes(ws, t, d1, d2);
    d1 = -d1;
    d2 = -d2;
  };
  double t, curv;
  if (ws.mlmode != MLQUARTET || ws.ctx().tpmradix != 2) {
    double g0, h0;
    branchsumtable(ws, tree, external, start, g0, h0);
    bool first = true;
    auto startslopes = [&](double u, double& d1, double& d2) {
      if (first && u == start) {
        d1 = -g0;
        d2 = -h0;
      } else {
        slopes(u, d1, d2);
      }
      first = false;
    };
    t = newtonmin(startslopes, curv, MINARC, start, MAXARC, 1e-4);
  } else {
    branchsumtable(ws, tree, external);
    double fx, d1;
    t = onedimenmin([&](double u) { return sumtablelkl(ws, tree, u); }, fx, curv, MINARC, start,
                    MAXARC, 1e-4);
    slopes(t, d1, curv);
  }
  x->length = x->opposite->length = t;
  x->lengthvar = (std::fabs(curv) > 1.0 / MAXARCVAR) ? 1.0 / std::fabs(curv) : MAXARCVAR;
}

// The objective context of the external branch whose upper end is x.
void externalcontext(Workspace& ws, Node* x) {
  appendwrite(x->next, ws.ops);
  ws.partiali = &x->next->partials;
  ws.scalei = x->next->scale.data();
  ws.seqchi = x->opposite->sequence;
}

// Optimise the branch whose upper end is x; the partials of x.next (and of
// x.opposite.next for an internal branch) hold the products of the other
// branches.
void optexternalbranch(Workspace& ws, Tree& tree, Node* x) {
  externalcontext(ws, x);
  optimisebranch(ws, tree, x, true);
}

void optinternalbranch(Workspace& ws, Tree& tree, Node* x) {
  internalcontext(ws, x);
  optimisebranch(ws, tree, x, false);
}

// catlkl of tree for the branch x, external or internal, at its final
// length, from the partials at both ends as its optimisation left them, and
// the log-likelihood from it.
double finishlkl(Workspace& ws, Tree& tree, Node* x) {
  const bool external = x->opposite->next == nullptr;
  if (external)
    externalcontext(ws, x);
  else
    internalcontext(ws, x);
  flush(ws);
  return external ? externalloglkl(ws, tree, x->length) : internalloglkl(ws, tree, x->length);
}

// The lengths of all branches of tree, external ones first.
void getlengths(const Workspace& ws, const Tree& tree, std::vector<double>& out) {
  out.clear();
  for (int i = 0; i < ws.Numspc; i++) out.push_back(tree.ebrnchp[i]->length);
  for (int j = 0; j < ws.Numibrnch; j++) out.push_back(tree.ibrnchp[j]->length);
}

// Sets every branch to from + alpha (to - from), held within the limits.
void setlengths(const Workspace& ws, Tree& tree, const std::vector<double>& from,
                const std::vector<double>& to, double alpha) {
  for (int b = 0; b < ws.Numbrnch; b++) {
    Node* x = b < ws.Numspc ? tree.ebrnchp[b] : tree.ibrnchp[b - ws.Numspc];
    const double t = std::clamp(to[b] + alpha * (to[b] - from[b]), MINARC, MAXARC);
    x->length = x->opposite->length = t;
  }
}

// The walk in ws.ops (on the storage at, as runpartialsblock), the root's
// category likelihoods between the partials ends.x and ends.y and the sum
// of the logs, in one pass over the blocks: the log-likelihood.
double rootwalk(Workspace& ws, Tree& tree, const OpStorage* at, const OpStorage& ends) {
  double* sums = blocksums(ws);
  runpartials(
      ws, ws.ops,
      [&](const PatternBlock& b) {
        rootcatlkl(ws, tree, ends.x, ends.sx, ends.y, ends.sy, b);
        sums[b.index * SUMSPERBLOCK] = blockloglkl(ws, tree.catlkl, tree.catlklscale, b);
      },
      at);
  double total = 0.0;
  for (int b = 0, n = patternblocks(ws); b < n; b++) total += sums[b * SUMSPERBLOCK];
  return total;
}

// The most trial blocks a walk may use: an eighth of the tree's branch ends
// with partials, so that the storage apart stays small beside the tree's.
int trialslots(const Workspace& ws) { return std::max(4, (ws.Numspc + 2 * ws.Numibrnch) / 8); }

// The storage of the walk in ws.ops on the trial blocks, into where, and
// that of the root's two ends a and b, into ends: each value of a node's
// partials (from the TIP or CARRY that makes it to its last reading) in a
// block of its own, which later values reuse. False when the walk needs more
// blocks than trialslots.
bool trialstorage(Workspace& ws, const Tree& tree, const Node* a, const Node* b,
                  std::vector<OpStorage>& where, OpStorage& ends) {
  const std::vector<PartialsOp>& ops = ws.ops;
  const Node* base = tree.nodes.data();
  auto id = [base](const Node* x) { return static_cast<std::size_t>(x - base); };
  const std::size_t m = ops.size();
  std::vector<std::size_t> last(tree.nodes.size(), 0);
  for (std::size_t j = 0; j < m; j++) {
    if (ops[j].kind != PartialsOp::TIP) last[id(ops[j].y)] = j;
    if (ops[j].kind == PartialsOp::PRODUCT) last[id(ops[j].x)] = j;
  }
  last[id(a)] = last[id(b)] = m;
  std::vector<int> slot(tree.nodes.size(), -1), freed, xslot(m), yslot(m, -1);
  const int most = trialslots(ws);
  int used = 0;
  for (std::size_t j = 0; j < m; j++) {
    const PartialsOp& op = ops[j];
    if (op.kind != PartialsOp::PRODUCT) {
      int s = used;
      if (!freed.empty()) {
        s = freed.back();
        freed.pop_back();
      } else if (used++ == most) {
        return false;
      }
      slot[id(op.x)] = s;
    }
    xslot[j] = slot[id(op.x)];
    if (op.kind != PartialsOp::TIP) {
      yslot[j] = slot[id(op.y)];
      if (last[id(op.y)] == j) freed.push_back(yslot[j]);
    }
  }
  const EngineContext& c = ws.ctx();
  while (static_cast<int>(ws.trialpartials.size()) < used) {
    ws.trialpartials.push_back(new_aligned_dcube(c.numcats, c.sites.Numptrn, c.shape.stride));
    ws.trialscale.push_back(new_ivector(c.sites.Numptrn));
  }
  where.resize(m);
  for (std::size_t j = 0; j < m; j++) {
    const std::size_t x = static_cast<std::size_t>(xslot[j]);
    where[j].x = ws.trialpartials[x].data();
    where[j].sx = ws.trialscale[x].data();
    if (yslot[j] >= 0) {
      const std::size_t y = static_cast<std::size_t>(yslot[j]);
      where[j].y = ws.trialpartials[y].data();
      where[j].sy = ws.trialscale[y].data();
    }
  }
  const std::size_t sa = static_cast<std::size_t>(slot[id(a)]);
  const std::size_t sb = static_cast<std::size_t>(slot[id(b)]);
  ends = {ws.trialpartials[sa].data(), ws.trialscale[sa].data(), ws.trialpartials[sb].data(),
          ws.trialscale[sb].data()};
  return true;
}

// After treelkl the partials are those of initpartials but for the end
// below the root, which the root's product multiplied: its operations of
// the walk again.
void undorootproduct(Workspace& ws, Tree& tree) {
  Node* x = tree.root->next;
  ws.ops.clear();
  appendinit(tree, 0, ws.ops);
  std::size_t from = ws.ops.size();
  for (std::size_t j = 0; j < ws.ops.size(); j++)
    if (ws.ops[j].x == x && ws.ops[j].kind != PartialsOp::PRODUCT) from = j;
  std::vector<PartialsOp> redo;
  for (std::size_t j = from; j < ws.ops.size(); j++)
    if (ws.ops[j].x == x) redo.push_back(ws.ops[j]);
  ws.ops.clear();
  runpartials(ws, redo);
}

// The pattern move (1961) after a pass of optlkl: branch by branch the
// ascent creeps along ridges of the likelihood, where the branches move
// together a little in every pass. So the change of all lengths over the
// pass (from before to now) is taken further, starting from lnl, that of the
// lengths now. With lnlbefore, that of the lengths before (not a number
// when unknown), the line through before, now and the first step (once
// the change itself) gives a parabola: a second step goes to its vertex
// when that lies beyond 1.5 changes, and the better of the two is kept.
// Otherwise the steps are 1, 2, 4, ... times the change as long as the
// log-likelihood rises. Leaves the best lengths in the tree and the
// partials of the start of a pass, with the best lnL in lnl; returns
// whether the lengths moved. With apart set, the first step is evaluated
// apart from the tree's partials (treelklapart), which saves the walk that restores the
// tree's partials when it fails and costs one when it succeeds and only
// its own partials would have been kept: the moves fail and succeed by
// turns on the ridges, so optlkl asks for it after a success.
bool patternmove(Workspace& ws, Tree& tree, const std::vector<double>& before,
                 std::vector<double>& now, double& lnl, double lnlbefore, bool apart) {
  getlengths(ws, tree, now);
  setlengths(ws, tree, before, now, 1.0);
  double l1 = 0.0;
  apart = apart && treelklapart(ws, tree, l1);
  if (!apart) l1 = treelkl(ws, tree, 0);
  if (!(l1 > lnl)) {
    setlengths(ws, tree, before, now, 0.0);
    if (!apart) initpartials(ws, tree, 0);
    return false;
  }
  const double curv = l1 - 2.0 * lnl + lnlbefore;  // NaN when lnlbefore is
  if (curv < 0.0) {
    const double vertex = std::min(-0.5 * (l1 - lnlbefore) / curv, 1024.0);
    if (vertex > 1.5) {
      setlengths(ws, tree, before, now, vertex);
      const double l2 = treelkl(ws, tree, 0);
      if (l2 > l1) {
        lnl = l2;
        undorootproduct(ws, tree);
        return true;
      }
      setlengths(ws, tree, before, now, 1.0);
      initpartials(ws, tree, 0);
    } else if (apart) {
      initpartials(ws, tree, 0);
    } else {
      undorootproduct(ws, tree);
    }
    lnl = l1;
    return true;
  }
  double best = 1.0;
  lnl = l1;
  for (double alpha = 2.0; alpha <= 1024.0; alpha *= 2.0) {
    setlengths(ws, tree, before, now, alpha);
    const double l = treelkl(ws, tree, 0);
    if (!(l > lnl)) break;
    lnl = l;
    best = alpha;
  }
  setlengths(ws, tree, before, now, best);
  initpartials(ws, tree, 0);
  return true;
}

}  // namespace

void productpartials(Workspace& ws, Node* x) {
  ws.ops.clear();
  appendproduct(x, ws.ops);
  flush(ws);
}

void partialsexternal(Workspace& ws, Node* x, int mode) {
  ws.ops.clear();
  appendtip(x, branchlength(x, mode), ws.ops);
  flush(ws);
}

void partialsinternal(Workspace& ws, Node* x, int mode) {
  ws.ops.clear();
  appendcarry(x, branchlength(x, mode), ws.ops);
  flush(ws);
}

void initpartials(Workspace& ws, Tree& tree, int mode) {
  ws.ops.clear();
  appendinit(tree, mode, ws.ops);
  flush(ws);
}

double treelkl(Workspace& ws, Tree& tree, int mode) {
  Node* root = tree.root;
  ws.ops.clear();
  appendinit(tree, mode, ws.ops);
  appendproduct(root->next, ws.ops);
  ws.ops.push_back({PartialsOp::WRITE, root, nullptr, 0.0});
  ws.ops.push_back({PartialsOp::WRITE, root->next, nullptr, 0.0});
  const double total = rootwalk(ws, tree, nullptr,
                                {root->partials.data(), root->scale.data(),
                                 root->next->partials.data(), root->next->scale.data()});
  ws.ops.clear();
  return total;
}

bool treelklapart(Workspace& ws, Tree& tree, double& lnl) {
  Node* root = tree.root;
  ws.ops.clear();
  appendinit(tree, 0, ws.ops);
  appendproduct(root->next, ws.ops);
  std::vector<OpStorage> where;
  OpStorage ends;
  const bool apart = trialstorage(ws, tree, root, root->next, where, ends);
  if (apart) lnl = rootwalk(ws, tree, where.data(), ends);
  ws.ops.clear();
  return apart;
}

double comptotloglkl(Workspace& ws, const dmatrix& catlkl, const ivector& catlklscale) {
  return sumblocks(ws, ws.ctx().numcats + 20.0,
                   [&](const PatternBlock& b) { return blockloglkl(ws, catlkl, catlklscale, b); });
}

void allsitelkl(Workspace& ws, const dmatrix& catlkl, const ivector& catlklscale, double* out) {
  const EngineContext& ctx = ws.ctx();
  const int C = ctx.numcats;
  const int np = ws.sites.Numptrn;
  const double* cat = catlkl.data();
  const double w = (1.0 - ctx.fracinv) / C;
  for (int k = 0; k < np; k++) {
    double v = 0.0;
    for (int c = 0; c < C; c++) v += cat[static_cast<std::size_t>(c) * np + k];
    out[k] = patternloglkl(w * v, catlklscale[k], invariablepart(ctx, ws.sites, k));
  }
}

double extlkl(Workspace& ws, double t) { return externalobjective(ws, *ws.Ctree, t); }

double intlkl(Workspace& ws, double t) { return internalobjective(ws, *ws.Ctree, t); }

double optlkl(Workspace& ws, Tree& tree, int maxpasses) {
  ws.Converg = 0;
  initpartials(ws, tree, 0);
  ws.Numit = 1;
  // consecutive branches that moved by less than 1e-4, across passes
  int run = 0;
  Node* last = nullptr;  // the branch optimised last
  std::vector<double> before, now;
  double startlnl = std::nan("");  // the lnL at the start of the pass, when known
  bool moved = true;               // whether the last pattern move moved the lengths
  // The products and carries of the walk wait in ws.ops for the pass over
  // the blocks that makes the next branch's sum table.
  ws.ops.clear();
  while (ws.Converg == 0 && ws.Numit <= maxpasses) {
    getlengths(ws, tree, before);
    Node* q = tree.root;
    do {
      q = q->next->opposite;
      appendproduct(q->opposite->next, ws.ops);
      if (q->next == nullptr) {
        q = q->opposite;
        const double old = q->length;
        optexternalbranch(ws, tree, q);
        run = (std::fabs(q->length - old) < 1e-4) ? run + 1 : 0;
        last = q;
        appendtip(q, q->length, ws.ops);
      } else if (q->lowerend == 1) {
        // the partials of everything above q's branch, carried down to q
        appendcarry(q, q->length, ws.ops);
      } else {
        const double old = q->length;
        optinternalbranch(ws, tree, q);
        run = (std::fabs(q->length - old) < 1e-4) ? run + 1 : 0;
        last = q;
        appendcarry(q, q->length, ws.ops);
      }
      if (run >= ws.Numbrnch) {
        ws.Converg = 1;
        break;
      }
    } while (q != tree.root);
    flush(ws);
    // Between passes, on trees of more than four taxa (a quartet's five
    // branches settle in a few passes, where the moves only cost time); the
    // last pass ends at finishlkl.
    if (ws.Converg == 0 && ws.Numit < maxpasses && ws.mlmode != MLQUARTET) {
      double lnl = finishlkl(ws, tree, last);
      moved = patternmove(ws, tree, before, now, lnl, startlnl, moved);
      if (moved) run = 0;
      startlnl = lnl;
    }
    ws.Numit++;
  }
  // The partials at the ends of the branch optimised last are those of the
  // tree at its final lengths.
  return finishlkl(ws, tree, last);
}

void branchslopes(Workspace& ws, Tree& tree, int mode, std::vector<double>& out) {
  out.assign(static_cast<std::size_t>(ws.Numbrnch), 0.0);
  auto swaplengths = [&] {
    for (int b = 0; b < ws.Numbrnch; b++) {
      Node* x = b < ws.Numspc ? tree.ebrnchp[b] : tree.ibrnchp[b - ws.Numspc];
      std::swap(x->length, x->clocklength);
      std::swap(x->opposite->length, x->opposite->clocklength);
    }
  };
  // The walk of optlkl's passes over the lengths in use, with every branch
  // left where it is.
  if (mode == 1) swaplengths();
  initpartials(ws, tree, 0);
  Node* q = tree.root;
  double d1, d2;
  do {
    q = q->next->opposite;
    appendproduct(q->opposite->next, ws.ops);
    if (q->next == nullptr) {
      q = q->opposite;
      externalcontext(ws, q);
      branchsumtable(ws, tree, true, q->length, d1, d2);
      out[static_cast<std::size_t>(q->opposite->number)] = d1;
      appendtip(q, q->length, ws.ops);
    } else if (q->lowerend == 1) {
      appendcarry(q, q->length, ws.ops);
    } else {
      internalcontext(ws, q);
      branchsumtable(ws, tree, false, q->length, d1, d2);
      out[static_cast<std::size_t>(ws.Numspc + q->number)] = d1;
      appendcarry(q, q->length, ws.ops);
    }
  } while (q != tree.root);
  flush(ws);
  if (mode == 1) swaplengths();
}

namespace {

// The quartet a, b | c, d as the current tree with its least-squares lengths.
Tree& lsquartet(Workspace& ws, int a, int b, int c, int d) {
  usequartet(ws);
  make_quartet(ws, a, b, c, d);
  usequartetpatterns(ws, a, b, c, d);
  ws.clockmode = 0;
  Tree& t = *ws.Ctree;
  lslength(ws, t, t.Distanvec.data(), 4, 1, t.Brnlength.data(), 0);
  return t;
}

}  // namespace

double quartet_lklhd(Workspace& ws, int a, int b, int c, int d, double& len) {
  Tree& t = lsquartet(ws, a, b, c, d);
  t.lklhd = optlkl(ws, t);
  len = t.ibrnchp[0]->length;
  return t.lklhd;
}

double quartet_alklhd(Workspace& ws, int a, int b, int c, int d, double& len) {
  Tree& t = lsquartet(ws, a, b, c, d);
  t.lklhd = quartetloglkl(ws, t);
  len = t.ibrnchp[0]->length;
  return t.lklhd;
}

namespace {

// The user tree's log-likelihood at its own lengths, or from the
// least-squares start, optimised or not.
double usertree(Workspace& ws, int uselengths, bool optimise) {
  Tree& t = *ws.Ctree;
  ws.clockmode = 0;
  // The tree's distances, which the drawing of the tree is scaled by, are
  // those of the context also when the lengths are the file's: otherwise
  // they would be whatever the workspace last computed, which differs
  // between the threads that evaluate user trees.
  changedistan(*ws.ctx().Distanmat, t.Distanvec.data(), ws.Numspc);
  if (uselengths) {
    setextlength(t, ws.Numspc, ws.Numibrnch, t.Brnlength.data(), 0);
    t.lklhd = treelkl(ws, t, 0);
  } else {
    lslength(ws, t, t.Distanvec.data(), ws.Numspc, ws.Numibrnch, t.Brnlength.data(), 0);
    t.lklhd = optimise ? optlkl(ws, t) : treelkl(ws, t, 0);
  }
  return t.lklhd;
}

}  // namespace

double usertree_lklhd(Workspace& ws, int uselengths) { return usertree(ws, uselengths, true); }

double usertree_alklhd(Workspace& ws, int uselengths) { return usertree(ws, uselengths, false); }

double usertree_lklhdfrom(Workspace& ws, const std::vector<double>& lengths) {
  Tree& t = *ws.Ctree;
  ws.clockmode = 0;
  changedistan(*ws.ctx().Distanmat, t.Distanvec.data(), ws.Numspc);
  lslength(ws, t, t.Distanvec.data(), ws.Numspc, ws.Numibrnch, t.Brnlength.data(), 0);
  for (int b = 0; b < ws.Numspc + ws.Numibrnch; b++) {
    Node* x = b < ws.Numspc ? t.ebrnchp[b] : t.ibrnchp[b - ws.Numspc];
    x->length = x->opposite->length = lengths[static_cast<std::size_t>(b)];
  }
  t.lklhd = optlkl(ws, t);
  return t.lklhd;
}

ivector findbestratecombination(const Workspace& ws) {
  const Tree& t = *ws.Ctree;
  const EngineContext& ctx = ws.ctx();
  const int C = ctx.numcats;
  const int np = ws.sites.Numptrn;
  const double* cat = t.catlkl.data();
  const double w = (1.0 - ctx.fracinv) / C;
  ivector bestrate = new_ivector(static_cast<std::size_t>(np));
  for (int k = 0; k < np; k++) {
    // Compared at the scale of the stored category likelihoods: multiplying
    // the invariable part by 2^e is exact.
    double best = std::ldexp(invariablepart(ctx, ws.sites, k), t.catlklscale[k]);
    int bestindex = 0;
    for (int c = 0; c < C; c++) {
      const double v = w * cat[static_cast<std::size_t>(c) * np + k];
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
