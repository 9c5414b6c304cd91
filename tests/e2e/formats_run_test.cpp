// The five analyses on one alignment written in every format the program
// reads: each run writes the same files as the run on the PHYLIP file.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/newickcheck.hpp"
#include "e2e/runfiles.hpp"
#include "support.hpp"

namespace {

using kwtest::readfile;
using kwtest::runprogram;
using kwtest::TempDir;
using kwtest::withouttimes;

struct Analysis {
  const char* name;
  const char* keys;
  std::vector<std::string> options;
  bool trees;  // reads the user tree file
};

// The files of one run on the alignment named "data" (the same name for
// every format, so that the report's file names agree), without times.
std::vector<std::pair<std::string, std::string>> run(const Analysis& a, const std::string& fixture,
                                                     const std::string& trees) {
  TempDir dir;
  dir.write("data", kwtest::datafile(fixture));
  dir.write("params", a.keys);
  std::vector<std::string> args = {"-param=params", "-randseed=5", "-prefix=out"};
  args.insert(args.end(), a.options.begin(), a.options.end());
  args.push_back("data");
  if (a.trees) {
    dir.write("trees", trees);
    args.push_back("trees");
  }
  kwtest::RunResult r = runprogram(dir, args);
  EXPECT_EQ(r.status, 0) << fixture << "\n" << r.out;
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& f : kwtest::files(dir))
    if (f != "data" && f != "params" && f != "trees")
      out.emplace_back(f, withouttimes(readfile(dir.file(f))));
  // Standard output without the times taken, the memory available and the
  // progress lines of the user trees (their threads finish in any order).
  std::string kept;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (line.find(" took ") == std::string::npos && !line.starts_with("     including input") &&
        !line.starts_with("The run will need about") &&
        line.find(" for tree # ") == std::string::npos)
      kept += line + "\n";
  out.emplace_back("standard output", kept);
  return out;
}

const Analysis analyses[] = {
    {"quartet puzzling", "y\n", {}, false},
    {"likelihood mapping", "b\ny\n", {"-wlmaptab"}, false},
    {"distances only", "k\nk\nk\ny\n", {}, false},
    {"user trees", "y\n", {}, true},
    {"consensus of user trees", "y\n", {"-consensus"}, true},
};

// Two trees of the lungfish taxa: the neighbor-joining tree and another.
std::string lungfishtrees() {
  return
      kwtest::datafile("lungfish17_hky.nj.tre") +
      "((LngfishAu,(LngfishSA,LngfishAf)),Frog,((Turtle,(Lizard,Sphenodon)),((Crocodile,Bird),"
      "((Platypus,Opossum),((Rat,Mouse),(Human,(Seal,(Cow,Whale))))))));\n";
}

TEST(FormatsRun, EveryAnalysisGivesTheSameFilesInEveryFormat) {
  const std::string trees = lungfishtrees();
  for (const Analysis& a : analyses) {
    SCOPED_TRACE(a.name);
    const auto want = run(a, "lungfish17.dna.phy", trees);
    ASSERT_GE(want.size(), 3u);
    for (const char* fixture : {"lungfish17.dna.fasta", "lungfish17.dna.nex",
                                "lungfish17.dna.aln"}) {
      const auto got = run(a, fixture, trees);
      ASSERT_EQ(got.size(), want.size()) << fixture;
      for (std::size_t k = 0; k < want.size(); k++) {
        EXPECT_EQ(got[k].first, want[k].first) << fixture;
        EXPECT_EQ(got[k].second, want[k].second) << fixture << ": " << want[k].first;
      }
    }
  }
}

// A text with the relaxed file's long names made short again and without
// blanks and line ends: what stays of a file when the width of its name
// columns and where its trees break lines are left aside.
std::string shortnames(const std::string& text) {
  static const std::regex suffix("_long_taxon_name_x+");
  static const std::regex blanks("[ \n]+");
  return std::regex_replace(std::regex_replace(text, suffix, ""), blanks, "");
}

