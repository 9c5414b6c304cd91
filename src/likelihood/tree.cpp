#include "likelihood/tree.hpp"


namespace kw {

namespace {

// Allocates the nodes, paths and per-tree arrays of a tree for n taxa and
// ni internal branches; sets up both ends of every branch.
std::unique_ptr<Tree> allocatetree(int n, int ni, const EngineContext& ctx) {
  const int numcats = ctx.numcats;
  const int stride = ctx.shape.stride;
  const int numptrn = ctx.sites.Numptrn;
  const cmatrix& seqpat = *ctx.sites.Seqpat;
  auto tree = std::make_unique<Tree>();
  tree->heights.assign(n - 2, nullptr);
  tree->ebrnchp.assign(n, nullptr);
  tree->ibrnchp.assign(ni, nullptr);
  tree->catlkl = new_dmatrix(numcats, numptrn);
  tree->catlklscale = new_ivector(numptrn);
  tree->nodes.resize(2 * (n + ni));
  tree->pathstore = new_imatrix(n + ni, n);

  auto setupbranch = [&](Node& lower, Node& upper, int number, int* paths) {
    lower.opposite = &upper;
    upper.opposite = &lower;
    lower.lowerend = 1;
    upper.lowerend = 0;
    lower.number = upper.number = number;
    lower.paths = upper.paths = paths;
  };
  // Each node's partials on a 64-byte boundary within the tree's block.
  const std::size_t cells = static_cast<std::size_t>(numcats) * numptrn * stride;
  const std::size_t each = (cells * sizeof(double) + 63) / 64 * 64;
  const char* text = "step 3 in new_aligned_dcube";
  tree->partialstore =
      PageBlock(detail::checked_product(each, static_cast<std::size_t>(n + 2 * ni), text), text);
  char* const store = static_cast<char*>(tree->partialstore.data());
  std::size_t used = 0;
  auto addpartials = [&](Node& x) {
    x.partials = dcube(reinterpret_cast<double*>(store + used * each), numcats, numptrn, stride,
                       Borrowed{});
    used++;
    x.scale = new_ivector(numptrn);
  };
  for (int i = 0; i < n; i++) {
    Node& leaf = tree->nodes[2 * i];
    Node& up = tree->nodes[2 * i + 1];
    setupbranch(leaf, up, i, tree->pathstore[i]);
    leaf.paths[i] = 1;
    leaf.sequence = seqpat[i];
    addpartials(up);
    up.tipmatrix = new_dvector(static_cast<std::size_t>(numcats) * ctx.tpmradix * ctx.tpmradix);
    tree->ebrnchp[i] = &leaf;
  }
  for (int j = 0; j < ni; j++) {
    Node& lower = tree->nodes[2 * (n + j)];
    Node& upper = tree->nodes[2 * (n + j) + 1];
    setupbranch(lower, upper, j, tree->pathstore[n + j]);
    addpartials(lower);
    addpartials(upper);
    tree->ibrnchp[j] = &lower;
  }
  tree->Brnlength = new_dvector(2 * n - 3);
  tree->Distanvec = new_dvector(static_cast<std::size_t>(n) * (n - 1) / 2);
  return tree;
}

}  // namespace

std::unique_ptr<Tree> new_tree(int n, const EngineContext& ctx) { return allocatetree(n, n - 3, ctx); }

std::uint64_t treebytes(int n, const EngineContext& ctx) {
  // Widened to 64 bits before multiplying, so large products do not overflow int. The test on n
  // keeps the unsigned N - 3 from wrapping around for n below 3.
  const std::uint64_t N = static_cast<std::uint64_t>(n), ni = n > 3 ? N - 3 : 1;
  const std::uint64_t C = static_cast<std::uint64_t>(ctx.numcats);
  const std::uint64_t P = static_cast<std::uint64_t>(ctx.sites.Numptrn);
  const std::uint64_t S = static_cast<std::uint64_t>(ctx.shape.stride);
  const std::uint64_t R = static_cast<std::uint64_t>(ctx.tpmradix);
  // One end per external branch and two per internal one, matching the addpartials calls: 6 for a
  // quartet.
  const std::uint64_t ends = N + 2 * ni;  // branch ends with partials
  // and the transition matrices of a walk, one per branch, in the workspace
  // (as many as the copies kept of the tips held, Node::tipmatrix)
  return ends * (C * P * S * sizeof(double) + P * sizeof(int)) + C * P * sizeof(double) +
         P * sizeof(int) + 2 * (N + ni) * sizeof(Node) + (N + ni) * N * sizeof(int) +
         (N * (N - 1) / 2 + 2 * N) * sizeof(double) + (N + ni) * C * R * R * sizeof(double);
}

std::unique_ptr<Tree> new_quartet(const EngineContext& ctx) {
  std::unique_ptr<Tree> tree = allocatetree(4, 1, ctx);
  Node* L = tree->ibrnchp[0];
  Node* U = L->opposite;
  // Taxa 2 and 3 lie below the internal branch; only the ones are set, so the row must start out
  // zero.
  L->paths[2] = L->paths[3] = 1;
  Node* e[4];
  for (int i = 0; i < 4; i++) e[i] = tree->ebrnchp[i]->opposite;
  // Root vertex U, E0', E1'; lower vertex L, E3', E2'.
  U->next = e[0];
  e[0]->next = e[1];
  e[1]->next = U;
  L->next = e[3];
  e[3]->next = e[2];
  e[2]->next = L;
  // From this root walktree visits the upper ends of branches 0, 1, 3 and 2, then U itself, which
  // ends the walk.
  tree->root = U;
  return tree;
}

// Leaves the pointer null; node pointers taken from the tree become invalid.
void free_tree(std::unique_ptr<Tree>& tree) { tree.reset(); }

}  // namespace kw
