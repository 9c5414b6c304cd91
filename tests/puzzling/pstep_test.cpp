#include "puzzling/pstep.hpp"
#include "puzzling/quartetvote.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/random.hpp"
#include "base/settings.hpp"
#include "quartets/store.hpp"
#include "support.hpp"

namespace {

using kw::Edge;
using kw::PStepTree;
using kw::RandomStream;
using kw::settings;
using Mask = std::uint32_t;

constexpr Mask bit(int taxon) { return Mask{1} << taxon; }

std::uint64_t choose2(std::uint64_t m) { return m < 2 ? 0 : m * (m - 1) / 2; }
std::uint64_t choose3(std::uint64_t m) { return m < 3 ? 0 : m * (m - 1) * (m - 2) / 6; }

class PStep : public testing::Test {
 protected:
  void SetUp() override { kwtest::defaultsettings(); }

  void newstore(int n) { store = kw::callocquartets(n); }
  kw::QuartetStore store;
  kw::QuartetVotes votes;  // none unless a test makes them
};

// The taxa below edge e, found through the links alone.
Mask below(const Edge& e) {
  if (e.downleft == nullptr) return bit(e.taxon);
  return below(*e.downleft) | below(*e.downright);
}

Mask listmask(const int* list, int size) {
  Mask m = 0;
  for (int i = 0; i < size; i++) m |= bit(list[i]);
  return m;
}
Mask upmask(const Edge& e) { return listmask(e.split.data(), e.upsize); }
Mask downmask(const Edge& e, int n) {
  return listmask(e.split.data() + n - e.downsize, e.downsize);
}

std::vector<int> uplist(const Edge& e) { return {e.split.data(), e.split.data() + e.upsize}; }
std::vector<int> downlist(const Edge& e, int n) {
  return {e.split.data() + n - e.downsize, e.split.data() + n};
}

const Edge& rootof(const PStepTree& t) { return t.edges[t.edgeofleaf[t.rootleaf]]; }

// The non-trivial splits of the finished tree, each as the side without taxon 0.
std::vector<Mask> splitsof(const PStepTree& t) {
  const Mask all = (Mask{1} << t.n) - 1;
  std::vector<Mask> s;
  for (int i = 0; i < t.nextedge; i++) {
    const Edge& e = t.edges[i];
    if (e.up == nullptr || e.downleft == nullptr) continue;
    Mask m = below(e);
    s.push_back(m & 1 ? all & ~m : m);
  }
  std::sort(s.begin(), s.end());
  return s;
}

// Every edge's lists hold exactly the placed taxa, each once, and the down-list
// is the set of taxa below the edge; leaves and the root are where edgeofleaf says.
void checklists(const PStepTree& t, const int* order, int k) {
  const int n = t.n;
  Mask placed = listmask(order, k);
  ASSERT_EQ(t.nextleaf, k);
  ASSERT_EQ(t.nextedge, 2 * k - 3);
  for (int i = 0; i < t.nextedge; i++) {
    const Edge& e = t.edges[i];
    ASSERT_EQ(e.upsize + e.downsize, k) << "edge " << i;
    EXPECT_EQ(std::popcount(upmask(e)), e.upsize) << "edge " << i;
    EXPECT_EQ(std::popcount(downmask(e, n)), e.downsize) << "edge " << i;
    EXPECT_EQ(upmask(e) | downmask(e, n), placed) << "edge " << i;
    EXPECT_EQ(downmask(e, n), below(e)) << "edge " << i;
  }
  EXPECT_EQ(downmask(rootof(t), n), placed & ~bit(order[0]));
  EXPECT_EQ(rootof(t).up, nullptr);
  for (int i = 0; i < k; i++) {
    const Edge& leaf = t.edges[t.edgeofleaf[order[i]]];
    EXPECT_EQ(leaf.taxon, order[i]);
    EXPECT_EQ(leaf.downleft == nullptr, i != 0);
  }
}

// Quartet codes of a tree given by its non-trivial splits.
void storetree(kw::QuartetStore& store, int n, const std::vector<Mask>& splits) {
  for (int d = 3; d < n; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++) {
          unsigned char code = 0;
          for (Mask s : splits) {
            auto in = [s](int y) { return (s & bit(y)) != 0; };
            if (in(a) == in(b) && in(c) == in(d) && in(a) != in(c)) code = 1;
            if (in(a) == in(c) && in(b) == in(d) && in(a) != in(b)) code = 2;
            if (in(a) == in(d) && in(b) == in(c) && in(a) != in(b)) code = 4;
          }
          ASSERT_NE(code, 0) << "not a binary tree";
          kw::writequartet(store, a, b, c, d, code);
        }
}

// The non-trivial splits of a caterpillar: its prefixes of 2 to n-2 taxa.
std::vector<Mask> caterpillar(const std::vector<int>& taxa) {
  std::vector<Mask> s;
  Mask m = bit(taxa[0]);
  for (std::size_t i = 1; i + 2 < taxa.size(); i++) s.push_back(m |= bit(taxa[i]));
  return s;
}

// ---------------------------------------------------------------------------
// Reading one quartet.

struct QuartetCase {
  int a, b, c, x;
  unsigned char code;
  int rootqonly, subset, outgroup;
  int returned;         // the code checkquartet returns
  int fixed;            // the partner of a one-topology code, else -1
  int smaller, larger;  // the candidates of a two-topology code, else -1
};

// A resolved code names its partner without a draw; a two-topology code
// draws once between its two candidates (1: the smaller taxon); a star, an
// unused or an allowed missing quartet draws the partner among a, b, c.
TEST_F(PStep, CheckquartetPartnersAndDraws) {
  const QuartetCase cases[] = {
      {0, 1, 2, 3, 1, 0, 0, 0, 1, 2, -1, -1},     // (0,1)|(2,3)
      {0, 1, 2, 3, 2, 0, 0, 0, 2, 1, -1, -1},     // (0,2)|(1,3)
      {0, 1, 2, 3, 4, 0, 0, 0, 4, 0, -1, -1},     // (0,3)|(1,2)
      {3, 0, 2, 1, 1, 0, 0, 0, 1, 0, -1, -1},     // x = 1 in (0,1)|(2,3)
      {3, 0, 2, 1, 2, 0, 0, 0, 2, 3, -1, -1},     // x = 1 in (0,2)|(1,3)
      {3, 0, 2, 1, 4, 0, 0, 0, 4, 2, -1, -1},     // x = 1 in (0,3)|(1,2)
      {0, 1, 2, 3, 3, 0, 0, 0, 3, -1, 1, 2},      // (0,1)|(2,3) or (0,2)|(1,3)
      {3, 0, 2, 1, 5, 0, 0, 0, 5, -1, 0, 2},      // (0,1)|(2,3) or (0,3)|(1,2)
      {3, 0, 2, 1, 6, 0, 0, 0, 6, -1, 2, 3},      // (0,2)|(1,3) or (0,3)|(1,2)
      {2, 3, 0, 1, 6, 0, 0, 0, 6, -1, 2, 3},      // the same, taxa given in another order
      {3, 0, 2, 1, 7, 0, 0, 0, 7, -1, -1, -1},    // star
      {0, 1, 2, 3, 1, 1, 0, 5, 0, -1, -1, -1},    // outgroup 5 not among them: not used
      {0, 1, 2, 3, 1, 1, 0, 2, 1, 2, -1, -1},     // outgroup 2 among them: read
      {0, 1, 2, 3, 1, 1, 0, 3, 1, 2, -1, -1},     // outgroup is x: read
      {0, 1, 2, 3, 0, 0, 1, 0, 0, -1, -1, -1},    // missing, with subsets
      {0, 1, 2, 3, 8, 0, 1, 0, 8, -1, -1, -1},    // code 8, with subsets
      {0, 1, 2, 3, 15, 0, 1, 0, 15, -1, -1, -1},  // code 15, with subsets
  };
  newstore(6);
  for (const QuartetCase& q : cases) {
    int s[4] = {q.a, q.b, q.c, q.x};
    std::sort(s, s + 4);
    kw::writequartet(store, s[0], s[1], s[2], s[3], q.code);
    settings.rootquartsonly_optn = q.rootqonly;
    settings.readsubset_optn = q.subset;
    settings.outgroup = q.outgroup;
    for (int seed : {1, 2, 3, 4, 5, 6, 7, 8}) {
      RandomStream rs, mirror;
      rs.init(seed);
      mirror.init(seed);
      int p1 = -1, p2 = -1, partner = -1;
      int got = kw::checkquartet(store, q.a, q.b, q.c, q.x, &p1, &p2, &partner, q.rootqonly, rs);
      int expected;
      if (q.fixed >= 0) {
        expected = q.fixed;
      } else if (q.smaller >= 0) {
        expected = kw::randominteger(2, mirror) == 1 ? q.smaller : q.larger;
      } else {
        int abc[3] = {q.a, q.b, q.c};
        expected = abc[kw::randominteger(3, mirror)];
      }
      std::string what = "code " + std::to_string(q.code) + " x " + std::to_string(q.x);
      EXPECT_EQ(got, q.returned) << what;
      EXPECT_EQ(partner, expected) << what;
      EXPECT_EQ(bit(p1) | bit(p2) | bit(partner), bit(q.a) | bit(q.b) | bit(q.c)) << what;
      EXPECT_EQ(rs.next(), mirror.next()) << what << ": draws out of step";
    }
  }
}

struct HaltCase {
  const char* name;
  unsigned char code;
  int status;
  const char* text;
};

TEST_F(PStep, CheckquartetStopsOnMissingAndInvalidCodes) {
  const HaltCase cases[] = {
      {"missing", 0, 999,
       "\n\n\nHALT: PLEASE REPORT ERROR K1 TO DEVELOPERS: empty (1,2,3,4) = 4 (missing quartets "
       "are not expected here)\n\n\n"},
      {"code 8", 8, 999,
       "\n\n\nHALT: PLEASE REPORT ERROR K1 TO DEVELOPERS: empty (1,2,3,4) = 4 (missing quartets "
       "are not expected here)\n\n\n"},
      {"code 9", 9, 999,
       "\n\n\nHALT: PLEASE REPORT ERROR K2 TO DEVELOPERS (1,2,3,4) = 4 (9)\n\n\n"},
      {"code 14", 14, 999,
       "\n\n\nHALT: PLEASE REPORT ERROR K2 TO DEVELOPERS (1,2,3,4) = 4 (14)\n\n\n"},
  };
  newstore(5);
  for (const HaltCase& h : cases) {
    kw::writequartet(store, 1, 2, 3, 4, h.code);
    RandomStream rs;
    rs.init(1);
    kwtest::Outcome o = kwtest::capture([&] {
      int p1, p2, partner;
      kw::checkquartet(store, 4, 2, 1, 3, &p1, &p2, &partner, 0, rs);
    });
    EXPECT_TRUE(o.exited) << h.name;
    EXPECT_EQ(o.status, h.status) << h.name;
    EXPECT_EQ(o.out, h.text) << h.name;
  }
}

// The internal checks, each provoked by spoiling one record of a 5-taxon tree.
struct CheckCase {
  const char* name;
  std::function<void(PStepTree&, const int*, RandomStream&)> run;
  bool exits;
  std::string text;
};

TEST_F(PStep, ConsistencyChecksStopWithTheirTexts) {
  auto counted = [this](PStepTree& t, const int* order, RandomStream& rs) {
    kw::computepenaltiespernode_tripl(t, store, votes, order[3], rs);
  };
  const std::string halt = "\n\n\nHALT: PLEASE REPORT ERROR ";
  const CheckCase cases[] = {
      {"F",
       [](PStepTree& t, const int* order, RandomStream&) {
         kw::addnextleaf_tripl(t, t.nextedge, order);
       },
       true, halt + "F TO DEVELOPERS\n\n\n"},
      {"G",
       [this](PStepTree& t, const int* order, RandomStream& rs) {
         kw::onepstep_tripl(t, store, votes, 5, order, rs);
         kw::addnextleaf_tripl(t, 0, order);
       },
       true, halt + "G TO DEVELOPERS\n\n\n"},
      {"VOT1 13",
       [](PStepTree& t, const int*, RandomStream&) { kw::compute_edgeval(t.edges[0], 13); }, true,
       halt + "VOT1 TO DEVELOPERS\n\n\n"},
      {"VOT1 0",
       [](PStepTree& t, const int*, RandomStream&) { kw::compute_edgeval(t.edges[0], 0); }, true,
       halt + "VOT1 TO DEVELOPERS\n\n\n"},
      {"HSTBP1",
       [&](PStepTree& t, const int* order, RandomStream& rs) {
         counted(t, order, rs);
         t.edges[2].up_penalty = 5;
         t.edges[2].up_bonus = 2;
         kw::computepenaltiestree_tripl(t, rs);
       },
       true,
       halt + "HSTBP1 TO DEVELOPERS\n      leaf subtree up_bonus != 0 (2) taxon=4 (2)\n"
              "      leaf subtree up_penalty != 0 (5) taxon=4 (2)\n\n\n"},
      {"HSTBP2",
       [&](PStepTree& t, const int* order, RandomStream& rs) {
         counted(t, order, rs);
         t.edges[0].down_missing = 3;
         kw::computepenaltiestree_tripl(t, rs);
       },
       true,
       halt + "HSTBP2 TO DEVELOPERS\n      root subtree down_missing != 0 (3) taxon=2 (0)\n\n\n"},
      {"HSTBP3 goes on",
       [this](PStepTree& t, const int* order, RandomStream& rs) {
         t.edges[1].taxon = 5;
         kw::computepenaltiespernode_tripl(t, store, votes, order[3], rs);
       },
       false, halt + "HSTBP3 TO DEVELOPERS\n"},
      {"HSCL1",
       [&](PStepTree& t, const int* order, RandomStream& rs) {
         counted(t, order, rs);
         t.nextleaf++;
         kw::computepenaltiestree_tripl(t, rs);
       },
       true, halt + "HSCL1 TO DEVELOPERS\n\n\n"},
      {"HSCL2",
       [&](PStepTree& t, const int* order, RandomStream& rs) {
         counted(t, order, rs);
         t.pairrowsum[t.rootleaf]++;
         kw::computepenaltiestree_tripl(t, rs);
       },
       true, halt + "HSCL2 TO DEVELOPERS\n\n\n"},
  };
  const int order[5] = {2, 0, 4, 1, 3};
  newstore(5);
  storetree(store, 5, caterpillar({0, 1, 2, 3, 4}));
  for (const CheckCase& c : cases) {
    RandomStream rs;
    rs.init(3);
    PStepTree t;
    kw::inittree_tripl(t, 5, order);
    kwtest::Outcome o = kwtest::capture([&] { c.run(t, order, rs); });
    EXPECT_EQ(o.exited, c.exits) << c.name;
    if (c.exits) {
      EXPECT_EQ(o.status, 1) << c.name;
    }
    EXPECT_EQ(o.out, c.text) << c.name;
  }
}

// ---------------------------------------------------------------------------
// Four taxa: one insertion, one triple at the root edge.

TEST_F(PStep, FourTaxaPartnerOfTheRootTaxonJoinsTheRootEdge) {
  const int order[4] = {3, 1, 0, 2};
  newstore(4);
  kw::writequartet(store, 0, 1, 2, 3, 1);  // (0,1)|(2,3): x = 2 pairs with o[0] = 3
  RandomStream rs;
  rs.init(11);
  PStepTree t;
  kw::inittree_tripl(t, 4, order);
  kw::computepenaltiespernode_tripl(t, store, votes, 2, rs);
  int dock = kw::computepenaltiestree_tripl(t, rs);
  EXPECT_EQ(kw::compute_edgeval(t.edges[0], 1), 0.0);
  EXPECT_EQ(kw::compute_edgeval(t.edges[1], 1), -1.0);
  EXPECT_EQ(kw::compute_edgeval(t.edges[2], 1), -1.0);
  ASSERT_EQ(t.numbestedges, 1);
  EXPECT_EQ(dock, 0);
  kw::addnextleaf_tripl(t, dock, order);
  EXPECT_EQ(splitsof(t), std::vector<Mask>{bit(2) | bit(3)});  // (3,2 | 1,0)
  EXPECT_EQ(t.edgeofleaf[3], 3);  // the new inner edge became the root edge
  EXPECT_EQ(t.edges[3].downleft, &t.edges[0]);
}

TEST_F(PStep, FourTaxaStarDrawsAmongAllEdgesInEvaluationOrder) {
  const int order[4] = {3, 1, 0, 2};
  newstore(4);
  kw::writequartet(store, 0, 1, 2, 3, 7);
  bool seen[3] = {false, false, false};
  for (int seed = 1; seed <= 40; seed++) {
    RandomStream rs, mirror;
    rs.init(seed);
    mirror.init(seed);
    PStepTree t;
    kw::inittree_tripl(t, 4, order);
    kw::computepenaltiespernode_tripl(t, store, votes, 2, rs);
    int dock = kw::computepenaltiestree_tripl(t, rs);
    for (int e = 0; e < 3; e++) EXPECT_EQ(kw::compute_edgeval(t.edges[e], 1), 0.0);
    ASSERT_EQ(t.numbestedges, 3);
    EXPECT_EQ(std::vector<int>(t.bestedges.data(), t.bestedges.data() + 3),
              (std::vector<int>{2, 1, 0}));
    kw::randominteger(3, mirror);  // the star's partner
    int r = kw::randominteger(3, mirror);
    EXPECT_EQ(dock, (std::vector<int>{2, 1, 0})[r]) << "seed " << seed;
    seen[r] = true;
    EXPECT_EQ(rs.next(), mirror.next()) << "seed " << seed;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

// The lists after attaching at the root edge and then below it, worked by
// hand from the rules: y goes in front of the down-lists on the way up, at
// the end of the up-lists off the way and below the docking edge.
TEST_F(PStep, AttachingKeepsTheListsInTheirOrder) {
  const int n = 5;
  const int order[n] = {3, 1, 0, 2, 4};
  PStepTree t;
  kw::inittree_tripl(t, n, order);
  kw::addnextleaf_tripl(t, 0, order);
  kw::addnextleaf_tripl(t, 1, order);
  struct Lists {
    std::vector<int> up, down;
  };
  const Lists expected[7] = {
      {{3, 2}, {4, 0, 1}},  // edge 0, the old root edge
      {{3, 0, 2, 4}, {1}},  // edge 1, where 4 was docked
      {{3, 1, 2, 4}, {0}},  // edge 2
      {{3}, {4, 2, 0, 1}},  // edge 3, the root edge
      {{3, 1, 0, 4}, {2}},  // edge 4, leaf of 2
      {{3, 0, 2}, {4, 1}},  // edge 5
      {{3, 1, 0, 2}, {4}},  // edge 6, leaf of 4
  };
  for (int e = 0; e < 7; e++) {
    EXPECT_EQ(uplist(t.edges[e]), expected[e].up) << "edge " << e;
    EXPECT_EQ(downlist(t.edges[e], n), expected[e].down) << "edge " << e;
  }
  EXPECT_EQ(t.edgeofleaf[3], 3);
  EXPECT_EQ(t.edges[0].taxon, -1);
  EXPECT_EQ(t.edges[3].downleft, &t.edges[0]);
  EXPECT_EQ(t.edges[3].downright, &t.edges[4]);
  EXPECT_EQ(t.edges[0].downleft, &t.edges[5]);
  EXPECT_EQ(t.edges[0].downright, &t.edges[2]);
  EXPECT_EQ(t.edges[5].downleft, &t.edges[1]);
  EXPECT_EQ(t.edges[5].downright, &t.edges[6]);
  EXPECT_EQ(t.edges[6].taxon, 4);
  checklists(t, order, 5);
}

// ---------------------------------------------------------------------------
// Brute force: every edge's sums against a direct walk per triple.

struct Sums {
  std::uint64_t pp = 0, pb = 0, pm = 0, sp = 0, sb = 0, sm = 0;
};

bool within(const Edge* e, const Edge* top) {
  for (; e != nullptr; e = e->up)
    if (e == top) return true;
  return false;
}

// Reads the triples in the order of the counting (edges in index order, each
// list in its stored order), with its own copy of the random stream, and adds
// each vote to the edges that the paths from the triple's median and the
// three parts around it contain.
std::vector<Sums> directsums(const kw::QuartetStore& store, const PStepTree& t, int x,
                             RandomStream& mirror,
                             std::vector<std::uint64_t>* pairs = nullptr) {
  const int n = t.n;
  if (pairs != nullptr) pairs->assign(static_cast<std::size_t>(n) * n, 0);
  std::vector<Mask> down(t.nextedge);
  for (int i = 0; i < t.nextedge; i++) down[i] = below(t.edges[i]);
  std::vector<Sums> s(t.nextedge);
  for (int m = 0; m < t.nextedge; m++) {
    const Edge& e = t.edges[m];
    if (e.downleft == nullptr) continue;
    for (int l : uplist(e))
      for (int tt : downlist(*e.downleft, n))
        for (int r : downlist(*e.downright, n)) {
          int p1, p2, partner;
          int code = kw::checkquartet(store, l, tt, r, x, &p1, &p2, &partner, settings.rootquartsonly_optn,
                                      mirror);
          bool votes = code >= 1 && code <= 6;
          if (pairs != nullptr) {
            (*pairs)[static_cast<std::size_t>(p1) * n + p2]++;
            (*pairs)[static_cast<std::size_t>(p2) * n + p1]++;
          }
          const int triple[3] = {l, tt, r};
          for (int i = 0; i < t.nextedge; i++) {
            auto in = [&](int y) { return (down[i] & bit(y)) != 0; };
            const Edge* f = &t.edges[i];
            int part = within(f, e.downleft) ? tt : within(f, e.downright) ? r : l;
            for (int q : triple) {
              bool onpath = true;
              for (int o : triple)
                if (o != q && in(o) == in(q)) onpath = false;
              if (!onpath) continue;
              if (!votes)
                s[i].pm++;
              else if (q == partner)
                s[i].pb++;
              else
                s[i].pp++;
            }
            if (!votes)
              s[i].sm++;
            else if (part == partner)
              s[i].sb++;
            else
              s[i].sp++;
          }
        }
  }
  return s;
}

// The value of an edge under scheme 1 to 12, from the walk's sums.
double value(const Sums& s, int scheme) {
  const double pp = s.pp, pb = s.pb, pt = s.pp + s.pb + s.pm;
  const double sp = s.sp, sb = s.sb, st = s.sp + s.sb + s.sm;
  const double path[6] = {-pp, pb, pb - pp, -pp / pt, pb / pt, (pb - pp) / pt};
  const double subtree[6] = {-sp, sb, sb - sp, -sp / st, sb / st, (sb - sp) / st};
  if (scheme >= 1 && scheme <= 6) return path[scheme - 1];
  if (scheme >= 7 && scheme <= 12) return subtree[scheme - 7];
  ADD_FAILURE() << "scheme " << scheme;
  return 0;
}

// Post(w): left, right, w; Chain(v): Chain(right), Post(left), v.
void post(const Edge& w, std::vector<int>& out) {
  if (w.downleft != nullptr) {
    post(*w.downleft, out);
    post(*w.downright, out);
  }
  out.push_back(w.numedge);
}
void chain(const Edge& v, std::vector<int>& out) {
  if (v.downleft != nullptr) {
    chain(*v.downright, out);
    post(*v.downleft, out);
  }
  out.push_back(v.numedge);
}

// Steps on the codes of the store under every voting scheme, read from the
// store itself, from the taxa's slices and from slices filled at each
// insertion, by each kernel this processor runs, in two passes over a
// vertex's rows and in one: at every insertion
// every edge's sums, the list of best edges and the docking edge against
// the direct walk over the triples, and the draws kept in step with it.
void checkstepsagainstdirectwalk(const kw::QuartetStore& store, int n, int steps) {
  struct Reader {
    const kw::VoteRowsKernel* kernel;  // null: the store
    int passes;
    std::size_t room;  // of the one pass's list, where not as made: vertices overflow it
    int perinsertion;  // 1: a slice filled at each insertion, 2: from blocks by smallest taxon too
  };
  std::vector<Reader> readers = {{nullptr, 0, 0, 0}};
  for (const kw::VoteRowsKernel* kernel : kw::voterowskernels()) {
    for (int perinsertion : {0, 1, 2}) readers.push_back({kernel, 2, 0, perinsertion});
    if (kernel->fusedrows != nullptr) {
      readers.push_back({kernel, 1, 0, 0});
      readers.push_back({kernel, 1, 40, 0});
      readers.push_back({kernel, 1, 0, 2});
    }
  }
  for (const auto& [kernel, passes, room, perinsertion] : readers)
    for (int scheme = 1; scheme <= 12; scheme++) {
      const bool slices = kernel != nullptr;
      SCOPED_TRACE(std::string(slices ? kernel->name : "store") + (passes == 1 ? ", one pass" : "") +
                   (room != 0 ? " in a short list" : "") +
                   (perinsertion == 0 ? "" : perinsertion == 1 ? " per insertion" : " per insertion, by smallest") +
                   ", scheme " + std::to_string(scheme));
      settings.pstep_voting_optn = scheme;
      kw::QuartetVotes votes;
      if (slices) {
        // Too little memory for all slices: enough for one, or for one and
        // the blocks by smallest taxon.
        const std::uint64_t limit = perinsertion == 0   ? UINT64_MAX
                                    : perinsertion == 1 ? kw::insertionslicebytes(n)
                                                        : kw::quartetvotesbytes(n) - 1;
        votes = kw::makequartetvotes(store, n, limit, 1);
        ASSERT_EQ(votes.n, n);
        ASSERT_EQ(votes.perinsertion, perinsertion != 0);
        ASSERT_EQ(votes.smallest.empty(), perinsertion != 2);
      }
      PStepTree t;  // reused by every step
      for (int step = 0; step < steps; step++) {
        RandomStream rs, mirror;
        rs.init(100 + step);
        mirror.init(100 + step);
        std::vector<int> order(n);
        kw::chooser(n, n, order.data(), rs);
        kw::chooser(n, n, order.data(), mirror);
        kw::inittree_tripl(t, n, order.data());
        t.votework.kernel = kernel;
        t.votework.passes = passes;
        checklists(t, order.data(), 3);
        for (int k = 3; k < n; k++) {
          SCOPED_TRACE("step " + std::to_string(step) + " taxa " + std::to_string(k));
          const int x = order[k];
          std::vector<std::uint64_t> pairs;
          std::vector<Sums> direct = directsums(store, t, x, mirror, &pairs);
          if (room != 0 && t.votework.n == n) t.votework.drawlist.resize(room);
          kw::computepenaltiespernode_tripl(t, store, votes, x, rs);
          // Each triple counted once for the pair without x's partner: the
          // pairs of each taxon, ...
          auto paircount = [&](int a, int b) { return pairs[static_cast<std::size_t>(a) * n + b]; };
          for (int i = 0; i < k; i++) {
            std::uint64_t sum = 0;
            for (int j = 0; j < k; j++) sum += paircount(order[i], order[j]);
            ASSERT_EQ(t.pairrowsum[order[i]], sum) << "pairs of " << order[i];
          }
          int dock = kw::computepenaltiestree_tripl(t, rs);
          // ... the pairs across each edge and those meeting at each vertex.
          for (int i = 0; i < t.nextedge; i++) {
            const Edge& e = t.edges[i];
            const Mask in = below(e);
            std::uint64_t across = 0, meeting = 0;
            for (int a = 0; a < k; a++)
              for (int b = 0; b < k; b++) {
                const int ta = order[a], tb = order[b];
                if ((in & bit(ta)) != 0 && (in & bit(tb)) == 0) across += paircount(ta, tb);
                if (e.downleft != nullptr && (below(*e.downleft) & bit(ta)) != 0 &&
                    (below(*e.downright) & bit(tb)) != 0)
                  meeting += paircount(ta, tb);
              }
            ASSERT_EQ(e.penalty, across) << "pairs across edge " << i;
            ASSERT_EQ(e.cross, meeting) << "pairs meeting below edge " << i;
          }

          std::vector<int> evalorder;
          const Edge& root = rootof(t);
          chain(*root.downright, evalorder);
          post(*root.downleft, evalorder);
          evalorder.push_back(root.numedge);
          std::vector<int> best;
          double bestvalue = 0;
          for (int i : evalorder) {
            const Edge& e = t.edges[i];
            const Sums& s = direct[i];
            ASSERT_EQ(e.pathpenalty, s.pp) << "edge " << i;
            ASSERT_EQ(e.pathbonus, s.pb) << "edge " << i;
            ASSERT_EQ(e.pathmissing, s.pm) << "edge " << i;
            ASSERT_EQ(e.subtreepenalty, s.sp) << "edge " << i;
            ASSERT_EQ(e.subtreebonus, s.sb) << "edge " << i;
            ASSERT_EQ(e.subtreemissing, s.sm) << "edge " << i;
            std::uint64_t u = e.upsize, d = e.downsize;
            EXPECT_EQ(e.pathtotal, u * choose2(d) + d * choose2(u)) << "edge " << i;
            EXPECT_EQ(e.subtreetotal, choose3(k)) << "edge " << i;
            double v = value(s, scheme);
            if (best.empty() || v > bestvalue) {
              best = {i};
              bestvalue = v;
            } else if (v == bestvalue) {
              best.push_back(i);
            }
          }
          ASSERT_EQ(std::vector<int>(t.bestedges.data(), t.bestedges.data() + t.numbestedges),
                    best);
          int expected = best.size() == 1 ? best[0] : best[kw::randominteger(best.size(), mirror)];
          ASSERT_EQ(dock, expected);
          kw::addnextleaf_tripl(t, dock, order.data());
          checklists(t, order.data(), k + 1);
        }
        ASSERT_EQ(rs.next(), mirror.next()) << "draws out of step";
        ASSERT_EQ(t.votework.kernel, kernel);
      }
    }
}

struct BruteCase {
  const char* name;
  int n;
  int subset, rootqonly, outgroup;
  std::vector<int> codes;  // drawn from for every quartet
};

TEST_F(PStep, PropagatedSumsEqualADirectWalkPerTriple) {
  const BruteCase cases[] = {
      {"partly resolved", 11, 0, 0, 0, {1, 2, 3, 4, 5, 6, 7}},
      {"missing with subsets", 10, 1, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 15}},
      {"outgroup quartets only", 9, 0, 1, 4, {1, 2, 4, 3, 7}},
      {"stars and ties", 8, 0, 0, 0, {1, 7, 7, 7}},
      // Lists longer than two steps of the kernels.
      {"long lists, mostly resolved", 26, 0, 0, 0, {1, 2, 4, 1, 2, 4, 1, 2, 4, 3, 5, 6, 7}},
      {"long lists with subsets", 24, 1, 0, 0, {1, 2, 4, 1, 2, 4, 0, 3, 7}},
  };
  for (const BruteCase& bc : cases) {
    SCOPED_TRACE(bc.name);
    const int n = bc.n;
    newstore(n);
    std::mt19937 gen(20240611u + n);
    for (int d = 3; d < n; d++)
      for (int c = 2; c < d; c++)
        for (int b = 1; b < c; b++)
          for (int a = 0; a < b; a++)
            kw::writequartet(store, a, b, c, d,
                             static_cast<unsigned char>(bc.codes[gen() % bc.codes.size()]));
    settings.readsubset_optn = bc.subset;
    settings.rootquartsonly_optn = bc.rootqonly;
    settings.outgroup = bc.outgroup;
    checkstepsagainstdirectwalk(store, n, n > 20 ? 1 : 3);
  }
}

// The layout follows the memory allowed: all slices, one per thread, or
// none (the store). Both kinds of slices mark the codes that halt the steps
// (any code but 1 to 7, and a missing quartet where subsets are read), so
// that the steps then read the store and halt at the same quartet.
TEST_F(PStep, VotesLayoutFollowsTheMemoryAndMarksHaltingCodes) {
  const int n = 7;  // C(7, 4) = 35: the store's last byte has a spare half
  const std::uint64_t all = kw::quartetvotesbytes(n), one = kw::insertionslicebytes(n);
  ASSERT_EQ(all, n * one);
  struct LayoutCase {
    std::uint64_t limit;
    int threads;
    kw::QuartetVotesLayout layout;
    bool smallest;  // the blocks by smallest taxon fit too
  } layouts[] = {{all, 4, kw::QuartetVotesLayout::slices, false},
                 {all - 1, 6, kw::QuartetVotesLayout::perinsertion, true},
                 {2 * one, 2, kw::QuartetVotesLayout::perinsertion, false},
                 {2 * one - 1, 2, kw::QuartetVotesLayout::store, false},
                 {0, 1, kw::QuartetVotesLayout::store, false}};
  struct CodeCase {
    int code;  // written at the first, a middle and the last quartet in turn
    int subset;
    bool halts;
  } codes[] = {{3, 0, false}, {7, 0, false}, {0, 0, true},  {0, 1, false},
               {8, 1, false}, {15, 1, false}, {9, 1, true}, {8, 0, true}};
  const int places[3][4] = {{0, 1, 2, 3}, {1, 2, 4, 5}, {3, 4, 5, 6}};
  for (const LayoutCase& lc : layouts) {
    SCOPED_TRACE("limit " + std::to_string(lc.limit) + ", threads " + std::to_string(lc.threads));
    ASSERT_EQ(kw::quartetvoteslayout(n, lc.limit, lc.threads), lc.layout);
    // C(6, 3), C(5, 3), C(4, 3), C(3, 3) codes, each block from a whole byte.
    EXPECT_EQ(kw::smallestcodesbytes(n, lc.limit, lc.threads), lc.smallest ? 10u + 5 + 2 + 1 : 0u);
    for (const CodeCase& cc : codes)
      for (const auto& q : places) {
        SCOPED_TRACE("code " + std::to_string(cc.code) + " at " + std::to_string(q[0]) + std::to_string(q[1]) +
                     std::to_string(q[2]) + std::to_string(q[3]));
        newstore(n);
        for (int d = 3; d < n; d++)
          for (int c = 2; c < d; c++)
            for (int b = 1; b < c; b++)
              for (int a = 0; a < b; a++) kw::writequartet(store, a, b, c, d, static_cast<unsigned char>(1 + (a + b + c + d) % 7));
        kw::writequartet(store, q[0], q[1], q[2], q[3], static_cast<unsigned char>(cc.code));
        settings.readsubset_optn = cc.subset;
        const kw::QuartetVotes v = kw::makequartetvotes(store, n, lc.limit, lc.threads);
        if (lc.layout == kw::QuartetVotesLayout::store) {
          EXPECT_EQ(v.n, 0);
          continue;
        }
        EXPECT_EQ(v.n, n);
        EXPECT_EQ(v.perinsertion, lc.layout == kw::QuartetVotesLayout::perinsertion);
        EXPECT_EQ(v.codes.size(), v.perinsertion ? 0u : n * v.words);
        EXPECT_EQ(v.smallest.size(), lc.smallest ? 18u : 0u);
        EXPECT_EQ(v.others, cc.halts);
      }
  }
}

// The same on the quartet codes of real alignments, as the program stores
// them (written to its quartet file by a run): binary data with many stars
// and ties, DNA with few.
TEST_F(PStep, VotesOnRealQuartetCodesEqualADirectWalk) {
  struct RealCase {
    const char* file;
    int n;
  };
  for (const RealCase& rc : {RealCase{"hymenoptera12.bin.phy", 12}, RealCase{"lungfish17.dna.phy", 17}}) {
    SCOPED_TRACE(rc.file);
    kwtest::TempDir dir;
    dir.write("infile", kwtest::datafile(rc.file));
    // The default analysis with one puzzling step, writing its quartets.
    kwtest::RunResult r = kwtest::runprogram(dir, {"-wqf", "-randseed=3", "infile"}, "n\n1\ny\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string file = kwtest::readfile(dir.file("infile.allquart"));
    // The store is the file's last bytes before the end marker.
    const std::uint64_t bytes = kw::quartetbytes(rc.n);
    ASSERT_GT(file.size(), bytes + 8);
    newstore(rc.n);
    std::copy(file.end() - 8 - static_cast<std::ptrdiff_t>(bytes), file.end() - 8,
              store.quartetinfo.data());
    int counts[16] = {};
    for (int d = 3; d < rc.n; d++)
      for (int c = 2; c < d; c++)
        for (int b = 1; b < c; b++)
          for (int a = 0; a < b; a++)
            counts[kw::readsortedquartet(store, a, b, c, d)]++;
    EXPECT_GT(counts[1] + counts[2] + counts[4], 0) << "no resolved quartet read";
    EXPECT_EQ(counts[0], 0) << "a quartet not written";
    checkstepsagainstdirectwalk(store, rc.n, 2);
  }
}

// ---------------------------------------------------------------------------
// Quartets that all agree with one tree.

struct TreeCase {
  const char* name;
  int n;
  std::vector<Mask> splits;  // either side
};

// Every scheme whose value is best only at the true edge gives the tree back,
// whatever the order: there the path penalty is 0, the path bonus the path
// total and the subtree bonus all of C(k, 3). (Absolute path bonus, schemes 2
// and 3, grows with the number of triples an edge separates and can prefer a
// central edge to the true one.)
TEST_F(PStep, QuartetsOfOneTreeGiveThatTree) {
  const TreeCase cases[] = {
      // ((0,5),(3,(1,7))) | ((2,8),(4,6))
      {"balanced",
       9,
       {bit(0) | bit(5), bit(1) | bit(7), bit(1) | bit(3) | bit(7),
        bit(2) | bit(4) | bit(6) | bit(8), bit(2) | bit(8), bit(4) | bit(6)}},
      {"caterpillar", 10, caterpillar({4, 9, 0, 7, 2, 5, 1, 8, 3, 6})},
  };
  for (const TreeCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    const int n = tc.n;
    ASSERT_EQ(tc.splits.size(), static_cast<std::size_t>(n - 3));
    newstore(n);
    storetree(store, n, tc.splits);
    votes = kw::makequartetvotes(store, n, UINT64_MAX, 1);
    ASSERT_EQ(votes.n, n);
    std::vector<Mask> expected;
    for (Mask m : tc.splits) expected.push_back(m & 1 ? ((Mask{1} << n) - 1) & ~m : m);
    std::sort(expected.begin(), expected.end());
    PStepTree t;
    for (int scheme : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12}) {
      settings.pstep_voting_optn = scheme;
      RandomStream rs;
      rs.init(scheme);
      for (int step = 0; step < 6; step++) {
        std::vector<int> order(n);
        kw::chooser(n, n, order.data(), rs);
        kw::onepstep_tripl(t, store, votes, n, order.data(), rs);
        EXPECT_EQ(splitsof(t), expected) << "scheme " << scheme << " step " << step;
      }
    }
  }
}

}  // namespace
