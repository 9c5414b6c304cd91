#include "consensus/splits.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "puzzling/handtree.hpp"
#include "puzzling/stepwork.hpp"
#include "quartets/store.hpp"
#include "support.hpp"

namespace {


// A user tree wired from a text such as "(0,1,((2,3),(4,5)))" (0-based
// taxa): vertices are rings of nodes joined by next, branches pairs of nodes
// joined by opposite, leaves have no next.
class UserTree {
 public:
  UserTree(int n, const std::string& text) {
    tree.ebrnchp.resize(n);
    const char* p = text.c_str() + 1;
    std::vector<kw::Node*> ring;
    elements(p, ring);
    closering(ring);
    tree.root = ring.back();
  }
  kw::Tree tree;

 private:
  kw::Node* make() { return &nodes.emplace_back(); }
  static void pair(kw::Node* a, kw::Node* b) {
    a->opposite = b;
    b->opposite = a;
  }
  static void closering(std::vector<kw::Node*>& ring) {
    for (std::size_t i = 0; i < ring.size(); i++) ring[i]->next = ring[(i + 1) % ring.size()];
  }
  void elements(const char*& p, std::vector<kw::Node*>& ring) {
    for (;;) {
      ring.push_back(element(p));
      if (*p++ == ')') return;
    }
  }
  // The node of the element at p that goes into the enclosing ring.
  kw::Node* element(const char*& p) {
    kw::Node* up = make();
    kw::Node* down = make();
    pair(up, down);
    if (*p == '(') {
      ++p;
      std::vector<kw::Node*> ring;
      elements(p, ring);
      ring.push_back(down);
      closering(ring);
    } else {
      char* end = nullptr;
      down->number = up->number = static_cast<int>(std::strtol(p, &end, 10));
      p = end;
      tree.ebrnchp[down->number] = down;
    }
    return up;
  }
  std::deque<kw::Node> nodes;
};

std::string row(const kw::cmatrix& m, int r, int n) { return std::string(m[r], n); }

// A biparts row of n taxa with '.' at the given taxa.
std::string dots(int n, const std::set<int>& side) {
  std::string s(n, '*');
  for (int t : side) s[t] = '.';
  return s;
}

class Splits : public testing::Test {
 protected:
  void start(int n, int outgroup = 0) {
    kwtest::defaultsettings();
    kw::settings.outgroup = outgroup;
    kw::initconsensus(consensus, n, kw::settings);
    this->n = n;
  }
  // Counts the split with stored side `side` in `trees` trees of one row.
  void count(const std::set<int>& side, int trees) {
    std::string s = dots(n, side);
    for (int c = 0; c < n; c++) consensus.biparts[0][c] = s[c];
    for (int t = 0; t < trees; t++) kw::makenewsplitentries(consensus, consensus.biparts, 1, n);
  }
  std::string cons(int r) { return std::string(consensus.consbiparts[r]); }
  int n = 0;
  kw::Consensus consensus;
};

// Rows in edge order, '.' on the side without the outgroup; the same
// topology rooted elsewhere gives the same splits.
TEST_F(Splits, PuzzlingTreeSplits) {
  start(6, 2);
  EXPECT_EQ(consensus.splitlength, 1);
  kw::PStepTree t;
  kwtest::handtree(t, 6, 0, "1", "((2,3),(4,5))");
  kw::computebiparts(t, consensus.biparts, 2, 6);
  EXPECT_EQ(row(consensus.biparts, 0, 6), "..****");
  EXPECT_EQ(row(consensus.biparts, 1, 6), "..**..");
  EXPECT_EQ(row(consensus.biparts, 2, 6), "****..");
  kw::makenewsplitentries(consensus, consensus.biparts, 3, 6);

  kwtest::handtree(t, 6, 5, "((1,0),(3,2))", "4");
  kw::computebiparts(t, consensus.biparts, 2, 6);
  kw::makenewsplitentries(consensus, consensus.biparts, 3, 6);
  ASSERT_EQ(consensus.numbiparts, 3u);
  for (const kw::SplitFreq& f : consensus.splitfreqs) EXPECT_EQ(f.count, 2u);
  EXPECT_EQ(consensus.splitsizes, (std::vector<int>{2, 4, 2}));
  // Taxa 0, 1 | 0, 1, 4, 5 | 4, 5 as bits
  EXPECT_EQ(consensus.splitpatterns, (std::vector<std::uint32_t>{0x03, 0x33, 0x30}));
}

// Children before parents, one row per inner branch, seen from the outgroup.
TEST_F(Splits, UserTreeSplits) {
  start(6);
  struct Case {
    const char* tree;
    int outgroup;
    std::vector<std::set<int>> rows;
  };
  const Case cases[] = {
      {"(0,1,((2,3),(4,5)))", 0, {{2, 3}, {4, 5}, {2, 3, 4, 5}}},
      {"(0,1,((2,3),(4,5)))", 2, {{4, 5}, {0, 1}, {0, 1, 4, 5}}},
      {"(0,1,(2,3,4,5))", 0, {{2, 3, 4, 5}}},
      {"(0,1,2,3,4,5)", 3, {}},
  };
  for (const Case& c : cases) {
    UserTree ut(6, c.tree);
    for (int r = 0; r < 3; r++)
      for (int t = 0; t < 6; t++) consensus.biparts[r][t] = '*';
    int rows = kw::tree2bipart(ut.tree, c.outgroup, consensus.biparts);
    ASSERT_EQ(rows, static_cast<int>(c.rows.size())) << c.tree;
    for (int r = 0; r < rows; r++)
      EXPECT_EQ(row(consensus.biparts, r, 6), dots(6, c.rows[r])) << c.tree;
  }
}

// Two words per pattern: splits that differ only beyond taxon 31 are told
// apart; the table keeps the order of first appearance.
TEST_F(Splits, PatternsOfTwoWords) {
  start(40);
  EXPECT_EQ(consensus.splitlength, 2);
  count({33, 34}, 2);
  count({1, 2}, 2);
  count({1, 2, 33}, 1);
  count({33, 34}, 1);
  ASSERT_EQ(consensus.numbiparts, 3u);
  EXPECT_EQ(consensus.splitfreqs[0].count, 3u);
  EXPECT_EQ(consensus.splitfreqs[1].count, 2u);
  EXPECT_EQ(consensus.splitfreqs[2].count, 1u);
  for (std::uint64_t k = 0; k < 3; k++) EXPECT_EQ(consensus.splitfreqs[k].index, k);
  EXPECT_EQ(consensus.splitsizes, (std::vector<int>{2, 2, 3}));
  EXPECT_EQ(consensus.splitpatterns, (std::vector<std::uint32_t>{0, 6, 6, 0, 6, 2}));
}

// Exactly half of the trees is not a majority; 133 of 200 is 66.5 % and
// rounds to 67; the compatible half-split is congruent and included only
// with -sub50.
TEST_F(Splits, MajorityAndRounding) {
  for (int sub50 = 0; sub50 <= 1; sub50++) {
    start(6);
    consensus.conssub50_optn = sub50;
    count({3, 4}, 100);
    count({1, 2}, 133);
    kw::makeconsensus(consensus, 200, nullptr);
    EXPECT_EQ(consensus.consfifty, 1);
    EXPECT_EQ(consensus.conscongruent, 2);
    EXPECT_EQ(consensus.consincluded, 1 + sub50);
    EXPECT_EQ(consensus.splitfreqs[0].index, 1u);
    EXPECT_EQ(consensus.consconfid[0], 67);
    if (sub50) {
      EXPECT_EQ(consensus.consconfid[1], 50);
    }
    EXPECT_EQ(consensus.consconfid[consensus.consincluded], 100);
  }
  start(6);
  count({1, 2}, 6649);
  kw::makeconsensus(consensus, 10000, nullptr);
  EXPECT_EQ(consensus.consconfid[0], 66);
}

struct TieCase {
  const char* name;
  int n;
  std::vector<std::pair<std::set<int>, int>> splits;  // in order of first appearance
  int conscongruent;
};

// Relative majority of 1000 trees: the first split beyond the majority that
// conflicts ends the extension; equally frequent splits at that boundary go
// out together.
TEST_F(Splits, RelativeMajorityTies) {
  const TieCase cases[] = {
      // {1,2,3} fits {1,2}; {2,3} does not and ties with it: both out.
      {"tie", 6, {{{1, 2}, 600}, {{1, 2, 3}, 450}, {{2, 3}, 450}}, 1},
      {"no tie", 6, {{{1, 2}, 600}, {{1, 2, 3}, 450}, {{2, 3}, 300}}, 2},
      // The tree is full at b = n-3, but the next split ties with the last.
      {"full tree", 5, {{{1, 2}, 600}, {{3, 4}, 300}, {{2, 3}, 300}, {{1, 3}, 300}}, 1},
      {"full tree, no tie", 5, {{{1, 2}, 600}, {{3, 4}, 300}, {{2, 3}, 200}}, 2},
  };
  for (const TieCase& c : cases) {
    for (int sub50 = 0; sub50 <= 1; sub50++) {
      start(c.n);
      consensus.conssub50_optn = sub50;
      for (const auto& [side, trees] : c.splits) count(side, trees);
      kw::makeconsensus(consensus, 1000, nullptr);
      EXPECT_EQ(consensus.consfifty, 1) << c.name;
      EXPECT_EQ(consensus.conscongruent, c.conscongruent) << c.name;
      EXPECT_EQ(consensus.consincluded, sub50 ? c.conscongruent : 1) << c.name;
    }
  }
}

// 100 identical trees: n-3 splits, each in every tree, support 100.
TEST_F(Splits, IdenticalTrees) {
  start(7);
  kw::PStepTree t;
  kwtest::handtree(t, 7, 3, "(1,(0,2))", "(4,(5,6))");
  for (int s = 0; s < 100; s++) {
    kw::computebiparts(t, consensus.biparts, 0, 7);
    kw::makenewsplitentries(consensus, consensus.biparts, 4, 7);
  }
  kw::makeconsensus(consensus, 100, nullptr);
  EXPECT_EQ(consensus.numbiparts, 4u);
  EXPECT_EQ(consensus.consfifty, 4);
  EXPECT_EQ(consensus.conscongruent, 4);
  EXPECT_EQ(consensus.consincluded, 4);
  for (int r = 0; r < 4; r++) {
    EXPECT_EQ(consensus.splitfreqs[r].count, 100u);
    EXPECT_EQ(consensus.consconfid[r], 100);
  }
}

// A star contributes no split: the consensus is the top cluster alone.
TEST_F(Splits, StarTreesOnly) {
  start(5);
  kw::makeconsensus(consensus, 3, nullptr);
  EXPECT_EQ(consensus.consincluded, 0);
  EXPECT_EQ(cons(0), "01111");
}

// Clusters Y = {2,5,6} (90 %) and X = {5,6} (80 %) of seven taxa: X sits in
// Y, Y in the top cluster; taxon 1 hangs from the top cluster, whose column
// 1 also names row 1 (X) until Y takes X over.
TEST_F(Splits, NestedClusters) {
  start(7);
  count({2, 5, 6}, 900);
  count({5, 6}, 800);
  kw::makeconsensus(consensus, 1000, nullptr);
  ASSERT_EQ(consensus.consincluded, 2);
  EXPECT_EQ(cons(0), "0210000");
  EXPECT_EQ(cons(1), "0000011");
  EXPECT_EQ(cons(2), "2101100");
  EXPECT_EQ(consensus.consconfid[0], 90);
  EXPECT_EQ(consensus.consconfid[1], 80);
  EXPECT_EQ(consensus.conssizes[0].row, 1);
  EXPECT_EQ(consensus.conssizes[1].row, 0);
  EXPECT_EQ(consensus.conssizes[2].row, 2);
}

class QuartetSupport : public Splits {
 protected:
  void store(int n) { quartets = kw::callocquartets(n); }
  kw::QuartetStore quartets;
};

// Split {1,4} of six taxa, A = {0,2,3,5}: six quartets, one of each kind.
// Their split topologies: {0,1,2,4} and {0,1,3,4}, {1,2,4,5}, {1,3,4,5}
// pair taxa 1st-3rd (bit 2); {0,1,4,5} and {1,2,3,4} 1st-4th (bit 4).
TEST_F(QuartetSupport, OneQuartetOfEachKind) {
  start(6);
  store(6);
  kw::writequartet(quartets, 0, 1, 2, 4, 2);  // the split's topology alone: f+
  kw::writequartet(quartets, 0, 1, 3, 4, 1);  // another alone: f-
  kw::writequartet(quartets, 0, 1, 4, 5, 6);  // two, one of them the split's: p+
  kw::writequartet(quartets, 1, 2, 3, 4, 3);  // two, neither the split's: p-
  kw::writequartet(quartets, 1, 2, 4, 5, 7);  // ur
  // {1,3,4,5} stays 0: md
  kw::cmatrix rows = kw::new_cmatrix(1, 7);
  std::memcpy(rows[0], "010010", 7);
  kw::ulimatrix support = kw::new_ulimatrix(1, kw::QS_NUM);
  kw::quartsupport(quartets, 0, rows, support, 0);
  EXPECT_EQ(std::vector<unsigned long>(support[0], support[0] + kw::QS_NUM),
            (std::vector<unsigned long>{1, 1, 1, 1, 1, 1, 6}));
}

// Every quartet is counted once: C(4,2) x C(3,2) = 18 for {1,4,6} of seven
// taxa; a code above 7 counts in the total only.
TEST_F(QuartetSupport, TotalIsProductOfPairs) {
  start(7);
  store(7);
  for (int d = 3; d < 7; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++) kw::writequartet(quartets, a, b, c, d, 7);
  kw::writequartet(quartets, 0, 1, 2, 4, 9);
  kw::cmatrix rows = kw::new_cmatrix(1, 8);
  std::memcpy(rows[0], "0100101", 8);
  kw::ulimatrix support = kw::new_ulimatrix(1, kw::QS_NUM);
  kw::quartsupport(quartets, 0, rows, support, 0);
  EXPECT_EQ(support[0][kw::QS_UR], 17u);
  EXPECT_EQ(support[0][kw::QS_TOTAL], 18u);
}

TEST_F(QuartetSupport, SideOfOneTaxonHalts) {
  start(5);
  store(5);
  kw::cmatrix rows = kw::new_cmatrix(1, 6);
  std::memcpy(rows[0], "00100", 6);
  kw::ulimatrix support = kw::new_ulimatrix(1, kw::QS_NUM);
  kwtest::Outcome o = kwtest::capture([&] { kw::quartsupport(quartets, 0, rows, support, 0); });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\n\n\nHALT: PLEASE REPORT ERROR HS1 TO DEVELOPERS\n\n\n");
}

// All codes 1 ((s0,s1)|(s2,s3)). The tree's split {1,2} (A = {0,3,4,5}) has
// its topology there only without taxon 0: 3 f+, 3 f-. The congruent split
// {1,2,3} beyond the tree (A = {0,4,5}) is counted as well: only the pair
// (4,5) gives s0, s1 on one side: 3 f+, 6 f-.
TEST_F(QuartetSupport, SplitsOfTheTreeAndCongruentOnes) {
  start(6);
  store(6);
  for (int d = 3; d < 6; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++) kw::writequartet(quartets, a, b, c, d, 1);
  count({1, 2}, 600);
  count({1, 2, 3}, 450);
  count({2, 3}, 300);
  kw::makeconsensus(consensus, 1000, &quartets);
  ASSERT_EQ(consensus.consincluded, 1);
  ASSERT_EQ(consensus.conscongruent, 2);
  ASSERT_EQ(consensus.qsupportarr.rows(), 2u);
  const kw::ulimatrix& q = consensus.qsupportarr;
  EXPECT_EQ(std::vector<unsigned long>(q[0], q[0] + kw::QS_NUM),
            (std::vector<unsigned long>{3, 3, 0, 0, 0, 0, 6}));
  EXPECT_EQ(std::vector<unsigned long>(q[1], q[1] + kw::QS_NUM),
            (std::vector<unsigned long>{3, 6, 0, 0, 0, 0, 9}));
}

}  // namespace
