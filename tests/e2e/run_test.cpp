// Runs the built program as a user would.
#include <gtest/gtest.h>

#include <filesystem>

#include "support.hpp"

namespace {

using kwtest::runprogram;
using kwtest::TempDir;

// Tests that check file names copy this alignment into their own directory under a short name,
// because the program's messages and default output names repeat the name it was given.
const std::string example = std::string(KW_EXAMPLES) + "/hivrt8.codon.phy";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Run, ReadsTheAlignmentListsItsSequencesAndEndsCleanly) {
  TempDir dir;
  std::filesystem::copy_file(example, dir.file("hiv.phy"));
  // The third argument is what the program reads on standard input; the single "y" confirms the
  // settings menu with its defaults.
  kwtest::RunResult r = runprogram(dir, {"-randseed=7", "hiv.phy"}, "y\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  // The start is compared as one block, so the order matters too: banner, input file, generator,
  // seed, then the listing. KW_VERSION has to be a string literal for the pieces to join at
  // compile time.
  EXPECT_TRUE(r.out.starts_with("\n\n\nWELCOME TO KWADRIX " KW_VERSION "!\n\n\n\n"
                                "Input file: hiv.phy\n"
                                "Using SPRNG -- Scalable Parallel Random Number Generator\n"
                                "RANDOM SEED: 7\n"
                                "\nInput data set (hiv.phy) contains 8 sequences of length 1320\n"
                                "   1. B_FR_83_HX\n   2. B_US_83_RF\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "   8. "));
  EXPECT_TRUE(contains(r.out, "\nAll results written to disk:\n"));
  EXPECT_TRUE(contains(r.out, "The computation took "));
  EXPECT_TRUE(contains(r.out, "     including input "));
  // Standard error is compared whole, so one extra warning anywhere in the run fails this test.
  EXPECT_EQ(r.err, "WARNING: random seed set to 7 for debugging!\nULI=8\n");
}

TEST(Run, WithoutAFixedSeedTheSeedUsedIsPrintedWithoutTheWarning) {
  TempDir dir;
  // With no arguments the program looks for an alignment called "infile" in its directory, so the
  // copy has to carry exactly that name.
  std::filesystem::copy_file(example, dir.file("infile"));
  kwtest::RunResult r = runprogram(dir, {}, "y\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "RANDOM SEED: "));
  EXPECT_TRUE(contains(r.out, "Input data set (infile) contains 8 sequences"));
  EXPECT_FALSE(contains(r.err, "random seed set to"));
}

// The seed of a run without -randseed and its command stand in the report,
// and the same command with that seed writes the same report again.
TEST(Run, TheReportHoldsTheSeedAndTheCommandThatRepeatTheRun) {
  TempDir dir;
  // The blank in the name is deliberate: the command line in the report has to quote such an
  // argument to be usable again.
  std::filesystem::copy_file(example, dir.file("my hiv.phy"));
  kwtest::RunResult r = runprogram(dir, {"-prefix=first", "my hiv.phy"}, "y\n");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::size_t at = r.out.find("RANDOM SEED: ");
  // This must stop the test when the text is absent, since npos + 13 wraps round to 12 and the
  // seed would be cut from the middle of the banner.
  ASSERT_NE(at, std::string::npos);
  // The label is 13 characters long. With the label at 100 and the line's end at 118, the seed is
  // the 118 - 100 - 13 = 5 characters from 113.
  const std::string seed = r.out.substr(at + 13, r.out.find('\n', at) - at - 13);
  const std::string report = kwtest::readfile(dir.file("first.kwadrix"));
  EXPECT_TRUE(contains(report, "\nRandom number seed: " + seed + "\n")) << report;
  // The command starts with the path of the binary as it was run, and only the argument with the
  // blank is put in quotes.
  EXPECT_TRUE(contains(report, std::string("\nCommand line: ") + KW_BINARY +
                                   " -prefix=first 'my hiv.phy'\n"))
      << report;

  // A second prefix keeps the first run's files in place, so both sets can be compared afterwards.
  kwtest::RunResult again =
      runprogram(dir, {"-prefix=again", "-randseed=" + seed, "my hiv.phy"}, "y\n");
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  // Apart from the times and the command itself, the two reports agree.
  auto kept = [](const std::string& text) {
    std::string out;
    std::size_t b = 0;
    while (b < text.size()) {
      std::size_t e = text.find('\n', b);
      // A last line without a newline runs to the end of the text, and b then passes the size and
      // ends the loop. Both "a\nb" and "a\nb\n" give "a\nb\n", so a missing final newline is not
      // noticed.
      if (e == std::string::npos) e = text.size();
      const std::string line = text.substr(b, e - b);
      if (!line.starts_with("Command line:") && !line.starts_with("Date and time:") &&
          !line.starts_with("Runtime ("))
        out += line + "\n";
      b = e + 1;
    }
    return out;
  };
  EXPECT_EQ(kept(kwtest::readfile(dir.file("again.kwadrix"))), kept(report));
  // The tree file carries no times or command, so it is compared unfiltered.
  EXPECT_EQ(kwtest::readfile(dir.file("again.tree")), kwtest::readfile(dir.file("first.tree")));
}

TEST(Run, ReadsAnInterleavedAlignment) {
  TempDir dir;
  // The alignment is read where it lies among the test data, and the prefix puts the results into
  // the test's own directory instead.
  kwtest::RunResult r = runprogram(dir, {"-prefix=out", std::string(KW_TESTDATA) + "/nucleic54.dna.phy"},
                                   "k\nk\nk\ny\n");  // distances only
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "contains 54 sequences of length 886\n"));
  EXPECT_TRUE(contains(r.out, "  54. "));
}

TEST(Run, AMissingAlignmentIsAskedForAgainOnStandardInput) {
  TempDir dir;
  std::filesystem::copy_file(example, dir.file("real.phy"));
  // The two names answer two prompts, and "y" then confirms the settings. The prompts differ: a
  // bad name from the command line leads to "Please enter a file name", a bad name typed in leads
  // to "please enter alternative name".
  kwtest::RunResult r = runprogram(dir, {"nothere.phy"}, "alsonot.phy\nreal.phy\ny\n");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "\n\n\nCannot open file 'nothere.phy' for reading: No such file or "
                              "directory\n\n\nPlease enter a file name for the sequence data: "
                              "\nCannot open file 'alsonot.phy' for reading: No such file or "
                              "directory\nFile 'alsonot.phy' not found, please enter alternative "
                              "name: \n"));
  EXPECT_TRUE(contains(r.out, "Input data set (real.phy) contains 8 sequences"));
}

