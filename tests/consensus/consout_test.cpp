/*
 * Feeds hand-made splits into a consensus and compares the Newick text, the drawing, the split
 * strings and the Nexus block with literal expected output. The fixture tests share one sequence:
 * start() sets up the names and an empty split table, count() adds trees that carry a given split,
 * makeconsensus() turns the counts into clusters with supports, and a writer prints them. The
 * split string test skips makeconsensus() because it prints straight from the table. The Nexus
 * test uses no fixture and passes its frequencies, bit patterns and limits by hand.
 */
#include "consensus/consout.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/settings.hpp"
#include "consensus/splits.hpp"
#include "puzzling/handtree.hpp"
#include "support.hpp"

namespace {


class ConsensusOutput : public testing::Test {
 protected:
  // Taxa with the given names, outgroup 0, and an empty split table.
  void start(const std::vector<std::string>& names) {
    // The global settings are reset first because initconsensus() below is given them, so a value
    // left by an earlier test must not reach this one.
    kwtest::defaultsettings();
    taxa = kwtest::namedalignment(names);
    n = static_cast<int>(names.size());
    kw::initconsensus(consensus, n, kw::settings);
  }
  // Counts one split as present in `trees` trees. `side` must leave out taxon 0, the outgroup,
  // since '.' marks the side without it.
  void count(const std::set<int>& side, int trees) {
    for (int c = 0; c < n; c++) consensus.biparts[0][c] = side.count(c) ? '.' : '*';
    // Each call stands for one more tree holding this single split, so repeated calls raise the
    // count of one table entry and add no new ones.
    for (int t = 0; t < trees; t++) kw::makenewsplitentries(consensus, consensus.biparts, 1, n);
  }
  std::string newick() {
    return kwtest::written(
        [&](std::FILE* fp) { kw::writeconsensustree(fp, taxa.Identif, 0, consensus); });
  }
  std::string drawing() {
    return kwtest::written(
        [&](std::FILE* fp) { kw::plotconsensustree(fp, taxa.Identif, consensus); });
  }
  int n = 0;
  kw::Alignment taxa;  // the taxa's names
  kw::Consensus consensus;
};

TEST_F(ConsensusOutput, OneSplitOfFiveTaxa) {
  start({"A", "B", "C", "D", "E"});
  count({1, 2}, 87);
  // Support is the share of the trees given here: 87 of 100 prints as 87. The null pointer means
  // that no quartet store is supplied.
  kw::makeconsensus(consensus, 100, nullptr);
  EXPECT_EQ(newick(), "(A,(B,C)87,D,E);\n");
  // The mode does not change the tree.
  EXPECT_EQ(
      kwtest::written(
          [&](std::FILE* fp) { kw::writeconsensustree(fp, taxa.Identif, 1, consensus); }),
      "(A,(B,C)87,D,E);\n");
  // The outgroup A opens the Newick text but closes the drawing. Names line up in one column, so
  // D, E and A get longer branches than B and C.
  EXPECT_EQ(drawing(),
            "     :---B         \n"
            " :-87:             \n"
            " :   :---C         \n"
            " :                 \n"
            " :-------D         \n"
            " :                 \n"
            " :-------E         \n"
            " :                 \n"
            " :-------A         \n");
}

TEST_F(ConsensusOutput, StarTree) {
  start({"A", "B", "C", "D", "E"});
  // With no split counted, all five taxa hang from the top cluster and no support is printed.
  kw::makeconsensus(consensus, 10, nullptr);
  EXPECT_EQ(newick(), "(A,B,C,D,E);\n");
  EXPECT_EQ(drawing(),
            " :---B         \n"
            " :             \n"
            " :---C         \n"
            " :             \n"
            " :---D         \n"
            " :             \n"
            " :---E         \n"
            " :             \n"
            " :---A         \n");
}

// Y = {C,F,G} (90 %) holds X = {F,G} (80 %): depths 13 and 17, width 23.
TEST_F(ConsensusOutput, NestedClusters) {
  start({"A", "B", "C", "D", "E", "F", "G"});
  count({2, 5, 6}, 900);
  count({5, 6}, 800);
  kw::makeconsensus(consensus, 1000, nullptr);
  // Inside a cluster the subcluster comes before the single taxon, so (F,G) precedes C although C
  // has the lower index.
  EXPECT_EQ(newick(), "(A,((F,G)80,C)90,B,D,E);\n");
  EXPECT_EQ(drawing(),
            "         :---F         \n"
            "     :-80:             \n"
            " :-90:   :---G         \n"
            " :   :                 \n"
            " :   :-------C         \n"
            " :                     \n"
            " :-----------B         \n"
            " :                     \n"
            " :-----------D         \n"
            " :                     \n"
            " :-----------E         \n"
            " :                     \n"
            " :-----------A         \n");
}

// A support below 10 (relative majority) takes three columns: '-', the
// digit and a blank.
TEST_F(ConsensusOutput, SupportBelowTen) {
  start({"A", "B", "C", "D", "E"});
  // Lets compatible splits below half of the trees into the consensus. Without it {3,4}, at 50 of
  // 1000 or 5 %, would be left out.
  consensus.conssub50_optn = 1;
  count({1, 2}, 600);
  count({3, 4}, 50);
  kw::makeconsensus(consensus, 1000, nullptr);
  EXPECT_EQ(newick(), "(A,(B,C)60,(D,E)5);\n");
  EXPECT_EQ(drawing(),
            "     :---B         \n"
            " :-60:             \n"
            " :   :---C         \n"
            " :                 \n"
            " :   :---D         \n"
            " :-5 :             \n"
            " :   :---E         \n"
            " :                 \n"
            " :-------A         \n");
}

// The column count starts at 1 and a break comes before a member once it
// passes 60: the seventh name reaches column 60 exactly and stays.
TEST_F(ConsensusOutput, LineBreakAfterColumnSixty) {
  start(
      {"AAAAAAAAAA", "BBBBBBBBBB", "CCCCCCCCCC", "DDDDDDDDDD", "EEEEEE", "FFFFFF", "GGGGG", "HHH"});
  kw::makeconsensus(consensus, 1, nullptr);
  // The bracket and the first six names with their commas fill 59 characters, so GGGGG starts in
  // column 60 and HHH is the first name past the limit.
  EXPECT_EQ(newick(),
            "(AAAAAAAAAA,BBBBBBBBBB,CCCCCCCCCC,DDDDDDDDDD,EEEEEE,FFFFFF,GGGGG,\n"
            "HHH);\n");
}

// A support counts three columns whatever its digits: with it the count
// passes 60 before T5; with two it would not.
TEST_F(ConsensusOutput, SupportCountsThreeColumns) {
  start({"T000000000", "T111111111", "T222222222", "T333333333", "T44444444", "T555555555",
         "T666666666"});
  count({1, 2}, 87);
  kw::makeconsensus(consensus, 100, nullptr);
  // The first line holds 59 characters, which would let T555555555 start in column 60. The
  // two-digit 87 counted as three columns moves it to 61, hence the break.
  EXPECT_EQ(newick(),
            "(T000000000,(T111111111,T222222222)87,T333333333,T44444444,\n"
            "T555555555,T666666666);\n");
}

TEST_F(ConsensusOutput, SplitStrings) {
  start({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"});
  count({1, 2, 10}, 1);
  auto split = [&](int blanks) {
    return kwtest::written([&](std::FILE* fp) {
      kw::fprintfsplit(fp, 0, consensus.splitpatterns, consensus.splitlength, 12, blanks);
    });
  };
  // A blank follows the first ten taxa, so taxon 10, the third '.', comes right after it. With 0
  // the same pattern runs on unbroken.
  EXPECT_EQ(split(1), "*..******* .*");
  EXPECT_EQ(split(0), "*..*******.*");
}

struct NexusCase {
  // Each value is how many leading splits, in frequency order, belong to that group.
  int consfifty, conscongruent, consincluded;
  const char* beforefirst;
  const char* beforesecond;
  const char* beforethird;
};

// Six taxa, outgroup 0, splits in frequency order {3,4,5} (3 against 3:
// the side without the outgroup), {2,3,4,5} (the outgroup's side {0,1} is
// smaller) and {4,5}.
TEST(NexusSplits, SidesAndCommentLines) {
  // Each entry is a tree count and an index into patterns. The first, {3, 2}, picks 0x38, bits 3
  // to 5, printed as taxa 4 5 6 with weight 3/4 = 0.7500.
  const std::vector<kw::SplitFreq> freqs = {{3, 2}, {2, 0}, {1, 1}};
  const std::vector<std::uint32_t> patterns = {0x3C, 0x30, 0x38};
  const char* m50 = "\t[end of M_50 splits]\n";
  const char* cong = "\t[end of congruent splits]\n";
  const char* incl = "\t[end of splits included in kwadrix tree]\n";
  // Kept in a named string because the first case stores a pointer into it, which must stay valid
  // through the loop below.
  const std::string all = std::string(m50) + cong + incl;
  const NexusCase cases[] = {
      {1, 1, 1, "", all.c_str(), ""},
      {0, 2, 3, m50, "", cong},
  };
  // A comment line comes before the split that follows its group: 0 puts it ahead of the first
  // split and 2 ahead of the third. In the second case the included count 3 covers all three
  // splits, none follows, and that line does not appear.
  for (const NexusCase& c : cases) {
    std::string text = kwtest::written([&](std::FILE* fp) {
      kw::fprintfsplitblocknexus(fp, 3, 4, freqs, patterns, 1, c.consfifty, c.conscongruent,
                                 c.consincluded, 6);
    });
    // The six single-taxon splits take numbers 1 to 6, so nsplits is 6 + 3 = 9 and the counted
    // splits start at 7.
    EXPECT_EQ(text, std::string("BEGIN Splits;\n"
                                "   DIMENSIONS ntax=6 nsplits=9;\n"
                                "   FORMAT no labels weights no confidences;\n"
                                "   MATRIX\n"
                                "\t[size=1]\t1.0\t1,\n"
                                "\t[size=1]\t1.0\t2,\n"
                                "\t[size=1]\t1.0\t3,\n"
                                "\t[size=1]\t1.0\t4,\n"
                                "\t[size=1]\t1.0\t5,\n"
                                "\t[size=1]\t1.0\t6,\n") +
                        c.beforefirst + "\t[7, size=3]\t0.7500 4 5 6,\n" + c.beforesecond +
                        "\t[8, size=2]\t0.5000 1 2,\n" + c.beforethird +
                        "\t[9, size=2]\t0.2500 5 6,\n;\nEND; [Splits]\n")
        << c.consfifty << c.conscongruent << c.consincluded;
  }
}

}  // namespace
