// Counting the votes of one insertion (computepenaltiespernode_tripl):
// every triple of placed taxa is read once, at the vertex that is its
// median, and its vote goes into the counters of the three edges around
// that vertex and into the pair counts.
//
// With the taxa's slices, a vertex's triples are read in rows: two taxa
// fixed, the third running over the longest of the vertex's three lists,
// counted by a kernel without branches (voterows.hpp). Entries of the
// slices that do not name one partner (ties, stars, missing quartets where
// subsets are read) take their draws in the order of the triples'
// enumeration (the edge's up-list outermost, then the left and the right
// child's down-lists), whatever the rows. Where some code is none of these
// (the halts of checkquartet), the store is read as without slices.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "puzzling/pstep.hpp"
#include "puzzling/quartetvote.hpp"
#include "puzzling/voterows.hpp"

namespace kw {

namespace {

bool isleaf(const Edge& e) { return e.downleft == nullptr; }
const int* uplist(const Edge& e) { return e.split.data(); }
const int* downlist(const Edge& e, int n) { return e.split.data() + (n - e.downsize); }

void checkleaftaxon(const Edge& e, int n) {
  if (e.up != nullptr && (e.taxon < 0 || e.taxon >= n))
    std::printf("\n\n\nHALT: PLEASE REPORT ERROR HSTBP3 TO DEVELOPERS\n");
}

// Without slices (or with quartets of the outgroup only): every triple
// read from the store, in the order of the enumeration. For the edge e
// above a vertex and the two below, l and r, the triples of one taxon above
// and one below each; their votes go into the counters of the three edges
// and of the three taxa's path entries, and each triple counts once for the
// pair of its taxa that is not x's partner.
void countfromstore(PStepTree& t, const QuartetStore& store, int x, int rootqonly,
                    RandomStream& rs) {
  const int n = t.n;
  for (int i = 0; i < t.nextedge; i++) {
    Edge& e = t.edges[i];
    if (isleaf(e)) {
      checkleaftaxon(e, n);
      continue;
    }
    Edge& l = *e.downleft;
    Edge& r = *e.downright;
    const int* eu = uplist(e);
    const int* ld = downlist(l, n);
    const int* rd = downlist(r, n);
    // The counters of r's taxa by the vote: partner ta or tb, tc, none.
    std::uint64_t* rcount[4] = {r.ppenalty.data(), r.ppenalty.data(), r.pbonus.data(),
                                r.pmissing.data()};
    std::uint64_t rbonus = 0, rpenalty = 0, rmissing = 0;
    for (int a = 0; a < e.upsize; a++) {
      const int ta = eu[a];
      std::uint64_t ebonus = 0, epenalty = 0, emissing = 0;
      for (int b = 0; b < l.downsize; b++) {
        const int tb = ld[b];
        // The pair of each triple's taxa without x's partner: (tb, tc),
        // (ta, tc) or (ta, tb).
        std::uint64_t* const pairs = t.pairmatrix[0];
        const std::size_t row = static_cast<std::size_t>(t.n);
        const std::size_t rowa = static_cast<std::size_t>(ta) * row;
        const std::size_t rowb = static_cast<std::size_t>(tb) * row;
        // Partner ta, tb, tc; no vote: counted in registers, without a
        // chain of increments through memory.
        std::uint64_t count[4] = {0, 0, 0, 0};
        for (int c = 0; c < r.downsize; c++) {
          const int tc = rd[c];
          int p1, p2, partner;
          const int code = readvote(store, ta, tb, tc, x, &p1, &p2, &partner, rootqonly, rs);
          const int k = partner == ta ? 0 : partner == tb ? 1 : 2;
          const int votes = code >= 1 && code <= 6 ? k : 3;
          count[0] += votes == 0;
          count[1] += votes == 1;
          count[2] += votes == 2;
          count[3] += votes == 3;
          rcount[votes][tc]++;
          pairs[(k == 0 ? rowb : rowa) + static_cast<std::size_t>(k == 2 ? tb : tc)]++;
        }
        l.down_bonus += count[1];
        l.down_penalty += count[0] + count[2];
        l.down_missing += count[3];
        l.pbonus[tb] += count[1];
        l.ppenalty[tb] += count[0] + count[2];
        l.pmissing[tb] += count[3];
        ebonus += count[0];
        epenalty += count[1] + count[2];
        emissing += count[3];
        rbonus += count[2];
        rpenalty += count[0] + count[1];
        rmissing += count[3];
      }
      e.up_bonus += ebonus;
      e.up_penalty += epenalty;
      e.up_missing += emissing;
      e.pbonus[ta] += ebonus;
      e.ppenalty[ta] += epenalty;
      e.pmissing[ta] += emissing;
    }
    r.down_bonus += rbonus;
    r.down_penalty += rpenalty;
    r.down_missing += rmissing;
  }
}


std::size_t roundup(int m) {
  return static_cast<std::size_t>((m + voterowlanes - 1) / voterowlanes * voterowlanes);
}

// The scratch of the rows for n taxa, made the first time.
void preparevotework(VoteWork& w, int n) {
  if (w.n == n) return;
  const std::size_t padded = roundup(n) + voterowlanes;
  const std::size_t half = static_cast<std::size_t>(n) / 2 + 1;
  const std::size_t third = static_cast<std::size_t>(n / 3 + 1);
  const std::size_t N = static_cast<std::size_t>(n);
  w.z.assign(padded, 0);
  w.zb2.assign(padded, 0);
  w.zb3.assign(padded, 0);
  w.zpenalty.assign(padded, 0);
  w.zmissing.assign(padded, 0);
  w.xcounts.assign(3 * N, 0);
  w.ycounts.assign(3 * N, 0);
  w.xypairs.assign(half * half, 0);
  w.xzpairs.assign(half * padded, 0);
  w.yzpairs.assign(half * padded, 0);
  // The rows of a vertex: at most |x| |y| (|z| + 7) bytes for lists of n
  // taxa at most, and the bytes a kernel reads past the last.
  const std::size_t row = (N + voterowlanes - 1) / 3 + 1;
  w.entries.assign(row * row * row + 16, 0);
  w.ranks.assign(half * padded, 0);
  // A draw for each triple of a vertex at most, and the bytes a gather of
  // the last reads past it.
  w.draws.assign(third * third * third + 4, 0);
  w.n = n;
}

// One vertex, at the lower end of edge e, read in rows from x's slice.
class VertexVotes {
 public:
  VertexVotes(PStepTree& t, const QuartetVotes& votes, Edge& e, int x, RandomStream& rs,
              const VoteRowsKernel& kernel)
      : t_(t), votes_(votes), w_(t.votework), x_(x), rs_(rs), kernel_(kernel) {
    const int n = t.n;
    edge_[0] = &e;
    edge_[1] = e.downleft;
    edge_[2] = e.downright;
    list_[0] = uplist(e);
    list_[1] = downlist(*e.downleft, n);
    list_[2] = downlist(*e.downright, n);
    size_[0] = e.upsize;
    size_[1] = e.downleft->downsize;
    size_[2] = e.downright->downsize;
  }

