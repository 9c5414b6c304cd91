/*
 * Computes partial likelihoods along a tree and the log-likelihoods read from them. Callers append
 * steps to a list of PartialsOp; makekernelops has their transition matrices computed and turns
 * the steps into kernel calls with resolved pointers, and runkernelops carries these out for one
 * block of patterns. Tips are held back as a matrix and a sequence, so that a product can absorb
 * them without writing their planes. keepnewtips must save the matrices of tips still held before
 * the next list reuses the buffer. The remaining functions join two sides at a root or across a
 * branch, or evaluate a quartet directly.
 */
#include "likelihood/driver.hpp"

#include <algorithm>

#include "likelihood/context.hpp"
#include "likelihood/kernels.hpp"
#include "likelihood/sitelkl.hpp"

namespace kw {

namespace {

// ltprobr[c] := P(t * Rates[c]) for every category.
void setltprobr(Workspace& ws, double t) {
  const EngineContext& c = ws.ctx();
  for (int k = 0; k < c.numcats; k++) tprobmtrx(c, ws.ltprobr[k][0], t * c.Rates[k]);
}

bool hasmatrix(const PartialsOp& op) { return op.kind == PartialsOp::TIP || op.kind == PartialsOp::CARRY; }

// The work per pattern of the category likelihoods across a branch (with a
// matrix product or not) and their log-likelihood.
double logwork(const Workspace& ws, bool product) {
  // An estimate that decides how the patterns are shared out, not a result: 4 states and 4
  // categories give 64 + 4 + 20 = 88 with the matrix product and 16 + 4 + 20 = 40 without.
  const double n = ws.shape.radix, C = ws.shape.numcats;
  return C * n * (product ? n : 1.0) + C + 20.0;
}

std::size_t matrixsize(const EngineContext& c) {
  return static_cast<std::size_t>(c.numcats) * c.tpmradix * c.tpmradix;
}

// The shape of a block's range of the planes.
BlockShape blockshape(const Workspace& ws, const PatternBlock& b) {
  // Only the pattern count shrinks; the spacings stay those of the whole planes, in which the
  // block's rows lie.
  BlockShape d = ws.shape;
  d.numptrn = b.count;
  return d;
}

// The offset of a block's first pattern in a plane of partials.
std::size_t rowoffset(const Workspace& ws, const PatternBlock& b) {
  return static_cast<std::size_t>(b.first) * ws.shape.stride;
}

}  // namespace

// Multiplies the ring's other nodes into x, except the last one, which is the node before x and
// the direction the product looks towards. In a ring o, x, a this appends the single product of x
// by a and leaves o out.
void appendproduct(Node* x, std::vector<PartialsOp>& ops) {
  for (Node* z = x->next; z->next != x; z = z->next)
    ops.push_back({PartialsOp::PRODUCT, x, z, 0.0});
}

void appendtip(Node* x, double length, std::vector<PartialsOp>& ops) {
  ops.push_back({PartialsOp::TIP, x, x->opposite, length});
}

// Reads the node after x->opposite, where appendproduct gathers the product that leaves out
// x->opposite. That product has to stand earlier in the list.
void appendcarry(Node* x, double length, std::vector<PartialsOp>& ops) {
  ops.push_back({PartialsOp::CARRY, x, x->opposite->next, length});
}

// Packs the matrices without gaps, in the order of the steps that need one; makekernelops walks
// them in the same order. The buffer is overwritten or replaced here, so a held tip must not point
// into it from an earlier list.
void opmatrices(Workspace& ws, const std::vector<PartialsOp>& ops) {
  const EngineContext& c = ws.ctx();
  const std::size_t size = matrixsize(c);
  ws.opmatrix.clear();
  for (std::size_t j = 0; j < ops.size(); j++)
    if (hasmatrix(ops[j])) ws.opmatrix.push_back(static_cast<int>(j));
  const std::size_t need = ws.opmatrix.size() * size;
  if (ws.opprob.size() < need) ws.opprob = new_dvector(need);
  auto one = [&](int m) {
    const double t = ops[static_cast<std::size_t>(ws.opmatrix[static_cast<std::size_t>(m)])].length;
    double* P = ws.opprob.data() + static_cast<std::size_t>(m) * size;
    for (int k = 0; k < c.numcats; k++)
      tprobmtrx(c, P + static_cast<std::size_t>(k) * c.tpmradix * c.tpmradix, t * c.Rates[k]);
  };
  const int count = static_cast<int>(ws.opmatrix.size());
  const double n = c.tpmradix;
  // The pool pays only for enough work: 10 matrices of 20 states in 4 categories count as 10 * 4 *
  // 8000 = 320000. Each call of one writes its own stretch of opprob, so the order of the calls
  // does not matter.
  if (ws.pool && patternblocks(ws) > 1 && count * c.numcats * n * n * n >= POOLWORK) {
    ws.pool->run(count, one);
  } else {
    for (int m = 0; m < count; m++) one(m);
  }
}

// With at given, each step writes to the storage named for it and no tip is held back. Without it
// the planes of the nodes are used, and a TIP step only marks its node until a later step shows
// how the tip is needed.
void makekernelops(Workspace& ws, const std::vector<PartialsOp>& ops, const OpStorage* at) {
  opmatrices(ws, ops);
  const std::size_t size = matrixsize(ws.ctx());
  const double* P = ws.opprob.data();
  std::vector<KernelOp>& out = ws.kernelops;
  out.clear();
  ws.newtips.clear();
  // Writes out the planes of a held tip for a step that must read them; a node that is not held
  // already has its planes and is left alone.
  auto writeheld = [&out](Node* x) {
    if (!x->tipheld) return;
    out.push_back({KernelOp::TIP, x->partials.data(), x->scale.data(), nullptr, nullptr, x->tipfrom,
                   x->tipseq});
    x->tipheld = false;
  };
  for (std::size_t j = 0; j < ops.size(); j++) {
    const PartialsOp& op = ops[j];
    const double* M = nullptr;
    if (hasmatrix(op)) {
      M = P;
      // Advances only past steps that own a matrix, which keeps P in step with the packing of
      // opmatrices.
      P += size;
    }
    if (at) {
      const OpStorage& s = at[j];
      if (op.kind == PartialsOp::TIP)
        out.push_back({KernelOp::TIP, s.x, s.sx, nullptr, nullptr, M, op.y->sequence});
      else if (op.kind == PartialsOp::CARRY)
        out.push_back({KernelOp::CARRY, s.x, s.sx, s.y, s.sy, M, nullptr});
      else if (op.kind == PartialsOp::PRODUCT)
        out.push_back({KernelOp::PRODUCT, s.x, s.sx, s.y, s.sy, nullptr, nullptr});
      continue;
    }
    Node* x = op.x;
    Node* y = op.y;
    switch (op.kind) {
      case PartialsOp::TIP:
        // No kernel call yet: for two leaves that meet at a vertex, the steps TIP x, TIP y,
        // PRODUCT x y shrink to one TIPTIP call.
        x->tipheld = true;
        x->tipseq = y->sequence;
        x->tipfrom = M;
        ws.newtips.push_back(x);
        break;
      case PartialsOp::CARRY:
        // The carry kernel reads y from its planes, which a held tip has not filled.
        writeheld(y);
        out.push_back({KernelOp::CARRY, x->partials.data(), x->scale.data(), y->partials.data(),
                       y->scale.data(), M, nullptr});
        // The carry has overwritten x, so an earlier tip mark on it would be stale.
        x->tipheld = false;
        break;
      case PartialsOp::PRODUCT:
        // The kernel follows from which factors are still held. Whichever it is, the result lands
        // in the planes of x, also where x had none written before.
        if (x->tipheld && y->tipheld)
          out.push_back({KernelOp::TIPTIP, x->partials.data(), x->scale.data(), nullptr, nullptr,
                         x->tipfrom, x->tipseq, y->tipfrom, y->tipseq});
        else if (y->tipheld)
          out.push_back({KernelOp::MULTIPLYTIP, x->partials.data(), x->scale.data(), nullptr, nullptr,
                         y->tipfrom, y->tipseq});
        else if (x->tipheld)
          out.push_back({KernelOp::TIPMULTIPLY, x->partials.data(), x->scale.data(),
                         y->partials.data(), y->scale.data(), x->tipfrom, x->tipseq});
        else
          out.push_back({KernelOp::PRODUCT, x->partials.data(), x->scale.data(), y->partials.data(),
                         y->scale.data(), nullptr, nullptr});
        // x now stands in its planes. y keeps its mark, since it was only read and a later step
        // can still take it from its matrix.
        x->tipheld = false;
        break;
      case PartialsOp::WRITE:
        writeheld(x);
        break;
    }
  }
}

// Runs the whole list over the patterns of one block. The calls must keep their order, as later
// ones read planes that earlier ones fill; across blocks the written ranges are disjoint.
void runkernelops(const Workspace& ws, const PatternBlock& b) {
  const Kernels& k = *ws.ctx().kernels;
  const BlockShape d = blockshape(ws, b);
  const std::size_t at = rowoffset(ws, b);
  for (const KernelOp& op : ws.kernelops) {
    double* x = op.x + at;
    // Scale counts are one per pattern, so they shift by b.first alone, while partials shift by
    // whole rows.
    int* sx = op.sx + b.first;
    switch (op.kind) {
      case KernelOp::TIP:
        k.tippartials(op.P, op.seq + b.first, x, d);
        // Tip partials are unscaled, and counts left from an earlier use of the node would distort
        // the likelihood.
        std::fill(sx, sx + b.count, 0);
        break;
      case KernelOp::CARRY:
        k.carrypartials(op.P, op.y + at, x, d);
        // A carry adds no scaling of its own and passes on the counts of y.
        std::copy(op.sy + b.first, op.sy + b.first + b.count, sx);
        break;
      case KernelOp::PRODUCT:
        k.multiplypartials(x, sx, op.y + at, op.sy + b.first, d);
        break;
      case KernelOp::MULTIPLYTIP:
        k.multiplytip(x, sx, op.P, op.seq + b.first, d);
        break;
      case KernelOp::TIPMULTIPLY:
        k.tipmultiply(x, sx, op.P, op.seq + b.first, op.y + at, op.sy + b.first, d);
        break;
      case KernelOp::TIPTIP:
        k.tiptip(x, sx, op.P, op.seq + b.first, op.Q, op.seqq + b.first, d);
        break;
    }
  }
}

void keepnewtips(Workspace& ws) {
  const std::size_t size = matrixsize(ws.ctx());
  // Tips that a product or a write has used up need no copy. A node listed twice is copied once,
  // because its tipfrom then already points to its own matrix.
  for (Node* x : ws.newtips)
    if (x->tipheld && x->tipfrom != x->tipmatrix.data()) {
      std::copy(x->tipfrom, x->tipfrom + size, x->tipmatrix.data());
      x->tipfrom = x->tipmatrix.data();
    }
  ws.newtips.clear();
}

void runpartials(Workspace& ws, const std::vector<PartialsOp>& ops) {
  runpartials(ws, ops, [](const PatternBlock&) {});
}

void rootcatlkl(Workspace& ws, Tree& tree, const double* a, const int* sa, const double* b,
                const int* sb, const PatternBlock& blk) {
  const EngineContext& c = ws.ctx();
  const std::size_t at = rowoffset(ws, blk);
  c.kernels->rootlkl(a + at, b + at, c.Freqtpm.data(), tree.catlkl.data() + blk.first,
                     blockshape(ws, blk));
  // The two sides are multiplied, so their scale counts add.
  for (int k = blk.first; k < blk.first + blk.count; k++) tree.catlklscale[k] = sa[k] + sb[k];
}

// Sums the categories of a pattern before taking the logarithm, which works because they share one
// scale count. Categories lie Numptrn apart: with 100 patterns, category 2 of pattern 7 is at 207.
double blockloglkl(const Workspace& ws, const dmatrix& catlkl, const ivector& catlklscale,
                   const PatternBlock& blk) {
  const EngineContext& ctx = ws.ctx();
  const int C = ctx.numcats;
  const int np = ws.sites.Numptrn;
  const double* cat = catlkl.data();  // [numcats][np], as the kernels write it
  PatternLogSum total(ctx, ws.sites);
  for (int k = blk.first; k < blk.first + blk.count; k++) {
    double v = 0.0;
    for (int c = 0; c < C; c++) v += cat[static_cast<std::size_t>(c) * np + k];
    total.add(k, v, catlklscale[k]);
  }
  return total.value();
}

// Expects partiali, partialj and their scale counts to be set for the two ends of the branch. The
// matrices are made before the blocks start, which then only read them. catlkl and catlklscale are
// left at the values for this t.
double internalloglkl(Workspace& ws, Tree& tree, double t) {
  setltprobr(ws, t);
  const EngineContext& c = ws.ctx();
  return sumblocks(ws, logwork(ws, true), [&](const PatternBlock& blk) {
    const std::size_t at = rowoffset(ws, blk);
    c.kernels->internallkl(ws.ltprobr.data(), ws.partiali->data() + at, ws.partialj->data() + at,
                           c.Freqtpm.data(), tree.catlkl.data() + blk.first, blockshape(ws, blk));
    for (int k = blk.first; k < blk.first + blk.count; k++)
      tree.catlklscale[k] = ws.scalei[k] + ws.scalej[k];
    return blockloglkl(ws, tree.catlkl, tree.catlklscale, blk);
  });
}

double externalloglkl(Workspace& ws, Tree& tree, double t) {
  setltprobr(ws, t);
  const EngineContext& c = ws.ctx();
  return sumblocks(ws, logwork(ws, false), [&](const PatternBlock& blk) {
    const std::size_t at = rowoffset(ws, blk);
    c.kernels->externallkl(ws.ltprobr.data(), ws.partiali->data() + at, ws.seqchi + blk.first,
                           c.Freqtpm.data(), tree.catlkl.data() + blk.first, blockshape(ws, blk));
    // The leaf side is a plain sequence without scaling, so the counts of the inner side stand
    // alone.
    for (int k = blk.first; k < blk.first + blk.count; k++) tree.catlklscale[k] = ws.scalei[k];
    return blockloglkl(ws, tree.catlkl, tree.catlklscale, blk);
  });
}

double quartetloglkl(Workspace& ws, const Tree& tree) {
  const EngineContext& c = ws.ctx();
  // The four outer branches come first and the inner one last; seq below follows the same order of
  // leaves. The result comes from the lengths and sequences, without the partials of the nodes.
  const double len[5] = {tree.ebrnchp[0]->length, tree.ebrnchp[1]->length,
                         tree.ebrnchp[2]->length, tree.ebrnchp[3]->length,
                         tree.ibrnchp[0]->length};
  double* P = ws.qtprob.data();
  c.kernels->quartetmatrices(c, len, P);
  const char* const seq[4] = {tree.ebrnchp[0]->sequence, tree.ebrnchp[1]->sequence,
                              tree.ebrnchp[2]->sequence, tree.ebrnchp[3]->sequence};
  QuartetTables tables{ws.qpairs.data(), ws.qpairs.cols(), ws.qpairstamp.data(), &ws.qstamp};
  return c.kernels->quartetloglkl(c, ws.sites, ws.shape, P, seq, tables);
}

}  // namespace kw
