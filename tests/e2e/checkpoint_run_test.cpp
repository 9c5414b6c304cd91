// Checkpoints of the built program: a run killed (SIGKILL, at points chosen
// through the KW_KILL_AT test hook) and started again with the same command
// writes the same files as a run never stopped; a checkpoint that does not
// belong to the command stops the run with a message.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// One analysis: the alignment, the menu answers and the options.
struct Analysis {
  const char* data;
  const char* keys;
  std::vector<std::string> options;
};

const Analysis puzzling = {"lungfish17.dna.phy", "n\n80\nj\nj\nu\ny\n",
                           {"-wallptrees", "-wqla", "-wqf", "-wsf", "-wallnex", "-wsl", "-wlmaptab"}};
const Analysis lmapsampled = {"lungfish17.dna.phy", "b\nn\n3000\ny\n", {"-wlmaptab"}};
const Analysis lmapall = {"lungfish17.dna.phy", "b\ny\n", {"-wlmaptab"}};

void prepare(const TempDir& dir, const Analysis& a) {
  dir.write("params", a.keys);
  std::filesystem::copy_file(std::string(KW_TESTDATA) + "/" + a.data, dir.file("data.phy"));
}

std::vector<std::string> arguments(const Analysis& a, const std::vector<std::string>& more) {
  std::vector<std::string> args = a.options;
  args.insert(args.end(), {"-param=params", "-prefix=out", "-threads=2"});
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("data.phy");
  return args;
}

// The program with KW_KILL_AT set.
kwtest::RunResult runkilled(const TempDir& dir, const std::vector<std::string>& args,
                            const std::string& killat) {
  std::vector<std::string> withenv = {"KW_KILL_AT=" + killat, KW_BINARY};
  withenv.insert(withenv.end(), args.begin(), args.end());
  return runprogram(dir, withenv, "", "env");
}

const std::vector<std::string> checkpointed = {"-randseed=4", "-checkpoint=run.ckp",
                                               "-checkpointinterval=0"};

struct KillCase {
  const char* name;
  const Analysis* analysis;
  const char* killat;
  bool checkpointleft;         // a checkpoint was written before the kill
  const char* interval = "0";  // seconds between checkpoints
};

class KilledAndResumed : public testing::TestWithParam<KillCase> {};

TEST_P(KilledAndResumed, WritesTheFilesOfARunNeverStopped) {
  const KillCase& c = GetParam();
  TempDir ref, dir;
  prepare(ref, *c.analysis);
  prepare(dir, *c.analysis);
  kwtest::RunResult r = runprogram(ref, arguments(*c.analysis, {"-randseed=4"}));
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  const std::vector<std::string> options = {"-randseed=4", "-checkpoint=run.ckp",
                                            std::string("-checkpointinterval=") + c.interval};
  kwtest::RunResult k = runkilled(dir, arguments(*c.analysis, options), c.killat);
  ASSERT_EQ(k.status, 128 + 9) << "not killed\n" << k.out << k.err;
  EXPECT_EQ(std::filesystem::exists(dir.file("run.ckp")), c.checkpointleft);

  kwtest::RunResult g = runprogram(dir, arguments(*c.analysis, options));
  ASSERT_EQ(g.status, 0) << g.out << g.err;
  EXPECT_EQ(contains(g.out, "Resuming the run from checkpoint file run.ckp\n"), c.checkpointleft)
      << g.out;
  EXPECT_FALSE(std::filesystem::exists(dir.file("run.ckp")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("run.ckp.tmp")));

  const std::vector<std::string> written = files(ref);
  EXPECT_EQ(files(dir), written);
  for (const std::string& name : written)
    EXPECT_EQ(withouttimes(readfile(dir.file(name))), withouttimes(readfile(ref.file(name)))) << name;
}

