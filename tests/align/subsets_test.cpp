/*
 * Checks how a table of taxa against subsets is read, turned into overlap tables, tested for
 * connection and used to draw random taxon orders. Tests pass their text through readsubsets,
 * which writes it to a temporary file, hands that to kw::readsubsetfile with the alignment's names
 * and returns what was printed and whether the run stopped. The filled TaxonSubsets then goes to
 * kw::checkss or kw::permutetaxa_ss, so a stopped read has to be ruled out before the tables are
 * used. Tables count taxa and subsets from 0, while the reader's messages count taxa from 1.
 */
#include "align/subsets.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "support.hpp"

namespace {

using kwtest::capture;

// The alignment's names, in fields as wide as the longest (10 at least).
kw::cmatrix namestr(const std::vector<const char*>& names) {
  // strcpy below checks no lengths, so the width has to cover the longest name, with one more
  // column for the terminating zero. The names t1 to t5 give rows of 11 characters,
  // Rana_sp_2_mex_JSF1 with its 18 gives rows of 19.
  std::size_t width = 10;
  for (const char* n : names) width = std::max(width, std::strlen(n));
  kw::cmatrix m = kw::new_cmatrix(names.size(), width + 1);
  for (std::size_t i = 0; i < names.size(); i++) std::strcpy(m[i], names[i]);
  return m;
}

const std::vector<const char*> five = {"t1", "t2", "t3", "t4", "t5"};

// Reads text as the subset file of the taxa named, from a file of its own.
kwtest::Outcome readsubsets(const std::string& text, kw::TaxonSubsets& ss,
                            const std::vector<const char*>& names = five) {
  // Settings outlive a test, so they are reset first. The name set next is the one that messages
  // print; the reader itself gets an open stream, and expected texts can say data.subsetmatr
  // without the changing temporary path.
  kwtest::defaultsettings();
  kw::settings.filenames.insubsetmatrname = "data.subsetmatr";
  kwtest::TempDir dir;
  std::FILE* fp = std::fopen(dir.write("data.subsetmatr", text).c_str(), "r");
  kw::cmatrix al = namestr(names);
  kwtest::Outcome o =
      capture([&] { kw::readsubsetfile(fp, static_cast<int>(names.size()), al, ss); });
  std::fclose(fp);
  return o;
}

std::vector<int> row(const kw::imatrix& m, int i, int n) { return {m[i], m[i] + n}; }

// Printed by a successful read of five taxa and two subsets. Cases that fail after the names were
// compared expect it in full ahead of their message; earlier failures show a part of it or
// nothing.
const std::string namelist =
    "   5 species, 2 subsets or genes\n"
    "     1. t1\n     2. t2\n     3. t3\n     4. t4\n     5. t5\n\n";

TEST(Subsets, TwoSubsetsSharingThreeTaxaAreReadAndConnected) {
  // Subset 1 holds taxa 1-4, subset 2 taxa 2-5; 'x' and 'X' are members as
  // '1' is, '-' is not, '.' repeats the first taxon's character.
  kw::TaxonSubsets ss;
  // Read by column, the first gives 1, X, x, the 1 that '.' takes from t1, and 0, so subset 0 is
  // {0, 1, 2, 3}. The second gives -, x, 1, X and x, so subset 1 is {1, 2, 3, 4}. The blank inside
  // t4's row is skipped and takes up no column.
  kwtest::Outcome o = readsubsets(
      "5 2 subsets\n"
      "t1        1-\n"
      "t2        Xx\n"
      "t3        x1\n"
      "t4        . X\n"
      "t5        0x\n",
      ss);
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(o.out, namelist);
  ASSERT_EQ(ss.Maxsubset, 2);
  EXPECT_EQ(row(ss.ss_matrix, 0, 5), (std::vector<int>{1, 1, 1, 1, 0}));
  EXPECT_EQ(row(ss.ss_matrix, 1, 5), (std::vector<int>{0, 1, 1, 1, 1}));
  EXPECT_EQ(row(ss.ss_list, 0, ss.ss_listsize[0]), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(row(ss.ss_list, 1, ss.ss_listsize[1]), (std::vector<int>{1, 2, 3, 4}));
  // Taxa 1, 2 and 3 are in both subsets, which makes an overlap of 3, just enough for an edge. The
  // diagonal is 0 and not the subset's own size, so no subset counts as its own neighbour.
  EXPECT_EQ(row(ss.ss_setoverlaps, 0, 2), (std::vector<int>{0, 3}));
  EXPECT_EQ(row(ss.ss_setoverlaps, 1, 2), (std::vector<int>{3, 0}));
  EXPECT_EQ(row(ss.ss_setovlgraph, 0, 2), (std::vector<int>{0, 3}));
  EXPECT_EQ(row(ss.ss_setovlgraph, 1, 2), (std::vector<int>{3, 0}));
  EXPECT_EQ(row(ss.ss_setovllist, 0, ss.ss_setovllistsize[0]), (std::vector<int>{1}));
  EXPECT_EQ(row(ss.ss_setovllist, 1, ss.ss_setovllistsize[1]), (std::vector<int>{0}));

  kwtest::Outcome c = capture([&] { kw::checkss(ss); });
  EXPECT_FALSE(c.exited);
  EXPECT_EQ(c.err, "");
}

// A subset file that reads without fault but whose subsets fall into several groups. The field
// what becomes part of the test's name, so it may hold just letters, digits and blanks.
struct Disconnected {
  const char* what;
  std::string text;
  std::string err;  // standard error of checkss
};

class SubsetGraph : public testing::TestWithParam<Disconnected> {};

// With names longer than 10 characters the subset file names its taxa as
// relaxed PHYLIP does, to the first blank.
TEST(Subsets, LongNamesAreReadToTheFirstBlank) {
  // The first two names agree in their first 10 characters, Rana_sp_2_, so names cut to a
  // 10-character field could not be told apart. The memberships are those of the two-subset test
  // above, hence the same expected rows.
  const std::vector<const char*> names = {"Rana_sp_2_mex_JSF1", "Rana_sp_2_mex_JSF2", "t3", "t4",
                                          "t5"};
  kw::TaxonSubsets ss;
  kwtest::Outcome o = readsubsets("5 2\nRana_sp_2_mex_JSF1 1-\nRana_sp_2_mex_JSF2 Xx\nt3 x1\n"
                                  "t4 . X\nt5 0x\n",
                                  ss, names);
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(o.out, "   5 species, 2 subsets or genes\n     1. Rana_sp_2_mex_JSF1\n"
                   "     2. Rana_sp_2_mex_JSF2\n     3. t3\n     4. t4\n     5. t5\n\n");
  ASSERT_EQ(ss.Maxsubset, 2);
  EXPECT_EQ(row(ss.ss_matrix, 0, 5), (std::vector<int>{1, 1, 1, 1, 0}));
  EXPECT_EQ(row(ss.ss_matrix, 1, 5), (std::vector<int>{0, 1, 1, 1, 1}));

  // A name cut to 10 characters is not the taxon's.
  kwtest::Outcome cut = readsubsets("5 2\nRana_sp_2_ 1-\nRana_sp_2_mex_JSF2 Xx\nt3 x1\n"
                                    "t4 1X\nt5 0x\n",
                                    ss, names);
  EXPECT_TRUE(cut.exited);
  EXPECT_NE(cut.out.find("(1 \"Rana_sp_2_mex_JSF1\" != \"Rana_sp_2_\")"), std::string::npos)
      << cut.out;
  // Its faults are told with the subset file's name and line.
  kwtest::Outcome bad = readsubsets("5 2\nRana_sp_2_mex_JSF1 1-\nRana_sp_2_mex_JSF2 Xx\nt3 x\n"
                                    "t4 1X\nt5 0x\n",
                                    ss, names);
  EXPECT_TRUE(bad.exited);
  EXPECT_NE(bad.out.find("Unable to proceed (sequence 't3' has 1 characters, the header "
                         "declares 2)\ndata.subsetmatr, line 4"),
            std::string::npos)
      << bad.out;
}

TEST_P(SubsetGraph, MoreThanOneComponentStopsWithTheSubsetsListed) {
  kw::TaxonSubsets ss;
  kwtest::Outcome o = readsubsets(GetParam().text, ss);
  ASSERT_FALSE(o.exited) << o.out;
  kwtest::Outcome c = capture([&] { kw::checkss(ss); });
  EXPECT_TRUE(c.exited);
  EXPECT_EQ(c.status, 1);
  EXPECT_EQ(c.err, GetParam().err);
}

// The numbers in brackets are the count of subsets and how many were reached from subset 0. In the
// first case the two share t2 and t4, one short of an edge. In the second, 0 and 2 share t1 to t3,
// 2 and 3 share t2 to t4, and 0 and 3 share just t2 and t3; subset 1 holds t4 and t5 alone, too
// few for an edge, so 3 of 4 are visited.
INSTANTIATE_TEST_SUITE_P(
    Subsets, SubsetGraph,
    testing::Values(
        // Two shared taxa are no edge, though they are counted.
        Disconnected{"sharing two", "5 2\nt1        10\nt2        11\nt3        10\n"
                                    "t4        11\nt5        01\n",
                     "Unable to proceed. More than one connected component! (2 != 1)\n"
                     "visited: \n  0, \nseen: \n  \nlost: \n  1, "},
        // Subset 0 reaches 3 only through 2; subset 1 shares one taxon with 3.
        Disconnected{"chain and a loner", "5 4\nt1        1010\nt2        1011\nt3        1011\n"
                                          "t4        0111\nt5        0101\n",
                     "Unable to proceed. More than one connected component! (4 != 3)\n"
                     "visited: \n  0, 2, 3, \nseen: \n  \nlost: \n  1, "}),
    [](const testing::TestParamInfo<Disconnected>& info) {
      std::string n = info.param.what;
      std::replace(n.begin(), n.end(), ' ', '_');
      return n;
    });

struct BadMatrix {
  const char* what;
  std::string text;
  std::string out;  // the whole of standard output
};

class MalformedSubsets : public testing::TestWithParam<BadMatrix> {};

TEST_P(MalformedSubsets, StopsWithItsMessageAndStatus1) {
  kw::TaxonSubsets ss;
  kwtest::Outcome o = readsubsets(GetParam().text, ss);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, GetParam().out);
}

const std::string rows2to5 = "t2        11\nt3        11\nt4        11\nt5        11\n";

// The outputs show the order of the checks. A header of 4 taxa against 5 stops before anything is
// listed. A short row, a repeated name or a leading '.' stops after the species line. Names are
// then compared and printed one at a time, and unknown characters or a taxon without a subset are
// reported once the whole list is out. In the short row t3 has 1 character, so position 2 is the
// first one lacking.
INSTANTIATE_TEST_SUITE_P(
    Subsets, MalformedSubsets,
    testing::Values(
        BadMatrix{"no header", "", "\n\n\nUnable to proceed (missing number of sequences)\n\n\n"},
        BadMatrix{"no subsets", "5 0\nt1        \n" + rows2to5,
                  "\n\n\nUnable to proceed (no sequence sites)\n\n\n"},
        BadMatrix{"other taxon count", "4 2\nt1        11\n" + rows2to5,
                  "ERROR: Number of taxa in subsetfile does not match!!! (4 != 5)\n"},
        BadMatrix{"character 2", "5 2\nt1        11\nt2        11\nt3        12\nt4        11\n"
                                 "t5        11\n",
                  namelist +
                      "ERROR: Unknown character in subset file!!! (\"2\", taxon 3, site 2)\n"},
        BadMatrix{"taxa in another order", "5 2\nt1        11\nt3        11\nt2        11\n"
                                           "t4        11\nt5        11\n",
                  "   5 species, 2 subsets or genes\n     1. t1\n"
                  "ERROR: Taxon names or order in subset file do not match!!!\n"
                  "       (2 \"t2\" != \"t3\")\n"},
        BadMatrix{"taxon in no subset", "5 2\nt1        11\nt2        11\nt3        -0\n"
                                        "t4        11\nt5        11\n",
                  namelist + "\n\n\nUnable to proceed (taxon 3 't3' belongs to no subset in the "
                             "subset file)\n\n\n"},
        BadMatrix{"short row", "5 2\nt1        11\nt2        11\nt3        1\n",
                  "   5 species, 2 subsets or genes\n"
                  "\n\n\nUnable to proceed (line to short at position 2 in sequence 't3')\n"
                  "data.subsetmatr, line 4: 1 characters where the block's first line (line 2) "
                  "has 2\n\n\n"},
        // The name in the message is the file's, not the alignment's third.
        BadMatrix{"name twice", "5 2\nt1        11\nt2        11\nt1        11\n",
                  "   5 species, 2 subsets or genes\n"
                  "\n\n\nUnable to proceed (multiple occurence of sequence name 't1')\n"
                  "data.subsetmatr, line 4: names must differ in their 10-character fields\n\n\n"},
        BadMatrix{"dot in first row", "5 2\nt1        .1\n" + rows2to5,
                  "   5 species, 2 subsets or genes\n"
                  "\n\n\nUnable to proceed (invalid character '.' at position 1 in first "
                  "sequence)\n"
                  "data.subsetmatr, line 2: '.' stands for the first sequence's character\n\n\n"}),
    [](const testing::TestParamInfo<BadMatrix>& info) {
      std::string n = info.param.what;
      std::replace(n.begin(), n.end(), ' ', '_');
      return n;
    });

// Twelve taxa in five subsets, in two interleaved blocks. Shared taxa:
// (0,1) 3, (0,3) 1, (0,4) 2, (1,2) 2, (1,3) 3, (2,3) 4, (2,4) 3, (3,4) 2;
// the edges (at least 3) make the chain 0 - 1 - 3 - 2 - 4, and the overlaps
// of 2 (0 with 4, 1 with 2, 3 with 4) must not serve as links.
const std::vector<const char*> twelve = {"a", "b", "c", "d", "e", "f",
                                         "g", "h", "i", "j", "k", "l"};
const std::vector<std::vector<int>> chain = {{0, 1, 2, 3, 4},
                                             {2, 3, 4, 5, 6},
                                             {5, 6, 7, 8, 9},
                                             {4, 5, 6, 7, 8},
                                             {0, 1, 7, 8, 9, 10, 11}};
const std::vector<std::pair<int, int>> edges = {{0, 1}, {1, 3}, {2, 3}, {2, 4}};
// The first block holds the names and columns 0 to 2, the second columns 3 and 4 without names, in
// the same taxon order. Taxon e reads 110 and then 10, so it belongs to subsets 0, 1 and 3.
const std::string chainfile =
    "12 5\n"
    "a         100\nb         100\nc         110\nd         110\ne         110\nf         011\n"
    "g         011\nh         001\ni         001\nj         001\nk         000\nl         000\n"
    "\n"
    "01\n01\n00\n00\n10\n10\n10\n11\n11\n01\n01\n01\n";

class SubsetOrders : public testing::Test {
 protected:
  void SetUp() override {
    kwtest::Outcome o = readsubsets(chainfile, ss, twelve);
    ASSERT_FALSE(o.exited) << o.out;
  }
  // The order starts with -1 in all places, so a place left unfilled is no valid taxon number and
  // fails the comparison with 0 to 11. Each call draws further from rs, so successive orders can
  // differ.
  std::vector<int> draw(kw::RandomStream& rs) {
    std::vector<int> order(12, -1);
    kw::permutetaxa_ss(12, order.data(), ss, rs);
    return order;
  }
  kw::TaxonSubsets ss;
};

TEST_F(SubsetOrders, TablesOfTheChain) {
  for (int k = 0; k < 5; k++)
    EXPECT_EQ(row(ss.ss_list, k, ss.ss_listsize[k]), chain[static_cast<std::size_t>(k)]) << k;
  EXPECT_EQ(row(ss.ss_setoverlaps, 0, 5), (std::vector<int>{0, 3, 0, 1, 2}));
  EXPECT_EQ(row(ss.ss_setoverlaps, 2, 5), (std::vector<int>{0, 2, 0, 4, 3}));
  // Subset 3 shares 1, 3, 4 and 2 taxa with subsets 0, 1, 2 and 4. The graph keeps the 3 and the 4
  // and sets the smaller overlaps to 0, which leaves 1 and 2 as its partners.
  EXPECT_EQ(row(ss.ss_setovlgraph, 3, 5), (std::vector<int>{0, 3, 4, 0, 0}));
  const std::vector<std::vector<int>> partners = {{1}, {0, 3}, {3, 4}, {1, 2}, {2}};
  for (int k = 0; k < 5; k++)
    EXPECT_EQ(row(ss.ss_setovllist, k, ss.ss_setovllistsize[k]),
              partners[static_cast<std::size_t>(k)])
        << k;
  kwtest::Outcome c = capture([&] { kw::checkss(ss); });
  EXPECT_FALSE(c.exited) << c.err;
}

TEST_F(SubsetOrders, WalkThroughOverlapsOfAtLeastThree) {
  kw::RandomStream rs;
  rs.init(7);
  std::set<int> starts;
  for (int step = 0; step < 300; step++) {
    std::vector<int> order = draw(rs);
    std::vector<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < 12; i++) ASSERT_EQ(sorted[static_cast<std::size_t>(i)], i);

    // The order begins with all taxa of one subset.
    int start = -1;
    // The length of the head follows the subset: 5 taxa for subsets 0 to 3, 7 for subset 4. None
    // of the lists contains another, so at most one can match and the first hit is the start.
    for (int k = 0; k < 5 && start < 0; k++) {
      const std::vector<int>& s = chain[static_cast<std::size_t>(k)];
      std::vector<int> head(order.begin(), order.begin() + static_cast<long>(s.size()));
      std::sort(head.begin(), head.end());
      if (head == s) start = k;
    }
    ASSERT_GE(start, 0) << "step " << step;
    starts.insert(start);

    // A later taxon belongs to a subset linked to one whose taxa are all
    // placed before it: the one opened before its own subset.
    const std::size_t first = chain[static_cast<std::size_t>(start)].size();
    for (std::size_t p = first; p < 12; p++) {
      // Holds the p taxa before this one and not the taxon itself, so the linked subset must have
      // been complete by then. From subset 0 the first five are 0 to 4; taxon 5 or 6 may follow
      // through the edge 0 - 1, but 10 lies in subset 4 alone and has to wait until 5 to 9, all of
      // subset 2, are placed.
      std::set<int> placed(order.begin(), order.begin() + static_cast<long>(p));
      auto holds = [&](int k, int t) {
        const std::vector<int>& s = chain[static_cast<std::size_t>(k)];
        return std::find(s.begin(), s.end(), t) != s.end();
      };
      auto allplaced = [&](int k) {
        for (int t : chain[static_cast<std::size_t>(k)])
          if (!placed.count(t)) return false;
        return true;
      };
      bool linked = false;
      for (auto [u, v] : edges)
        linked = linked || (holds(u, order[p]) && allplaced(v)) ||
                 (holds(v, order[p]) && allplaced(u));
      ASSERT_TRUE(linked) << "step " << step << ", position " << p << ", taxon " << order[p];
    }
  }
  EXPECT_EQ(starts.size(), 5u);  // every subset is drawn to begin
}

// Two streams with one seed have to agree draw after draw. A function that ignored its stream
// would pass that too, so the last check asks for more than one distinct order among the 50.
TEST_F(SubsetOrders, TheSameSeedGivesTheSameOrders) {
  kw::RandomStream one, two;
  one.init(12345);
  two.init(12345);
  std::set<std::vector<int>> distinct;
  for (int step = 0; step < 50; step++) {
    std::vector<int> a = draw(one);
    EXPECT_EQ(a, draw(two)) << "step " << step;
    distinct.insert(a);
  }
  EXPECT_GT(distinct.size(), 1u);
}

}  // namespace