TEST(Run, ABadOptionValueEndsTheRunWithStatus1) {
  TempDir dir;
  std::filesystem::copy_file(example, dir.file("real.phy"));
  for (const char* arg : {"-threads=-1", "-threads=abc", "-prefix="}) {
    kwtest::RunResult r = runprogram(dir, {arg, "real.phy"}, "y\n");
    EXPECT_EQ(r.status, 1) << arg;
    EXPECT_TRUE(contains(r.out, std::string("Unable to proceed (bad value in commandline parameter 1 \"") +
                                    arg + "\")\n"))
        << arg;
    // Without a usable prefix the report would be named after the alignment, so its absence shows
    // that the run stopped before writing it. The cases share one directory, so a report left by
    // an earlier case would fail the later ones too.
    EXPECT_FALSE(std::filesystem::exists(dir.file("real.phy.kwadrix")));
  }
}

// A file that cannot be opened is named with the system's reason before
// the prompt for another name; with no input left the run ends.
TEST(Run, AFileThatCannotBeOpenedIsNamedWithItsReason) {
  TempDir dir;
  std::filesystem::copy_file(example, dir.file("real.phy"));
  struct Case {
    std::vector<std::string> args;
    std::string input, message;
  };
  // The cases cover an alignment, a parameter file and an output file. The first two fail before
  // any answer is needed; the third needs its settings confirmed first, because the report is
  // opened only after that.
  const Case cases[] = {
      {{"nothere.phy"}, "", "Cannot open file 'nothere.phy' for reading: No such file or directory"},
      {{"-param=noparams", "real.phy"}, "",
       "Cannot open file 'noparams' for reading: No such file or directory"},
      {{"-prefix=nodir/out", "real.phy"}, "k\nk\nk\ny\n",
       "Cannot open file 'nodir/out.kwadrix' for writing: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    kwtest::RunResult r = runprogram(dir, c.args, c.input);
    EXPECT_EQ(r.status, 1);
    // The prompt goes on with the kind of file wanted, which differs between the cases, so only
    // the shared part is compared.
    EXPECT_TRUE(contains(r.out, "\n\n\n" + c.message + "\n\n\nPlease enter a file name for the "));
    EXPECT_TRUE(r.out.ends_with("\n\n\nUnable to proceed (end of input while waiting for a file "
                                "name)\n\n\n"));
  }
}

TEST(Run, AMalformedAlignmentEndsWithStatus1AndWritesNothing) {
  TempDir dir;
  // The dot is the fifth character of the sequence, counted after the ten-column name. The header
  // promises four sequences, yet the error names the dot, so the row is checked before the missing
  // ones are noticed.
  dir.write("bad.phy", "4 8\na         ACGT.CGT\n");
  kwtest::RunResult r = runprogram(dir, {"bad.phy"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.ends_with(
      "\n\n\nUnable to proceed (invalid character '.' at position 5 in first sequence)\n"
      "bad.phy, line 2: '.' stands for the first sequence's character\n\n\n"));
  std::vector<std::string> files;
  // Names starting with a dot belong to the test helper and are skipped. A single file is
  // expected, so the unspecified order of the directory listing does no harm.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    if (e.path().filename().string()[0] != '.') files.push_back(e.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"bad.phy"});
}

TEST(Run, ClickStartedProgramAsksForItsArgumentsAndWaitsAtTheEnd) {
  TempDir dir;
  std::filesystem::copy_file(example, dir.file("hiv.phy"));
  // The name of the link brings up the questions: started under its usual name without arguments,
  // the program goes straight to its input file.
  std::filesystem::create_symlink(KW_BINARY, dir.file("kwadrix-click"));
  // Yes, one parameter, extend with a second, confirm, confirm the settings;
  // the final newline ends the wait.
  kwtest::RunResult r =
      runprogram(dir, {}, "y\n-randseed=3\ne\nhiv.phy\ny\ny\n\n", dir.file("kwadrix-click"));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "\nYou seem to have click-started this program,"
                              "\ndo you want to enter commandline parameters: [y]es, [n]o: "
                              "\nEnter single parameter [! for none]: "
                              "\nCurrent commandline: -randseed=3 "
                              "\nQuit [q]; confirm [y], extend [e], delete last [l], delete all [a]: "));
  EXPECT_TRUE(contains(r.out, "RANDOM SEED: 3\n"));
  EXPECT_TRUE(contains(r.out, "Input data set (hiv.phy)"));
  EXPECT_TRUE(r.out.ends_with("\npress [return] to finish: ")) << r.out;

  // Here "!" enters no parameter and "q" quits, which counts as a normal end with status 0 and
  // comes before a seed is chosen.
  kwtest::RunResult q = runprogram(dir, {}, "y\n!\nq\n", dir.file("kwadrix-click"));
  EXPECT_EQ(q.status, 0);
  EXPECT_FALSE(contains(q.out, "RANDOM SEED"));

  // Input stops after one parameter, before it is confirmed, and the run must fail instead of
  // going on with what it has.
  kwtest::RunResult eof = runprogram(dir, {}, "y\n-wqf\n", dir.file("kwadrix-click"));
  EXPECT_EQ(eof.status, 1);
  EXPECT_TRUE(contains(eof.out, "Unable to proceed (end of input while entering command line parameters)"));
}

}  // namespace

