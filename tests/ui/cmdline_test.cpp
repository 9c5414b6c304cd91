/*
 * Feeds argument lists to the command line scanner and checks what they leave behind: the global
 * settings, the text on both output streams, and whether and with which status the run ended. The
 * scanner tests go through one helper that puts the settings back to their defaults before it
 * scans, so no test depends on an earlier one, but a check of the settings must come before the
 * next scan overwrites them. Expected texts are mostly compared whole, so a changed message or
 * stream shows up here. The tests of click names and of quoting call their functions directly and
 * use no settings.
 */
#include "ui/cmdline.hpp"

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "support.hpp"

namespace {

using kw::settings;

// The program name goes in at index 0, as in a real argument vector, so the first argument of a
// test is parameter 1 in the messages. The vector is taken by value, which keeps the caller's list
// unchanged. An exit inside the scan comes back as exited and status in the outcome, while the
// settings made up to then stay readable.
kwtest::Outcome scan(std::vector<std::string> args) {
  kwtest::defaultsettings();
  args.insert(args.begin(), "kwadrix");
  return kwtest::capture([&args] { kw::scanarguments(args); });
}

// Each row starts from the defaults, so the order of rows does not matter. Within a row the order
// does: -wqlb followed by -wqlta must leave only the second format on, and -threads=12 followed by
// -threads=0 must end at 0.
TEST(CommandLine, OptionsSetTheirSettings) {
  struct Case {
    std::vector<std::string> args;
    // Reads the global settings, so it must be called after the scan of its own row and before the
    // next one.
    std::function<bool()> holds;
  };
  const Case cases[] = {
      {{"-randseed=42"}, [] { return settings.randseed == 42; }},
      {{"-randseed42"}, [] { return settings.randseed == 42; }},
      {{"-wqlb"}, [] { return settings.savequartlh_optn && settings.saveqlhbin_optn && !settings.saveqlhblen_optn; }},
      {{"-wqlb", "-wqlta"}, [] { return settings.saveqlhblen_optn && !settings.saveqlhbin_optn; }},
      {{"-wslb"}, [] { return settings.savesitelhb_optn && settings.savesitelh_optn; }},
      {{"-wsrb"}, [] { return settings.savesiterateb_optn && settings.savesiterate_optn; }},
      {{"-quartmlexact"}, [] { return settings.quartcrit_optn == 1 && settings.approxqp_optn == 0; }},
      {{"-quartNJ"}, [] { return settings.quartcrit_optn == 4; }},
      {{"-rootqonly"}, [] { return settings.rootquartsonly_optn && settings.rootstart_optn; }},
      {{"-ordino"}, [] { return settings.fixedorder_optn && settings.readquart_optn && !settings.dotreelh_optn; }},
      {{"-rssm"}, [] { return settings.readsubset_optn && settings.readquart_optn; }},
      {{"-nexsep"}, [] { return settings.savenexus_optn && !settings.savenexusjoin_optn; }},
      {{"-nexsep", "-nexus"}, [] { return settings.savenexusjoin_optn == 1; }},
      {{"-wallnex"}, [] { return settings.savenexusptorder_optn && settings.savenexusptsplits_optn; }},
      {{"-lmapsvg"}, [] { return settings.lmapsvg_optn && !settings.lmapeps_optn; }},
      {{"-notreetest", "-notreelh"}, [] { return !settings.dotreetest_optn && !settings.dotreelh_optn; }},
      {{}, [] { return settings.treesvg_optn == 1; }},
      {{"-notreesvg"}, [] { return settings.treesvg_optn == 0 && settings.dotreetest_optn; }},
      {{"-consmrel"}, [] { return settings.conssub50_optn == 1; }},
      {{"-voting=6"}, [] { return settings.pstep_voting_optn == 6; }},
      {{"-param=params.txt"}, [] { return settings.paramfile_optn && settings.paramfilename == "params.txt"; }},
      {{"-param=params.txt", "-param=-"}, [] { return settings.paramfile_optn == 0; }},
      {{"-threads=1"}, [] { return settings.numthreads == 1; }},
      {{"-threads=12", "-threads=0"}, [] { return settings.numthreads == 0; }},
      {{"-nosimd"}, [] { return settings.nosimd_optn == 1; }},
      {{}, [] { return settings.informat_optn == 0; }},
      {{"-format=FASTA"}, [] { return settings.informat_optn == 3; }},
      {{"-format=nexus", "-format=relaxed"}, [] { return settings.informat_optn == 2; }},
      {{"-format=clustal"}, [] { return settings.informat_optn == 5; }},
  };
  for (const Case& c : cases) {
    kwtest::Outcome o = scan(c.args);
    EXPECT_FALSE(o.exited);
    EXPECT_TRUE(c.holds()) << c.args[0];
    // A row whose expected values equal the defaults would also hold if its option were ignored,
    // so the warning for unknown options is looked for too. Standard error need not be empty,
    // since a valid option may announce itself there, as the voting scheme does.
    EXPECT_EQ(o.err.find("not recognized"), std::string::npos) << c.args[0] << o.err;
  }
}

// Names and options share one numbering: a.phy and t.tre are parameters 2 and 3, so the surplus
// name is reported as 4. Option names are matched by case, which makes -quartnj unknown although
// -quartNJ is valid, and -threads without its equals sign is unknown as well.
TEST(CommandLine, UnknownOptionsAndSurplusNamesWarnAndAreIgnored) {
  kwtest::Outcome o = scan({"-quartnj", "a.phy", "t.tre", "third", "-threads"});
  EXPECT_FALSE(o.exited);
  EXPECT_EQ(o.err,
            "WARNING: commandline parameter 1 not recognized (\"-quartnj\")\n"
            "WARNING: commandline parameter 4 not recognized (\"third\")\n"
            "WARNING: commandline parameter 5 not recognized (\"-threads\")\n");
  EXPECT_EQ(o.out, "Input file: a.phy\nUsertree file: t.tre\n");
  // The misspelt option must leave the criterion alone; -quartNJ would have made it 4.
  EXPECT_EQ(settings.quartcrit_optn, 0);
}

// A value an option cannot take ends the run with status 1 and says what
// the option takes; nothing runs on with another value than the one asked.
TEST(CommandLine, BadOptionValuesAreRefused) {
  struct Case {
    std::string arg;
    std::string expected;  // the line under the message
    // Text expected on standard error besides the refusal on standard output; only the row with a
    // voting scheme out of range gives one.
    std::string err = "";
  };
  const std::string threads = "-threads= takes the number of threads, from 1 to 1024, or 0 for all cores";
  const std::string seed = "-randseed<#> and -randseed=<#> take a whole number from 0 up";
  const std::string voting = "-voting<#> and -voting=<#> take the number of a voting scheme";
  // The thread rows cover a sign, letters, trailing letters, no digits, one above the limit, and
  // 20 digits, which is more than 64 bits hold and must be refused, not wrapped round to some
  // valid count. -voting13 is a readable number outside 1 to 12, so it gets a warning of its own
  // before the common refusal.
  const Case cases[] = {
      {"-threads=-1", threads},
      {"-threads=abc", threads},
      {"-threads=4x", threads},
      {"-threads=", threads},
      {"-threads=1025", threads},
      {"-threads=99999999999999999999", threads},
      {"-randseed=x", seed},
      {"-randseed", seed},
      {"-randseed=-5", seed},
      {"-randseed12abc", seed},
      {"-voting=abc", voting},
      {"-voting13", voting, "WARNING: 13 is not a valid voting scheme (1..12)\n"},
      {"-prefix=", "-prefix= must be followed by the prefix of the output files"},
      {"-param=", "-param= must be followed by the name of the parameter file, or - for standard input"},
      {"-format=xml", "-format= takes phylip, relaxed, fasta, nexus or clustal"},
      {"-format=", "-format= takes phylip, relaxed, fasta, nexus or clustal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    // The file name comes first, so the bad option is parameter 2, and the line announcing the
    // file shows that arguments before it were already handled.
    kwtest::Outcome o = scan({"data.phy", c.arg});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "Input file: data.phy\n\n\n\nUnable to proceed (bad value in commandline "
                     "parameter 2 \"" + c.arg + "\")\n" + c.expected + "\n\n\n");
    EXPECT_EQ(o.err, c.err);
  }
}

// The announcement goes to standard error although nothing is wrong, and it is the only text
// there.
TEST(CommandLine, VotingSchemeIsAnnouncedByName) {
  kwtest::Outcome o = scan({"-voting6"});
  EXPECT_EQ(o.err, "voting scheme set to 6! \"normalized (path-bonus - path-penalty) = SQP\"\n");
}

// setprefix_optn records where the prefix came from: 1 for the alignment's name, 2 for the tree
// file's, 4 for -prefix=. A higher source replaces a lower one.
TEST(CommandLine, PrefixComesFromTheTreeFileUnlessGivenExplicitly) {
  scan({"data.phy"});
  EXPECT_EQ(settings.setprefix_optn, 1);
  EXPECT_EQ(kw::settings.filenames.outfilename, "data.phy.kwadrix");
  EXPECT_EQ(kw::settings.filenames.outtreename, "data.phy.tree");

  // The tree file takes over the prefix only; the alignment keeps its own name as input.
  scan({"data.phy", "trees.tre"});
  EXPECT_EQ(settings.setprefix_optn, 2);
  EXPECT_EQ(kw::settings.filenames.outfilename, "trees.tre.kwadrix");
  EXPECT_EQ(kw::settings.filenames.infilename, "data.phy");
  EXPECT_EQ(kw::settings.filenames.intreename, "trees.tre");

  // Both orders are tried because a file name read after -prefix= must not replace the explicit
  // prefix.
  for (auto args : {std::vector<std::string>{"-prefix=run1", "data.phy"},
                    std::vector<std::string>{"data.phy", "-prefix=run1"}}) {
    kwtest::Outcome o = scan(args);
    EXPECT_EQ(settings.setprefix_optn, 4);
    EXPECT_EQ(kw::settings.filenames.outfilename, "run1.kwadrix");
    EXPECT_NE(o.out.find("PREFIX set to = \"run1\"\n"), std::string::npos);
  }

  // With no names at all the output keeps its default name, and nothing of the run1 prefix from
  // the scan before remains.
  scan({});
  EXPECT_EQ(kw::settings.filenames.outfilename, "outfile");
}

TEST(CommandLine, NamesLongerThan2047CharactersStopTheRun) {
  for (const std::string& arg :
       {std::string(2048, 'a'), "-prefix=" + std::string(2048, 'a'), "-param=" + std::string(2048, 'a')}) {
    kwtest::Outcome o = scan({arg});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "Unable to proceed (filename too long)\nYou may want to recompile with FILENAMELENGTH>2048\n\n\n");
  }
  // The other side of the limit: 2047 characters pass where 2048 stop the run.
  EXPECT_FALSE(scan({std::string(2047, 'a')}).exited);
}

