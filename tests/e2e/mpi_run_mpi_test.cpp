// Runs of the MPI build over several ranks on this machine (mpirun): the
// same files, byte for byte apart from times, from 1, 2 and 3 ranks as from
// one process; a run killed on several ranks resumed on another number of
// them; and a run that stops before its analysis ends every rank.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/runfiles.hpp"
#include "support.hpp"

namespace {

using kwtest::readfile;
using kwtest::runprogram;
using kwtest::TempDir;

using kwtest::contains;
using kwtest::files;
using kwtest::withouttimes;

// The program on `ranks` ranks (no binding: the ranks share the machine),
// stopped if it runs for more than two minutes. Shared memory between the
// ranks goes without single-copy transfers, which containers often forbid.
kwtest::RunResult runranks(const TempDir& dir, int ranks, const std::vector<std::string>& args,
                           const std::vector<std::string>& env = {}) {
  std::vector<std::string> cmd = {"120", "env", "OMPI_MCA_btl_vader_single_copy_mechanism=none"};
  cmd.insert(cmd.end(), env.begin(), env.end());
  cmd.insert(cmd.end(), {KW_MPIEXEC, "--oversubscribe", "--allow-run-as-root", "--bind-to", "none",
                         "-np", std::to_string(ranks), KW_BINARY});
  cmd.insert(cmd.end(), args.begin(), args.end());
  return runprogram(dir, cmd, "", "timeout");
}

void expectsamefiles(const TempDir& got, const TempDir& want) {
  const std::vector<std::string> names = files(want);
  EXPECT_EQ(files(got), names);
  for (const std::string& name : names)
    EXPECT_EQ(withouttimes(readfile(got.file(name))), withouttimes(readfile(want.file(name)))) << name;
}

struct Analysis {
  const char* name;
  const char* data;
  const char* keys;
  std::vector<std::string> options;
};

// Quartets sent with their likelihoods (the file of them is written) and
// without; DNA, protein and binary data; approximate and exact quartet
// likelihoods.
const Analysis analyses[] = {
    {"dna_every_output", "lungfish17.dna.phy", "n\n200\nj\nj\nu\ny\n",
     {"-wallptrees", "-wqla", "-wqf", "-wsf", "-wallnex", "-wsl", "-wlmaptab", "-randseed=4"}},
    {"protein_codes_only", "rl5_21.aa.phy", "n\n120\ny\n", {"-randseed=9"}},
    {"binary_exact", "hymenoptera12.bin.phy", "n\n60\nv\ny\n", {"-wqlb", "-randseed=2"}},
};

class OverRanks : public testing::TestWithParam<Analysis> {};

TEST_P(OverRanks, SameFilesOnOneTwoAndThreeRanksAsInOneProcess) {
  const Analysis& a = GetParam();
  auto prepare = [&](const TempDir& d) {
    d.write("params", a.keys);
    std::filesystem::copy_file(std::string(KW_TESTDATA) + "/" + a.data, d.file("data.phy"));
  };
  std::vector<std::string> args = a.options;
  args.insert(args.end(), {"-param=params", "-prefix=out", "data.phy"});
  TempDir one;
  prepare(one);
  std::vector<std::string> alone = args;
  alone.insert(alone.begin(), "-threads=3");
  kwtest::RunResult r = runprogram(one, alone);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (int ranks : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(ranks) + " ranks");
    TempDir dir;
    prepare(dir);
    std::vector<std::string> shared = args;
    shared.insert(shared.begin(), "-threads=" + std::to_string(ranks == 2 ? 1 : 2));
    kwtest::RunResult m = runranks(dir, ranks, shared);
    ASSERT_EQ(m.status, 0) << m.out << m.err;
    expectsamefiles(dir, one);
  }
}

INSTANTIATE_TEST_SUITE_P(Mpi, OverRanks, testing::ValuesIn(analyses),
                         [](const testing::TestParamInfo<Analysis>& info) {
                           return std::string(info.param.name);
                         });