namespace {

TEST(Run, UnattendedRunsWithAParameterFileGuessTheDataTypeAndConfirm) {
  struct Case {
    std::string file, guess, typeline;
  };
  const Case cases[] = {
      {"brown5.dna.phy", "(consists very likely of nucleotides)\n",
       " d          Type of sequence input data?  Auto: Nucleotides\n"},
      {"hivrt8.aa.phy", "(consists very likely of amino acids encoded on nuclear DNA)\n",
       " d          Type of sequence input data?  Auto: Amino acids\n"},
      {"hymenoptera107.bin.phy", "(consists very likely of binary state data)\n",
       " d          Type of sequence input data?  Auto: Binary states\n"},
  };
  for (const Case& c : cases) {
    // A fresh directory for each case keeps the outputs, which all use the prefix "out", apart.
    TempDir dir;
    // After the three "k" lines, "w" switches the rate model to the Gamma line expected below. The
    // "y" must come last, since it ends the menu.
    dir.write("params", "k\nk\nk\nw\ny\n");  // distances only
    kwtest::RunResult r =
        runprogram(dir, {"-param=params", "-prefix=out", std::string(KW_TESTDATA) + "/" + c.file});
    EXPECT_EQ(r.status, 0) << c.file << r.out;
    EXPECT_TRUE(contains(r.out, c.guess)) << c.file;
    EXPECT_TRUE(contains(r.out, c.typeline)) << c.file;
    EXPECT_TRUE(contains(r.out, " w          Model of rate heterogeneity?  Gamma distributed rates\n"))
        << c.file;
    EXPECT_TRUE(contains(r.out, "\nAll results written to disk:\n")) << c.file;
  }
}

TEST(Run, AParameterFileWithoutConfirmationStopsTheRun) {
  TempDir dir;
  // The one line is a valid setting, so the failure comes only from the missing "y": the end of
  // the file does not count as consent.
  dir.write("params", "w\n");
  kwtest::RunResult r = runprogram(dir, {"-param=params", example});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "Unable to proceed (input ended before the settings were confirmed)"));
}

}  // namespace