// The same alignment with names of 30 characters (relaxed PHYLIP): the same
// numbers, trees and tables in every analysis, the names whole and the
// columns as wide as the longest name.
TEST(FormatsRun, LongNamesAreKeptWholeInEveryOutput) {
  const std::string trees = lungfishtrees();
  std::string longtrees = trees;
  const std::string suffix = "_long_taxon_name_xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx";
  for (const char* name : {"LngfishAu", "LngfishSA", "LngfishAf", "Frog", "Turtle", "Sphenodon",
                           "Lizard", "Crocodile", "Bird", "Human", "Seal", "Cow", "Whale",
                           "Mouse", "Rat", "Platypus", "Opossum"}) {
    const std::string full = (name + suffix).substr(0, 30);
    for (const char* before : {"(", ","})
      for (const char* after : {":", ",", ")"})
        longtrees = std::regex_replace(longtrees, std::regex(std::string("\\") + before + name +
                                                             "\\" + after),
                                       before + full + after);
  }
  ASSERT_NE(longtrees.find("(LngfishAu_long_taxon_name_xxxx:"), std::string::npos);
  for (const Analysis& a : analyses) {
    SCOPED_TRACE(a.name);
    const auto want = run(a, "lungfish17.dna.phy", trees);
    const auto got = run(a, "lungfish17.long.phy", longtrees);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); k++) {
      EXPECT_EQ(got[k].first, want[k].first);
      // Pictures with the names as labels grow with them and hold them
      // whole; those without are the same.
      if ((got[k].first.ends_with(".svg") || got[k].first.ends_with(".eps")) &&
          want[k].second.find("Crocodile") != std::string::npos) {
        EXPECT_NE(got[k].second.find("Crocodile_long_taxon_name_xxxx"), std::string::npos)
            << got[k].first;
        continue;
      }
      EXPECT_EQ(shortnames(got[k].second), shortnames(want[k].second)) << want[k].first;
      if (got[k].first == "out.kwadrix" || got[k].first == "out.tree") {
        EXPECT_NE(got[k].second.find("Crocodile_long_taxon_name_xxxx"), std::string::npos);
      }
    }
    // The ambiguity table of the report: the heading stands over its columns.
    for (const auto& [file, text] : got) {
      if (file != "out.kwadrix") continue;
      std::istringstream in(text.substr(text.find("AMBIGUOUS CHARACTERS")));
      std::string line, heading;
      int rows = 0;
      while (std::getline(in, line) && !line.starts_with(" ---")) {
        if (line.find("gaps  wildcards") != std::string::npos) heading = line;
        if (heading.empty() || line == heading || line.size() < 5 || line[1] == ' ') continue;
        const std::size_t end = heading.find("gaps") + 4;
        ASSERT_GT(line.size(), end) << line;
        EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(line[end - 1]))) << line;
        EXPECT_EQ(line[end], ' ') << line;
        EXPECT_EQ(line.substr(5, 30).find(' '), std::string::npos) << line;
        rows++;
      }
      EXPECT_EQ(rows, 17);
    }
  }
}

// A NEXUS tree file (TRANSLATE, [&U] and [&R], comments, a quoted name)
// gives what its Newick twin gives: the same files, so the same
// log-likelihoods, which are those of the reference for the hivrt8 trees.
TEST(FormatsRun, NexusTreeFilesGiveWhatTheirNewickTwinsGive) {
  struct Case {
    const char* alignment;
    const char* newick;
    const char* nexus;
    Analysis analysis;
  } cases[] = {
      {"hivrt8.codon.phy", "hivrt8.nni.tre", "hivrt8.nni.nex",
       {"five trees, HKY and Gamma", "t\n2\nw\na\n0.5\ny\n", {}, true}},
      {"lungfish17.dna.phy", "lungfish17.trees.tre", "lungfish17.trees.nex",
       {"rooted and unrooted trees", "y\n", {}, true}},
      {"lungfish17.dna.phy", "lungfish17.trees.tre", "lungfish17.trees.nex",
       {"consensus", "y\n", {"-consensus"}, true}},
      {"lungfish17.dna.phy", "lungfish17.trees.tre", "lungfish17.trees.nex",
       {"given lengths", "y\n", {"-usebranch"}, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.analysis.name);
    const auto want = run(c.analysis, c.alignment, kwtest::datafile(c.newick));
    const auto got = run(c.analysis, c.alignment, kwtest::datafile(c.nexus));
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); k++) {
      EXPECT_EQ(got[k].first, want[k].first);
      EXPECT_EQ(got[k].second, want[k].second) << want[k].first;
    }
  }
  // The hivrt8 trees at their optimum: the reference log-likelihoods.
  const auto got = run(cases[0].analysis, cases[0].alignment, kwtest::datafile(cases[0].nexus));
  std::vector<double> reference;
  std::istringstream tsv(kwtest::datafile("treetests.tsv"));
  std::string line;
  std::getline(tsv, line);
  while (std::getline(tsv, line)) reference.push_back(std::stod(line.substr(line.find('\t') + 1)));
  ASSERT_EQ(reference.size(), 5u);
  for (const auto& [file, text] : got) {
    if (file != "out.tree") continue;
    std::istringstream in(text);
    std::size_t k = 0;
    for (std::string tree; std::getline(in, tree); k++) {
      double lh = 0;
      kwtest::treeafterlh(tree, &lh);
      ASSERT_LT(k, reference.size());
      EXPECT_NEAR(lh, reference[k], 0.01) << "tree " << k + 1;
    }
    EXPECT_EQ(k, 5u);
  }
}

