#include "puzzling/pstep.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <cstdio>
#include <new>

#include "base/exit.hpp"
#include "base/settings.hpp"
#include "quartets/quartetnum.hpp"
#include "quartets/store.hpp"

namespace kw {

namespace {

[[noreturn]] void halt(int status) {
  kw_exit(status, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

[[noreturn]] void halt1(const char* code) {
  std::printf("\n\n\nHALT: PLEASE REPORT ERROR %s TO DEVELOPERS\n\n\n", code);
  halt(1);
}

bool isleaf(const Edge& e) { return e.downleft == nullptr; }

// The lists of an edge: the up-list is split[0 .. upsize), the down-list
// split[n - downsize .. n).
const int* uplist(const Edge& e) { return e.split.data(); }
const int* downlist(const Edge& e, int n) { return e.split.data() + (n - e.downsize); }

Edge& rootedge(PStepTree& t) { return t.edges[t.edgeofleaf[t.rootleaf]]; }

// Back to the state of an unused record.
void clearedge(Edge& e, int index, int n) {
  e.up = e.downleft = e.downright = nullptr;
  e.numedge = index;
  e.taxon = -1;
  e.penalty = 0;
  e.subtreepenalty = e.subtreebonus = e.subtreemissing = e.subtreetotal = 0;
  e.pathpenalty = e.pathbonus = e.pathmissing = e.pathtotal = 0;
  e.up_penalty = e.down_penalty = e.up_bonus = e.down_bonus = e.up_missing = e.down_missing = 0;
  for (int i = 0; i < n; i++) {
    e.ppenalty[i] = e.pbonus[i] = e.pmissing[i] = 0;
    e.split[i] = -1;
  }
  e.upsize = e.downsize = 0;
  e.downinner = e.downrowsum = 0;
}

// Puts taxon y at the end of the up-list of e and of every edge below e.
void updatesplit_tripl(Edge& e, int y) {
  e.split[e.upsize++] = y;
  if (!isleaf(e)) {
    updatesplit_tripl(*e.downleft, y);
    updatesplit_tripl(*e.downright, y);
  }
}

// Taxon y has just been attached below the new edge `from`: every edge on
// the way up gets y in front of its down-list, the subtree of the child off
// the way gets y in its up-lists.
void updatetreesplits_tripl(Edge& from, int y, int n) {
  Edge* child = &from;
  for (Edge* p = from.up; p != nullptr; child = p, p = p->up) {
    p->split[n - 1 - p->downsize] = y;
    p->downsize++;
    updatesplit_tripl(p->downleft == child ? *p->downright : *p->downleft, y);
  }
}

// Sum of the pair counts between the down-lists of a and b.
std::uint64_t crosspairs(const PStepTree& t, const Edge& a, const Edge& b) {
  const int* da = downlist(a, t.n);
  const int* db = downlist(b, t.n);
  std::uint64_t sum = 0;
  for (int i = 0; i < a.downsize; i++)
    for (int j = 0; j < b.downsize; j++) sum += t.pairmatrix[da[i]][db[j]];
  return sum;
}

// The pair-based penalty of an edge from its children's (or its taxon's) values.
void pairpenalty(PStepTree& t, Edge& e) {
  if (isleaf(e)) {
    e.downinner = 0;
    e.downrowsum = e.penalty = t.pairrowsum[e.split[t.n - 1]];
    return;
  }
  const Edge& l = *e.downleft;
  const Edge& r = *e.downright;
  e.downinner = l.downinner + r.downinner + 2 * crosspairs(t, l, r);
  e.downrowsum = l.downrowsum + r.downrowsum;
  e.penalty = e.downrowsum - e.downinner;
}

void checkleafup(const Edge& e) {
  if (e.up_bonus == 0 && e.up_penalty == 0 && e.up_missing == 0) return;
  std::printf("\n\n\nHALT: PLEASE REPORT ERROR HSTBP1 TO DEVELOPERS\n");
  if (e.up_bonus != 0)
    std::printf("      leaf subtree up_bonus != 0 (%lu) taxon=%d (%d)\n", e.up_bonus, e.taxon,
                e.numedge);
  if (e.up_penalty != 0)
    std::printf("      leaf subtree up_penalty != 0 (%lu) taxon=%d (%d)\n", e.up_penalty, e.taxon,
                e.numedge);
  if (e.up_missing != 0)
    std::printf("      leaf subtree up_missing != 0 (%lu) taxon=%d (%d)\n", e.up_missing, e.taxon,
                e.numedge);
  std::printf("\n\n");
  halt(1);
}

void checkrootdown(const Edge& e) {
  if (e.down_bonus == 0 && e.down_penalty == 0 && e.down_missing == 0) return;
  std::printf("\n\n\nHALT: PLEASE REPORT ERROR HSTBP2 TO DEVELOPERS\n");
  if (e.down_bonus != 0)
    std::printf("      root subtree down_bonus != 0 (%lu) taxon=%d (%d)\n", e.down_bonus, e.taxon,
                e.numedge);
  if (e.down_penalty != 0)
    std::printf("      root subtree down_penalty != 0 (%lu) taxon=%d (%d)\n", e.down_penalty,
                e.taxon, e.numedge);
  if (e.down_missing != 0)
    std::printf("      root subtree down_missing != 0 (%lu) taxon=%d (%d)\n", e.down_missing,
                e.taxon, e.numedge);
  std::printf("\n\n");
  halt(1);
}

// Hands the down counters of e, and its path counters of the taxa below
// child c, on to c.
void pushdown(const Edge& e, Edge& c, int n) {
  c.down_penalty += e.down_penalty;
  c.down_bonus += e.down_bonus;
  c.down_missing += e.down_missing;
  const int* d = downlist(c, n);
  for (int i = 0; i < c.downsize; i++) {
    int y = d[i];
    c.ppenalty[y] += e.ppenalty[y];
    c.pbonus[y] += e.pbonus[y];
    c.pmissing[y] += e.pmissing[y];
  }
}

// Adds what the counters of e hold to e's sums and clears them.
void settle(Edge& e, int n) {
  e.subtreepenalty += e.up_penalty + e.down_penalty;
  e.subtreebonus += e.up_bonus + e.down_bonus;
  e.subtreemissing += e.up_missing + e.down_missing;
  e.up_penalty = e.down_penalty = e.up_bonus = e.down_bonus = e.up_missing = e.down_missing = 0;
  auto take = [&e](int y) {
    e.pathpenalty += e.ppenalty[y];
    e.pathbonus += e.pbonus[y];
    e.pathmissing += e.pmissing[y];
    e.ppenalty[y] = e.pbonus[y] = e.pmissing[y] = 0;
  };
  const int* u = uplist(e);
  for (int i = 0; i < e.upsize; i++) take(u[i]);
  const int* d = downlist(e, n);
  for (int i = 0; i < e.downsize; i++) take(d[i]);
}

// An edge below the root whose subtree is done in pass 1: its up counters
// reach its parent's up part and its sibling's subtree, its upward path
// counters continue into the parent or the sibling; then it settles.
void finish(PStepTree& t, Edge& e) {
  const int n = t.n;
  if (isleaf(e)) {
    checkleafup(e);
  } else {
    Edge& p = *e.up;
    Edge& s = p.downleft == &e ? *p.downright : *p.downleft;
    p.up_penalty += e.up_penalty;
    p.up_bonus += e.up_bonus;
    p.up_missing += e.up_missing;
    s.down_penalty += e.up_penalty;
    s.down_bonus += e.up_bonus;
    s.down_missing += e.up_missing;
    const int* pu = uplist(p);
    for (int i = 0; i < p.upsize; i++) {
      int y = pu[i];
      p.ppenalty[y] += e.ppenalty[y];
      p.pbonus[y] += e.pbonus[y];
      p.pmissing[y] += e.pmissing[y];
    }
    const int* sd = downlist(s, n);
    for (int i = 0; i < s.downsize; i++) {
      int y = sd[i];
      s.ppenalty[y] += e.ppenalty[y];
      s.pbonus[y] += e.pbonus[y];
      s.pmissing[y] += e.pmissing[y];
    }
  }
  settle(e, n);
  pairpenalty(t, e);
}

// Pass 1 over the subtree of e: down counters go down before each child is
// visited (left child first), up counters go up once both are done.
void computepenaltiessubtree_tripl(PStepTree& t, Edge& e) {
  if (!isleaf(e)) {
    pushdown(e, *e.downleft, t.n);
    computepenaltiessubtree_tripl(t, *e.downleft);
    pushdown(e, *e.downright, t.n);
    computepenaltiessubtree_tripl(t, *e.downright);
  }
  finish(t, e);
}

// The value of e under the settings' scheme, kept in the list of best edges.
void evaluate(PStepTree& t, Edge& e) {
  double value = compute_edgeval(e, settings.pstep_voting_optn);
  if (t.numbestedges == 0 || value > t.bestvalue) {
    t.bestedges[0] = e.numedge;
    t.numbestedges = 1;
    t.bestvalue = value;
  } else if (value == t.bestvalue) {
    t.bestedges[t.numbestedges++] = e.numedge;
  }
}

// Pass 2 over the subtree of w, whose edges pass 1 has done: counters that
// arrived since (from a right sibling or from above) go down to the
// children, and every edge settles them; the edges are complete and are
// evaluated in postorder.
void computepenalties_resubtree_tripl(PStepTree& t, Edge& w) {
  if (!isleaf(w)) {
    pushdown(w, *w.downleft, t.n);
    pushdown(w, *w.downright, t.n);
    computepenalties_resubtree_tripl(t, *w.downleft);
    computepenalties_resubtree_tripl(t, *w.downright);
  }
  settle(w, t.n);
  evaluate(t, w);
}

// The chain of right children from v down: nothing arrives at these edges
// after pass 1, so each is complete once its right child is done and the
// late arrivals of its left subtree have been settled by pass 2.
void computepenaltieschain(PStepTree& t, Edge& v) {
  if (!isleaf(v)) {
    pushdown(v, *v.downleft, t.n);
    computepenaltiessubtree_tripl(t, *v.downleft);
    pushdown(v, *v.downright, t.n);
    computepenaltieschain(t, *v.downright);
    computepenalties_resubtree_tripl(t, *v.downleft);
  }
  finish(t, v);
  evaluate(t, v);
}

// Names partner q among a, b, c and the other two as p1, p2.
void setpartner(int q, int a, int b, int c, int* p1, int* p2, int* partner) {
  *partner = q;
  if (q == a) {
    *p1 = b;
    *p2 = c;
  } else if (q == b) {
    *p1 = c;
    *p2 = a;
  } else {
    *p1 = a;
    *p2 = b;
  }
}

}  // namespace

void inittree_tripl(PStepTree& t, int n, const int* order) {
  const int numedges = 2 * n - 3;
  if (t.n != n || t.edges.empty()) {
    freetree_tripl(t);
    try {
      t.edges = std::vector<Edge>(static_cast<std::size_t>(numedges));
    } catch (const std::bad_alloc&) {
      maerror("edge in inittree");
    }
    for (Edge& e : t.edges) {
      e.split = ivector(n, "split array in inittree");
      e.ppenalty = ulivector(n, "ppenalty array in inittree");
      e.pbonus = ulivector(n, "pbonus array in inittree");
      e.pmissing = ulivector(n, "pmissing array in inittree");
    }
    t.edgeofleaf = ivector(n, "edgeofleaf in inittree");
    t.pairmatrix = new_ulimatrix(n, n);
    t.pairrowsum = new_ulivector(n);
    t.bestedges = ivector(numedges, "minimal edge set in onepstep_tripl");
    t.n = n;
  }
  for (int i = 0; i < numedges; i++) clearedge(t.edges[i], i, n);
  for (int i = 0; i < n; i++) t.edgeofleaf[i] = -1;
  t.numbestedges = 0;
  t.bestvalue = 0;

  Edge& root = t.edges[0];
  Edge& left = t.edges[1];
  Edge& right = t.edges[2];
  root.taxon = order[0];
  root.downleft = &left;
  root.downright = &right;
  left.up = right.up = &root;
  left.taxon = order[1];
  right.taxon = order[2];
  root.split[0] = order[0];
  root.upsize = 1;
  root.split[n - 2] = order[2];
  root.split[n - 1] = order[1];
  root.downsize = 2;
  left.split[0] = order[0];
  left.split[1] = order[2];
  left.upsize = 2;
  left.split[n - 1] = order[1];
  left.downsize = 1;
  right.split[0] = order[0];
  right.split[1] = order[1];
  right.upsize = 2;
  right.split[n - 1] = order[2];
  right.downsize = 1;
  t.edgeofleaf[order[0]] = 0;
  t.edgeofleaf[order[1]] = 1;
  t.edgeofleaf[order[2]] = 2;
  t.nextedge = 3;
  t.nextleaf = 3;
  t.rootleaf = order[0];
}

void addnextleaf_tripl(PStepTree& t, int dockedge, const int* order) {
  if (dockedge < 0 || dockedge >= t.nextedge) halt1("F");
  if (t.nextleaf >= t.n) halt1("G");
  const int n = t.n;
  const int y = order[t.nextleaf];
  Edge& d = t.edges[dockedge];
  Edge& nw = t.edges[t.nextedge];
  Edge& f = t.edges[t.nextedge + 1];

  if (d.up == nullptr) {
    nw.taxon = t.rootleaf;
    d.taxon = -1;
    t.edgeofleaf[t.rootleaf] = nw.numedge;
  }
  nw.up = d.up;
  nw.downleft = &d;
  nw.downright = &f;
  d.up = &nw;
  if (nw.up != nullptr) {
    if (nw.up->downleft == &d)
      nw.up->downleft = &nw;
    else
      nw.up->downright = &nw;
  }
  f.up = &nw;
  f.downleft = f.downright = nullptr;
  f.taxon = y;
  t.edgeofleaf[y] = f.numedge;

  for (int i = 0; i < d.upsize; i++) nw.split[i] = d.split[i];
  nw.upsize = d.upsize;
  const int* dd = downlist(d, n);
  for (int i = 0; i < d.downsize; i++) nw.split[n - d.downsize + i] = dd[i];
  nw.split[n - 1 - d.downsize] = y;
  nw.downsize = d.downsize + 1;
  for (int i = 0; i < t.nextleaf; i++) f.split[i] = order[i];
  f.upsize = t.nextleaf;
  f.split[n - 1] = y;
  f.downsize = 1;
  updatetreesplits_tripl(nw, y, n);
  updatesplit_tripl(d, y);

  t.nextedge += 2;
  t.nextleaf++;
}

namespace {

// The body of checkquartet, inlined into the counting loop of an insertion,
// which calls it once per triple of placed taxa.
[[gnu::always_inline]] inline int readvote(int a, int b, int c, int x, int* p1, int* p2,
                                            int* partner, int rootqonly, RandomStream& rs) {
  auto drawpartner = [&] {
    int r = randominteger(3, rs);
    setpartner(r == 0 ? a : r == 1 ? b : c, a, b, c, p1, p2, partner);
  };
  const int og = settings.outgroup;
  if (rootqonly && a != og && b != og && c != og && x != og) {
    drawpartner();
    return 0;
  }
  // Sorted by a fixed network of five compare-exchanges: this is the
  // innermost call of every insertion.
  int s[4] = {a, b, c, x};
  auto order2 = [&s](int i, int j) {
    int lo = std::min(s[i], s[j]), hi = std::max(s[i], s[j]);
    s[i] = lo;
    s[j] = hi;
  };
  order2(0, 1);
  order2(2, 3);
  order2(0, 2);
  order2(1, 3);
  order2(1, 2);
  const int px = (a < x) + (b < x) + (c < x);
  // pairedwith[k][i]: the position paired with position i of the sorted
  // quartet in topology k (code bit 1 << k).
  static const int pairedwith[3][4] = {{1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
  const int code = readsortedquartet(quartetstore.quartetinfo.data(), s[0], s[1], s[2], s[3]);
  switch (code) {
    case 1:
    case 2:
    case 4: {
      int k = code == 1 ? 0 : code == 2 ? 1 : 2;
      setpartner(s[pairedwith[k][px]], a, b, c, p1, p2, partner);
      return code;
    }
    case 3:
    case 5:
    case 6: {
      int k1 = code == 6 ? 1 : 0;
      int k2 = code == 3 ? 1 : 2;
      // Positions grow with taxon numbers: the first candidate of the lower
      // position is the smaller taxon.
      int i1 = pairedwith[k1][px], i2 = pairedwith[k2][px];
      int smaller = s[i1 < i2 ? i1 : i2], larger = s[i1 < i2 ? i2 : i1];
      int chosen = randominteger(2, rs) == 1 ? smaller : larger;
      int other = chosen == smaller ? larger : smaller;
      int third = a != smaller && a != larger ? a : b != smaller && b != larger ? b : c;
      *partner = chosen;
      *p1 = other;
      *p2 = third;
      return code;
    }
    case 7:
      drawpartner();
      return 7;
    case 0:
    case 8:
    case 15:
      if (settings.readsubset_optn) {
        drawpartner();
        return code;
      }
      std::printf(
          "\n\n\nHALT: PLEASE REPORT ERROR K1 TO DEVELOPERS: empty (%d,%d,%d,%d) = %ld (missing "
          "quartets are not expected here)\n\n\n",
          s[0], s[1], s[2], s[3], static_cast<long>(quart2num(s[0], s[1], s[2], s[3])));
      halt(999);
    default:
      std::printf("\n\n\nHALT: PLEASE REPORT ERROR K2 TO DEVELOPERS (%d,%d,%d,%d) = %ld (%d)\n\n\n",
                  s[0], s[1], s[2], s[3], static_cast<long>(quart2num(s[0], s[1], s[2], s[3])),
                  code);
      halt(999);
  }
}

// The vote of quartet {a, b, c, x} from x's slice of quartetvotes: the
// same partner, the same draws and the same errors as readvote, with the
// three other taxa sorted instead of four and the read from a slice that
// stays in the cache while x is inserted. Sets *k to the partner's index
// (0 a, 1 b, 2 c); returns whether the quartet votes (codes 1 to 6).
[[gnu::always_inline]] inline bool slicevote(const unsigned char* slice, int a, int b, int c, int x,
                                             int rootqonly, RandomStream& rs, int* k) {
  const int og = settings.outgroup;
  if (rootqonly && a != og && b != og && c != og && x != og) {
    *k = randominteger(3, rs);
    return false;
  }
  // The three taxa in increasing order, with their indices.
  int v[3] = {a, b, c}, w[3] = {0, 1, 2};
  auto order2 = [&v, &w](int i, int j) {
    const bool swap = v[j] < v[i];
    const int vi = v[i], wi = w[i];
    v[i] = swap ? v[j] : vi;
    w[i] = swap ? w[j] : wi;
    v[j] = swap ? vi : v[j];
    w[j] = swap ? wi : w[j];
  };
  order2(0, 1);
  order2(1, 2);
  order2(0, 1);
  const QuartetNumbers& qn = quartetnumbers;
  const unsigned char byte =
      slice[static_cast<std::size_t>(v[0]) + qn.b2[static_cast<std::size_t>(v[1])] +
            qn.b3[static_cast<std::size_t>(v[2])]];
  const int code = byte >> 4, rel = byte & 7;
  switch (code) {
    case 1:
    case 2:
    case 4:
      *k = w[rel >> 1];
      return true;
    case 3:
    case 5:
    case 6: {
      // Two candidates, at sorted positions i < j: the draw 1 takes the
      // smaller taxon.
      const int i = (rel & 1) ? 0 : 1, j = (rel & 4) ? 2 : 1;
      *k = randominteger(2, rs) == 1 ? w[i] : w[j];
      return true;
    }
    case 7:
      *k = randominteger(3, rs);
      return false;
    default: {
      // Missing or invalid codes: drawn or refused as readvote does.
      int p1, p2, partner;
      const int got = readvote(a, b, c, x, &p1, &p2, &partner, rootqonly, rs);
      *k = partner == a ? 0 : partner == b ? 1 : 2;
      return got >= 1 && got <= 6;
    }
  }
}

}  // namespace

int checkquartet(int a, int b, int c, int x, int* p1, int* p2, int* partner, int rootqonly,
                 RandomStream& rs) {
  return readvote(a, b, c, x, p1, p2, partner, rootqonly, rs);
}

QuartetVotes quartetvotes;

bool makequartetvotes(int n, std::uint64_t limit, int threads) {
  QuartetVotes& qv = quartetvotes;
  freequartetvotes();
  if (n < 4) return false;
  // C(n, 3) triples per taxon (the numbers of all triples of n taxa).
  const std::uint64_t slicesize = quart2num(0, 0, n, n) - quart2num(0, 0, 0, n);
  if (slicesize > limit / static_cast<std::uint64_t>(n)) return false;
  qv.bytes.assign(static_cast<std::size_t>(slicesize * static_cast<std::uint64_t>(n)), 0);
  qv.slicesize = slicesize;
  const unsigned char* store = quartetstore.quartetinfo.data();
  static const int pairedwith[3][4] = {{1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
  auto fill = [&](int x) {
    unsigned char* slice = qv.bytes.data() + slicesize * static_cast<std::uint64_t>(x);
    for (int s2 = 2; s2 < n; s2++)
      for (int s1 = 1; s1 < s2; s1++)
        for (int s0 = 0; s0 < s1; s0++) {
          if (s0 == x || s1 == x || s2 == x) continue;
          int q[4] = {s0, s1, s2, x};
          std::sort(q, q + 4);
          const int px = (s0 < x) + (s1 < x) + (s2 < x);
          const int code = readsortedquartet(store, q[0], q[1], q[2], q[3]);
          // Bit j: a supported topology pairs x with s_j.
          int rel = 0;
          for (int bit = 0; code <= 7 && bit < 3; bit++) {
            if (!(code & (1 << bit))) continue;
            const int pos = pairedwith[bit][px];
            rel |= 1 << (pos < px ? pos : pos - 1);
          }
          slice[static_cast<std::size_t>(s0) + quartetnumbers.b2[static_cast<std::size_t>(s1)] +
                quartetnumbers.b3[static_cast<std::size_t>(s2)]] =
              static_cast<unsigned char>(code << 4 | rel);
        }
  };
  std::atomic<int> next{0};
  auto work = [&] {
    for (int x; (x = next++) < n;) fill(x);
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < threads && i < n; i++) helpers.emplace_back(work);
  work();
  for (std::thread& h : helpers) h.join();
  qv.n = n;
  return true;
}

void freequartetvotes() {
  QuartetVotes& qv = quartetvotes;
  qv.n = 0;
  qv.slicesize = 0;
  std::vector<unsigned char>().swap(qv.bytes);
}

namespace {

// The votes of the triples (ta, tb, tc) met while x is inserted, one pair
// (ta, tb) at a time: vote(tc, k) sets k to the partner of x (0 ta, 1 tb,
// 2 tc) and returns whether the quartet votes, drawing on the stream as
// readvote does.

// Any quartet, from x's slice of quartetvotes when there is one, else from
// the store.
struct AnyVote {
  const unsigned char* slice;
  int x, rootqonly;
  RandomStream& rs;
  int ta = 0, tb = 0;
  AnyVote(const unsigned char* s, int x_, int r, RandomStream& rs_)
      : slice(s), x(x_), rootqonly(r), rs(rs_) {}
  void pair(int a, int b) {
    ta = a;
    tb = b;
  }
  bool operator()(int tc, int& k) {
    if (slice != nullptr) return slicevote(slice, ta, tb, tc, x, rootqonly, rs, &k);
    int p1, p2, partner;
    const int code = readvote(ta, tb, tc, x, &p1, &p2, &partner, rootqonly, rs);
    k = partner == ta ? 0 : partner == tb ? 1 : 2;
    return code >= 1 && code <= 6;
  }
};

// For each order of three taxa (by where the third lies against the
// ordered first two, and which of these is the smaller) and each byte of a
// slice: the partner of x for the codes with one partner (1, 2, 4), else 3.
struct PartnerTable {
  unsigned char k[6][256];
  PartnerTable() {
    for (int where = 0; where < 3; where++)
      for (int lo = 0; lo < 2; lo++) {
        // The index in (ta, tb, tc) of each sorted position.
        const int hi = 1 - lo;
        const int w[3][3] = {{2, lo, hi}, {lo, 2, hi}, {lo, hi, 2}};
        for (int byte = 0; byte < 256; byte++) {
          const int code = byte >> 4, position = (byte & 7) >> 1;
          const bool one = (code == 1 || code == 2 || code == 4) && position < 3;
          k[where * 2 + lo][byte] = static_cast<unsigned char>(one ? w[where][position] : 3);
        }
      }
  }
};
const PartnerTable partnertable;

// The quartets of x's slice, with no root-only rule: the triple's place in
// the slice from where tc lies against ta and tb, and a table for the codes
// with one partner; the others go through slicevote.
struct SliceVote {
  const unsigned char* slice;
  int x;
  RandomStream& rs;
  const std::uint64_t* b2 = quartetnumbers.b2.data();
  const std::uint64_t* b3 = quartetnumbers.b3.data();
  int ta = 0, tb = 0, lo = 0, hi = 0, lofirst = 0;
  // The places of (tc, lo, hi) less tc, of (lo, tc, hi) less b2[tc], and of
  // (lo, hi, tc) less b3[tc].
  std::uint64_t below = 0, between = 0, above = 0;
  SliceVote(const unsigned char* s, int x_, RandomStream& rs_) : slice(s), x(x_), rs(rs_) {}
  void pair(int a, int b) {
    ta = a;
    tb = b;
    lo = std::min(a, b);
    hi = std::max(a, b);
    lofirst = a < b ? 0 : 1;
    below = b2[lo] + b3[hi];
    between = static_cast<std::uint64_t>(lo) + b3[hi];
    above = static_cast<std::uint64_t>(lo) + b2[hi];
  }
  bool operator()(int tc, int& k) {
    // Without branches: the place of tc among ta and tb follows no pattern.
    const std::uint64_t up = tc > lo, top = tc > hi;
    const std::uint64_t p0 = below + static_cast<std::uint64_t>(tc);
    const std::uint64_t p1 = between + b2[tc];
    const std::uint64_t p2 = above + b3[tc];
    const std::uint64_t place = p0 + up * (p1 - p0) + top * (p2 - p1);
    k = partnertable.k[(up + top) * 2 + static_cast<std::uint64_t>(lofirst)][slice[place]];
    if (k < 3) return true;
    return slicevote(slice, ta, tb, tc, x, 0, rs, &k);
  }
};

// Every triple of placed taxa met at an inner vertex, with its vote: for the
// edge e above the vertex and the two below, l and r, the triples of one
// taxon above and one below each; their votes go into the counters of the
// three edges and of the three taxa's path entries, and each triple counts
// once for the pair of its taxa that is not x's partner.
template <class Vote>
void countvotes(PStepTree& t, Vote& vote) {
  const int n = t.n;
  for (int i = 0; i < t.nextedge; i++) {
    Edge& e = t.edges[i];
    if (isleaf(e)) {
      if (e.up != nullptr && (e.taxon < 0 || e.taxon >= n))
        std::printf("\n\n\nHALT: PLEASE REPORT ERROR HSTBP3 TO DEVELOPERS\n");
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
        vote.pair(ta, tb);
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
          int k;
          const int votes = vote(tc, k) ? k : 3;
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

}  // namespace

void computepenaltiespernode_tripl(PStepTree& t, int x, RandomStream& rs) {
  const int n = t.n;
  const Edge& root = rootedge(t);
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
  if (quartetvotes.n == n && !rootqonly) {
    SliceVote vote(quartetvotes.slice(x), x, rs);
    countvotes(t, vote);
  } else {
    AnyVote vote(quartetvotes.n == n ? quartetvotes.slice(x) : nullptr, x, rootqonly, rs);
    countvotes(t, vote);
  }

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

int computepenaltiestree_tripl(PStepTree& t, RandomStream& rs) {
  Edge& root = rootedge(t);
  Edge& left = *root.downleft;
  Edge& right = *root.downright;
  checkrootdown(root);
  t.numbestedges = 0;

  // Pass 1 over the left subtree; the right chain completes its edges
  // itself; pass 2 settles what the left subtree received from the right.
  computepenaltiessubtree_tripl(t, left);
  computepenaltieschain(t, right);
  computepenalties_resubtree_tripl(t, left);
  settle(root, t.n);
  root.penalty = t.pairrowsum[t.rootleaf];
  evaluate(t, root);

  if (t.nextleaf != left.downsize + right.downsize + 1) halt1("HSCL1");
  if (root.penalty != left.downrowsum + right.downrowsum - left.downinner - right.downinner -
                          2 * crosspairs(t, left, right))
    halt1("HSCL2");

  if (t.numbestedges == 1) return t.bestedges[0];
  return t.bestedges[randominteger(t.numbestedges, rs)];
}

double compute_edgeval(Edge& e, int scheme) {
  e.pathtotal = e.pathpenalty + e.pathbonus + e.pathmissing;
  e.subtreetotal = e.subtreepenalty + e.subtreebonus + e.subtreemissing;
  const double pp = static_cast<double>(e.pathpenalty);
  const double pb = static_cast<double>(e.pathbonus);
  const double pt = static_cast<double>(e.pathtotal);
  const double sp = static_cast<double>(e.subtreepenalty);
  const double sb = static_cast<double>(e.subtreebonus);
  const double st = static_cast<double>(e.subtreetotal);
  switch (scheme) {
    case 1:
      return -pp;
    case 2:
      return pb;
    case 3:
      return pb - pp;
    case 4:
      return -pp / pt;
    case 5:
      return pb / pt;
    case 6:
      return (pb - pp) / pt;
    case 7:
      return -sp;
    case 8:
      return sb;
    case 9:
      return sb - sp;
    case 10:
      return -sp / st;
    case 11:
      return sb / st;
    case 12:
      return (sb - sp) / st;
    default:
      halt1("VOT1");
  }
}

void onepstep_tripl(PStepTree& t, int n, const int* order, RandomStream& rs) {
  inittree_tripl(t, n, order);
  for (int i = 3; i < n; i++) {
    computepenaltiespernode_tripl(t, order[i], rs);
    addnextleaf_tripl(t, computepenaltiestree_tripl(t, rs), order);
  }
}

void freetree_tripl(PStepTree& t) {
  t.edges.clear();
  t.edges.shrink_to_fit();
  free_ivector(t.edgeofleaf);
  free_ulimatrix(t.pairmatrix);
  free_ulivector(t.pairrowsum);
  free_ivector(t.bestedges);
  t.n = 0;
  t.rootleaf = -1;
  t.nextedge = t.nextleaf = 0;
  t.numbestedges = 0;
  t.bestvalue = 0;
}

}  // namespace kw
