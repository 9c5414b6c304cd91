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
  std::uint64_t* const rowsum = t.pairrowsum.data();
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
    std::uint64_t* const rv = r.pvotes.data();
    // The counters of the lists below count every triple; those of the
    // upper list are set once for each of its taxa.
    for (int b = 0; b < l.downsize; b++) l.pvotes[ld[b]] = 0;
    for (int c = 0; c < r.downsize; c++) rv[rd[c]] = 0;
    std::uint64_t rbonus = 0, rpenalty = 0, rmissing = 0;
    for (int a = 0; a < e.upsize; a++) {
      const int ta = eu[a];
      std::uint64_t ebonus = 0, epenalty = 0, emissing = 0;
      // The triples naming ta as partner, and the stars among them.
      std::uint64_t aown = 0, astars = 0;
      for (int b = 0; b < l.downsize; b++) {
        const int tb = ld[b];
        // Partner ta, tb, tc; no vote: counted in registers, without a
        // chain of increments through memory. And by the partner named.
        std::uint64_t count[4] = {0, 0, 0, 0};
        std::uint64_t named[3] = {0, 0, 0};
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
          rv[tc] += pathvotes(votes == 2, votes == 3);
          named[k]++;
          astars += votes == 3 && k == 0;
          rowsum[tc] += k != 2;
        }
        rowsum[tb] += named[0] + named[2];
        rowsum[ta] += named[1] + named[2];
        aown += named[0];
        l.down_bonus += count[1];
        l.down_penalty += count[0] + count[2];
        l.down_missing += count[3];
        l.pvotes[tb] += pathvotes(count[1], count[3]);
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
      e.pvotes[ta] = pathvotes(ebonus, emissing);
      // The triples naming ta count for a pair of l's and r's taxa, which
      // meet at this vertex.
      e.cross += aown;
      e.pstarown[ta] = astars;
    }
    r.down_bonus += rbonus;
    r.down_penalty += rpenalty;
    r.down_missing += rmissing;
  }
}

// Room of the one pass's list of drawing triples (256 KiB).
constexpr std::size_t drawlistwords = 1 << 16;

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
  w.zown.assign(padded, 0);
  w.zmissing.assign(padded, 0);
  w.zstarown.assign(padded, 0);
  w.xcounts.assign(3 * N, 0);
  w.ycounts.assign(3 * N, 0);
  // The rows of a vertex: at most |x| |y| (|z| + 7) bytes for lists of n
  // taxa at most, and the bytes a kernel reads past the last.
  const std::size_t row = (N + voterowlanes - 1) / 3 + 1;
  w.entries.assign(row * row * row + 16, 0);
  w.ranks.assign(half * padded, 0);
  // A draw for each triple of a vertex at most, and the bytes a gather of
  // the last reads past it.
  w.draws.assign(third * third * third + 4, 0);
  // The drawing triples a vertex may list in one pass (beyond, two
  // passes), and their counts by taxon.
  w.xlisted.assign(N, 0);
  w.ylisted.assign(N, 0);
  w.zlisted.assign(padded, 0);
  w.drawlist.assign(std::min<std::size_t>(third * third * third, drawlistwords) + voterowlanes, 0);
  w.n = n;
}