// A NEXUS tree file that cannot be read, or whose trees do not fit the
// alignment: the library's message with its line and column, or the Newick
// reader's own.
TEST(FormatsRun, MalformedNexusTreeFilesAreRefused) {
  const std::string head = "#NEXUS\nbegin trees;\n translate 1 Human, 2 Chimpanzee, 3 Gorilla, "
                           "4 Orangutan, 5 Gibbon;\n";
  struct Case {
    const char* what;
    std::string trees;
    std::string message;
  } cases[] = {
      {"a tree without its ';'", head + " tree a = (1,2,(3,4),5)\nend;\n",
       "Unable to proceed (error in NEXUS file)\ntrees, line 6, column 1: Unexpected end-of-file "
       "while reading TREES block\n"},
      {"the file cut off inside a tree after a comment", head + " tree a = (1,2,[x](3,4)",
       "Unable to proceed (error in NEXUS file)\ntrees, line 4, column 11: the file ends before "
       "this parenthesis is closed\n"},
      {"an empty comment in a tree (read as a blank) and a name TRANSLATE has not",
       head + " tree a = (1,2,(3,[]4),Gibbon_2);\nend;\n",
       "Unable to proceed (error in NEXUS file)\ntrees, line 4, column 56: Expecting a Taxon "
       "label after a \",\" character. Found \"Gibbon 2\" but this is not a recognized taxon "
       "label\n"},
      {"no TREES block", "#NEXUS\nbegin taxa; dimensions ntax=3; taxlabels a b c; end;\n",
       "Unable to proceed (no TREES block in the NEXUS tree file)\ntrees: the user trees are the "
       "trees of such a block\n"},
      {"a name TRANSLATE has not", head + " tree a = (1,2,(3,4),Gibbon_2);\nend;\n",
       "Unable to proceed (error in NEXUS file)\ntrees, line 4, column 52: Expecting a Taxon "
       "label after a \",\" character. Found \"Gibbon 2\" but this is not a recognized taxon "
       "label\n"},
      {"a taxon of the alignment missing", head + " tree a = (1,2,(3,4));\nend;\n",
       "Unable to proceed (sequences missing in tree)"},
      {"a name the alignment has not", "#NEXUS\nbegin trees;\n tree a = (Human,Chimp,(Gorilla,"
       "Orangutan),Gibbon);\nend;\n", "Unable to proceed (unknown sequence 'Chimp' in tree)"},
      {"one name inside a pair of brackets", head + " tree a = ((1),2,(3,4),5);\nend;\n",
       "Unable to proceed (only one OTU inside pair of brackets)"},
      {"no tree", head + "end;\n", "Unable to proceed (no tree in input tree file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.write("data", kwtest::datafile("brown5.dna.phy"));
    dir.write("trees", c.trees);
    dir.write("params", "y\n");
    kwtest::RunResult r = runprogram(dir, {"-param=params", "data", "trees"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
  }
}

}  // namespace
