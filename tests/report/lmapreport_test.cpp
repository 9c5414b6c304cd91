/*
 * Checks the likelihood mapping section of the report and its optional table file against text
 * worked out by hand. The fixture turns five listed quartets into counters per taxon, and report()
 * runs the writer on them and returns its text. The expected text is put together from a heading,
 * the triangle key for the cluster design, and the tables. Settings are global, so the fixture
 * resets them before each of its tests, and a test changes what it needs before it calls report().
 * Literature references are cut out of the text and checked on their own, so their wording is
 * mostly free.
 */
#include "report/lmapreport.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "lmap/lmapdata.hpp"
#include "lmap/lmaptest.hpp"
#include "quartets/quartetnum.hpp"
#include "support.hpp"

namespace {

using kw::settings;
using kwtest::fmt;
using kwtest::formats;

// Six taxa; five quartets were drawn at random, none with taxon 6 (Zeta).
// Quartet, its area (1-7) and its basin (1-3):
struct Drawn {
  // Zero-based taxon indices, while area and basin count from 1 as they do in the report.
  int taxa[4];
  int area, basin;
};
const Drawn drawn[] = {{{1, 2, 3, 4}, 1, 1},
                       {{0, 2, 3, 4}, 1, 1},
                       {{0, 1, 3, 4}, 4, 2},
                       {{0, 1, 2, 4}, 7, 2},
                       {{0, 1, 2, 3}, 3, 3}};

// Gives each test fresh counters for the same five quartets. The settings ask for no clusters and
// no table file until a test changes that.
class Lmapreport : public testing::Test {
 protected:
  void SetUp() override {
    kwtest::defaultsettings();
    taxa = kwtest::namedalignment({"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"});
    settings.numclust = 1;
    settings.lmqts = 5;
    settings.savelmaptab_optn = 0;
    // The array has a row for each of the six taxa and a seventh for the totals. Columns 0 to 6
    // count the areas 1 to 7, and columns 7 to 9 the basins 1 to 3.
    q = kw::new_qcountarray(6);
    for (const Drawn& d : drawn) {
      for (int t : d.taxa) {
        // A quartet is counted once at each of its four taxa, so a column summed over the taxa is
        // four times the number of quartets. The third quartet, area 4 and basin 2, raises columns
        // 3 and 8 for taxa 0, 1, 3 and 4.
        q[static_cast<std::size_t>(t)][static_cast<std::size_t>(d.area - 1)]++;
        q[static_cast<std::size_t>(t)][static_cast<std::size_t>(6 + d.basin)]++;
      }
    }
    // The totals come from the taxon rows, whatever the total row holds.
    for (std::size_t c = 0; c < kw::LMNUMCOUNTS; c++) q[6][c] = 777;
  }
  // Reads the global settings at the time of the call, so changes made by a test beforehand take
  // effect. The 5 is the number of quartets passed to the writer.
  std::string report() {
    return kwtest::written([&](std::FILE* fp) {
      kw::writelmapreport(kw::settings, kw::settings.filenames, fp, taxa, q, 5);
    });
  }
  kw::Alignment taxa;  // the taxa's names
  kw::ulimatrix q;
};

// The triangles are the same for all designs; only the label lines above and below depend on the
// number of clusters. Four clusters share the labels used without clusters, as there too the four
// taxa are called a, b, c and d.
std::string trianglekey(int numclust) {
  std::string s = formats({"\n\nLIKELIHOOD MAPPING STATISTICS\n\n"});
  if (numclust == 3)
    s += formats({"           (a,b)-(c,c')                            (a,b)-(c,c')      \n"});
  else if (numclust == 2)
    s += formats({"          (a,a')-(b,b')                           (a,a')-(b,b')      \n"});
  else
    s += formats({"           (a,b)-(c,d)                             (a,b)-(c,d)       \n"});
  // The left triangle shows the three basins a1 to a3, the right one the seven areas, which is the
  // split used by the first two tables.
  s += formats({"                /\\                                      /\\           \n",
                "               /  \\                                    /  \\          \n",
                "              /    \\                                  /  1 \\         \n",
                "             /  a1  \\                                / \\  / \\        \n",
                "            /\\      /\\                              /   \\/   \\       \n",
                "           /  \\    /  \\                            /    /\\    \\      \n",
                "          /    \\  /    \\                          / 6  /  \\  4 \\     \n",
                "         /      \\/      \\                        /\\   /  7 \\   /\\    \n",
                "        /        |       \\                      /  \\ /______\\ /  \\   \n",
                "       /   a3    |    a2  \\                    / 3  |    5   |  2 \\  \n",
                "      /__________|_________\\                  /_____|________|_____\\ \n"});
  if (numclust == 3)
    s += formats({"(a,c')-(b,c)          (a,c)-(b,c')      (a,c')-(b,c)          (a,c)-(b,c')\n"});
  else if (numclust == 2)
    s += formats({"(a,b')-(a',b)        (a,b)-(a',b')      (a,b')-(a',b)        (a,b)-(a',b')\n"});
  else
    s += formats({"(a,d)-(b,c)            (a,c)-(b,d)      (a,b)-(c,d)            (a,c)-(b,d)\n"});
  s += "\n\n";
  return s;
}

// The rule lines of the narrow tables with three groups and of the wide one with seven.
const std::string rule77(77, '-');
const std::string rule145(145, '-');

// The tables and the overall resolution of the five drawn quartets, worked
// out by hand from the list above.
std::string tables() {
  std::string s;
  s += "\n\n\n\nQuartet support of regions a1, a2, a3:\n\n";
  s += "     name       #quartets    a1 (% a1)       a2 (% a2)       a3 (% a3)  \n";
  s += rule77 + "\n";
  // Alpha, index 0, is in the last four quartets, with basins 1, 2, 2 and 3. That gives 1, 2 and 1
  // of 4, or 25, 50 and 25 percent.
  s += "  1      Alpha         4      1 ( 25.00)      2 ( 50.00)      1 ( 25.00) \n";
  s += "  2       Beta         4      1 ( 25.00)      2 ( 50.00)      1 ( 25.00) \n";
  s += "  3      Gamma         4      2 ( 50.00)      1 ( 25.00)      1 ( 25.00) \n";
  s += "  4      Delta         4      2 ( 50.00)      1 ( 25.00)      1 ( 25.00) \n";
  s += "  5    Epsilon         4      2 ( 50.00)      2 ( 50.00)      0 (  0.00) \n";
  // Zeta is in no quartet, and its shares must come out as 0.00 although there is nothing to
  // divide by.
  s += "  6       Zeta         0      0 (  0.00)      0 (  0.00)      0 (  0.00) \n";
  s += rule77 + "\n";
  // The a1 column adds up to 1 + 1 + 2 + 2 + 2 = 8, which is 8 / 4 = 2 quartets or 40 percent of
  // 5. The line has no newline of its own; the line breaks belong to the next heading.
  s += "                       5      2 ( 40.00)      2 ( 40.00)      1 ( 20.00) ";

  s += "\n\n\n\nQuartet support of areas 1-7:\n\n";
  s += std::string(26, ' ') + "    resolved    " + std::string(32, ' ') + "    partly      " +
       std::string(32, ' ') + "    unresolved  \n";
  s += "     name       #quartets     1 (% 1)         2 (% 2)         3 (% 3)    "
       "     4 (% 4)         5 (% 5)         6 (% 6)         7 (% 7)   \n";
  s += rule145 + "\n";
  // The cells can be shared between rows because the five taxa that occur are in four quartets
  // each, so a count of 1 is 25 percent and 2 is 50.
  const std::string z = "     0 (  0.00) ";
  const std::string one = "     1 ( 25.00) ", two = "     2 ( 50.00) ";
  s += "  1      Alpha         4 " + one + z + one + one + z + z + one + "\n";
  s += "  2       Beta         4 " + one + z + one + one + z + z + one + "\n";
  s += "  3      Gamma         4 " + two + z + one + z + z + z + one + "\n";
  s += "  4      Delta         4 " + two + z + one + one + z + z + z + "\n";
  s += "  5    Epsilon         4 " + two + z + z + one + z + z + one + "\n";
  s += "  6       Zeta         0 " + z + z + z + z + z + z + z + "\n";
  s += rule145 + "\n";
  s += "                       5      2 ( 40.00)      0 (  0.00)      1 ( 20.00)      1 ( 20.00) "
       "     0 (  0.00)      0 (  0.00)      1 ( 20.00) ";

  s += "\n\n\n\nQuartet resolution per sequence:\n\n\n\n";
  s += "     name       #quartets    resolved         partly           unresolved    \n";
  s += rule77 + "\n";
  s += "  1      Alpha         4      2 ( 50.00)      1 ( 25.00)      1 ( 25.00) \n";
  s += "  2       Beta         4      2 ( 50.00)      1 ( 25.00)      1 ( 25.00) \n";
  // Gamma's quartets lie in areas 1, 1, 7 and 3. Areas 1 to 3 are the resolved ones, which makes
  // three resolved, none partly resolved and one unresolved.
  s += "  3      Gamma         4      3 ( 75.00)      0 (  0.00)      1 ( 25.00) \n";
  s += "  4      Delta         4      3 ( 75.00)      1 ( 25.00)      0 (  0.00) \n";
  s += "  5    Epsilon         4      2 ( 50.00)      1 ( 25.00)      1 ( 25.00) \n";
  s += "  6       Zeta         0      0 (  0.00)      0 (  0.00)      0 (  0.00) \n";
  s += rule77 + "\n";
  s += "                       5      3 ( 60.00)      1 ( 20.00)      1 ( 20.00) ";

  s += "\n\n\n\nOverall quartet resolution:\n\n";
  // Over all quartets, areas 1, 1 and 3 are resolved, area 4 is partly resolved and area 7
  // unresolved, so 3, 1 and 1 of 5.
  s += "Number of resolved        quartets (regions 1+2+3):      3 (=  60.00%)\n";
  s += "Number of partly resolved quartets (regions 4+5+6):      1 (=  20.00%)\n";
  s += "Number of unresolved      quartets (region 7):           1 (=  20.00%)\n";
  return s;
}

// The text between the key's last fixed line and the first table: the
// literature references, checked for their shape only.
std::string references(const std::string& text) {
  const std::string from = "For more information about likelihood-mapping refer to\n";
  const std::size_t a = text.find(from);
  // Finds the first of the tables, so the result ends before the blank lines that lead to it. If
  // either marker is missing the result is empty, and the caller's assertion on that reports it.
  const std::size_t b = text.find("\n\n\n\nQuartet support of regions");
  if (a == std::string::npos || b == std::string::npos) return "";
  return text.substr(a, b - a);
}

TEST_F(Lmapreport, WholeSectionsWithoutClusters) {
  const std::string text = report();
  const std::string head =
      "\n\nLIKELIHOOD MAPPING ANALYSIS\n\n"
      "Number of quartets: 5 (random choice)\n"
      "\nQuartet trees are based on approximate maximum likelihood values\n"
      "using the selected model of substitution and rate heterogeneity.\n\n\n"
      "Sequences are not grouped in clusters.\n" +
      trianglekey(1);
  // Checked before the references are cut out, so that a wrong heading or key is reported on its
  // own and not within a comparison of the whole section.
  ASSERT_EQ(text.substr(0, head.size()), head);
  const std::string refs = references(text);
  ASSERT_FALSE(refs.empty());
  // The references are taken from the text itself, so this comparison cannot fail on their
  // wording, but it does show that nothing else stands between the parts or after the last table.
  EXPECT_EQ(text, head + refs + tables());

  // Reference lines: one for the 1997 article, "and/or", two for the 2003 chapter.
  std::vector<std::string> lines;
  std::istringstream in(refs);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[2], "and/or");
  for (int k : {1, 3, 4}) EXPECT_EQ(lines[static_cast<std::size_t>(k)].substr(0, 3), "   ") << k;
  EXPECT_NE(lines[1].find("1997"), std::string::npos);
  EXPECT_NE((lines[3] + lines[4]).find("2003"), std::string::npos);
}

