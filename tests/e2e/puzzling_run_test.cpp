// Unattended quartet-puzzling runs of the built program: the default
// analysis on real DNA, protein and binary data, every optional output,
// quartet files written and read back, taxon subsets, and the same files
// from one thread and from several.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/newickcheck.hpp"
#include "support.hpp"

namespace {

using kwtest::readfile;
using kwtest::runprogram;
using kwtest::TempDir;
using kwtest::Newick;
using kwtest::splits;
using kwtest::treeafterlh;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::size_t countlines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Every line of a text except those that carry the time of the run (and
// the memory estimate, which grows with the threads, and the command line).
std::string withouttimes(const std::string& text) {
  std::istringstream in(text);
  std::string kept, line;
  const char* timed[] = {"Date and time:", "Runtime (", "The parameter estimation took",
                         "The ML step took", "The puzzling step took", "The computation took",
                         "     including input", "The run will need about",
                         "Command line:"};
  while (std::getline(in, line)) {
    bool skip = false;
    for (const char* t : timed) skip = skip || line.starts_with(t);
    if (!skip) kept += line + "\n";
  }
  return kept;
}

// brown5: the primate tree ((Human,Chimpanzee),Gorilla) with Orangutan and
// Gibbon is strongly supported by these data; the default run must find it
// with support 100 for both inner branches.
TEST(PuzzlingRun, DefaultRunFindsTheWellSupportedTree) {
  TempDir dir;
  dir.write("params", "y\n");
  kwtest::RunResult r = runprogram(
      dir, {"-param=params", "-randseed=5", "-prefix=out", std::string(KW_TESTDATA) + "/brown5.dna.phy"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Computing quartet maximum likelihood trees\n"));
  EXPECT_TRUE(contains(r.out, "Computing quartet puzzling trees\n"));
  EXPECT_TRUE(contains(r.out, "Computing maximum likelihood branch lengths (without clock)\n"));
  EXPECT_TRUE(contains(r.out, "       Phylip tree file:           out.tree\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "The ML step took              "));
  EXPECT_TRUE(contains(r.out, "The puzzling step took        "));

  double lh = 0;
  const Newick t(treeafterlh(readfile(dir.file("out.tree")), &lh));
  ASSERT_TRUE(t.ok) << readfile(dir.file("out.tree"));
  EXPECT_EQ(std::set<std::string>(t.taxa.begin(), t.taxa.end()),
            (std::set<std::string>{"Human", "Chimpanzee", "Gorilla", "Orangutan", "Gibbon"}));
  EXPECT_LT(lh, 0);
  EXPECT_EQ(splits(t, "Human"), (std::set<std::set<std::string>>{{"Orangutan", "Gibbon"},
                                                                {"Gorilla", "Orangutan", "Gibbon"}}));
  for (const std::string& label : t.labels) EXPECT_EQ(label, "100");

  const std::string report = readfile(dir.file("out.kwadrix"));
  EXPECT_TRUE(contains(report, "Number of puzzling steps: 1000\n"));
  EXPECT_TRUE(contains(report, "Analysed quartets: 5\n"));
  EXPECT_TRUE(contains(report, "\nThis quartet puzzling tree is completely resolved.\n"));
  EXPECT_TRUE(contains(report, "\n\nBIPARTITIONS\n\n"));
  EXPECT_TRUE(contains(report, " : 1000 (1.000)\n") || contains(report, " :  1000 (1.000)\n"))
      << report;
  EXPECT_TRUE(contains(report, "\n\nMAXIMUM LIKELIHOOD BRANCH LENGTHS ON CONSENSUS TREE (NO CLOCK)"));
  EXPECT_TRUE(contains(report, "\n\nTIME STAMP\n\n"));
}


// The files a run wrote (without the test's own hidden files).
std::vector<std::string> writtenfiles(const TempDir& dir) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name[0] != '.') files.push_back(name);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The default analysis on DNA, protein and binary data: a tree on all taxa
// with support values in the tree file, and the report's sections.
TEST(PuzzlingRun, DefaultAnalysisOnEveryKindOfData) {
  struct Case {
    const char* file;
    std::size_t taxa;
    const char* steps;
  };
  const Case cases[] = {{"lungfish17.dna.phy", 17, "1000"},
                        {"rl5_21.aa.phy", 21, "1000"},
                        {"hymenoptera12.bin.phy", 12, "1000"},
                        {"lysozyme7.codon.phy", 7, "1000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    dir.write("params", "y\n");
    kwtest::RunResult r = runprogram(
        dir, {"-param=params", "-randseed=3", "-prefix=out", std::string(KW_TESTDATA) + "/" + c.file});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    double lh = 0;
    const std::string treefile = readfile(dir.file("out.tree"));
    EXPECT_EQ(countlines(treefile), 1u);
    const Newick t(treeafterlh(treefile, &lh));
    ASSERT_TRUE(t.ok) << treefile;
    EXPECT_EQ(t.taxa.size(), c.taxa);
    EXPECT_EQ(std::set<std::string>(t.taxa.begin(), t.taxa.end()).size(), c.taxa);
    EXPECT_LT(lh, 0);
    for (const std::string& label : t.labels) {
      ASSERT_FALSE(label.empty()) << treefile;
      const int support = std::stoi(label);
      EXPECT_GT(support, 50) << treefile;
      EXPECT_LE(support, 100) << treefile;
    }
    const std::string report = readfile(dir.file("out.kwadrix"));
    EXPECT_TRUE(contains(report, std::string("Number of puzzling steps: ") + c.steps + "\n"));
    for (const char* heading : {"\n\nQUARTET STATISTICS (SEQUENCES IN INPUT ORDER)\n\n",
                                "\n\nTREE SEARCH\n\n", "\n\nQUARTET PUZZLING TREE\n\n",
                                "\n\nBIPARTITIONS\n\n",
                                "\n\nMAXIMUM LIKELIHOOD BRANCH LENGTHS ON CONSENSUS TREE (NO CLOCK)",
                                "\n\nTIME STAMP\n\n"})
      EXPECT_TRUE(contains(report, heading)) << heading;
    // The log-likelihood of the tree file is the one of the report's table.
    char lhline[64];
    std::snprintf(lhline, sizeof lhline, "log L: %.2f", lh);
    EXPECT_TRUE(contains(report, lhline)) << lhline;
  }
}

// Every optional output of a puzzling run, and the same files, byte for
// byte apart from times, from one thread and from all.
TEST(PuzzlingRun, EveryOutputAndTheSameFilesOnOneThreadAndOnAll) {
  const std::vector<std::string> options = {"-wallptrees", "-wsf", "-wallnex", "-wsl", "-wsr",
                                            "-wmxsf", "-wlmaptab", "-wqf", "-randseed=17",
                                            "-prefix=out"};
  TempDir one, all;
  for (const TempDir* d : {&one, &all}) {
    // Gamma rates, 300 steps, unique and chronological lists, unresolved list.
    d->write("params", "w\nn\n300\nj\nj\nu\ny\n");
    std::filesystem::copy_file(std::string(KW_TESTDATA) + "/hivrt8.codon.phy", d->file("data.phy"));
  }
  std::vector<std::string> args1 = options, argsn = options;
  args1.insert(args1.end(), {"-param=params", "-threads=1", "data.phy"});
  argsn.insert(argsn.end(), {"-param=params", "-threads=0", "data.phy"});
  kwtest::RunResult r1 = runprogram(one, args1);
  kwtest::RunResult rn = runprogram(all, argsn);
  ASSERT_EQ(r1.status, 0) << r1.out << r1.err;
  ASSERT_EQ(rn.status, 0) << rn.out << rn.err;
  EXPECT_TRUE(contains(r1.out, "\nAll results written to disk:\n"
                               "       Kwadrix report file:         out.kwadrix\n"
                               "       Likelihood distances:       out.dist\n"
                               "       Phylip tree file:           out.tree\n"
                               "       Tree pictures (SVG):        out.tree.svg\n"
                               "       Unique puzzling step trees: out.ptorder\n"
                               "       Puzzling step tree list:    out.pstep\n"
                               "       All puzzling step trees:    out.ptall\n"
                               "       Site likelihoods (PHYLIP):  out.sitelh\n"
                               "       Site rates (PHYLIP):        out.siterate\n"
                               "       Likelihood mapping table:   out.lmaptab\n"
                               "       Splits:                     out.splits\n"
                               "       Quartet file (text):        out.allquart\n"
                               "       Unresolved quartets:        out.qlist\n"
                               "       Mosaix Statistics:        out.mxstats\n\n"))
      << r1.out;
  EXPECT_EQ(withouttimes(r1.out), withouttimes(rn.out));
  const std::vector<std::string> files = writtenfiles(one);
  EXPECT_EQ(files, writtenfiles(all));
  for (const std::string& name : files)
    EXPECT_EQ(withouttimes(readfile(one.file(name))), withouttimes(readfile(all.file(name)))) << name;

  // One line per step in the file of all trees and in the chronological
  // list, whose last line counts all steps; the unique list adds up to them.
  EXPECT_EQ(countlines(readfile(one.file("out.ptall"))), 300u);
  const std::string pstep = readfile(one.file("out.pstep"));
  EXPECT_EQ(countlines(pstep), 300u);
  EXPECT_TRUE(pstep.starts_with("1.\t1\t1\t0\t1\t1\n")) << pstep.substr(0, 40);
  EXPECT_TRUE(pstep.ends_with("\t300\n")) << pstep.substr(pstep.size() - 40);
  std::istringstream unique(readfile(one.file("out.ptorder")));
  int sum = 0, previous = 301;
  for (std::string line; std::getline(unique, line);) {
    int rank = 0, count = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "[ %d. %d ", &rank, &count), 2) << line;
    EXPECT_LE(count, previous) << "not in order of frequency";
    previous = count;
    sum += count;
    const Newick t(line.substr(line.find(']') + 1));
    EXPECT_TRUE(t.ok) << line;
    EXPECT_EQ(t.taxa.size(), 8u) << line;
  }
  EXPECT_EQ(sum, 300);

  const std::string nexus = readfile(one.file("out.nex"));
  EXPECT_TRUE(nexus.starts_with("#NEXUS\n\nBEGIN Taxa;\n")) << nexus.substr(0, 40);
  for (const char* block : {"BEGIN Distances;", "BEGIN Trees;", "BEGIN Splits;", "END; [Splits]\n"})
    EXPECT_TRUE(contains(nexus, block)) << block;
  const std::string splits = readfile(one.file("out.splits"));
  EXPECT_GE(countlines(splits), 5u);
  EXPECT_EQ(splits.substr(8, 1), "\t");
  EXPECT_TRUE(readfile(one.file("out.sitelh")).starts_with(" 1 "));
  EXPECT_TRUE(contains(readfile(one.file("out.qlist")), "List of all completely unresolved quartets:\n\n"));
  const std::string mosaix = readfile(one.file("out.mxstats"));
  EXPECT_TRUE(contains(mosaix, "QUART TAX      #quartets : "));
  EXPECT_TRUE(contains(mosaix, "QUART Analysed quartets: 70\n"));
  EXPECT_TRUE(readfile(one.file("out.lmaptab")).find("Overall\t70\t") != std::string::npos);
}

// A quartet file written by one run and read by the next gives the same
// steps and the same consensus.
TEST(PuzzlingRun, QuartetFileWrittenAndReadBackGivesTheSameTree) {
  TempDir dir;
  dir.write("params", "n\n500\nj\ny\n");
  const std::string data = std::string(KW_TESTDATA) + "/lungfish17.dna.phy";
  kwtest::RunResult w = runprogram(dir, {"-param=params", "-randseed=8", "-prefix=w", "-wqf", data});
  ASSERT_EQ(w.status, 0) << w.out << w.err;
  std::filesystem::copy_file(dir.file("w.allquart"), dir.file("r.allquart"));
  kwtest::RunResult r = runprogram(dir, {"-param=params", "-randseed=8", "-prefix=r", "-rqf", data});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_FALSE(contains(r.out, "Computing quartet maximum likelihood trees"));
  EXPECT_EQ(readfile(dir.file("w.tree")), readfile(dir.file("r.tree")));
  EXPECT_EQ(readfile(dir.file("w.ptorder")), readfile(dir.file("r.ptorder")));
  const std::string wr = readfile(dir.file("w.kwadrix")), rr = readfile(dir.file("r.kwadrix"));
  auto stats = [](const std::string& rep) {
    return rep.substr(rep.find("QUARTET STATISTICS"), rep.find("\n\nTREE SEARCH") - rep.find("QUARTET STATISTICS"));
  };
  EXPECT_EQ(stats(wr), stats(rr));
}

// Taxon subsets with a quartet file: a connected subset matrix runs, one
// whose subsets share too few taxa stops before any step.
TEST(PuzzlingRun, TaxonSubsets) {
  TempDir dir;
  const std::string data = std::string(KW_TESTDATA) + "/hivrt8.codon.phy";
  dir.write("params", "y\n");
  kwtest::RunResult w = runprogram(dir, {"-param=params", "-randseed=2", "-prefix=out", "-wqf", data});
  ASSERT_EQ(w.status, 0) << w.out << w.err;
  // Names as the alignment lists them, from the run's own listing.
  std::vector<std::string> names;
  std::istringstream listing(w.out.substr(w.out.find("   1. ")));
  for (std::string line; names.size() < 8 && std::getline(listing, line);)
    names.push_back(line.substr(6));
  auto matrix = [&](const char* rows[8]) {
    std::string text = "8 2\n";
    for (int i = 0; i < 8; i++) {
      std::string name = names[static_cast<std::size_t>(i)];
      name.resize(10, ' ');
      text += name + rows[i] + "\n";
    }
    return text;
  };
  const char* connected[8] = {"11", "11", "11", "11", "10", "10", "01", "01"};
  dir.write("out.subsetmatr", matrix(connected));
  kwtest::RunResult r = runprogram(dir, {"-param=params", "-randseed=2", "-prefix=out", "-rssm", data});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "Reading taxon subsets: out.subsetmatr\n"));
  EXPECT_TRUE(contains(r.out, "   8 species, 2 subsets or genes\n"));
  double lh = 0;
  EXPECT_TRUE(Newick(treeafterlh(readfile(dir.file("out.tree")), &lh)).ok);

  const char* apart[8] = {"11", "11", "10", "10", "10", "01", "01", "01"};
  dir.write("out.subsetmatr", matrix(apart));
  r = runprogram(dir, {"-param=params", "-randseed=2", "-prefix=out", "-rssm", data});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.err, "Unable to proceed. More than one connected component! (2 != 1)")) << r.err;
  EXPECT_FALSE(contains(r.out, "Computing quartet puzzling trees"));
}

}  // namespace