// Kills at the first batch of quartets (before any checkpoint), between two
// checkpoints of the quartets or of the steps, right after a checkpoint,
// while one is written (it is complete but not renamed), in the last
// puzzling step, and, with checkpoints far apart, right after the one of
// all quartets and after the one of all steps; likelihood mapping on
// sampled quartets (its random stream is restored) and on all of them.
INSTANTIATE_TEST_SUITE_P(
    Checkpoints, KilledAndResumed,
    testing::Values(KillCase{"quartets_first_batch", &puzzling, "quartets:1", false},
                    KillCase{"quartets", &puzzling, "quartets:900", true},
                    KillCase{"after_checkpoint", &puzzling, "checkpoint:3", true},
                    KillCase{"while_writing", &puzzling, "writing:4", true},
                    KillCase{"steps", &puzzling, "steps:40", true},
                    KillCase{"last_step", &puzzling, "steps:80", true},
                    KillCase{"after_all_quartets", &puzzling, "checkpoint:1", true, "1000"},
                    KillCase{"after_all_steps", &puzzling, "checkpoint:2", true, "1000"},
                    KillCase{"lmap_sampled", &lmapsampled, "quartets:700", true},
                    KillCase{"lmap_sampled_writing", &lmapsampled, "writing:3", true},
                    KillCase{"lmap_all", &lmapall, "quartets:1300", true}),
    [](const testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// SIGTERM or SIGINT (sent once by the test hook, as a queue system or a user
// would) stops the run at the end of the block of work: status 128 + the
// signal, standard output and the report end with the line that says so and
// how to go on, a checkpoint when checkpoints are on, and the same command
// then writes the files of a run never stopped.
TEST(Checkpoint, AnInterruptedRunSaysSoAndResumes) {
  struct Case {
    const char* name;
    const Analysis* analysis;
    const char* killat;
    int status;
    bool checkpoints;
  };
  const Case cases[] = {
      {"steps", &puzzling, "steps:40:TERM", 143, true},
      {"quartets", &puzzling, "quartets:900:INT", 130, true},
      {"quartets without checkpoints", &puzzling, "quartets:900:TERM", 143, false},
      {"lmap", &lmapsampled, "quartets:700:TERM", 143, true},
      {"lmap on all quartets", &lmapall, "quartets:1300:TERM", 143, true},
      {"lmap without checkpoints", &lmapsampled, "quartets:700:INT", 130, false},
  };
  const std::string resume =
      "Run interrupted (SIG%s): not finished. The same command resumes it from checkpoint file "
      "run.ckp.\n";
  const std::string again =
      "Run interrupted (SIG%s): not finished, and no checkpoint to resume from. The same command "
      "starts it again (with -checkpoint=FILE a run can be resumed).\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir ref, dir;
    prepare(ref, *c.analysis);
    prepare(dir, *c.analysis);
    kwtest::RunResult r = runprogram(ref, arguments(*c.analysis, {"-randseed=4"}));
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::vector<std::string> options =
        c.checkpoints ? checkpointed : std::vector<std::string>{"-randseed=4"};
    kwtest::RunResult k = runkilled(dir, arguments(*c.analysis, options), c.killat);
    ASSERT_EQ(k.status, c.status) << k.out << k.err;
    std::string line = c.checkpoints ? resume : again;
    line.replace(line.find("%s"), 2, c.status == 130 ? "INT" : "TERM");
    EXPECT_TRUE(k.out.ends_with("\n\n" + line)) << k.out.substr(k.out.size() - 300);
    EXPECT_TRUE(readfile(dir.file("out.kwadrix")).ends_with("\n\n" + line));
    EXPECT_EQ(std::filesystem::exists(dir.file("run.ckp")), c.checkpoints);
    // Nothing of the analysis' results is written yet.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.tree")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.lmaptab")));

    kwtest::RunResult g = runprogram(dir, arguments(*c.analysis, options));
    ASSERT_EQ(g.status, 0) << g.out << g.err;
    EXPECT_EQ(contains(g.out, "Resuming the run from checkpoint file run.ckp\n"), c.checkpoints);
    EXPECT_FALSE(contains(readfile(dir.file("out.kwadrix")), "Run interrupted"));
    const std::vector<std::string> written = files(ref);
    EXPECT_EQ(files(dir), written);
    for (const std::string& name : written)
      EXPECT_EQ(withouttimes(readfile(dir.file(name))), withouttimes(readfile(ref.file(name))))
          << name;
  }
}

// User trees have no checkpoints: SIGTERM after the second of five trees
// stops the run there, the report holds the sections of the two trees and
// ends with the line, and no tree file is left that would look like one of
// two trees.
TEST(Checkpoint, AnInterruptedUserTreeRunKeepsItsTreesInTheReport) {
  TempDir dir;
  std::filesystem::copy_file(std::string(KW_TESTDATA) + "/hivrt8.codon.phy", dir.file("hiv.phy"));
  std::filesystem::copy_file(std::string(KW_TESTDATA) + "/hivrt8.nni.tre", dir.file("hiv.tre"));
  dir.write("params", "y\n");
  kwtest::RunResult k = runkilled(
      dir, {"-param=params", "-randseed=4", "-threads=1", "hiv.phy", "hiv.tre"}, "trees:2:TERM");
  ASSERT_EQ(k.status, 143) << k.out << k.err;
  const std::string line =
      "\n\nRun interrupted (SIGTERM): not finished, and no checkpoint to resume from. The same "
      "command starts it again (with -checkpoint=FILE a run can be resumed).\n";
  EXPECT_TRUE(k.out.ends_with(line)) << k.out;
  const std::string report = readfile(dir.file("hiv.tre.kwadrix"));
  EXPECT_TRUE(report.ends_with(line));
  EXPECT_TRUE(contains(report, "USER DEFINED TREE # 2 (NO CLOCK)"));
  EXPECT_FALSE(contains(report, "USER DEFINED TREE # 3 (NO CLOCK)"));
  EXPECT_FALSE(std::filesystem::exists(dir.file("hiv.tre.tree")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("hiv.tre.tree.svg")));
}

// A checkpoint that does not belong to the command stops the run, and leaves
// the checkpoint as it is: the right command still resumes from it.
TEST(Checkpoint, ThatDoesNotBelongToTheCommandStopsTheRun) {
  TempDir dir;
  prepare(dir, puzzling);
  kwtest::RunResult k = runkilled(dir, arguments(puzzling, checkpointed), "steps:30");
  ASSERT_EQ(k.status, 128 + 9) << k.out << k.err;
  const std::string checkpoint = readfile(dir.file("run.ckp"));
  const std::string chronological = readfile(dir.file("out.pstep"));
  const std::string alignment = readfile(dir.file("data.phy"));

  struct Case {
    const char* name;
    std::vector<std::string> extra;  // options in place of -randseed=4
    const char* keys;                // menu answers, null for those of the run
    const char* message;
  };
  const Case cases[] = {
      {"other settings", {"-randseed=4"}, "n\n300\nj\nj\nu\ny\n",
       "Unable to proceed (checkpoint file run.ckp was written with other settings "
       "(Numtrial: 300 instead of 80))"},
      {"other seed", {"-randseed=5"}, nullptr,
       "Unable to proceed (checkpoint file run.ckp was written with random seed 4, not 5)"},
      {"other alignment", {"-randseed=4"}, nullptr,
       "Unable to proceed (checkpoint file run.ckp was written for other input: the alignment file "
       "data.phy is not the same)"},
      {"shortened list", {"-randseed=4"}, nullptr,
       "Unable to proceed (checkpoint file run.ckp does not match the file out.pstep: it is missing "
       "or shorter than recorded)"},
      {"damaged", {"-randseed=4"}, nullptr,
       "Unable to proceed (checkpoint file run.ckp is damaged or not a checkpoint)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("params", c.keys != nullptr ? c.keys : puzzling.keys);
    const std::string name = c.name;
    if (name == "other alignment") dir.write("data.phy", alignment + "\n");
    if (name == "shortened list") dir.write("out.pstep", chronological.substr(0, 20));
    std::string damaged = checkpoint;
    damaged[damaged.size() / 2] ^= 1;
    if (name == "damaged") dir.write("run.ckp", damaged);

    std::vector<std::string> more = c.extra;
    more.insert(more.end(), {"-checkpoint=run.ckp", "-checkpointinterval=0"});
    kwtest::RunResult r = runprogram(dir, arguments(puzzling, more));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, std::string("\n\n\n") + c.message + "\n\n\n")) << r.out;
    // All but the files of the analysis are checked before it begins.
    EXPECT_EQ(contains(r.out, "Computing quartet"), name == "shortened list");

    dir.write("run.ckp", checkpoint);
    dir.write("data.phy", alignment);
    dir.write("out.pstep", chronological);
  }
  dir.write("params", puzzling.keys);
  kwtest::RunResult g = runprogram(dir, arguments(puzzling, checkpointed));
  EXPECT_EQ(g.status, 0) << g.out << g.err;
  EXPECT_TRUE(contains(g.out, "Resuming the run from checkpoint file run.ckp\n"));
}