TEST(CommandLine, HelpAndVersionEndTheRunAtOnce) {
  struct Case {
    std::string arg;
    int status;
    // Only the beginning is compared, as the usage texts are long.
    std::string first;  // the beginning of standard error
  };
  const Case cases[] = {
      {"-h", 1, "\n\nUsage: kwadrix [-h] [options] [ Infilename [ UserTreeFilename ] ]\n\n  -h               - print usage\n"},
      {"-help", 1, "\n\nUsage: kwadrix [-h]"},
      {"-hhh", 2, "\n\nUsage: kwadrix [options] [ Infilename [ UserTreeFilename ] ]\n\n  -h               - print usage\n"},
      {"-V", 0, "kwadrix (kwadrix) " KW_VERSION "\n"},
      {"--version", 0, "kwadrix (kwadrix) " KW_VERSION "\n"},
  };
  for (const Case& c : cases) {
    // The arguments after the tested one are bait: had the scan gone on, -wqf would have changed a
    // setting and data.phy would have been announced on standard output.
    kwtest::Outcome o = scan({c.arg, "-wqf", "data.phy"});
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, c.status) << c.arg;
    EXPECT_EQ(o.err.substr(0, c.first.size()), c.first) << c.arg;
    EXPECT_EQ(settings.savequart_optn, 0) << "later options are not examined";
    EXPECT_EQ(o.out, "");
  }
}