// The shares in the total line of each table add up to 100.
TEST_F(Lmapreport, TotalSharesAddUpToOneHundred) {
  // Works on the printed figures, so rounding in the output is part of the check.
  const std::string text = report();
  int tablesseen = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A total line is known by its 21 leading blanks, where other rows have a number and a name,
    // together with an opening parenthesis. The second condition drops the column headings, which
    // start with blanks too.
    if (line.rfind(std::string(15, ' ') + "      ", 0) != 0 || line.find('(') == std::string::npos)
      continue;
    double sum = 0;
    // Each share follows a parenthesis, and stod skips the blank in "( 40.00)". Stepping at past
    // the match keeps the search from finding the same one again.
    for (std::size_t at = 0; (at = line.find('(', at)) != std::string::npos; at++)
      sum += std::stod(line.substr(at + 1));
    EXPECT_NEAR(sum, 100.0, 1e-9) << line;
    tablesseen++;
  }
  // Guards against a test that passes because no line matched. The tables of regions, areas and
  // resolution have a total line; the overall summary is made of sentences.
  EXPECT_EQ(tablesseen, 3);
}

// With lmqts at 0 the wording changes, but the number printed is still the 5 passed in, not the 15
// quartets that six taxa have.
TEST_F(Lmapreport, AllQuartetsSayAllPossible) {
  settings.lmqts = 0;
  EXPECT_NE(report().find("Number of quartets: 5 (all possible)\n"), std::string::npos);
}

