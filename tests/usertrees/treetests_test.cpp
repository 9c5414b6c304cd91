// The tree-comparison tests: the table of five real trees against the
// reference values of tests/data/treetests.tsv, and hand-made site matrices
// whose RELL outcomes can be worked out by hand.
#include "usertrees/treetests.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "align/patterns.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/treelkl.hpp"
#include "likelihood/workspace.hpp"
#include "support.hpp"
#include "usertrees/hivrt8trees.hpp"

namespace {

// One row of a written table: the tree number, log L, difference, S.E.
// (none for the best tree), the three test columns with their signs and the
// 2sKH verdict.
struct TableRow {
  int tree = 0;
  double lnl = 0, diff = 0, se = -1;
  double p1skh = 0, psh = 0, elw = 0;
  char s1skh = 0, ssh = 0, selw = 0;
  std::string twoskh;
  std::string text;
};

// The rows of the table that follows the heading in text.
std::vector<TableRow> tablerows(const std::string& text, const std::string& heading) {
  std::vector<TableRow> rows;
  std::istringstream in(text.substr(text.find(heading)));
  std::string line;
  for (int k = 0; k < 4; k++) std::getline(in, line);  // heading, blank, columns, rule
  while (std::getline(in, line) && !line.empty()) {
    TableRow r;
    r.text = line;
    std::istringstream ls(line);
    ls >> r.tree >> r.lnl >> r.diff;
    if (line.find("<---- best") != std::string::npos) {
      std::string arrow, best;
      ls >> arrow >> best;
    } else {
      ls >> r.se;
    }
    ls >> r.p1skh >> r.s1skh >> r.psh >> r.ssh >> r.elw >> r.selw >> r.twoskh;
    rows.push_back(r);
  }
  return rows;
}

// The reference rows of treetests.tsv: tree, lnL, difference, SE, 2sKH.
struct RefRow {
  int tree;
  double lnl, diff, se;
  std::string twoskh;
};

std::vector<RefRow> referencerows() {
  std::ifstream in(std::string(KW_TESTDATA) + "/treetests.tsv");
  std::vector<RefRow> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string cell[5];
    for (std::string& c : cell) std::getline(ls, c, '\t');
    rows.push_back({std::stoi(cell[0]), std::stod(cell[1]), std::stod(cell[2]),
                    cell[3] == "-" ? -1.0 : std::stod(cell[3]), cell[4]});
  }
  return rows;
}