// Every option of the command line (its table, and -threads=), each named
// at the start of a line of the short usage text.
TEST(CommandLine, ShortUsageTextNamesEveryOption) {
  const std::string text = scan({"-h"}).err;
  for (const char* option :
       {"-prefix=", "-param=", "-wallptrees", "-wlmaptab", "-lmapeps", "-lmapsvg", "-wqlb", "-wqla",
        "-wqltb", "-wqlta", "-wqf", "-rqf", "-wmxsf", "-mosaix", "-wsf", "-wsnex", "-witnex",
        "-wallnex", "-nexsep", "-nexjoin", "-nexus", "-bestq", "-quartml", "-quartmlapprox",
        "-quartmlexact", "-quartmp", "-quartme", "-quartNJ", "-printrmat", "-hhh", "-sub50",
        "-rootstart", "-rootqonly", "-consmrel", "-ordino", "-wslb", "-wsl", "-wsrb", "-wsr",
        "-wtstv", "-weditdist", "-wsitefreqs", "-V", "-version", "-h", "-randseed", "-voting",
        "-consensus", "-usebranch", "-rssm", "-qsupport", "-notreetest", "-notreelh",
        "-notreesvg", "-threads=", "-format="}) {
    const std::string name = option;
    bool listed = false;
    // One name can begin another: the search for -wsl may hit the line of -wslb first. A hit
    // followed by the wrong character is therefore passed over and the search goes on one
    // character further.
    for (std::size_t p = text.find("\n  " + name); p != std::string::npos && !listed;
         p = text.find("\n  " + name, p + 1)) {
      // The match is a newline, two spaces and the name, so the next character is at p + 3 + the
      // name's length. If the text ended there, the string's terminating zero would be read, which
      // counts as not listed.
      const char after = text[p + 3 + name.size()];
      // A name ending in an equals sign is followed by its value, as in -prefix=XXX, so any
      // character but a line end will do.
      listed = after == ' ' || after == '<' || after == ',' || after == '#' ||
               (name.back() == '=' && after != '\n');
    }
    EXPECT_TRUE(listed) << name;
  }
}

