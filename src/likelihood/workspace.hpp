// The likelihood workspace: the current tree and everything a likelihood
// evaluation writes. Several workspaces can evaluate on several threads at
// once; what they read of the model and the data comes from the engine
// context each of them points to, which nobody writes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/arrays.hpp"
#include "likelihood/blockpool.hpp"
#include "likelihood/context.hpp"
#include "likelihood/quartetpatterns.hpp"
#include "likelihood/tree.hpp"

namespace kw {

// Which kind of tree Ctree holds.
enum { MLQUARTET = 1, MLUSERTREE = 2, MLNJTREE = 3 };

// The likelihood work on a tree of all taxa is split into blocks of
// BLOCKPATTERNS site patterns (a multiple of four, as the kernels' ranges
// start at one) when there are at least MINBLOCKS of them; the sums over
// patterns are formed per block and added in block order. The blocks do not
// depend on the number of threads, so neither do the results.
constexpr int BLOCKPATTERNS = 256;
constexpr int MINBLOCKS = 4;

// One step of a likelihood walk over a tree, for the kernel driver.
struct PartialsOp {
  enum Kind : int {
    TIP,      // x's partials from the leaf at the other end of x's branch
    CARRY,    // x's partials: y's carried across x's branch
    PRODUCT,  // x's partials multiplied by y's
    WRITE     // x's partials written out if they are a tip held (Node::tipheld)
  };
  int kind = TIP;
  Node* x = nullptr;
  Node* y = nullptr;
  double length = 0;  // TIP, CARRY: the length of x's branch
};

// One kernel call of a walk on every block of patterns, as the driver
// makes them from the walk's operations: the storage it writes (x, sx) and
// reads (y, sy), the matrices P (Q) and leaf codes seq (seqq) of its tips.
struct KernelOp {
  enum Kind : int {
    TIP,          // x := the tip partials of seq under P
    CARRY,        // x := P y
    PRODUCT,      // x *= y
    MULTIPLYTIP,  // x *= the tip partials of seq under P
    TIPMULTIPLY,  // x := the tip partials of seq under P times y
    TIPTIP        // x := the tip partials of seq under P times those of seqq under Q
  };
  int kind = TIP;
  double* x = nullptr;
  int* sx = nullptr;
  const double* y = nullptr;
  const int* sy = nullptr;
  const double* P = nullptr;
  const char* seq = nullptr;
  const double* Q = nullptr;
  const char* seqq = nullptr;
};

struct Workspace {
  std::shared_ptr<const EngineContext> context;  // the model and the data evaluated against

  std::unique_ptr<Tree> Ctree;
  // The patterns the current tree is evaluated over and the sizes of the
  // blocks for them: all site patterns of the context, or those of the
  // four rows of the quartet in the leaves (usequartetpatterns, qpatterns).
  PatternView sites;
  BlockShape shape;
  QuartetPatterns qpatterns;
  int Numspc = 0;     // taxa of the current tree
  int Numbrnch = 0;   // branches of the current tree
  int Numibrnch = 0;  // internal branches of the current tree
  int mlmode = 0;     // MLQUARTET, MLUSERTREE or MLNJTREE
  int clockmode = 0;  // 1 while clock lengths are in use

  dcube ltprobr;  // [numcats][tpmradix][tpmradix] P(t * Rates[c]) for the branch at hand
  std::vector<PartialsOp> ops;  // the walk at hand

  // Context of the branch and distance objectives.
  const dcube* partiali = nullptr;
  const dcube* partialj = nullptr;
  const int* scalei = nullptr;  // power-of-two exponents of partiali, per pattern
  const int* scalej = nullptr;
  const char* seqchi = nullptr;
  const char* seqchj = nullptr;

  // The sum table of the branch being optimised (sumtable.hpp):
  // [numcats * stride][sumstride(patterns)]; per pattern the invariable
  // part in units of the category likelihoods, inv[k] = 2^scale[k] f pi /
  // ((1 - f) / C); the three rows of exponentials of one length; and the
  // scratch of the derivatives.
  dmatrix sumtab;
  dvector suminv;
  dmatrix sumexp;
  dvector sumscratch;

