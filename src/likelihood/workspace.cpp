/*
 * Sizes the buffers of a Workspace from its engine context and switches its current tree between a
 * quartet and a tree of all taxa. Construction allocates the buffers and builds the quartet;
 * usecontext repeats both when the new context differs in sizes or sequence data. mlmode records
 * what Ctree holds and lets the switching functions return early. make_quartet loads four taxa
 * into the quartet, after which usequartetpatterns may narrow the evaluation to the patterns of
 * those four rows.
 */
#include "likelihood/workspace.hpp"

#include <algorithm>

#include "align/alignment.hpp"
#include "align/datatype.hpp"
#include "align/patterns.hpp"
#include "base/settings.hpp"
#include "likelihood/distances.hpp"
#include "model/eigen.hpp"
#include "model/gamma.hpp"
#include "model/model.hpp"

namespace kw {


namespace {

// The transition matrices and quartet tables for the sizes of ws.context.
void allocatebuffers(Workspace& ws) {
  const EngineContext& c = ws.ctx();
  const std::size_t n = c.tpmradix, C = c.numcats;
  ws.ltprobr = new_dcube(C, n, n);
  ws.qtprob = new_dcube(5 * C, n, n);
  ws.qpairs = new_aligned_dmatrix(2 * (n + 1) * (n + 1), C * c.shape.stride);
  ws.qpairstamp = new_ivector(2 * (n + 1) * (n + 1));
  ws.qstamp = 0;
  ws.sumtab = new_aligned_dmatrix(C * c.shape.stride, sumstride(c.sites.Numptrn));
  ws.suminv = new_dvector(c.sites.Numptrn);
  ws.sumexp = new_dmatrix(3, C * c.shape.stride);
  ws.sumscratch = new_dvector(3 * sumstride(c.sites.Numptrn));
  ws.opprob = new_dvector(5 * C * n * n);
  ws.opmatrix.reserve(5);
  ws.trialpartials.clear();
  ws.trialscale.clear();
}

// Every site pattern of the context.
void useallpatterns(Workspace& ws) {
  ws.sites = allpatterns(ws.ctx());
  ws.shape = ws.ctx().shape;
}

// Seqpat is compared along with the sizes because the leaves of a kept quartet point into its
// rows.
bool samesizes(const EngineContext& a, const EngineContext& b) {
  return a.tpmradix == b.tpmradix && a.numcats == b.numcats && a.sites.Numptrn == b.sites.Numptrn &&
         a.sites.Maxspc == b.sites.Maxspc && a.sites.Seqpat == b.sites.Seqpat;
}

}  // namespace

int patternblocks(const Workspace& ws) {
  const int np = ws.shape.numptrn, B = ws.blockpatterns;
  // With blocks of 256, 1023 patterns stay in one block, 1024 give 4 and 1025 give (1025 + 255) /
  // 256 = 5.
  if (ws.mlmode == MLQUARTET || np < MINBLOCKS * B) return 1;
  return (np + B - 1) / B;
}

double* blocksums(Workspace& ws) {
  constexpr std::size_t line = 64 / sizeof(double);
  const std::size_t need = static_cast<std::size_t>(patternblocks(ws)) * SUMSPERBLOCK + line;
  // The vector never shrinks here, but assign may move it, so a pointer from an earlier call must
  // not be used after this one.
  ws.blocksums.assign(std::max(need, ws.blocksums.size()), 0.0);
  // from the first cache line boundary in the vector
  double* p = ws.blocksums.data();
  // An address 16 bytes past a boundary gives 48 / 8 = 6 entries to skip, an aligned one 0; the
  // extra line in need covers up to 7.
  const std::size_t skip = (64 - reinterpret_cast<std::uintptr_t>(p) % 64) % 64 / sizeof(double);
  return p + skip;
}

std::uint64_t workspacebytes(const EngineContext& c) {
  const std::uint64_t n = static_cast<std::uint64_t>(c.tpmradix);
  const std::uint64_t C = static_cast<std::uint64_t>(c.numcats);
  const std::uint64_t pairs = 2 * (n + 1) * (n + 1);
  return 6 * C * n * n * sizeof(double) + pairs * (C * static_cast<std::uint64_t>(c.shape.stride) *
                                                       sizeof(double) +
                                                   sizeof(int)) +
         treebytes(4, c);
}

Workspace::Workspace(std::shared_ptr<const EngineContext> ctx) : context(std::move(ctx)) {
  allocatebuffers(*this);
  usequartet(*this);
}

void usecontext(Workspace& ws, std::shared_ptr<const EngineContext> ctx) {
  // Compared before the move, which replaces the old context and empties ctx.
  const bool same = samesizes(ws.ctx(), *ctx);
  ws.context = std::move(ctx);
  if (same) return;
  allocatebuffers(ws);
  free_tree(ws.Ctree);
  // Without this reset usequartet would return early for a quartet and build no tree for the new
  // sizes.
  ws.mlmode = 0;
  usequartet(ws);
}

void usequartet(Workspace& ws) {
  // The early return leaves sites and shape as they are, possibly narrowed by usequartetpatterns;
  // make_quartet restores the full patterns.
  if (ws.mlmode == MLQUARTET) return;
  useallpatterns(ws);
  free_tree(ws.Ctree);
  ws.Ctree = new_quartet(ws.ctx());
  ws.Numbrnch = 5;
  ws.Numibrnch = 1;
  ws.Numspc = 4;
  ws.mlmode = MLQUARTET;
}

void usefulltree(Workspace& ws, int kind) {
  if (ws.mlmode == kind) return;
  useallpatterns(ws);
  free_tree(ws.Ctree);
  const int n = ws.ctx().sites.Maxspc;
  ws.Ctree = new_tree(n, ws.ctx());
  // A walk has at most one matrix per branch.
  const std::size_t matrices = static_cast<std::size_t>(2 * n - 3);
  const std::size_t size = static_cast<std::size_t>(ws.ctx().numcats) * ws.ctx().tpmradix *
                           ws.ctx().tpmradix;
  if (ws.opprob.size() < matrices * size) ws.opprob = new_dvector(matrices * size);
  ws.opmatrix.reserve(matrices);
  // An unrooted binary tree of n taxa has n external and n - 3 internal branches: for n = 10, 17
  // in all with 7 internal.
  ws.Numbrnch = 2 * n - 3;
  ws.Numibrnch = n - 3;
  ws.Numspc = n;
  ws.mlmode = kind;
}

void make_quartet(Workspace& ws, int a, int b, int c, int d) {
  Tree& t = *ws.Ctree;
  const EngineContext& ctx = ws.ctx();
  const int taxa[4] = {a, b, c, d};
  for (int i = 0; i < 4; i++) t.ebrnchp[i]->sequence = (*ctx.sites.Seqpat)[taxa[i]];
  useallpatterns(ws);
  const dmatrix& D = *ctx.Distanmat;
  int k = 0;
  // Fills the lower triangle row by row: (1,0), (2,0), (2,1), (3,0), (3,1), (3,2).
  for (int i = 1; i < 4; i++)
    for (int j = 0; j < i; j++) t.Distanvec[k++] = D[taxa[i]][taxa[j]];
}

void usequartetpatterns(Workspace& ws, int a, int b, int c, int d) {
  const int taxa[4] = {a, b, c, d};
  QuartetPatterns& q = ws.qpatterns;
  compressquartet(q, ws.ctx().sites, taxa);
  Tree& t = *ws.Ctree;
  for (int i = 0; i < 4; i++) t.ebrnchp[i]->sequence = quartetrow(q, taxa[i]);
  ws.sites = quartetview(q);
  ws.shape = ws.ctx().shape;
  ws.shape.numptrn = ws.shape.rows = q.Numptrn;
}

}  // namespace kw