namespace {

TEST(Run, AUserTreeFileIsUsedForTheEstimationAndMustHoldATree) {
  TempDir dir;
  std::filesystem::copy_file(std::string(KW_TESTDATA) + "/brown5.dna.phy", dir.file("brown5.phy"));
  std::filesystem::copy_file(std::string(KW_TESTDATA) + "/brown5.tre", dir.file("brown5.tre"));
  // The tree file is the second plain argument. Its presence alone selects user trees, as the
  // input merely confirms the menu.
  kwtest::RunResult r = runprogram(dir, {"brown5.phy", "brown5.tre"}, "y\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " k                Tree search procedure?  Evaluate user defined trees\n"));
  // With a user tree file, the report takes its name from that file and not from the alignment.
  std::string report = kwtest::readfile(dir.file("brown5.tre.kwadrix"));
  EXPECT_TRUE(contains(report, "User tree file name: brown5.tre\n"));
  EXPECT_TRUE(contains(report, "Parameter estimation uses: 1st user tree (for substitution process and rate variation)\n"));

  // (A bracket without its ';' would be a tree cut off, refused with its place.)
  dir.write("empty.tre", "no tree here\n");
  kwtest::RunResult none = runprogram(dir, {"brown5.phy", "empty.tre"}, "y\n");
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(none.out.ends_with("Unable to proceed (no tree in input tree file)\n\n\n"));
}

}  // namespace

namespace {

// A run that needs more memory than the machine has is refused before
// anything large is allocated: the quartet store of 4000 taxa alone takes 5 TB.
TEST(Run, ARunNeedingMoreMemoryThanTheMachineHasIsRefusedAtOnce) {
  // Four out of 4000 taxa can be chosen in about 1.07e13 ways, so even half a byte for each
  // quartet comes to some 5 TB. The test relies on the machine having less memory than the run
  // needs.
  TempDir dir;
  std::string text = "4000 8\n";
  const char* bases = "ACGT";
  for (int i = 0; i < 4000; i++) {
    char name[16];
    // This pads each name to exactly ten columns, "t" and nine for the number: 42 gives "t42" and
    // seven blanks. With the closing null that is 11 of the 16 bytes.
    std::snprintf(name, sizeof name, "t%-9d", i);
    text += name;
    // Each row starts at its own base and steps by 1 to 5 places: row 0 is ACGTACGT, row 1 is
    // TCTCTCTC. The rows repeat after 20, which does not matter because the run must stop before
    // analysing them.
    for (int j = 0; j < 8; j++) text += bases[(i * 7 + j * (i % 5 + 1)) % 4];
    text += "\n";
  }
  dir.write("big.phy", text);
  dir.write("params", "y\n");
  kwtest::RunResult r = runprogram(dir, {"-param=params", "big.phy"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.out, "The run will need about ")) << r.out;
  EXPECT_TRUE(contains(r.out, "Unable to proceed (the run needs about ")) << r.out;
  // The estimate and the refusal are both printed, but no quartet work may have begun.
  EXPECT_FALSE(contains(r.out, "Computing quartet"));
}

}  // namespace