  void count() {
    // The longest list is z's (the right child's among equals, whose rows
    // follow the enumeration); x and y keep theirs.
    const int zr = size_[0] > std::max(size_[1], size_[2]) ? 0 : size_[1] > size_[2] ? 1 : 2;
    const int xr = zr == 0 ? 1 : 0, yr = zr == 2 ? 1 : 2;
    const int nx = size_[xr], ny = size_[yr], nz = size_[zr];
    const std::size_t NX = static_cast<std::size_t>(nx), NY = static_cast<std::size_t>(ny);
    const std::size_t stride = roundup(nz);
    const QuartetVotes& qv = votes_;
    for (std::size_t c = 0; c < stride; c++) {
      const bool in = c < static_cast<std::size_t>(nz);
      const int z = in ? list_[zr][c] : 0;
      w_.z[c] = z;
      w_.zb2[c] = in ? qv.b2[static_cast<std::size_t>(z)] : 0;
      w_.zb3[c] = in ? qv.b3[static_cast<std::size_t>(z)] : 0;
    }
    // Ranks by place in z's list, by row block too where z's list is the
    // enumeration's middle one.
    const std::size_t rankrows = zr == 1 ? NX : 1;
    auto clear = [](std::vector<std::uint32_t>& v, std::size_t m) {
      std::memset(v.data(), 0, sizeof(std::uint32_t) * m);
    };
    clear(w_.zpenalty, stride);
    clear(w_.zmissing, stride);
    clear(w_.xcounts, 3 * NX);
    clear(w_.ycounts, 3 * NY);
    clear(w_.xzpairs, stride * NX);
    clear(w_.yzpairs, stride * NY);
    clear(w_.ranks, stride * rankrows);
    VoteRows v;
    v.slice = qv.slice(x_);
    v.b2 = qv.b2.data();
    v.b3 = qv.b3.data();
    v.x = list_[xr];
    v.y = list_[yr];
    v.nx = nx;
    v.ny = ny;
    v.z = w_.z.data();
    v.zb2 = w_.zb2.data();
    v.zb3 = w_.zb3.data();
    v.nz = nz;
    v.stride = stride;
    v.entries = w_.entries.data();
    v.order = zr == 2 ? RankOrder::rows : RankOrder::table;
    v.ranks = w_.ranks.data();
    v.rankstride = zr == 1 ? stride : 0;
    v.draws = w_.draws.data();
    v.starroles = 1u << (2 * yr) | 2u << (2 * zr);
    v.xcounts = w_.xcounts.data();
    v.ycounts = w_.ycounts.data();
    v.zpenalty = w_.zpenalty.data();
    v.zmissing = w_.zmissing.data();
    v.xypairs = w_.xypairs.data();
    v.xzpairs = w_.xzpairs.data();
    v.yzpairs = w_.yzpairs.data();

    // The first pass's counts become the ranks of each block's first
    // drawing triple in the enumeration; then the draws, in that order.
    kernel_.readentries(v);
    std::uint32_t draws = 0;
    for (std::size_t r = 0; r < rankrows; r++)
      for (std::size_t c = 0; c < static_cast<std::size_t>(nz); c++) {
        std::uint32_t& rank = w_.ranks[r * stride + c];
        const std::uint32_t here = rank;
        rank = draws;
        draws += here;
      }
    std::uint8_t* drawn = w_.draws.data();
    rs_.nextmany(draws, [&drawn](double u) { *drawn++ = drawbyte(u); });
    kernel_.countvotes(v);

    for (std::size_t ix = 0; ix < NX; ix++) {
      const std::uint32_t* xz = w_.xzpairs.data() + stride * ix;
      std::uint64_t* pair = &pairs(list_[xr][ix], 0);
      for (int c = 0; c < nz; c++) pair[list_[zr][c]] += xz[c];
      for (std::size_t iy = 0; iy < NY; iy++) pair[list_[yr][iy]] += w_.xypairs[ix * NY + iy];
    }
    for (std::size_t iy = 0; iy < NY; iy++) {
      const std::uint32_t* yz = w_.yzpairs.data() + stride * iy;
      std::uint64_t* pair = &pairs(list_[yr][iy], 0);
      for (int c = 0; c < nz; c++) pair[list_[zr][c]] += yz[c];
    }
    settle(xr, w_.xcounts.data(), w_.xcounts.data() + NX, w_.xcounts.data() + 2 * NX);
    settle(yr, w_.ycounts.data(), w_.ycounts.data() + NY, w_.ycounts.data() + 2 * NY);
    // Each entry of z's list meets |x| |y| triples; those with no penalty
    // and no missing vote are its bonus.
    settle(zr, nullptr, w_.zpenalty.data(), w_.zmissing.data(), static_cast<std::uint32_t>(nx * ny));
  }

