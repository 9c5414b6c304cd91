// Unattended evaluation of user trees by the built program: ML branch
// lengths against independent values, the file's lengths, the clock with an
// automatic and a given root, the tree-comparison table, the consensus of
// user trees, the clock of the quartet-puzzling tree, and the same files
// from one thread and from several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/newickcheck.hpp"
#include "support.hpp"

namespace {

using kwtest::leafdepths;
using kwtest::Newick;
using kwtest::readfile;
using kwtest::runprogram;
using kwtest::splits;
using kwtest::TempDir;
using kwtest::treeafterlh;

// KW_TESTDATA must be a string literal from the build. Names are joined to it with a leading "/",
// so it needs no slash at its end.
const std::string data = KW_TESTDATA;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A final newline adds no empty entry: "a\nb\n" gives two lines. The tests rely on this when they
// take the number of lines in a tree file as the number of trees. An empty line inside the text is
// kept and counted.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The search resumes one character after the last hit, not after its end, so overlapping hits
// count too: "aa" is found twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) n++;
  return n;
}

// The reference rows of the five hivrt8 trees (tests/data/treetests.tsv):
// bounded-optimum lnL and the 2sKH verdict.
struct Reference {
  double lnL;
  // Held against the second value of the report's table row, within 0.02.
  double difference;
  // The word "best" selects the checks for the winning tree; other values must stand at the very
  // end of the table row.
  std::string verdict;
};
// Rows are used by position, since the tree column is read and dropped: row k of the file must
// describe tree k of hivrt8.nni.tre.
std::vector<Reference> treetests() {
  std::vector<Reference> rows;
  for (const std::string& line : lines(readfile(data + "/treetests.tsv"))) {
    // Skips the heading row. Without this, std::stod would throw on its column titles.
    if (line.starts_with("tree")) continue;
    std::istringstream f(line);
    std::string tree, lnl, diff, se, verdict;
    std::getline(f, tree, '\t');
    std::getline(f, lnl, '\t');
    std::getline(f, diff, '\t');
    // The fourth column is read only to step over it and reach the verdict.
    std::getline(f, se, '\t');
    std::getline(f, verdict, '\t');
    rows.push_back({std::stod(lnl), std::stod(diff), verdict});
  }
  return rows;
}

// HKY with Ts/Tv parameter 2 and Gamma shape 0.5 (4 categories), fixed: the
// model of the reference values.
const std::string hkygamma = "t\n2\nw\na\n0.5\n";

// The row of tree k (1-based) of a comparison table that starts at `from`.
std::string tablerow(const std::string& report, std::size_t from, int k) {
  // Room for the newline, a number of up to five digits, the space and the terminating zero.
  char head[8];
  // The newline ties the number to the start of a line, and the width of two pads it: tree 1 is
  // searched as "\n 1 ", so a 1 inside another column does not match.
  std::snprintf(head, sizeof head, "\n%2d ", k);
  const std::size_t p = report.find(head, from);
  if (p == std::string::npos) return "";
  // Starts behind the newline that was matched. If no further newline follows, the length becomes
  // huge and substr cuts it at the end of the text.
  return report.substr(p + 1, report.find('\n', p + 1) - p - 1);
}

