#include "puzzling/pstep.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "base/exit.hpp"
#include "base/settings.hpp"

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
    e.pvotes[i] = 0;
    e.split[i] = -1;
  }
  e.upsize = e.downsize = 0;
  e.downinner = e.downrowsum = 0;
  e.cross = 0;
  for (int i = 0; i < n; i++) e.pstarown[i] = 0;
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

// The pair-based penalty of an edge from its children's (or its taxon's) values.
void pairpenalty(PStepTree& t, Edge& e) {
  if (isleaf(e)) {
    e.downinner = 0;
    e.downrowsum = e.penalty = t.pairrowsum[e.split[t.n - 1]];
    return;
  }
  const Edge& l = *e.downleft;
  const Edge& r = *e.downright;
  e.downinner = l.downinner + r.downinner + 2 * e.cross;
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

std::uint64_t choose2(std::uint64_t m) { return m * (m - 1) / 2; }

// The path counters of `from` for the taxa of list (of `to`) go on to
// `to`; `to`'s path sums take what arrives. They stay in `from` unread:
// each insertion's counting sets anew every counter the passes read (the
// root edge's of the taxa below, which nothing sets, stay zero from the
// start of the step).
// With Stars (the pass up), the stars' counts of `from` for those taxa
// too: to `to` where Stars is carry, else only summed. Returns the bonus
// and stars' counts handed on. (No penalty counters: every triple counts
// once for each of its taxa, so the penalties are what the triples leave
// after bonus and missing votes.)
enum class Stars { none, carry, sum };

template <Stars stars>
std::uint64_t handon(Edge& from, Edge& to, const int* list, int size) {
  std::uint64_t *const fv = from.pvotes.data(), *const tv = to.pvotes.data();
  std::uint64_t *const fs = from.pstarown.data(), *const ts = to.pstarown.data();
  // The words' sum less the missing votes' high halves is the bonus votes'
  // sum, whatever carries the low halves made.
  std::uint64_t sum = 0, missing = 0, starsown = 0;
  for (int i = 0; i < size; i++) {
    const int y = list[i];
    const std::uint64_t v = fv[y];
    tv[y] += v;
    sum += v;
    missing += pathmissingof(v);
    if constexpr (stars != Stars::none) {
      const std::uint64_t o = fs[y];
      if constexpr (stars == Stars::carry) ts[y] += o;
      starsown += o;
    }
  }
  const std::uint64_t bonus = sum - (missing << 32);
  to.pathbonus += bonus;
  to.pathmissing += missing;
  return bonus + starsown;
}

// What the counting left in the counters of an edge travels towards the
// taxa it concerns: a path counter of taxon y along the path to y's leaf,
// up counters up to the root, down counters down to the leaves; every edge's
// path sums take all that reaches its path counters, its subtree sums all
// that reaches its up and down counters.
//
// Pass up, in postorder over the subtree of e (not the root edge): once
// its children are done, e holds all its counters of the taxa above it and
// all its up counters, which go on to its parent (taxa above the parent)
// and to its sibling (taxa below the sibling; to its down counters).
void passup(PStepTree& t, Edge& e) {
  if (isleaf(e)) {
    checkleafup(e);
  } else {
    passup(t, *e.downleft);
    passup(t, *e.downright);
    Edge& p = *e.up;
    Edge& s = p.downleft == &e ? *p.downright : *p.downleft;
    p.up_penalty += e.up_penalty;
    p.up_bonus += e.up_bonus;
    p.up_missing += e.up_missing;
    s.down_penalty += e.up_penalty;
    s.down_bonus += e.up_bonus;
    s.down_missing += e.up_missing;
    handon<Stars::carry>(e, p, uplist(p), p.upsize);
    // The counts of the taxa above e reaching those below s: every triple
    // of one of them that does not name it as partner counts for a pair of
    // it and a taxon below e, and those pairs meet at p's lower vertex.
    // Each of them is in a triple with every pair of taxa below e, named
    // as partner by its bonus votes and by the stars that drew it.
    const std::uint64_t named = handon<Stars::sum>(e, s, downlist(s, t.n), s.downsize);
    p.cross += static_cast<std::uint64_t>(s.downsize) * choose2(static_cast<std::uint64_t>(e.downsize)) - named;
  }
  pairpenalty(t, e);
}

// Pass down, in preorder from e, after pass up: e holds all its counters
// of the taxa below it and all its down counters, which go on to its
// children. A leaf edge's own counters end there.
void passdown(PStepTree& t, Edge& e) {
  if (isleaf(e)) return;
  for (Edge* c : {e.downleft, e.downright}) {
    c->down_penalty += e.down_penalty;
    c->down_bonus += e.down_bonus;
    c->down_missing += e.down_missing;
    handon<Stars::none>(e, *c, downlist(*c, t.n), c->downsize);
  }
  passdown(t, *e.downleft);
  passdown(t, *e.downright);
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

// The edges in the order they are evaluated: the subtree of w in
// postorder; the chain of right children from v: the rest of the chain
// first, then the left subtree, then v.
void evaluatesubtree(PStepTree& t, Edge& w) {
  if (!isleaf(w)) {
    evaluatesubtree(t, *w.downleft);
    evaluatesubtree(t, *w.downright);
  }
  evaluate(t, w);
}

void evaluatechain(PStepTree& t, Edge& v) {
  if (!isleaf(v)) {
    evaluatechain(t, *v.downright);
    evaluatesubtree(t, *v.downleft);
  }
  evaluate(t, v);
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
      e.pvotes = ulivector(n, "pvotes array in inittree");
      e.pstarown = ulivector(n, "pstarown array in inittree");
    }
    t.edgeofleaf = ivector(n, "edgeofleaf in inittree");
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

int computepenaltiestree_tripl(PStepTree& t, RandomStream& rs) {
  Edge& root = rootedge(t);
  Edge& left = *root.downleft;
  Edge& right = *root.downright;
  checkrootdown(root);
  t.numbestedges = 0;

  // The counting put into every edge's path counters what it put into its
  // up and down counters.
  for (int i = 0; i < t.nextedge; i++) {
    Edge& e = t.edges[i];
    e.pathbonus = e.up_bonus + e.down_bonus;
    e.pathmissing = e.up_missing + e.down_missing;
  }
  passup(t, left);
  passup(t, right);
  passdown(t, root);
  // The path of an edge meets every triple with taxa on both of its sides
  // once: its penalties are those triples' votes that are neither bonus
  // nor missing.
  for (int i = 0; i < t.nextedge; i++) {
    Edge& e = t.edges[i];
    const std::uint64_t u = static_cast<std::uint64_t>(e.upsize), d = static_cast<std::uint64_t>(e.downsize);
    e.pathpenalty = u * choose2(d) + d * choose2(u) - e.pathbonus - e.pathmissing;
    e.subtreepenalty = e.up_penalty + e.down_penalty;
    e.subtreebonus = e.up_bonus + e.down_bonus;
    e.subtreemissing = e.up_missing + e.down_missing;
  }
  root.penalty = t.pairrowsum[t.rootleaf];
  evaluatechain(t, right);
  evaluatesubtree(t, left);
  evaluate(t, root);

  if (t.nextleaf != left.downsize + right.downsize + 1) halt1("HSCL1");
  if (root.penalty != left.downrowsum + right.downrowsum - left.downinner - right.downinner -
                          2 * root.cross)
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

void onepstep_tripl(PStepTree& t, const QuartetStore& store, const QuartetVotes& votes, int n,
                    const int* order, RandomStream& rs) {
  inittree_tripl(t, n, order);
  for (int i = 3; i < n; i++) {
    computepenaltiespernode_tripl(t, store, votes, order[i], rs);
    addnextleaf_tripl(t, computepenaltiestree_tripl(t, rs), order);
  }
}

void freetree_tripl(PStepTree& t) {
  t.edges.clear();
  t.edges.shrink_to_fit();
  free_ivector(t.edgeofleaf);
  free_ulivector(t.pairrowsum);
  free_ivector(t.bestedges);
  t.n = 0;
  t.rootleaf = -1;
  t.nextedge = t.nextleaf = 0;
  t.numbestedges = 0;
  t.bestvalue = 0;
  t.votework = VoteWork();
}

}  // namespace kw