 private:
  std::uint64_t& pairs(int u, int w) {
    return t_.pairmatrix[0][static_cast<std::size_t>(u) * static_cast<std::size_t>(t_.n) +
                            static_cast<std::size_t>(w)];
  }

  // The counts of list j, by place, into its edge's path counters (by
  // taxon) and subtree counters: up counters for the edge above the
  // vertex, down counters for its children. Without bonus counts, the
  // bonus is what perz leaves.
  void settle(int j, const std::uint32_t* bonus, const std::uint32_t* penalty,
              const std::uint32_t* missing, std::uint32_t perz = 0) {
    Edge& f = *edge_[j];
    std::uint64_t b = 0, p = 0, m = 0;
    for (int i = 0; i < size_[j]; i++) {
      const int y = list_[j][i];
      const std::uint32_t yes = bonus != nullptr ? bonus[i] : perz - penalty[i] - missing[i];
      f.pbonus[y] += yes;
      f.ppenalty[y] += penalty[i];
      f.pmissing[y] += missing[i];
      b += yes;
      p += penalty[i];
      m += missing[i];
    }
    (j == 0 ? f.up_bonus : f.down_bonus) += b;
    (j == 0 ? f.up_penalty : f.down_penalty) += p;
    (j == 0 ? f.up_missing : f.down_missing) += m;
  }