// Puzzling steps with insertion orders guided by taxon subsets (the ranks
// receive the subsets), from a quartet file.
TEST(Mpi, TaxonSubsetsOverRanks) {
  const std::string alignment = kwtest::datafile("lungfish17.dna.phy");
  // Two subsets of the 17 taxa that share six.
  std::istringstream lines(alignment);
  std::string line, matrix = "17 2\n";
  std::getline(lines, line);
  for (int i = 0; i < 17 && std::getline(lines, line); i++)
    matrix += line.substr(0, 10) + (i < 6 ? "10" : i < 12 ? "11" : "01") + "\n";
  auto prepare = [&](const TempDir& d) {
    d.write("data.phy", alignment);
    d.write("params", "n\n100\ny\n");
    kwtest::RunResult w = runprogram(d, {"-param=params", "-randseed=6", "-prefix=out", "-wqf", "data.phy"});
    ASSERT_EQ(w.status, 0) << w.out << w.err;
    d.write("out.subsetmatr", matrix);
  };
  const std::vector<std::string> args = {"-param=params", "-randseed=6", "-prefix=out", "-rssm",
                                         "-threads=2", "data.phy"};
  TempDir one, three;
  prepare(one);
  prepare(three);
  kwtest::RunResult r = runprogram(one, args);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(contains(r.out, "Reading taxon subsets: out.subsetmatr\n")) << r.out;
  kwtest::RunResult m = runranks(three, 3, args);
  ASSERT_EQ(m.status, 0) << m.out << m.err;
  expectsamefiles(three, one);
}

// Killed on three ranks (during the steps, and during the quartets), resumed
// on two: the files of a run never stopped.
TEST(Mpi, KilledOnThreeRanksResumedOnTwo) {
  const Analysis& a = analyses[0];
  auto prepare = [&](const TempDir& d) {
    d.write("params", a.keys);
    std::filesystem::copy_file(std::string(KW_TESTDATA) + "/" + a.data, d.file("data.phy"));
  };
  std::vector<std::string> args = a.options;
  args.insert(args.end(), {"-param=params", "-prefix=out", "-threads=1"});
  TempDir ref;
  prepare(ref);
  std::vector<std::string> plain = args;
  plain.push_back("data.phy");
  kwtest::RunResult r = runprogram(ref, plain);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  args.insert(args.end(), {"-checkpoint=run.ckp", "-checkpointinterval=0", "data.phy"});
  for (const char* killat : {"steps:90", "quartets:1500"}) {
    SCOPED_TRACE(killat);
    TempDir dir;
    prepare(dir);
    kwtest::RunResult k = runranks(dir, 3, args, {std::string("KW_KILL_AT=") + killat});
    EXPECT_NE(k.status, 0);
    EXPECT_NE(k.status, 124) << "timed out";
    ASSERT_TRUE(std::filesystem::exists(dir.file("run.ckp")));
    kwtest::RunResult g = runranks(dir, 2, args);
    ASSERT_EQ(g.status, 0) << g.out << g.err;
    EXPECT_TRUE(contains(g.out, "Resuming the run from checkpoint file run.ckp\n")) << g.out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("run.ckp")));
    expectsamefiles(dir, ref);
  }
}

// A run that stops before its analysis stops every rank, with its status.
TEST(Mpi, RunThatStopsBeforeItsAnalysisEndsEveryRank) {
  TempDir dir;
  dir.write("params", "y\n");
  dir.write("run.ckp", "not a checkpoint");
  kwtest::RunResult m = runranks(dir, 3, {"-param=params", "-checkpoint=run.ckp",
                                          std::string(KW_TESTDATA) + "/brown5.dna.phy"});
  EXPECT_EQ(m.status, 1) << m.out << m.err;
  EXPECT_TRUE(contains(m.out, "Unable to proceed (checkpoint file run.ckp is damaged or not a checkpoint)"))
      << m.out;
}

}  // namespace