// Without -randseed the resumed run takes the seed of the checkpoint.
TEST(Checkpoint, ResumedRunKeepsTheSeedOfTheRunItResumes) {
  TempDir dir, ref;
  prepare(dir, puzzling);
  prepare(ref, puzzling);
  const std::vector<std::string> noseed = {"-checkpoint=run.ckp", "-checkpointinterval=0"};
  kwtest::RunResult k = runkilled(dir, arguments(puzzling, noseed), "steps:50");
  ASSERT_EQ(k.status, 128 + 9) << k.out << k.err;
  const std::size_t at = k.out.find("RANDOM SEED: ");
  ASSERT_NE(at, std::string::npos) << k.out;
  const int seed = std::stoi(k.out.substr(at + 13));

  kwtest::RunResult g = runprogram(dir, arguments(puzzling, noseed));
  ASSERT_EQ(g.status, 0) << g.out << g.err;
  EXPECT_TRUE(contains(g.out, "RANDOM SEED: " + std::to_string(seed) + "\n")) << g.out;
  kwtest::RunResult r = runprogram(ref, arguments(puzzling, {"-randseed=" + std::to_string(seed)}));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& name : files(ref))
    EXPECT_EQ(withouttimes(readfile(dir.file(name))), withouttimes(readfile(ref.file(name)))) << name;
}

}  // namespace
