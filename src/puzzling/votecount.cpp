// Counting the votes of one insertion (computepenaltiespernode_tripl):
// every triple of placed taxa is read once, at the vertex that is its
// median, and its vote goes into the counters of the three edges around
// that vertex and into the pair counts.
//
// With the taxa's slices, a vertex's triples are read in rows: two taxa
// fixed, the third running over the longest of the vertex's three lists,
// counted by a kernel without branches (voterows.hpp). Entries of the
// slices that do not name one partner (ties, stars; missing quartets, read
// from the store) are drawn in the order of the triples' enumeration (the
// edge's up-list outermost, then the left and the right child's
// down-lists), so that their draws come from the stream in that order
// whatever the rows.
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

// Room for the slow triples of one call of the kernel.
constexpr int slowroom = 4096;

// The scratch of the rows for n taxa, made the first time.
void preparevotework(VoteWork& w, int n) {
  if (w.n == n) return;
  const std::size_t padded = roundup(n) + voterowlanes;
  const std::size_t half = static_cast<std::size_t>(n) / 2 + 1;
  const std::size_t third = static_cast<std::size_t>(n / 3 + 1);
  const std::size_t N = static_cast<std::size_t>(n);
  w.bonus.assign(3 * N, 0);
  w.penalty.assign(3 * N, 0);
  w.missing.assign(3 * N, 0);
  w.z.assign(padded, 0);
  w.zb2.assign(padded, 0);
  w.zb3.assign(padded, 0);
  w.zpenalty.assign(padded, 0);
  w.xcounts.assign(2 * N, 0);
  w.ycounts.assign(2 * N, 0);
  w.xypairs.assign(half * half, 0);
  w.xzpairs.assign(half * padded, 0);
  w.yzpairs.assign(half * padded, 0);
  w.slow.assign(static_cast<std::size_t>(slowroom + n), SlowVote{});
  w.slowwhy.assign(third * third * third, 0);
  w.slowbits.assign(third * third * third / 64 + 2, 0);
  w.n = n;
}