// Five hivrt8 trees at their optimised lengths (HKY TSparam 2 + Gamma 0.5,
// 4 categories): log L and site log-likelihoods as the user-tree evaluation
// keeps them, then the table.
TEST(TreeTests, RealTreesMatchTheReferenceTable) {
  const std::vector<RefRow> ref = referencerows();
  ASSERT_EQ(ref.size(), 5u);
  kwtest::EvaluatedTrees trees = kwtest::hivrt8trees();
  ASSERT_TRUE(trees.ok);
  const kw::Patterns& pt = kwtest::patternsof(*trees.ws);
  ASSERT_EQ(trees.ws.A().Maxsite, 1320);
  const int T = kwtest::EvaluatedTrees::T;
  const kw::dvector& ulkl = trees.ulkl;
  const kw::dmatrix& allsites = trees.allsites;
  kwtest::Outcome o;

  kw::RandomStream rs;
  rs.init(4711);
  std::string table;
  o = kwtest::capture([&] {
    table = kwtest::written([&](std::FILE* out) {
      kw::printtreestats(out, ulkl, ulkl, T, allsites, allsites, pt.Alias.data(),
                         trees.ws.A().Maxsite, pt.Numptrn, pt.Weight.data(), 0, rs);
    });
  });
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(o.out, "Performing single sided KH test.\nPerforming ELW test.\nPerforming SH test.\n");
  EXPECT_EQ(table.find("(WITH CLOCK)"), std::string::npos);
  const std::vector<TableRow> rows = tablerows(table, "COMPARISON OF USER TREES (NO CLOCK)");
  ASSERT_EQ(rows.size(), 5u);

  const double best = ref[1].lnl;  // tree 2
  for (int k = 0; k < T; k++) {
    SCOPED_TRACE(k + 1);
    const RefRow& e = ref[static_cast<std::size_t>(k)];
    const TableRow& r = rows[static_cast<std::size_t>(k)];
    EXPECT_NEAR(ulkl[k], e.lnl, 1e-4);
    EXPECT_NEAR(ulkl[1] - ulkl[k], best - e.lnl, 1e-3);
    EXPECT_NEAR(e.diff, best - e.lnl, 1e-6);
    EXPECT_EQ(r.tree, k + 1);
    // Printed with two decimals, the S.E. with four.
    EXPECT_NEAR(r.lnl, e.lnl, 0.005 + 1e-4);
    EXPECT_NEAR(r.diff, e.diff, 0.005 + 1e-3);
    EXPECT_EQ(r.twoskh, e.twoskh);
    if (e.twoskh == "best") {
      EXPECT_NE(r.text.find("     0.00  <---- best    1.0000 +   1.0000 +"), std::string::npos);
      EXPECT_EQ(r.text.substr(r.text.size() - 8), "    best");
    } else {
      EXPECT_NEAR(r.se, e.se, 1e-3);
    }
  }
  // Trees 3-5 are 4 to 5.6 standard errors worse: no RELL replicate comes
  // near, and their ELW weights are of order exp(-60).
  for (int k = 2; k < T; k++) {
    const TableRow& r = rows[static_cast<std::size_t>(k)];
    EXPECT_LE(r.p1skh, 0.01) << r.text;
    EXPECT_EQ(r.s1skh, '-') << r.text;
    EXPECT_EQ(r.ssh, '-') << r.text;
    EXPECT_EQ(r.elw, 0.0) << r.text;
    EXPECT_EQ(r.selw, '-') << r.text;
  }
  // Tree 1 is 0.048 standard errors worse: the one-sided p-value is near
  // the normal tail 0.481 (the Monte Carlo error of 1000 replicates is
  // 0.016); the two share the whole ELW weight.
  EXPECT_NEAR(rows[0].p1skh, 0.481, 0.1) << rows[0].text;
  EXPECT_EQ(rows[0].s1skh, '+');
  EXPECT_EQ(rows[0].ssh, '+');
  EXPECT_NEAR(rows[0].elw + rows[1].elw, 1.0, 2e-4);
  EXPECT_EQ(rows[0].selw, '+');
  EXPECT_EQ(rows[1].selw, '+');
}

// A hand-made data set: per pattern its weight and every tree's
// log-likelihood, the sites in the order given by alias.
struct Sites {
  std::vector<int> weight;
  std::vector<int> alias;
  std::vector<std::vector<double>> tree;   // [T][patterns]
  std::vector<std::vector<double>> clock;  // [T][patterns], or empty
};

kw::dmatrix matrix(const std::vector<std::vector<double>>& rows) {
  kw::dmatrix m = kw::new_dmatrix(rows.size(), rows[0].size());
  for (std::size_t t = 0; t < rows.size(); t++)
    for (std::size_t k = 0; k < rows[t].size(); k++) m[t][k] = rows[t][k];
  return m;
}

kw::dvector sums(const std::vector<std::vector<double>>& rows, const std::vector<int>& weight) {
  kw::dvector v = kw::new_dvector(rows.size());
  for (std::size_t t = 0; t < rows.size(); t++)
    for (std::size_t k = 0; k < weight.size(); k++) v[t] += weight[k] * rows[t][k];
  return v;
}

struct Written {
  std::string table, progress;
};

Written runtests(const Sites& s, kw::RandomStream& rs) {
  const bool clock = !s.clock.empty();
  const kw::dmatrix a = matrix(s.tree);
  const kw::dmatrix ac = matrix(clock ? s.clock : s.tree);
  const kw::dvector l = sums(s.tree, s.weight);
  const kw::dvector lc = sums(clock ? s.clock : s.tree, s.weight);
  Written w;
  kwtest::Outcome o = kwtest::capture([&] {
    w.table = kwtest::written([&](std::FILE* fp) {
      kw::printtreestats(fp, l, lc, static_cast<int>(s.tree.size()), a, ac, s.alias.data(),
                         static_cast<int>(s.alias.size()), static_cast<int>(s.weight.size()),
                         s.weight.data(), clock ? 1 : 0, rs);
    });
  });
  EXPECT_FALSE(o.exited);
  w.progress = o.out;
  return w;
}

const char* const columns =
    "Tree   log L   difference    S.E.      p-1sKH     p-SH       c-ELW      2sKH\n"
    "-------------------------------------------------------------------------------\n";