  PStepTree& t_;
  const QuartetVotes& votes_;
  VoteWork& w_;
  int x_;
  RandomStream& rs_;
  const VoteRowsKernel& kernel_;
  Edge* edge_[3];
  const int* list_[3];
  int size_[3];
};

void countfromslices(PStepTree& t, const QuartetVotes& votes, int x, RandomStream& rs) {
  preparevotework(t.votework, t.n);
  static const VoteRowsKernel& own = voterowskernel();
  const VoteRowsKernel& kernel = t.votework.kernel != nullptr ? *t.votework.kernel : own;
  for (int i = 0; i < t.nextedge; i++) {
    Edge& e = t.edges[i];
    if (isleaf(e)) {
      checkleaftaxon(e, t.n);
      continue;
    }
    VertexVotes(t, votes, e, x, rs, kernel).count();
  }
}

}  // namespace

std::uint64_t voteworkbytes(int n) {
  const std::uint64_t N = static_cast<std::uint64_t>(n), padded = roundup(n) + voterowlanes;
  const std::uint64_t half = N / 2 + 1, third = N / 3 + 1;
  const std::uint64_t row = (N + voterowlanes - 1) / 3 + 1;
  return (5 * padded + 6 * N + half * half + 3 * half * padded) * sizeof(std::uint32_t) +
         row * row * row + 16 + third * third * third + 4;
}

void computepenaltiespernode_tripl(PStepTree& t, const QuartetStore& store,
                                   const QuartetVotes& votes, int x, RandomStream& rs) {
  const int n = t.n;
  const Edge& root = t.edges[static_cast<std::size_t>(t.edgeofleaf[t.rootleaf])];
  // The placed taxa: the root taxon and the root edge's down-list.
  const int* placed = downlist(root, n);
  const int numplaced = root.downsize;
  auto clearpairs = [&t](int u) {
    t.pairrowsum[u] = 0;
    std::fill_n(t.pairmatrix[u], t.n, std::uint64_t{0});
  };
  clearpairs(t.rootleaf);
  for (int i = 0; i < numplaced; i++) clearpairs(placed[i]);

  // Subtree sums are cleared with the other counters: the sums of an
  // insertion are that insertion's votes only, so the three of every edge
  // add up to C(k, 3) for the k placed taxa.
  for (int i = 0; i < t.nextedge; i++) {
    Edge& e = t.edges[i];
    e.penalty = 0;
    e.up_penalty = e.down_penalty = e.up_bonus = e.down_bonus = e.up_missing = e.down_missing = 0;
    e.pathpenalty = e.pathbonus = e.pathmissing = 0;
    e.subtreepenalty = e.subtreebonus = e.subtreemissing = 0;
  }

  const int rootqonly = settings.rootquartsonly_optn;
  if (votes.n == n && !rootqonly && !votes.others)
    countfromslices(t, votes, x, rs);
  else
    countfromstore(t, store, x, rootqonly, rs);

  auto symmetrise = [&t](int u, int w) {
    std::uint64_t m = t.pairmatrix[u][w] + t.pairmatrix[w][u];
    t.pairmatrix[u][w] = t.pairmatrix[w][u] = m;
    t.pairrowsum[u] += m;
    t.pairrowsum[w] += m;
  };
  for (int i = 0; i < numplaced; i++) {
    symmetrise(t.rootleaf, placed[i]);
    for (int j = i + 1; j < numplaced; j++) symmetrise(placed[i], placed[j]);
  }
}

}  // namespace kw
