// Outputs that cannot be written whole: every file a run writes, pointed in
// turn at /dev/full (every write fails with "No space left on device"),
// ends the run with status 1 and a message naming that file, and the list
// of files written is not printed; a run on a small file system that fills
// up does the same. A checkpoint that cannot be written is a warning, told
// once however often the run tries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/runfiles.hpp"
#include "support.hpp"

namespace {

using kwtest::contains;
using kwtest::files;
using kwtest::runprogram;
using kwtest::TempDir;

// One run: the alignment and user tree (if any), the menu answers and the
// options. Together they write every kind of output.
struct Writer {
  const char* name;
  const char* keys;
  std::vector<std::string> options;
  bool usertrees;
};

const std::vector<Writer> writers = {
    {"puzzling, every side file, NEXUS files apart",
     "j\nj\nu\ny\n",
     {"-wsl", "-wsr", "-wsf", "-wtstv", "-weditdist", "-wsitefreqs", "-wallnex", "-nexsep",
      "-wlmaptab", "-wqf", "-wqla", "-wallptrees", "-wmxsf"},
     false},
    {"likelihood mapping", "b\ny\n", {"-wlmaptab"}, false},
    {"user trees, joint NEXUS file", "y\n", {"-wsl", "-wallnex", "-nexjoin"}, true},
    {"consensus of user trees", "y\n", {"-consensus", "-wsf", "-wsl"}, true},
};

std::vector<std::string> arguments(const Writer& w) {
  std::vector<std::string> args = w.options;
  args.insert(args.end(), {"-param=params", "-randseed=5", "-prefix=out", "-threads=2", "data.phy"});
  if (w.usertrees) args.push_back("trees.tre");
  return args;
}

void prepare(const TempDir& dir, const Writer& w) {
  dir.write("params", w.keys);
  std::filesystem::copy_file(std::string(KW_TESTDATA) + "/brown5.dna.phy", dir.file("data.phy"));
  if (w.usertrees)
    std::filesystem::copy_file(std::string(KW_TESTDATA) + "/brown5.tre", dir.file("trees.tre"));
}

TEST(WriteFailure, EveryOutputThatCannotBeWrittenEndsTheRunNamingIt) {
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    // The files this run writes when nothing fails.
    TempDir clean;
    prepare(clean, w);
    kwtest::RunResult ok = runprogram(clean, arguments(w));
    ASSERT_EQ(ok.status, 0) << ok.out << ok.err;
    ASSERT_TRUE(contains(ok.out, "All results written to disk:"));
    std::vector<std::string> outputs;
    for (const std::string& f : files(clean))
      if (f.starts_with("out.")) outputs.push_back(f);
    ASSERT_GE(outputs.size(), w.usertrees ? 3u : 4u);

    for (const std::string& output : outputs) {
      SCOPED_TRACE(output);
      TempDir dir;
      prepare(dir, w);
      std::filesystem::create_symlink("/dev/full", dir.file(output));
      kwtest::RunResult r = runprogram(dir, arguments(w));
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_TRUE(contains(r.out, "Unable to proceed (file '" + output +
                                      "' could not be written: No space left on device)"))
          << r.out << r.err;
      EXPECT_FALSE(contains(r.out, "All results written to disk:"));
    }
  }
}

// A 64 KB file system (a tmpfs mounted in a namespace of its own, where the
// machine allows one) fills up in the middle of the outputs.
TEST(WriteFailure, ARunOnAFullFileSystemStopsWithTheReason) {
  TempDir dir;
  const std::string data = std::string(KW_TESTDATA) + "/lungfish17.dna.phy";
  std::string command = std::string("'") + KW_BINARY + "'";
  for (const char* a : {"-param=params", "-randseed=5", "-prefix=out", "-wsl", "-wsr", "-wsf",
                        "-wtstv", "-weditdist", "-wallnex", "-wlmaptab", "-wqf", "-wallptrees"})
    command += std::string(" ") + a;
  dir.write("full.sh",
            "mkdir full && mount -t tmpfs -o size=64k kwfull full 2>/dev/null || exit 77\n"
            "cd full && printf 'j\\nj\\nu\\ny\\n' >params && cp '" + data + "' data.phy || exit 78\n" +
                command + " data.phy\n");
  kwtest::RunResult r = runprogram(dir, {"-rm", "sh", "full.sh"}, "", "unshare");
  if (r.status == 77 || r.status == 127 || (r.status == 1 && r.out.empty()))
    GTEST_SKIP() << "no small file system can be mounted here: " << r.err;
  ASSERT_NE(r.status, 78) << r.err;
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "' could not be written: No space left on device)")) << r.out;
  EXPECT_FALSE(contains(r.out, "All results written to disk:"));
}

TEST(WriteFailure, ACheckpointThatCannotBeWrittenIsAWarningToldOnce) {
  TempDir dir;
  dir.write("params", "n\n100\ny\n");
  // The folder of the checkpoint does not exist: every checkpoint (one per
  // block of quartets and of puzzling steps) fails for the same reason.
  kwtest::RunResult r =
      runprogram(dir, {"-param=params", "-randseed=5", "-prefix=out", "-checkpoint=nofolder/run.ckp",
                       "-checkpointinterval=0", std::string(KW_TESTDATA) + "/lungfish17.dna.phy"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  const std::string warning =
      "WARNING: checkpoint file nofolder/run.ckp not written (open: No such file or directory)\n";
  std::size_t count = 0;
  for (std::size_t at = r.err.find(warning); at != std::string::npos; at = r.err.find(warning, at + 1))
    count++;
  EXPECT_EQ(count, 1u) << r.err;
  EXPECT_TRUE(contains(r.out, "All results written to disk:"));
}

}  // namespace