// One vertex, at the lower end of edge e, read in rows from x's slice.
class VertexVotes {
 public:
  VertexVotes(PStepTree& t, const QuartetStore& store, const QuartetVotes& votes, Edge& e, int x,
              RandomStream& rs, VoteRowsFunction rows)
      : t_(t), store_(store), votes_(votes), w_(t.votework), x_(x), rs_(rs), rows_(rows) {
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
    // meet the slow triples in their order); x and y keep theirs.
    zr_ = size_[1] > size_[2] ? 1 : 2;
    if (size_[0] > size_[zr_]) zr_ = 0;
    const int xr = zr_ == 0 ? 1 : 0, yr = zr_ == 2 ? 1 : 2;
    const int nx = size_[xr], ny = size_[yr], nz = size_[zr_];
    const std::size_t stride = roundup(nz);
    const QuartetVotes& qv = votes_;
    for (int j = 0; j < 3; j++) {
      std::memset(&w_.bonus[place(j, 0)], 0, sizeof(std::uint64_t) * static_cast<std::size_t>(size_[j]));
      std::memset(&w_.penalty[place(j, 0)], 0, sizeof(std::uint64_t) * static_cast<std::size_t>(size_[j]));
      std::memset(&w_.missing[place(j, 0)], 0, sizeof(std::uint64_t) * static_cast<std::size_t>(size_[j]));
    }
    for (std::size_t c = 0; c < stride; c++) {
      const bool in = c < static_cast<std::size_t>(nz);
      const int z = in ? list_[zr_][c] : 0;
      w_.z[c] = z;
      w_.zb2[c] = in ? qv.b2[static_cast<std::size_t>(z)] : 0;
      w_.zb3[c] = in ? qv.b3[static_cast<std::size_t>(z)] : 0;
      w_.zpenalty[c] = 0;
    }
    auto clear = [](std::vector<std::uint32_t>& v, std::size_t m) {
      std::memset(v.data(), 0, sizeof(std::uint32_t) * m);
    };
    clear(w_.xcounts, 2 * static_cast<std::size_t>(nx));
    clear(w_.ycounts, 2 * static_cast<std::size_t>(ny));
    clear(w_.xzpairs, stride * static_cast<std::size_t>(nx));
    clear(w_.yzpairs, stride * static_cast<std::size_t>(ny));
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
    v.xbonus = w_.xcounts.data();
    v.xpenalty = w_.xcounts.data() + nx;
    v.ybonus = w_.ycounts.data();
    v.ypenalty = w_.ycounts.data() + ny;
    v.zpenalty = w_.zpenalty.data();
    v.xypairs = w_.xypairs.data();
    v.xzpairs = w_.xzpairs.data();
    v.yzpairs = w_.yzpairs.data();

    const bool inorder = zr_ == 2;
    // The lists of the kernel's x, y, z, and 3 for 3.
    const int role[4] = {xr, yr, zr_, 3};
    const std::uint32_t rows = static_cast<std::uint32_t>(nx) * static_cast<std::uint32_t>(ny);
    for (std::uint32_t row = 0; row < rows;) {
      const int slows = rows_(v, &row, w_.slow.data(), slowroom + t_.n);
      for (int s = 0; s < slows; s++) {
        const SlowVote& sv = w_.slow[static_cast<std::size_t>(s)];
        int at[3];
        at[xr] = static_cast<int>(sv.row / static_cast<std::uint32_t>(ny));
        at[yr] = static_cast<int>(sv.row % static_cast<std::uint32_t>(ny));
        at[zr_] = sv.z;
        if (inorder)
          slowvote(at, role[sv.why]);
        else
          markslow(at, role[sv.why]);
      }
    }
    if (!inorder) slowvotesinorder();
    for (int ix = 0; ix < nx; ix++) {
      w_.bonus[place(xr, ix)] += w_.xcounts[static_cast<std::size_t>(ix)];
      w_.penalty[place(xr, ix)] += w_.xcounts[static_cast<std::size_t>(nx + ix)];
      const std::uint32_t* xz = w_.xzpairs.data() + stride * static_cast<std::size_t>(ix);
      std::uint64_t* pair = &pairs(list_[xr][ix], 0);
      for (int c = 0; c < nz; c++) pair[list_[zr_][c]] += xz[c];
      for (int iy = 0; iy < ny; iy++)
        pair[list_[yr][iy]] += w_.xypairs[static_cast<std::size_t>(ix * ny + iy)];
    }
    for (int iy = 0; iy < ny; iy++) {
      w_.bonus[place(yr, iy)] += w_.ycounts[static_cast<std::size_t>(iy)];
      w_.penalty[place(yr, iy)] += w_.ycounts[static_cast<std::size_t>(ny + iy)];
      const std::uint32_t* yz = w_.yzpairs.data() + stride * static_cast<std::size_t>(iy);
      std::uint64_t* pair = &pairs(list_[yr][iy], 0);
      for (int c = 0; c < nz; c++) pair[list_[zr_][c]] += yz[c];
    }
    // Each entry of z's list meets |x| |y| triples: those read from the
    // store are counted already, the others name one partner.
    const std::uint64_t perz = rows;
    for (int c = 0; c < nz; c++) {
      const std::size_t p = place(zr_, c);
      const std::uint64_t zpenalty = w_.zpenalty[static_cast<std::size_t>(c)];
      const std::uint64_t slow = w_.bonus[p] + w_.penalty[p] + w_.missing[p];
      w_.bonus[p] += perz - slow - zpenalty;
      w_.penalty[p] += zpenalty;
    }
    settlecounts();
  }

 private:
  std::size_t place(int role, int i) const {
    return static_cast<std::size_t>(role) * static_cast<std::size_t>(t_.n) + static_cast<std::size_t>(i);
  }

  std::uint64_t& pairs(int u, int w) {
    return t_.pairmatrix[0][static_cast<std::size_t>(u) * static_cast<std::size_t>(t_.n) +
                            static_cast<std::size_t>(w)];
  }

  // A triple whose slice entry names no one partner, at places at[0..2]
  // of the three lists, with the list (why) of the taxon that no
  // topology of a two-topology code pairs x with, else 3: its draw, and its
  // vote by the drawn partner.
  void slowvote(const int at[3], int why) {
    const int taxa[3] = {list_[0][at[0]], list_[1][at[1]], list_[2][at[2]]};
    int k;  // the list of the partner
    bool votes;
    if (why == 3 && votes_.others) {
      int p1, p2, partner;
      const int code = readvote(store_, taxa[0], taxa[1], taxa[2], x_, &p1, &p2, &partner, 0, rs_);
      k = partner == taxa[0] ? 0 : partner == taxa[1] ? 1 : 2;
      votes = code >= 1 && code <= 6;
    } else {
      // Without branches on what the entry holds (it follows no pattern):
      // of two candidates the draw 1 takes the smaller taxon; a star draws
      // the partner among all three.
      votes = why < 3;
      const int i = why == 0 ? 1 : 0, j = why == 2 ? 1 : 2;
      const int d = randominteger(votes ? 2 : 3, rs_);
      const int two = (d == 1) == (taxa[i] < taxa[j]) ? i : j;
      k = votes ? two : d;
    }
    // The pair without the partner.
    pairs(taxa[k == 0 ? 1 : 0], taxa[k == 2 ? 1 : 2])++;
    std::uint64_t* const kinds[3] = {w_.bonus.data(), w_.penalty.data(), w_.missing.data()};
    for (int j = 0; j < 3; j++) kinds[votes ? (j == k ? 0 : 1) : 2][place(j, at[j])]++;
  }