TEST(CommandLine, UsageTextsHoldTheirLinesInOrder) {
  std::string shorttext = scan({"-h"}).err;
  std::string longtext = scan({"-hhh"}).err;
  // Other text may stand between the given lines. The result carries the first line that was not
  // found, so a failure names it.
  auto inorder = [](const std::string& text, const std::vector<std::string>& lines) {
    size_t p = 0;
    for (const std::string& l : lines) {
      size_t q = text.find(l, p);
      if (q == std::string::npos) return ::testing::AssertionFailure() << "missing or out of order: " << l;
      // Searching on from the end of the match enforces the order and keeps one stretch of text
      // from serving two entries.
      p = q + l.size();
    }
    return ::testing::AssertionSuccess();
  };
  EXPECT_TRUE(inorder(shorttext, {
      "  -prefix=XXX      - use 'XXX' as filename prefix instead of 'Infilename'\n",
      "  -param=YYY       - use file 'YYY' for parameter input (instead of stdin)\n",
      "  -consmrel        - perform consensus step below 50% to first incongruence,\n",
      "                     that is a 'relative mayority consensus' is built.\n",
      "  -randseed<#> \n",
      "  -consmrel    or \n",
      "  -sub50           - perform consensus step below 50% to first incongruence\n",
      "  -wsl             - write site llhs to PREFIX.sitelh (PHILIP-like)\n",
      "  -weditdist       - write pairwise substitutions counts to PREFIX.editdist\n",
      "  -wsitefreqs      - write site frequencies to PREFIX.sitefreqs\n",
      "  -nexsep          - write separate nexus files\n",
      "  UserTreeFilename - Filename of the treefile in PHYLIP format\n"}));
  // The search in order would accept extra text after the last line; this pins the end.
  EXPECT_TRUE(shorttext.ends_with("  UserTreeFilename - Filename of the treefile in PHYLIP format\n"));
  EXPECT_TRUE(inorder(longtext, {
      "  -randseed<#> or \n",
      "  -wlmaptab        - write likelihood map to PREFIX.lmaptab\n",
      "  -wqla            - write quart llhs to PREFIX.allquartlh (ASCII)[non-parallel]\n",
      "  -wallptrees      - write successively all puzzling trees to PREFIX.ptall\n",
      "  -mosaix        - write stats for Mosaix to PREFIX.mxstats\n",
      "  -quartnj         - use NJ for quartet evaluation (should be identical to ME)\n",
      "  -rssm            - read subset matrix from PREFIX.subsetmatr for missing data\n",
      "  -notreelh        - skip likelihood/branch length (QP or consensus)\n",
      "  -threads=<#>     - number of threads for quartet evaluation (default: all cores)\n",
      "  -voting=<#>      - use voting scheme <#> in the puzzling step (default=1)\n",
      "                       1: absolute (path-penalty) = QP\n",
      "                      12: normalized (subtree-bonus - subtree-penalty)\n",
      "  Infilename       - Filename of multiple sequence alignment in PHYLIP format\n",
      "\nNote: flags -wqlb, -wqla as well as -wqltb, -wqlta do exclude each other.\n",
      "\n  not yet implemented in this version:\n",
      "  -wsnex=<#>       - write splits with > <#>% occurence - nexus format [not yet]\n",
      "  -quartpars       - use parsimony to evaluate quartets                [not yet]\n\n"}));
  EXPECT_TRUE(longtext.ends_with("[not yet]\n\n"));
}