// The members are zero-based taxon indices, one list per cluster in the order a, b, c, d, and the
// listing is the text expected for them.
struct ClusterCase {
  int numclust;
  std::vector<std::vector<int>> members;
  const char* listing;
};

// Cluster b of the first design is given as 3, 2, 5 and must be listed as Delta, Gamma, Zeta: the
// report keeps the order of the list and does not sort it.
TEST_F(Lmapreport, ClusterDesignsListTheirClustersAndLabels) {
  const ClusterCase cases[] = {
      {2,
       {{0, 1}, {3, 2, 5}},
       "Sequences are grouped in 2 clusters.\n"
       "\nCluster a: 2 sequences\n\n Alpha\n Beta\n"
       "\nCluster b: 3 sequences\n\n Delta\n Gamma\n Zeta\n"
       "\nQuartets of sequences used in the likelihood mapping analysis are generated\n"
       "by drawing two sequences from cluster a and two from cluster b."},
      {3,
       {{4}, {0}, {1, 2}},
       "Sequences are grouped in 3 clusters.\n"
       "\nCluster a: 1 sequences\n\n Epsilon\n"
       "\nCluster b: 1 sequences\n\n Alpha\n"
       "\nCluster c: 2 sequences\n\n Beta\n Gamma\n"
       "\nQuartets of sequences used in the likelihood mapping analysis are generated\n"
       "by drawing one sequence from clusters a and b and two from cluster c."},
      {4,
       {{0}, {1}, {2}, {3, 4}},
       "Sequences are grouped in 4 clusters.\n"
       "\nCluster a: 1 sequences\n\n Alpha\n"
       "\nCluster b: 1 sequences\n\n Beta\n"
       "\nCluster c: 1 sequences\n\n Gamma\n"
       "\nCluster d: 2 sequences\n\n Delta\n Epsilon\n"
       "\nQuartets of sequences used in the likelihood mapping analysis are generated\n"
       "by drawing one sequence from each of the clusters a, b, c, and d."}};
  for (const ClusterCase& c : cases) {
    settings.numclust = c.numclust;
    // Pointers to the separate size and list settings, so that cluster k of a case can be filled
    // by index.
    int* sizes[4] = {&settings.clustA, &settings.clustB, &settings.clustC, &settings.clustD};
    kw::ivector* lists[4] = {&settings.clusterA, &settings.clusterB, &settings.clusterC,
                             &settings.clusterD};
    // The settings carry over from one case to the next, so the four clusters are emptied first.
    // Six entries are enough for a cluster that holds every taxon.
    for (std::size_t k = 0; k < 4; k++) {
      *lists[k] = kw::new_ivector(6);
      *sizes[k] = 0;
    }
    for (std::size_t k = 0; k < c.members.size(); k++) {
      // The old size is the slot for the new member and is then raised by one, so the size ends up
      // as the number of members.
      for (int t : c.members[k]) (*lists[k])[static_cast<std::size_t>((*sizes[k])++)] = t;
    }
    const std::string text = report();
    // Starts with the last fixed line before the listing and ends with the key, so extra text on
    // either side of the listing is noticed as well.
    const std::string expected =
        "using the selected model of substitution and rate heterogeneity.\n\n\n" +
        std::string(c.listing) + trianglekey(c.numclust);
    EXPECT_NE(text.find(expected), std::string::npos) << c.numclust << "\n" << text.substr(0, 1200);
  }
}