TEST(UserTrees, FiveTreesGetTheirMaximumLikelihoodAndTheComparisonTable) {
  TempDir dir;
  // The inputs are copied because the output names are built on the tree file's name, as in
  // hiv.tre.tree, and are looked up in the same temporary folder.
  std::filesystem::copy_file(data + "/hivrt8.codon.phy", dir.file("hiv.phy"));
  std::filesystem::copy_file(data + "/hivrt8.nni.tre", dir.file("hiv.tre"));
  dir.write("params", hkygamma + "y\n");
  kwtest::RunResult r =
      runprogram(dir, {"-param=params", "-randseed=7", "-wsl", "hiv.phy", "hiv.tre"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The size check below guards ref[k] in the loops; a missing row stops the test instead of
  // reading past the end.
  const std::vector<Reference> ref = treetests();
  ASSERT_EQ(ref.size(), 5u);

  // One line per tree, with the log-likelihood at the bounded optimum and
  // the topology of the input.
  const std::vector<std::string> in = lines(readfile(dir.file("hiv.tre")));
  const std::vector<std::string> out = lines(readfile(dir.file("hiv.tre.tree")));
  ASSERT_EQ(out.size(), 5u);
  std::vector<double> lh(5);
  for (int k = 0; k < 5; k++) {
    // treeafterlh does two jobs here: it stores the line's log-likelihood in lh[k], which the site
    // sums at the end need again, and returns the text that Newick parses.
    const Newick t(treeafterlh(out[k], &lh[k]));
    ASSERT_TRUE(t.ok) << out[k];
    // Both sides name the same taxon, so the split sets are built the same way and can be compared
    // directly, whatever order the program writes the branches in.
    EXPECT_EQ(splits(t, "B_FR_83_HX"), splits(Newick(in[k]), "B_FR_83_HX")) << k;
    EXPECT_NEAR(lh[k], ref[k].lnL, 0.01) << "tree " << k + 1;
  }

  const std::string report = readfile(dir.file("hiv.tre.kwadrix"));
  EXPECT_TRUE(contains(report, "5 tree topologies were specified by the user.\n"));
  std::size_t last = 0;
  for (int k = 1; k <= 5; k++) {
    const std::string head = "MAXIMUM LIKELIHOOD BRANCH LENGTHS OF USER DEFINED TREE # " +
                             std::to_string(k) + " (NO CLOCK)";
    const std::size_t at = report.find(head);
    ASSERT_NE(at, std::string::npos) << head;
    // After the loop, last holds the start of section 5, so the later check on the table also
    // proves that it follows all five sections.
    EXPECT_GT(at, last) << "sections in tree order";
    last = at;
  }
  EXPECT_FALSE(contains(report, "WITH CLOCK"));

  // The table: best tree 2, the verdicts of the reference.
  const std::size_t table = report.find("COMPARISON OF USER TREES (NO CLOCK)");
  ASSERT_NE(table, std::string::npos);
  EXPECT_GT(table, last);
  for (int k = 1; k <= 5; k++) {
    // Starting at the table keeps numbered lines earlier in the report from being taken for a row.
    const std::string row = tablerow(report, table, k);
    ASSERT_FALSE(row.empty()) << k;
    double logl = 0, diff = 0;
    // %*d reads the tree number without storing it, and sscanf does not count it, so two
    // conversions are expected, not three.
    ASSERT_EQ(std::sscanf(row.c_str(), "%*d %lf %lf", &logl, &diff), 2) << row;
    EXPECT_NEAR(diff, ref[k - 1].difference, 0.02) << row;
    if (ref[k - 1].verdict == "best") {
      EXPECT_TRUE(contains(row, " <---- best ") && row.ends_with("    best")) << row;
      EXPECT_TRUE(contains(row, "   1.0000 +   1.0000 +")) << row;
    } else {
      // The spaces in front make the verdict a whole column: a longer word that merely ends in the
      // same letters does not pass.
      EXPECT_TRUE(row.ends_with("       " + ref[k - 1].verdict)) << row;
    }
  }
  EXPECT_TRUE(contains(r.out, "Performing single sided KH test.\n"));

  // Site log-likelihoods: one row per tree, adding up to the tree's lnL.
  const std::vector<std::string> sl = lines(readfile(dir.file("hiv.tre.sitelh")));
  // One heading line plus five trees, hence the k + 1 when the rows are read below.
  ASSERT_EQ(sl.size(), 6u);
  EXPECT_EQ(sl[0], " 5 1320 ");
  for (int k = 0; k < 5; k++) {
    std::istringstream row(sl[k + 1]);
    std::string name;
    // The name has to be taken off first, or the first read of a number would fail and the loop
    // would end with no sites.
    row >> name;
    EXPECT_EQ(name, "tr" + std::to_string(k + 1));
    double sum = 0, v = 0;
    int sites = 0;
    while (row >> v) {
      sum += v;
      sites++;
    }
    // The loop also ends at text that is no number, so this count catches a row that breaks off
    // early as well as a short one.
    EXPECT_EQ(sites, 1320);
    EXPECT_NEAR(sum, lh[k], 0.01);
  }
}

TEST(UserTrees, TheFilesLengthsAreUsedAsTheyAre) {
  // The ML lengths of the reference, held: each lnL as the reference gives
  // it at those lengths (6 decimals).
  TempDir dir;
  std::filesystem::copy_file(data + "/hivrt8.codon.phy", dir.file("hiv.phy"));
  std::filesystem::copy_file(data + "/hivrt8.nni.ml.tre", dir.file("ml.tre"));
  dir.write("params", hkygamma + "y\n");
  // -usebranch keeps the lengths of the file, and -notreetest leaves out the comparison table,
  // which the last check confirms.
  kwtest::RunResult r =
      runprogram(dir, {"-param=params", "-usebranch", "-notreetest", "hiv.phy", "ml.tre"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> in = lines(readfile(dir.file("ml.tre")));
  const std::vector<std::string> out = lines(readfile(dir.file("ml.tre.tree")));
  ASSERT_EQ(out.size(), 5u);
  for (int k = 0; k < 5; k++) {
    double given = 0, got = 0;
    // The input lines carry a log-likelihood too. Only that value is wanted here, so the returned
    // tree text is ignored.
    treeafterlh(in[k], &given);
    treeafterlh(out[k], &got);
    EXPECT_NEAR(got, given, 1e-4) << "tree " << k + 1;
  }
  EXPECT_FALSE(contains(readfile(dir.file("ml.tre.kwadrix")), "COMPARISON OF USER TREES"));
}

TEST(UserTrees, TreesAsOtherProgramsWriteThemReadAsIntended) {
  // brown5.tre rooted, with a root length, exponents, quoted names and
  // comments; with -usebranch it must give the lnL of its unrooted form,
  // whose root edge holds the two root lengths added up.
  TempDir dir;
  std::filesystem::copy_file(data + "/brown5.dna.phy", dir.file("b.phy"));
  // The first two literals join into one tree, so the file holds two. Its root edge is split into
  // 0.3 and 0.4, and the second tree has 0.7 on that edge; 8e-01 and 0.8 are likewise the same
  // length.
  dir.write("trees",
            "[&R] tree one = ((('Human':1e-1,Chimpanzee:2.0E-1):8e-01,Gorilla:0.3)[x]:0.3,"
            "(Orangutan:0.4,Gibbon:0.5):0.4):0.0;\n"
            "(((Human:0.1,Chimpanzee:0.2):0.8,Gorilla:0.3):0.7,Orangutan:0.4,Gibbon:0.5);\n");
  dir.write("params", "y\n");
  kwtest::RunResult r = runprogram(dir, {"-param=params", "-usebranch", "b.phy", "trees"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> out = lines(readfile(dir.file("trees.tree")));
  ASSERT_EQ(out.size(), 2u);
  double l1 = 0, l2 = 0;
  treeafterlh(out[0], &l1);
  treeafterlh(out[1], &l2);
  EXPECT_NEAR(l1, l2, 1e-6);

  // A malformed tree names itself and where it stops.
  dir.write("bad", "(Human,Chimpanzee,Gorilla,Orangutan,Gibbon);\n(Human,Chimpanzee,(Gorilla,Orangutan,Gibbon);\n");
  // Tree 1 of this file is a well-formed star, while tree 2 opens two brackets and closes one. The
  // message must therefore count past the good tree and name the second. The trees have no
  // lengths, so -usebranch is not given.
  kwtest::RunResult bad = runprogram(dir, {"-param=params", "b.phy", "bad"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(contains(bad.out, "Unable to proceed (brackets don't match in tree)")) << bad.out;
  EXPECT_TRUE(contains(bad.out, "tree 2")) << bad.out;
}

// The upper tail of the chi-square distribution with 3 degrees of freedom.
double chisquare3tail(double x) {
  // Closed form for 3 degrees of freedom, for x of zero or more. It gives 1 at x = 0 and about
  // 0.05 at x = 7.815, the usual 5% limit.
  return std::erfc(std::sqrt(x / 2)) + std::sqrt(2 * x / M_PI) * std::exp(-x / 2);
}

TEST(UserTrees, ClockWithAutomaticRootAndItsTest) {
  TempDir dir;
  std::filesystem::copy_file(data + "/brown5.dna.phy", dir.file("b.phy"));
  std::filesystem::copy_file(data + "/brown5.tre", dir.file("b.tre"));
  // The z is what sets the clock runs apart: the params files without it give one tree per input
  // and no clock section.
  dir.write("params", "z\ny\n");
  kwtest::RunResult r = runprogram(dir, {"-param=params", "b.phy", "b.tre"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Computing maximum likelihood branch lengths (with clock) for tree # 1\n"));

  const std::vector<std::string> out = lines(readfile(dir.file("b.tre.tree")));
  // One input tree gives two lines, first without and then with the clock. The order matters, as
  // out[0] and out[1] are read by position.
  ASSERT_EQ(out.size(), 2u);
  double free = 0, clock = 0;
  treeafterlh(out[0], &free);
  const std::map<std::string, double> depth = leafdepths(treeafterlh(out[1], &clock));
  ASSERT_EQ(depth.size(), 5u) << out[1];
  // Under a clock all leaves lie equally far from the root, so each depth is held against the
  // first in the map. The size check above ensures that there is a first.
  for (const auto& [name, d] : depth) EXPECT_NEAR(d, depth.begin()->second, 3e-5) << name;
  // The clock tree is a restricted case of the free one, so its maximum cannot be higher.
  EXPECT_LE(clock, free);

  const std::string report = readfile(dir.file("b.tre.kwadrix"));
  EXPECT_TRUE(contains(report, "DEFINED TREE # 1 (WITH CLOCK)"));
  EXPECT_TRUE(contains(report, "(automatic search)"));
  EXPECT_TRUE(contains(report, "MOLECULAR CLOCK LIKELIHOOD RATIO TEST FOR USER TREE # 1\n\n"));
  // 5 taxa, binary: 7 branch lengths against 3 vertex heights and the root.
  EXPECT_TRUE(contains(report, "(independent branch parameters: 7)\n"));
  EXPECT_TRUE(contains(report, "(independent branch parameters: 4)\n\n"));
  // The difference of the two counts, 7 - 4 = 3, which is why chisquare3tail is the right
  // distribution below.
  EXPECT_TRUE(contains(report, "Degrees of freedom of chi-square distribution: 3\n"));
  double delta = 0, level = 0;
  const std::size_t d = report.find("Likelihood ratio test statistic delta: ");
  ASSERT_NE(d, std::string::npos);
  // The format repeats the label, because the scan starts at the label's first character and must
  // match it before reaching the number.
  ASSERT_EQ(std::sscanf(report.c_str() + d, "Likelihood ratio test statistic delta: %lf", &delta), 1);
  const std::size_t c = report.find("Critical significance level: ");
  ASSERT_EQ(std::sscanf(report.c_str() + c, "Critical significance level: %lf", &level), 1);
  EXPECT_NEAR(delta, 2 * (free - clock), 0.011);
  // The report gives a percentage, hence the factor 100. The added term is how far the level moves
  // when delta shifts by 0.005 either way. At delta = 7.81 that is about 0.02, so the whole
  // tolerance is about 0.04.
  EXPECT_NEAR(level, 100 * chisquare3tail(delta), 0.02 + 100 * (chisquare3tail(delta - 0.005) -
                                                               chisquare3tail(delta + 0.005)));
  // The wording must follow the level printed in the same report; a level of exactly 5.0 counts as
  // not rejected.
  EXPECT_TRUE(contains(report, level >= 5.0 ? "The simpler (clocklike) tree can not be rejected"
                                            : "The simpler (clocklike) tree is rejected"));
}

TEST(UserTrees, AGivenRootMissingInALessResolvedTreeFallsBackToTheOutgroup) {
  TempDir dir;
  std::filesystem::copy_file(data + "/brown5.dna.phy", dir.file("b.phy"));
  dir.write("b.tre",
            "(((Human,Chimpanzee),Gorilla),Orangutan,Gibbon);\n"
            "((Human,Chimpanzee),Gorilla,Orangutan,Gibbon);\n");
  // Branch 7: the second internal branch, which only the first tree has.
  dir.write("params", "z\nl\n7\ny\n");
  // Five leaf branches come first, so the binary first tree has internal branches 6 and 7. The
  // second tree joins only Human and Chimpanzee and ends at 6, so the requested root does not
  // exist there.
  kwtest::RunResult r = runprogram(dir, {"-param=params", "b.phy", "b.tre"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string report = readfile(dir.file("b.tre.kwadrix"));
  const std::size_t second = report.find("DEFINED TREE # 2 (WITH CLOCK)");
  ASSERT_NE(second, std::string::npos);
  // Cutting the report where the second clock section starts ties each root line to its own tree;
  // a search of the whole text could find the other tree's line.
  const std::string first = report.substr(0, second);
  EXPECT_TRUE(contains(first, "Root located at branch: 7 \"internal branch\"  (user specified)"));
  EXPECT_TRUE(contains(report.substr(second),
                       "Root located at branch: 1 \"Human\"  (displayed outgroup)"));
  EXPECT_TRUE(contains(report, "COMPARISON OF USER TREES (WITH CLOCK)"));
  const std::vector<std::string> out = lines(readfile(dir.file("b.tre.tree")));
  // Two trees, each without and with the clock, make four lines. The last one is the clock tree
  // that had to fall back to another root.
  ASSERT_EQ(out.size(), 4u);
  double lh = 0;
  const std::map<std::string, double> depth = leafdepths(treeafterlh(out[3], &lh));
  ASSERT_EQ(depth.size(), 5u) << out[3];
  for (const auto& [name, d] : depth) EXPECT_NEAR(d, depth.begin()->second, 3e-5) << name;
}

// The AU tables come after the other comparisons (whose random draws come
// first), one per table of those, each with a row per tree; -notreetest
// leaves out all of them.
TEST(UserTrees, TheAuTablesFollowTheComparisonTables) {
  TempDir dir;
  std::filesystem::copy_file(data + "/brown5.dna.phy", dir.file("b.phy"));
  dir.write("b.tre",
            "(((Human,Chimpanzee),Gorilla),Orangutan,Gibbon);\n"
            "(((Human,Gorilla),Chimpanzee),Orangutan,Gibbon);\n"
            "(((Chimpanzee,Gorilla),Human),Orangutan,Gibbon);\n");
  dir.write("params", "z\ny\n");
  kwtest::RunResult r = runprogram(dir, {"-param=params", "-randseed=4", "b.phy", "b.tre"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string report = readfile(dir.file("b.tre.kwadrix"));
  std::size_t last = 0;
  for (const char* head : {"COMPARISON OF USER TREES (NO CLOCK)",
                           "COMPARISON OF USER TREES (WITH CLOCK)",
                           "APPROXIMATELY UNBIASED TEST OF USER TREES (NO CLOCK)",
                           "APPROXIMATELY UNBIASED TEST OF USER TREES (WITH CLOCK)", "TIME STAMP"}) {
    const std::size_t at = report.find(head);
    ASSERT_NE(at, std::string::npos) << head;
    EXPECT_GT(at, last) << head;
    last = at;
  }
  EXPECT_TRUE(contains(r.out, "Performing SH test (clock).\nPerforming AU test.\n"
                              "Performing AU test (clock).\n"));
  // Three rows of tree, log L, difference, p-AU, its sign and S.E., the
  // most likely tree in the confidence set.
  for (const char* head : {"APPROXIMATELY UNBIASED TEST OF USER TREES (NO CLOCK)",
                           "APPROXIMATELY UNBIASED TEST OF USER TREES (WITH CLOCK)"}) {
    std::istringstream in(report.substr(report.find(head)));
    std::string line;
    for (int k = 0; k < 4; k++) std::getline(in, line);
    for (int k = 1; k <= 3; k++) {
      ASSERT_TRUE(std::getline(in, line));
      int t = 0;
      double lnl = 0, d = 0, p = -1, se = -1;
      char sign = 0;
      ASSERT_EQ(std::sscanf(line.c_str(), "%d %lf %lf %lf %c %lf", &t, &lnl, &d, &p, &sign, &se), 6)
          << line;
      EXPECT_EQ(t, k);
      EXPECT_TRUE(p >= 0 && p <= 1 && se >= 0) << line;
      EXPECT_EQ(sign, p >= 0.05 ? '+' : '-') << line;
      if (d == 0.0) {
        EXPECT_EQ(sign, '+') << line;
      }
    }
    std::getline(in, line);
    EXPECT_EQ(line, "");
  }

  kwtest::RunResult skip =
      runprogram(dir, {"-param=params", "-randseed=4", "-notreetest", "b.phy", "b.tre"});
  ASSERT_EQ(skip.status, 0) << skip.out;
  const std::string plain = readfile(dir.file("b.tre.kwadrix"));
  EXPECT_FALSE(contains(plain, "APPROXIMATELY UNBIASED"));
  EXPECT_FALSE(contains(skip.out, "Performing AU test"));
}

TEST(UserTrees, ConsensusOfAThousandTreesWithItsLengthsAndClock) {
  // 1000 trees: the five hivrt8 trees 200 times each. The consensus holds
  // exactly the splits found in more than 500 of them, counted here.
  TempDir dir;
  std::filesystem::copy_file(data + "/hivrt8.codon.phy", dir.file("hiv.phy"));
  const std::vector<std::string> five = lines(readfile(data + "/hivrt8.nni.tre"));
  std::string all;
  for (int i = 0; i < 200; i++)
    for (const std::string& t : five) all += t + "\n";
  dir.write("many.tre", all);
  std::map<std::set<std::string>, int> seen;
  // Each distinct tree is parsed once and counts 200 times. A split in three of the five trees
  // reaches 600 and is in the majority; one in two trees reaches 400 and is not.
  for (const std::string& t : five)
    for (const std::set<std::string>& s : splits(Newick(t), "B_FR_83_HX")) seen[s] += 200;
  std::set<std::set<std::string>> majority;
  for (const auto& [s, n] : seen)
    if (n > 500) majority.insert(s);

  dir.write("params", "z\ny\n");
  kwtest::RunResult r = runprogram(dir, {"-param=params", "-consensus", "hiv.phy", "many.tre"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "Performing consensus construction\n"));
  const std::vector<std::string> out = lines(readfile(dir.file("many.tre.tree")));
  ASSERT_EQ(out.size(), 2u);
  double lh = 0;
  EXPECT_EQ(splits(Newick(treeafterlh(out[0], &lh)), "B_FR_83_HX"), majority);

  const std::string report = readfile(dir.file("many.tre.kwadrix"));
  EXPECT_TRUE(contains(report, "1000 tree topologies were specified by the user.\n"));
  EXPECT_TRUE(contains(report, "\n\nCONSENSUS TREE\n\n"));
  EXPECT_TRUE(contains(report, " in the specified set\n of 1000 usertrees tree topologies.\n"));
  EXPECT_TRUE(contains(report, "MAXIMUM LIKELIHOOD BRANCH LENGTHS ON CONSENSUS TREE (NO CLOCK)"));
  EXPECT_TRUE(contains(report, "MAXIMUM LIKELIHOOD BRANCH LENGTHS OF CONSENSUS TREE (WITH CLOCK)"));
  EXPECT_TRUE(contains(report, "(rename \"outtree\" to \"intree\") and select location of root manually!"));
  EXPECT_TRUE(contains(report, "Degress of freedom of chi-square distribution: "));

  // Without branch lengths the tree file gets the consensus with its
  // support values (100 for the splits found in every tree).
  dir.write("plain", "y\n");
  // The separate prefix gives this second run its own output names, so it does not write over the
  // files of the first run on the same trees.
  kwtest::RunResult p =
      runprogram(dir, {"-param=plain", "-consensus", "-notreelh", "-prefix=plain", "hiv.phy", "many.tre"});
  ASSERT_EQ(p.status, 0) << p.out;
  const std::string plain = readfile(dir.file("plain.tree"));
  EXPECT_FALSE(contains(plain, "[ lh="));
  // No likelihood comment stands before the tree, so the file's text goes to Newick directly,
  // without treeafterlh.
  const Newick cons(plain);
  ASSERT_TRUE(cons.ok) << plain;
  EXPECT_EQ(splits(cons, "B_FR_83_HX"), majority);
  // At least one split is shared by all five trees, so 1000 of 1000 trees hold it and its label is
  // 100.
  EXPECT_TRUE(std::find(cons.labels.begin(), cons.labels.end(), "100") != cons.labels.end()) << plain;
}

TEST(UserTrees, TheQuartetPuzzlingTreeGetsItsClockToo) {
  TempDir dir;
  dir.write("params", "z\ny\n");
  // No tree file is given, and the alignment is read from the data folder itself. The prefix puts
  // the results under known names in the temporary folder.
  kwtest::RunResult r = runprogram(
      dir, {"-param=params", "-randseed=1", "-prefix=out", data + "/brown5.dna.phy"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> out = lines(readfile(dir.file("out.tree")));
  ASSERT_EQ(out.size(), 2u);
  double free = 0, clock = 0;
  treeafterlh(out[0], &free);
  const std::map<std::string, double> depth = leafdepths(treeafterlh(out[1], &clock));
  ASSERT_EQ(depth.size(), 5u);
  for (const auto& [name, d] : depth) EXPECT_NEAR(d, depth.begin()->second, 3e-5) << name;
  EXPECT_LE(clock, free);
  const std::string report = readfile(dir.file("out.kwadrix"));
  EXPECT_TRUE(contains(report, "MOLECULAR CLOCK LIKELIHOOD RATIO TEST\n\n"));
  EXPECT_TRUE(contains(report, "Rooted consensus tree with clocklike maximum likelihood branch lengths"));
}

// Every line of a text except those that carry the time of the run (and
// the command line, which differs between the runs a test compares).
std::string withouttimes(const std::string& text) {
  std::string kept;
  const char* timed[] = {"Date and time:", "Runtime (", "The parameter estimation took",
                         "The computation took", "     including input",
                         "Command line:"};
  for (const std::string& line : lines(text)) {
    bool skip = false;
    for (const char* t : timed) skip = skip || line.starts_with(t);
    if (!skip) kept += line + "\n";
  }
  return kept;
}

TEST(UserTrees, OneThreadAndAllThreadsWriteTheSameFiles) {
  // Two folders let both runs use the same file names. Names that appear in the reports then agree
  // and neither run overwrites the other.
  TempDir one, all;
  for (TempDir* d : {&one, &all}) {
    std::filesystem::copy_file(data + "/hivrt8.codon.phy", d->file("hiv.phy"));
    std::filesystem::copy_file(data + "/hivrt8.nni.tre", d->file("hiv.tre"));
    d->write("params", "z\ny\n");
  }
  kwtest::RunResult r1 = runprogram(
      one, {"-param=params", "-randseed=3", "-wsl", "-threads=1", "hiv.phy", "hiv.tre"});
  // Everything but the thread count matches the first run, including the random seed, so a
  // difference in the files can come only from the threads.
  kwtest::RunResult rn = runprogram(
      all, {"-param=params", "-randseed=3", "-wsl", "-threads=0", "hiv.phy", "hiv.tre"});
  ASSERT_EQ(r1.status, 0) << r1.out;
  ASSERT_EQ(rn.status, 0) << rn.out;
  // These files are compared whole, byte for byte; only the report needs its time lines removed
  // first.
  for (const char* f : {"hiv.tre.tree", "hiv.tre.sitelh", "hiv.tre.dist"})
    EXPECT_EQ(readfile(one.file(f)), readfile(all.file(f))) << f;
  const std::string report = readfile(one.file("hiv.tre.kwadrix"));
  // One automatic root search for each of the five trees. This makes sure the clock part really
  // ran, as two reports that both lacked it would still be equal.
  EXPECT_EQ(count(report, "(automatic search)"), 5u);
  EXPECT_EQ(withouttimes(report), withouttimes(readfile(all.file("hiv.tre.kwadrix"))));
}

// lungfish17 has over a thousand site patterns: its tree is evaluated in
// blocks of patterns, on all threads when the run has them (HKY + Gamma,
// with the clock), and every file and the standard output are the same as
// from one thread.
TEST(UserTrees, ABlockedTreeWritesTheSameFilesOnOneThreadAndOnAll) {
  TempDir one, all;
  for (TempDir* d : {&one, &all}) {
    std::filesystem::copy_file(data + "/lungfish17.dna.phy", d->file("lf.phy"));
    std::filesystem::copy_file(data + "/lungfish17_hky.nj.tre", d->file("lf.tre"));
    // The model answers come before z, so the clock is evaluated under HKY with Gamma rates, not
    // under the default model.
    d->write("params", hkygamma + "z\ny\n");
  }
  kwtest::RunResult r1 =
      runprogram(one, {"-param=params", "-randseed=5", "-wsl", "-threads=1", "lf.phy", "lf.tre"});
  kwtest::RunResult rn =
      runprogram(all, {"-param=params", "-randseed=5", "-wsl", "-threads=0", "lf.phy", "lf.tre"});
  ASSERT_EQ(r1.status, 0) << r1.out;
  ASSERT_EQ(rn.status, 0) << rn.out;
  for (const char* f : {"lf.tre.tree", "lf.tre.sitelh", "lf.tre.dist"})
    EXPECT_EQ(readfile(one.file(f)), readfile(all.file(f))) << f;
  const std::string report = readfile(one.file("lf.tre.kwadrix"));
  EXPECT_TRUE(contains(report, "MOLECULAR CLOCK LIKELIHOOD RATIO TEST"));
  EXPECT_EQ(withouttimes(report), withouttimes(readfile(all.file("lf.tre.kwadrix"))));
  // Besides the time lines, this removes the line on what the run will need, so that line may
  // differ between the two runs while all other output must agree.
  auto nomemory = [](const std::string& out) {
    std::string kept;
    for (const std::string& line : lines(withouttimes(out)))
      if (!line.starts_with("The run will need about")) kept += line + "\n";
    return kept;
  };
  EXPECT_EQ(nomemory(r1.out), nomemory(rn.out));
}

// Trees at their file's lengths (-usebranch), evaluated on several threads:
// each tree's drawing is scaled by the run's distances, whichever thread's
// workspace evaluated it, so the report is that of one thread.
TEST(UserTrees, TreesAtTheirOwnLengthsAreDrawnAlikeOnOneThreadAndOnSeveral) {
  TempDir one, several;
  for (TempDir* d : {&one, &several}) {
    std::filesystem::copy_file(data + "/lungfish17.dna.phy", d->file("lf.phy"));
    std::filesystem::copy_file(data + "/lungfish17.trees.tre", d->file("lf.tre"));
    d->write("params", "y\n");
  }
  kwtest::RunResult r1 = runprogram(
      one, {"-param=params", "-randseed=5", "-usebranch", "-threads=1", "lf.phy", "lf.tre"});
  ASSERT_EQ(r1.status, 0) << r1.out;
  const std::string report = withouttimes(readfile(one.file("lf.tre.kwadrix")));
  for (int run = 0; run < 3; run++) {
    kwtest::RunResult rn = runprogram(
        several, {"-param=params", "-randseed=5", "-usebranch", "-threads=4", "lf.phy", "lf.tre"});
    ASSERT_EQ(rn.status, 0) << rn.out;
    EXPECT_EQ(report, withouttimes(readfile(several.file("lf.tre.kwadrix")))) << run;
  }
}

}  // namespace