const char* const legend =
    "\nThe columns show the results and p-values of the following tests:\n"
    "1sKH - one sided KH test based on pairwise SH tests (Shimodaira-Hasegawa\n"
    "       2000; likelihood-based tests of topologies 2000; KH test 1989)\n"
    "SH   - Shimodaira-Hasegawa test (2000)\n"
    "ELW  - Expected Likelihood Weight (2002)\n"
    "2sKH - two sided Kishino-Hasegawa test (1989)\n"
    "\n"
    "Plus signs denote the confidence sets. Minus signs denote significant\n"
    "exclusion. All tests used 5% significance level. 1sKH, SH, and ELW\n"
    "performed 1000 resamplings using the RELL method.\n"
    "1sKH and 2sKH are correct to the 2nd position after the the decimal\n"
    "point of the log-likelihoods.\n";

// Cases whose whole table follows by hand, whatever the draws: where two
// trees differ by the same amount at every site, every RELL replicate shows
// the same difference, so after centring the worse tree never reaches its
// distance D > 0 (p = 0), the best one always reaches 0 (p = 1), and a
// tree's ELW weight is exp(-D) over the sum of exp(-D) of all trees.
struct HandCase {
  const char* name;
  Sites sites;
  std::string table, progress;
};

const HandCase handcases[] = {
    // Equal trees: the first is best; for the second d = 0 and S.E. 0, so
    // the one-sided test is skipped, SH gives 1 and each ELW weight is 1/2.
    {"EqualTrees",
     {{2, 1}, {0, 1, 0}, {{-1.5, -2.25}, {-1.5, -2.25}}, {}},
     std::string("\n\nCOMPARISON OF USER TREES (NO CLOCK)\n\n") + columns +
         " 1      -5.25     0.00  <---- best    1.0000 +   1.0000 +   0.5000 +    best\n"
         " 2      -5.25     0.00      0.0000    1.0000 +   1.0000 +   0.5000 +       +\n" +
         legend,
     "Performing single sided KH test.\nPerforming ELW test.\nPerforming SH test.\n"},
    // The second tree is best, the others lower by 0.5 and 2 per site (1 and
    // 2 with clock), 6 sites. ELW without clock: 1 : exp(-3) : exp(-12) gives
    // 0.0474, 0.9526, 0.0000, and 0.9526 > 0.95 closes the set; with clock
    // exp(-6) : 1 : exp(-12) gives 0.0025, 0.9975, 0.0000.
    {"ConstantDifferencesWithClock",
     {{3, 1, 2},
      {2, 0, 1, 0, 2, 0},
      {{-2.5, -3.5, -5.0}, {-2.0, -3.0, -4.5}, {-4.0, -5.0, -6.5}},
      {{-3.0, -4.0, -5.5}, {-2.0, -3.0, -4.5}, {-4.0, -5.0, -6.5}}},
     std::string("\n\nCOMPARISON OF USER TREES (NO CLOCK)\n\n") + columns +
         " 1     -21.00     3.00      0.0000    0.0000 -   0.0000 -   0.0474 -       -\n"
         " 2     -18.00     0.00  <---- best    1.0000 +   1.0000 +   0.9526 +    best\n"
         " 3     -30.00    12.00      0.0000    0.0000 -   0.0000 -   0.0000 -       -\n" +
         legend + "\n\nCOMPARISON OF USER TREES (WITH CLOCK)\n\n" + columns +
         " 1     -24.00     6.00        0.00    0.0000 -   0.0000 -   0.0025 -       -\n"
         " 2     -18.00     0.00  <---- best    1.0000 +   1.0000 +   0.9975 +    best\n"
         " 3     -30.00    12.00        0.00    0.0000 -   0.0000 -   0.0000 -       -\n" +
         legend,
     "Performing single sided KH test.\nPerforming ELW test.\nPerforming SH test.\n"
     "Performing single sided KH test (clock).\nPerforming ELW test (clock).\n"
     "Performing SH test (clock).\n"},
};

TEST(TreeTests, HandMadeTablesAreWrittenExactly) {
  for (const HandCase& c : handcases) {
    SCOPED_TRACE(c.name);
    kw::RandomStream rs;
    rs.init(12345);
    const Written w = runtests(c.sites, rs);
    EXPECT_EQ(w.table, c.table);
    EXPECT_EQ(w.progress, c.progress);
  }
}