  // Rows over another list than the right child's meet the slow triples
  // out of their order: they are marked by their place in the enumeration
  // and read afterwards in that order.
  void markslow(const int at[3], int why) {
    const std::uint64_t i = (static_cast<std::uint64_t>(at[0]) * static_cast<std::uint64_t>(size_[1]) +
                             static_cast<std::uint64_t>(at[1])) *
                                static_cast<std::uint64_t>(size_[2]) +
                            static_cast<std::uint64_t>(at[2]);
    w_.slowbits[i >> 6] |= std::uint64_t{1} << (i & 63);
    w_.slowwhy[i] = static_cast<unsigned char>(why);
  }

  void slowvotesinorder() {
    const std::uint32_t d1 = static_cast<std::uint32_t>(size_[1]), d2 = static_cast<std::uint32_t>(size_[2]);
    const std::uint64_t words = (static_cast<std::uint64_t>(size_[0]) * d1 * d2 + 63) / 64;
    // The places of the last triple met, moved on by the distance to the
    // next (a division only where a row is left).
    int at[3] = {0, 0, 0};
    std::uint64_t last = 0;
    for (std::uint64_t wi = 0; wi < words; wi++) {
      std::uint64_t bits = w_.slowbits[wi];
      w_.slowbits[wi] = 0;
      for (; bits != 0; bits &= bits - 1) {
        const std::uint64_t i = wi * 64 + static_cast<std::uint64_t>(__builtin_ctzll(bits));
        std::uint64_t c = static_cast<std::uint64_t>(at[2]) + (i - last);
        last = i;
        if (c >= d2) {
          std::uint64_t b = static_cast<std::uint64_t>(at[1]) + c / d2;
          c %= d2;
          if (b >= d1) {
            at[0] += static_cast<int>(b / d1);
            b %= d1;
          }
          at[1] = static_cast<int>(b);
        }
        at[2] = static_cast<int>(c);
        slowvote(at, w_.slowwhy[i]);
      }
    }
  }

  // The counts of each list into its edge's path counters (by taxon) and
  // subtree counters: up counters for the edge above the vertex, down
  // counters for its children.
  void settlecounts() {
    for (int j = 0; j < 3; j++) {
      Edge& f = *edge_[j];
      std::uint64_t bonus = 0, penalty = 0, missing = 0;
      for (int i = 0; i < size_[j]; i++) {
        const int y = list_[j][i];
        const std::size_t p = place(j, i);
        f.pbonus[y] += w_.bonus[p];
        f.ppenalty[y] += w_.penalty[p];
        f.pmissing[y] += w_.missing[p];
        bonus += w_.bonus[p];
        penalty += w_.penalty[p];
        missing += w_.missing[p];
      }
      (j == 0 ? f.up_bonus : f.down_bonus) += bonus;
      (j == 0 ? f.up_penalty : f.down_penalty) += penalty;
      (j == 0 ? f.up_missing : f.down_missing) += missing;
    }
  }

  PStepTree& t_;
  const QuartetStore& store_;
  const QuartetVotes& votes_;
  VoteWork& w_;
  int x_;
  RandomStream& rs_;
  VoteRowsFunction rows_;
  Edge* edge_[3];
  const int* list_[3];
  int size_[3];
  int zr_ = 2;
};

void countfromslices(PStepTree& t, const QuartetStore& store, const QuartetVotes& votes, int x,
                     RandomStream& rs) {
  preparevotework(t.votework, t.n);
  static const VoteRowsFunction rows = voterowsfunction();
  for (int i = 0; i < t.nextedge; i++) {
    Edge& e = t.edges[i];
    if (isleaf(e)) {
      checkleaftaxon(e, t.n);
      continue;
    }
    VertexVotes(t, store, votes, e, x, rs, rows).count();
  }
}

}  // namespace

std::uint64_t voteworkbytes(int n) {
  const std::uint64_t N = static_cast<std::uint64_t>(n), padded = roundup(n) + voterowlanes;
  const std::uint64_t half = N / 2 + 1, third = N / 3 + 1;
  return 9 * N * sizeof(std::uint64_t) + (4 * padded + 4 * N + half * half + 2 * half * padded) * sizeof(std::uint32_t) +
         (slowroom + N) * sizeof(SlowVote) + third * third * third +
         (third * third * third / 64 + 2) * sizeof(std::uint64_t);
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
    for (int w = 0; w < t.n; w++) t.pairmatrix[u][w] = 0;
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
  if (votes.n == n && !rootqonly)
    countfromslices(t, store, votes, x, rs);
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