// One vertex, at the lower end of edge e, read in rows from x's slice.
class VertexVotes {
 public:
  VertexVotes(PStepTree& t, const QuartetVotes& votes, const std::uint32_t* slice, Edge& e,
              RandomStream& rs, const VoteRowsKernel& kernel)
      : t_(t), votes_(votes), w_(t.votework), slice_(slice), rs_(rs), kernel_(kernel) {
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
    for (std::size_t c = 0; c < static_cast<std::size_t>(nz); c++) {
      const int z = list_[zr][c];
      w_.z[c] = z;
      w_.zb2[c] = qv.b2[static_cast<std::size_t>(z)];
      w_.zb3[c] = qv.b3[static_cast<std::size_t>(z)];
    }
    for (std::size_t c = static_cast<std::size_t>(nz); c < stride; c++) w_.z[c] = w_.zb2[c] = w_.zb3[c] = 0;
    // Ranks by place in z's list, by row block too where z's list is the
    // enumeration's middle one.
    const std::size_t rankrows = zr == 1 ? NX : 1;
    auto clear = [](std::vector<std::uint32_t>& v, std::size_t m) {
      std::memset(v.data(), 0, sizeof(std::uint32_t) * m);
    };
    auto clearcounts = [&] {
      clear(w_.zown, stride);
      clear(w_.zmissing, stride);
      clear(w_.zstarown, stride);
      clear(w_.xcounts, 3 * NX);
      clear(w_.ycounts, 3 * NY);
    };
    clearcounts();
    clear(w_.ranks, stride * rankrows);
    VoteRows v;
    v.slice = slice_;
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
    v.zown = w_.zown.data();
    v.zmissing = w_.zmissing.data();
    v.zstarown = w_.zstarown.data();

    v.drawlist = w_.drawlist.data();
    v.drawcapacity = static_cast<std::uint32_t>(w_.drawlist.size());
    v.xlisted = w_.xlisted.data();
    v.ylisted = w_.ylisted.data();
    v.zlisted = w_.zlisted.data();

    // One pass where it lists the drawing triples, else two.
    std::uint32_t listed = listoverflow;
    // Chosen: one pass while at most one triple in eight has drawn so far
    // (the listed triples cost more than the second pass beyond).
    const bool trysingle = w_.passes == 1 || (w_.passes == 0 && 8 * w_.drawn <= w_.seen);
    if (kernel_.fusedrows != nullptr && fusedfits(nx, ny, nz) && trysingle) {
      listed = kernel_.fusedrows(v);
      if (listed == listoverflow) clearcounts();
    }
    if (listed == listoverflow) kernel_.readentries(v);
    // The blocks' counts become the ranks of each block's first drawing
    // triple in the enumeration; then the draws, in that order.
    std::uint32_t draws = listed;
    if (listed == listoverflow || v.order == RankOrder::table) {
      if (listed != listoverflow) ranklisted(v, listed);
      draws = 0;
      for (std::size_t r = 0; r < rankrows; r++)
        for (std::size_t c = 0; c < static_cast<std::size_t>(nz); c++) {
          std::uint32_t& rank = w_.ranks[r * stride + c];
          const std::uint32_t here = rank;
          rank = draws;
          draws += here;
        }
    }
    std::uint8_t* drawn = w_.draws.data();
    rs_.nextmany(draws, [&drawn](double u) { *drawn++ = drawbyte(u); });
    w_.seen += NX * NY * static_cast<std::size_t>(nz);
    w_.drawn += draws;
    const bool single = listed != listoverflow;
    if (single) {
      std::fill_n(w_.xlisted.data(), NX, 0);
      std::fill_n(w_.ylisted.data(), NY, 0);
      std::fill_n(w_.zlisted.data(), nz, 0);
      votelisted(v, listed);
    } else {
      kernel_.countvotes(v);
    }

    // Each taxon of x's list meets |y| |z| triples, of y's |x| |z|, of z's
    // |x| |y|.
    const std::uint32_t *xc = w_.xcounts.data(), *yc = w_.ycounts.data();
    if (single) {
      // The counts of the one-partner triples, and of the listed ones packed.
      auto withlisted = [](const std::uint32_t* own, const std::uint64_t* listed) {
        return [own, listed](int i) {
          const std::uint64_t l = listed[i];
          return TaxonCounts{own[i] + static_cast<std::uint32_t>(l & listedmask),
                             static_cast<std::uint32_t>((l >> listedbits) & listedmask),
                             static_cast<std::uint32_t>(l >> (2 * listedbits))};
        };
      };
      settle(xr, withlisted(xc, w_.xlisted.data()), static_cast<std::uint32_t>(ny * nz));
      settle(yr, withlisted(yc, w_.ylisted.data()), static_cast<std::uint32_t>(nx * nz));
      settle(zr, withlisted(w_.zown.data(), w_.zlisted.data()), static_cast<std::uint32_t>(nx * ny));
    } else {
      auto counted = [](const std::uint32_t* own, const std::uint32_t* missing, const std::uint32_t* starown) {
        return [own, missing, starown](int i) { return TaxonCounts{own[i], missing[i], starown[i]}; };
      };
      settle(xr, counted(xc, xc + NX, xc + 2 * NX), static_cast<std::uint32_t>(ny * nz));
      settle(yr, counted(yc, yc + NY, yc + 2 * NY), static_cast<std::uint32_t>(nx * nz));
      settle(zr, counted(w_.zown.data(), w_.zmissing.data(), w_.zstarown.data()), static_cast<std::uint32_t>(nx * ny));
    }
  }

 private:
  // Of one taxon of a list: the triples naming it as partner (the stars
  // among them too), the stars, and the stars naming it.
  struct TaxonCounts {
    std::uint32_t own, stars, starsown;
  };

  // The counts of list j, by place (counts(i)), into its edge's path
  // counters (by taxon; this vertex is the only one that counts into them,
  // so they are set) and subtree counters: up counters for the edge
  // above the vertex, down counters for its children. Each of its taxa
  // meets perz triples: those naming it without a star are its bonus, the
  // stars its missing votes, the rest its penalty (of which the path
  // counters need no count by taxon: see handon). The triples that do not
  // name it count for a pair with it; those that name a taxon of the upper
  // list count for a pair of the two lists below, which meet here, and the
  // stars among them travel up with the path counters.
  template <class Counts>
  void settle(int j, Counts counts, std::uint32_t perz) {
    if (j == 0)
      settlelist<true>(*edge_[0], list_[0], size_[0], counts, perz);
    else
      settlelist<false>(*edge_[j], list_[j], size_[j], counts, perz);
  }