// The word may stand anywhere in the last component, at its end as in kwadrix-click or at its
// start as in Clickwadrix. Case is not simply ignored: click, Click and CLICK count, cLick does
// not.
TEST(CommandLine, ClickNamesAreFoundInTheLastPathComponentOnly) {
  EXPECT_TRUE(kw::isclickname("kwadrix-click"));
  EXPECT_TRUE(kw::isclickname("/usr/bin/Clickwadrix"));
  EXPECT_TRUE(kw::isclickname("CLICK"));
  EXPECT_FALSE(kw::isclickname("/click/kwadrix"));
  EXPECT_FALSE(kw::isclickname("kwadrix"));
  EXPECT_FALSE(kw::isclickname("clic"));
  EXPECT_FALSE(kw::isclickname("cLick"));
}

}  // namespace

namespace {

// Words of plain characters stay bare and others go in single quotes, where a shell expands
// nothing. A single quote cannot stand inside such quotes, so it closes them, adds an escaped
// quote and opens them again. An empty word becomes a pair of quotes, or it would vanish from the
// command.
TEST(CommandLine, TheCommandIsQuotedSoThatAShellRepeatsIt) {
  struct Case {
    std::vector<std::string> args;
    const char* text;
  };
  const Case cases[] = {
      {{"kwadrix", "-randseed=5", "data.phy"}, "kwadrix -randseed=5 data.phy"},
      {{"/opt/bin/kwadrix", "-prefix=run_1", "a+b,c:d@e%f.phy"},
       "/opt/bin/kwadrix -prefix=run_1 a+b,c:d@e%f.phy"},
      {{"kwadrix", "my data.phy"}, "kwadrix 'my data.phy'"},
      {{"kwadrix", "it's.phy"}, "kwadrix 'it'\\''s.phy'"},
      {{"kwadrix", ""}, "kwadrix ''"},
      {{"kwadrix", "$HOME;rm", "a*b"}, "kwadrix '$HOME;rm' 'a*b'"},
  };
  for (const Case& c : cases) EXPECT_EQ(kw::commandlinetext(c.args), c.text);
  // Each quoted text read back by a shell gives the words it was made of.
  const std::vector<std::string> words = {"printf", "[%s]", "my data", "it's", "", "$HOME;x"};
  // The shell's printf repeats its format for each remaining argument, so every word comes back in
  // its own brackets: the space in "my data" must not split it, the empty word must show as [],
  // and $HOME must stay unexpanded.
  const std::string cmd = kw::commandlinetext(words);
  std::FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[256] = {};
  const std::size_t got = std::fread(buf, 1, sizeof buf - 1, p);
  pclose(p);
  // The string is built from the count of bytes read, so exactly what the shell printed is
  // compared.
  EXPECT_EQ(std::string(buf, got), "[my data][it's][][$HOME;x]");
}

}  // namespace