// Tree 2 is 0.004 below tree 1 (one site), tree 3 1.5 below: only tree 3 is
// tested by the one-sided test, so the three RELL tests draw 3 x 1000 x 4
// sites; the same seed gives the same table.
TEST(TreeTests, NegligibleDifferenceIsNotTestedAndDrawsNothing) {
  const Sites s{{2, 1, 1}, {1, 0, 2, 0}, {{-1, -2, -3}, {-1, -2, -3.004}, {-1.5, -2.5, -3}}, {}};
  kw::RandomStream rs, fresh;
  rs.init(99);
  fresh.init(99);
  const Written w = runtests(s, rs);
  for (int k = 0; k < 3 * 1000 * 4; k++) fresh.next();
  EXPECT_EQ(rs.next(), fresh.next());

  const std::vector<TableRow> rows = tablerows(w.table, "COMPARISON OF USER TREES (NO CLOCK)");
  ASSERT_EQ(rows.size(), 3u);
  // S.E. of tree 2: sqrt(4/3 * 0.004^2) = 0.0046 (d is taken as 0).
  const std::string& row = rows[1].text;
  EXPECT_EQ(row.substr(0, 46), " 2      -7.00     0.00      0.0046    1.0000 +") << row;
  EXPECT_EQ(row.substr(row.size() - 8), "       +") << row;
  // Tree 3: site differences 0.5, 0.5 (twice), 0 and d/4 = 0.375 give
  // sqrt(4/3 * (3 * 0.125^2 + 0.375^2)) = 0.5; 1.5 > 1.96 * 0.5 rejects it.
  EXPECT_EQ(rows[2].text.substr(0, 35), " 3      -8.50     1.50      0.5000 ") << rows[2].text;
  EXPECT_EQ(rows[2].twoskh, "-");

  kw::RandomStream again;
  again.init(99);
  EXPECT_EQ(runtests(s, again).table, w.table);
}

// SH p-values from hand-made replicate sums of two trees with L = 0 and -1
// (D = 1): tree 2's sum is -2 in `low` of the 1000 replicates and 0 in the
// others. Centred, the low ones are 2 - 2 low/1000 below the best tree's,
// which reaches D for low <= 500, so p = low/1000.
TEST(TreeTests, ShPValueOfExactlyTheLevelIsInTheSet) {
  struct Case {
    int low;
    double p;
    int flag;
  };
  const Case cases[] = {{50, 0.05, 1}, {49, 0.049, 0}, {0, 0.0, 0}, {500, 0.5, 1}};
  const double L[2] = {0.0, -1.0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.low);
    kw::dmatrix R = kw::new_dmatrix(2, kw::treetestreplicates);
    for (int r = 0; r < c.low; r++) R[1][r] = -2.0;
    kw::ivector flags;
    kw::dvector p;
    kw::shfromreplicates(R, L, flags, p);
    EXPECT_EQ(p[0], 1.0);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(p[1], c.p);
    EXPECT_EQ(flags[1], c.flag);
  }
}

// The ELW set: trees by decreasing weight, each admitted while the weight
// before it is at most 0.95.
TEST(TreeTests, ElwConfidenceSet) {
  struct Case {
    std::vector<double> weights;
    std::vector<int> flags;
  };
  const Case cases[] = {
      {{0.95, 0.05}, {1, 1}},  // exactly 0.95 before: admitted
      {{0.96, 0.04}, {1, 0}},
      {{0.95, 0.03, 0.02}, {1, 1, 0}},
      {{0.02, 0.03, 0.95}, {0, 1, 1}},  // by weight, not by tree number
      // Selection order: tree 3 swaps places with tree 1, which then stands
      // behind its equal, tree 2.
      {{0.025, 0.025, 0.95}, {0, 1, 1}},
      {{0.3, 0.3, 0.3, 0.1}, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    kw::dvector w = kw::new_dvector(c.weights.size());
    for (std::size_t t = 0; t < c.weights.size(); t++) w[t] = c.weights[t];
    kw::ivector flags;
    kw::elwconfidenceset(w, flags);
    ASSERT_EQ(flags.size(), c.flags.size());
    for (std::size_t t = 0; t < c.flags.size(); t++)
      EXPECT_EQ(flags[t], c.flags[t]) << "case " << &c - cases << " tree " << t + 1;
  }
}

}  // namespace