// Totals are whole quarters of the summed taxon counts.
TEST(Lmapreporttotals, QuartersAreRoundedDown) {
  kwtest::defaultsettings();
  const kw::Alignment taxa = kwtest::namedalignment({"A", "B", "C", "D"});
  settings.numclust = 1;
  settings.savelmaptab_optn = 0;
  kw::ulimatrix q = kw::new_qcountarray(4);
  // Three taxa have 1 in the first basin and all four have 4 in the second, so the sums are 3 and
  // 16. Counting whole quartets at their four taxa could not give the 3; it is there to force a
  // remainder.
  for (std::size_t t = 0; t < 4; t++) {
    q[t][kw::LMBASIN1] = t < 3 ? 1 : 0;
    q[t][kw::LMBASIN2] = 4;
  }
  // The count is cut to whole quartets, but the share uses the full sum: 3 * 25 / 4 = 18.75 beside
  // a count of 0. The second basin gives 16 / 4 = 4 and 16 * 25 / 4 = 100, so here the shares
  // exceed 100 together.
  const std::string text = kwtest::written([&](std::FILE* fp) {
    kw::writelmapreport(kw::settings, kw::settings.filenames, fp, taxa, q, 4);
  });
  // a1: 3 / 4 = 0 shown, 3 * 25 / T with T = 19 / 4 = 4.
  EXPECT_NE(text.find(rule77 + "\n" +
                      "                       4      0 ( 18.75)      4 (100.00)      0 (  0.00) "
                      "\n\n\n\nQuartet support of areas 1-7:"),
            std::string::npos);
}

