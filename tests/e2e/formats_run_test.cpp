// The five analyses on one alignment written in every format the program
// reads: each run writes the same files as the run on the PHYLIP file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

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
  // Standard output without the times taken and the memory available.
  std::string kept;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (line.find(" took ") == std::string::npos && !line.starts_with("     including input") &&
        !line.starts_with("The run will need about"))
      kept += line + "\n";
  out.emplace_back("standard output", kept);
  return out;
}

TEST(FormatsRun, EveryAnalysisGivesTheSameFilesInEveryFormat) {
  const std::string trees =
      kwtest::datafile("lungfish17_hky.nj.tre") +
      "((LngfishAu,(LngfishSA,LngfishAf)),Frog,((Turtle,(Lizard,Sphenodon)),((Crocodile,Bird),"
      "((Platypus,Opossum),((Rat,Mouse),(Human,(Seal,(Cow,Whale))))))));\n";
  const Analysis analyses[] = {
      {"quartet puzzling", "y\n", {}, false},
      {"likelihood mapping", "b\ny\n", {"-wlmaptab"}, false},
      {"distances only", "k\nk\nk\ny\n", {}, false},
      {"user trees", "y\n", {}, true},
      {"consensus of user trees", "y\n", {"-consensus"}, true},
  };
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

}  // namespace