  // The threads that share the blocks of patterns (patternblocks), lent by
  // the caller; none: this thread alone. The patterns of a block
  // (BLOCKPATTERNS; a multiple of four, smaller only in tests). The sums of
  // a reduction per block. The transition matrices of the TIP and CARRY
  // operations of the walk at hand, [operation][numcats][tpmradix][tpmradix],
  // and the index in the walk of each of them.
  std::shared_ptr<BlockPool> pool;
  int blockpatterns = BLOCKPATTERNS;
  std::vector<double> blocksums;
  dvector opprob;
  std::vector<int> opmatrix;
  std::vector<KernelOp> kernelops;  // the kernel calls of the walk at hand
  std::vector<Node*> newtips;       // the ends whose tips the walk at hand holds anew

  // Partials and scales of a trial walk, held apart from the tree's
  // (treelkl.cpp): blocks of the shape of the nodes' partials, made as a
  // walk first needs them.
  std::vector<dcube> trialpartials;
  std::vector<ivector> trialscale;

  int Converg = 0;  // 1 when the last branch optimisation converged
  int Numit = 0;    // its pass counter

  // Molecular-clock state of the current tree (vertex heights are on the
  // nodes, the vertex list in Ctree->heights).
  Node* rootbr = nullptr;  // the node of the branch that carries the root
  double hroot = 0;        // height of the root
  double maxhroot = 0;     // upper bound of hroot: 5 times its starting value
  double varhroot = 0;     // variance of hroot
  int Numhts = 0;          // entries of Ctree->heights in use
  Node* chep = nullptr;    // entry node of the vertex whose height is being optimised
  int numbestroot = 0;     // branches that tie for the best root in the root search
  int Convergc = 0;        // 1 when the last clock optimisation converged
  int Numitc = 0;          // its iteration counter

  // The approximate quartet likelihood without partials: the transition
  // matrices of the five quartet branches [branch * numcats + c][n][n],
  // transposed (Kernels::quartetmatrices), and
  // for every pair of leaf states (n + 1 codes each) the partials at the two
  // ends of the internal branch, [pair][numcats * stride] (see QuartetTables).
  // qpairstamp tells which pairs are up to date: those stamped with qstamp.
  dcube qtprob;
  dmatrix qpairs;
  ivector qpairstamp;
  int qstamp = 0;

  // Allocates the transition matrices and the quartet tables for the sizes
  // of the context and makes the quartet the current tree.
  explicit Workspace(std::shared_ptr<const EngineContext> ctx);

  const EngineContext& ctx() const { return *context; }
};

// The blocks of patterns the current tree of ws is evaluated in: 1 for a
// quartet and for fewer than MINBLOCKS * blockpatterns patterns, else
// Numptrn / blockpatterns rounded up.
int patternblocks(const Workspace& ws);
// The sums of a reduction, zeroed: up to SUMSPERBLOCK entries per block,
// those of block b from b * SUMSPERBLOCK, each block's on a cache line of
// their own (the threads that write them do not share lines).
constexpr int SUMSPERBLOCK = 8;
double* blocksums(Workspace& ws);

// The bytes of a workspace holding the quartet, for the context.
std::uint64_t workspacebytes(const EngineContext& ctx);

// Points ws at another context. The current tree stays when the sizes
// (categories, states, patterns, taxa) are the same; otherwise the buffers
// are made anew and the quartet becomes the current tree.
void usecontext(Workspace& ws, std::shared_ptr<const EngineContext> ctx);

// Run-wide results of the likelihood engine: a value of the run's, which
// the run's contexts point to.
struct MLState {
  dmatrix Distanmat;  // [Maxspc][Maxspc] pairwise ML distances
};

// Makes the quartet the current tree (reusing it when it already is).
void usequartet(Workspace& ws);
// Makes an all-taxa tree of the given kind the current tree (reusing it
// when Ctree already is of that kind).
void usefulltree(Workspace& ws, int kind);

// Loads taxa a, b, c, d into the quartet's leaves 0..3 and their six
// distances (of the context) into Distanvec; the quartet is evaluated over
// all site patterns.
void make_quartet(Workspace& ws, int a, int b, int c, int d);
// The quartet loaded with a, b, c, d by make_quartet evaluated over the
// patterns of its four rows: the leaves point at the rows of ws.qpatterns.
void usequartetpatterns(Workspace& ws, int a, int b, int c, int d);

}  // namespace kw