TEST_F(Lmapreport, TableFile) {
  kwtest::TempDir dir;
  kw::settings.filenames.outlmaptabname = dir.file("lmap.tab");
  // Overrides the 0 set by the fixture; the text returned by report() is not needed, as the file
  // is what is checked.
  settings.savelmaptab_optn = 1;
  report();
  // After the name and the number of quartets come the resolved, partly resolved and unresolved
  // shares with four decimals, separated by tabs. The overall line ends without a newline.
  EXPECT_EQ(kwtest::readfile(kw::settings.filenames.outlmaptabname),
            "Alpha\t4\t50.0000\t25.0000\t25.0000\n"
            "Beta\t4\t50.0000\t25.0000\t25.0000\n"
            "Gamma\t4\t75.0000\t0.0000\t25.0000\n"
            "Delta\t4\t75.0000\t25.0000\t0.0000\n"
            "Epsilon\t4\t50.0000\t25.0000\t25.0000\n"
            "Zeta\t0\t0.0000\t0.0000\t0.0000\n"
            "Overall\t5\t60.0000\t20.0000\t20.0000");
}

TEST_F(Lmapreport, LeavesEveryCounterAsItFoundIt) {
  kwtest::TempDir dir;
  kw::settings.filenames.outlmaptabname = dir.file("lmap.tab");
  settings.savelmaptab_optn = 1;
  // Copies the whole array, read as one block from data(), including the total row with its 777s.
  // The writer must compute totals without storing them there.
  const std::vector<unsigned long> before(q.data(), q.data() + q.rows() * q.cols());
  const std::string first = report();
  EXPECT_EQ(std::vector<unsigned long>(q.data(), q.data() + q.rows() * q.cols()), before);
  // A second run on the same counters has to give the same text, which would fail if the first had
  // left anything behind in them.
  EXPECT_EQ(report(), first);
}

TEST_F(Lmapreport, NoTableFileUnlessAsked) {
  kwtest::TempDir dir;
  // A usable file name is set on purpose, so that the option alone decides whether the file is
  // written.
  kw::settings.filenames.outlmaptabname = dir.file("lmap.tab");
  report();
  EXPECT_FALSE(std::filesystem::exists(kw::settings.filenames.outlmaptabname));
}

}  // namespace