  template <bool upper, class Counts>
  void settlelist(Edge& f, const int* list, int size, Counts counts, std::uint32_t perz) {
    std::uint64_t *const votes = f.pvotes.data(), *const starsown = f.pstarown.data();
    std::uint64_t* const rowsum = t_.pairrowsum.data();
    std::uint64_t b = 0, p = 0, m = 0, named = 0;
    for (int i = 0; i < size; i++) {
      const int y = list[i];
      const TaxonCounts c = counts(i);
      const std::uint32_t yes = c.own - c.starsown;
      const std::uint32_t no = perz - yes - c.stars;
      votes[y] = pathvotes(yes, c.stars);
      rowsum[y] += perz - c.own;
      if constexpr (upper) starsown[y] = c.starsown;
      b += yes;
      p += no;
      m += c.stars;
      named += c.own;
    }
    if constexpr (upper) {
      f.cross += named;
      f.up_bonus += b;
      f.up_penalty += p;
      f.up_missing += m;
    } else {
      f.down_bonus += b;
      f.down_penalty += p;
      f.down_missing += m;
    }
  }

  PStepTree& t_;
  const QuartetVotes& votes_;
  VoteWork& w_;
  const std::uint32_t* slice_;  // the inserted taxon's
  RandomStream& rs_;
  const VoteRowsKernel& kernel_;
  Edge* edge_[3];
  const int* list_[3];
  int size_[3];
};

// The inserted taxon x's slice: the kept one, or the tree's own with the
// entries of the placed taxa's triples filled from the store.
const std::uint32_t* sliceof(PStepTree& t, const QuartetStore& store, const QuartetVotes& votes, int x,
                             const int* placed, int numplaced) {
  if (!votes.perinsertion) return votes.slice(x);
  VoteWork& w = t.votework;
  w.slice.resize(static_cast<std::size_t>(votes.words));
  w.placed.assign(placed, placed + numplaced);
  w.placed.push_back(t.rootleaf);
  std::sort(w.placed.begin(), w.placed.end());
  fillplacedentries(store, votes, w.placed.data(), static_cast<int>(w.placed.size()), x, w.slice.data());
  return w.slice.data();
}

void countfromslices(PStepTree& t, const QuartetVotes& votes, const std::uint32_t* slice, RandomStream& rs) {
  preparevotework(t.votework, t.n);
  static const VoteRowsKernel& own = voterowskernel();
  const VoteRowsKernel& kernel = t.votework.kernel != nullptr ? *t.votework.kernel : own;
  for (int i = 0; i < t.nextedge; i++) {
    Edge& e = t.edges[i];
    if (isleaf(e)) {
      checkleaftaxon(e, t.n);
      continue;
    }
    VertexVotes(t, votes, slice, e, rs, kernel).count();
  }
}

}  // namespace

std::uint64_t voteworkbytes(int n) {
  const std::uint64_t N = static_cast<std::uint64_t>(n), padded = roundup(n) + voterowlanes;
  const std::uint64_t half = N / 2 + 1, third = N / 3 + 1;
  const std::uint64_t row = (N + voterowlanes - 1) / 3 + 1;
  const std::uint64_t listed = std::min<std::uint64_t>(third * third * third, drawlistwords) + voterowlanes;
  return (6 * padded + 6 * N + half * padded + listed) * sizeof(std::uint32_t) +
         (2 * N + padded) * sizeof(std::uint64_t) +
         row * row * row + 16 + third * third * third + 4;
}

void computepenaltiespernode_tripl(PStepTree& t, const QuartetStore& store,
                                   const QuartetVotes& votes, int x, RandomStream& rs) {
  const int n = t.n;
  const Edge& root = t.edges[static_cast<std::size_t>(t.edgeofleaf[t.rootleaf])];
  // The placed taxa: the root taxon and the root edge's down-list.
  const int* placed = downlist(root, n);
  const int numplaced = root.downsize;
  t.pairrowsum[t.rootleaf] = 0;
  for (int i = 0; i < numplaced; i++) t.pairrowsum[placed[i]] = 0;

  // Subtree sums are cleared with the other counters: the sums of an
  // insertion are that insertion's votes only, so the three of every edge
  // add up to C(k, 3) for the k placed taxa.
  for (int i = 0; i < t.nextedge; i++) {
    Edge& e = t.edges[i];
    e.penalty = e.cross = 0;
    e.up_penalty = e.down_penalty = e.up_bonus = e.down_bonus = e.up_missing = e.down_missing = 0;
    e.pathpenalty = e.pathbonus = e.pathmissing = 0;
    e.subtreepenalty = e.subtreebonus = e.subtreemissing = 0;
  }

  const int rootqonly = settings.rootquartsonly_optn;
  if (votes.n == n && !rootqonly && !votes.others)
    countfromslices(t, votes, sliceof(t, store, votes, x, placed, numplaced), rs);
  else
    countfromstore(t, store, x, rootqonly, rs);
}

}  // namespace kw
