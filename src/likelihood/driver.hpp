// The kernel driver: every likelihood evaluation reaches the kernels of the
// workspace's context through here. A tree walk is written as a list of
// operations (which node's partials from which node's, across which branch)
// that runpartials executes in order; the category likelihoods at the root,
// across one branch and of an approximate quartet are one call each. The
// transition matrices of each step go into the workspace.
#pragma once

#include <vector>

#include "likelihood/tree.hpp"
#include "likelihood/workspace.hpp"

namespace kw {

// The operations of productpartials(x): x's partials multiplied by those of
// every other node of x's ring except the node whose next is x.
void appendproduct(Node* x, std::vector<PartialsOp>& ops);
// x's partials from its leaf's states across a branch of the given length.
void appendtip(Node* x, double length, std::vector<PartialsOp>& ops);
// x's partials from those of x.opposite.next across a branch of the given
// length.
void appendcarry(Node* x, double length, std::vector<PartialsOp>& ops);

// The least work (floating-point operations) handed to the threads of a
// pool: a hand-off to all threads and back costs a few microseconds, and
// threads that slept for want of work, or that another process holds up,
// take tens to come. The steps of a pass over the branch lengths (one
// product or carry of 4000 DNA patterns, 2.5e5) must reach the pool, or the
// threads fall asleep between the walks that do: ML lengths of a 246-taxon
// tree of 3858 patterns took 2.1 s on 15 idle cores with 1e6, 3.0 s with
// 3e5 (the threads woken for part of the steps), 1.35 s with 1e5 (2.9 s on
// one thread). On cores shared with other work, steps of a thousand DNA
// patterns (below this) made whole runs slower on the pool than on one.
constexpr double POOLWORK = 1e5;

// A range of the patterns of ws: block `index` of patternblocks(ws).
struct PatternBlock {
  int index = 0, first = 0, count = 0;
};

// Calls work(block) for every block of the patterns of ws, on the threads
// of ws.pool when there are several blocks, a pool, and enough work for the
// hand-off to pay (perpattern: about the floating-point operations of one
// pattern); else on this thread, the blocks in order. What work writes must
// be the block's own. Where the blocks run does not change the results.
template <class Work>
void forblocks(Workspace& ws, double perpattern, Work&& work) {
  const int blocks = patternblocks(ws);
  const int np = ws.shape.numptrn, B = ws.blockpatterns;
  if (blocks == 1) {
    work(PatternBlock{0, 0, np});
    return;
  }
  auto one = [&](int b) { work(PatternBlock{b, b * B, np - b * B < B ? np - b * B : B}); };
  if (ws.pool && perpattern * np >= POOLWORK) {
    ws.pool->run(blocks, one);
  } else {
    for (int b = 0; b < blocks; b++) one(b);
  }
}

// The storage an operation writes (x's partials and scales) and reads (y's;
// unused for TIP), when it is not the nodes' own: blocks of the shape of
// the nodes' partials.
struct OpStorage {
  double* x = nullptr;
  int* sx = nullptr;
  const double* y = nullptr;
  const int* sy = nullptr;
};

// The transition matrices of the operations into ws.opprob, one per TIP or
// CARRY in order, on the threads of ws.pool when there are several blocks.
void opmatrices(Workspace& ws, const std::vector<PartialsOp>& ops);
// The kernel calls of the operations into ws.kernelops, with their matrices.
// On the storage at[j] for operation j when at is given, each operation as
// it is. Else on the nodes' own partials, where a TIP holds its tip (the
// node's partials are not written, Node::tipheld) and a product by a tip
// held multiplies from the leaf codes; anything else that reads a tip held,
// and WRITE, writes it out first.
void makekernelops(Workspace& ws, const std::vector<PartialsOp>& ops, const OpStorage* at);
// Executes ws.kernelops in order on the patterns of one block.
void runkernelops(const Workspace& ws, const PatternBlock& b);
// After ws.kernelops ran: the tips held anew keep copies of their matrices.
void keepnewtips(Workspace& ws);

// Executes the operations in order (on the storage at, as makekernelops);
// then, with after given, after(block) runs on each block of patterns as
// soon as the operations are done on it (one hand-off to the threads for
// both). What after reads of the nodes' partials must not be a tip held
// (WRITE operations at the end of ops see to that).
template <class After>
void runpartials(Workspace& ws, const std::vector<PartialsOp>& ops, After&& after,
                 const OpStorage* at = nullptr) {
  makekernelops(ws, ops, at);
  const double n = ws.shape.radix;
  forblocks(ws, static_cast<double>(ws.kernelops.size()) * ws.shape.numcats * n * n,
            [&](const PatternBlock& b) {
              runkernelops(ws, b);
              after(b);
            });
  keepnewtips(ws);
}
void runpartials(Workspace& ws, const std::vector<PartialsOp>& ops);

// The sum over the blocks, in block order, of part(block): a reduction whose
// result does not depend on the threads (forblocks).
template <class Part>
double sumblocks(Workspace& ws, double perpattern, Part&& part) {
  double* sums = blocksums(ws);
  forblocks(ws, perpattern,
            [&](const PatternBlock& b) { sums[b.index * SUMSPERBLOCK] = part(b); });
  double total = 0.0;
  for (int b = 0, n = patternblocks(ws); b < n; b++) total += sums[b * SUMSPERBLOCK];
  return total;
}

// tree.catlkl and catlklscale from the partials a and b (scales sa, sb) of
// the two ends of one branch with nothing between them (the root's), on one
// block.
void rootcatlkl(Workspace& ws, Tree& tree, const double* a, const int* sa, const double* b,
                const int* sb, const PatternBlock& blk);
// The log-likelihood of the patterns of one block from their category
// likelihoods (held multiplied by 2^catlklscale[k]) and invariable parts.
double blockloglkl(const Workspace& ws, const dmatrix& catlkl, const ivector& catlklscale,
                   const PatternBlock& blk);
// tree.catlkl and catlklscale for a branch of length t between the partials
// ws.partiali and ws.partialj (scales ws.scalei, ws.scalej), and the
// log-likelihood of the tree from them, in one pass over the blocks.
double internalloglkl(Workspace& ws, Tree& tree, double t);
// The same between the partials ws.partiali and the leaf codes ws.seqchi.
double externalloglkl(Workspace& ws, Tree& tree, double t);
// The log-likelihood of the quartet tree from the lengths of its five
// branches, with no partials (Kernels::quartetloglkl).
double quartetloglkl(Workspace& ws, const Tree& tree);

}  // namespace kw
