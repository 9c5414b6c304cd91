/*
 * Checks how file names are built, how files are opened with a question for another name when one
 * fails, and how outputs are closed. The names live in the shared kw::settings, so tests that
 * depend on them begin with kwtest::defaultsettings. The openers take the stream that answers are
 * read from, which lets a test supply typed names as text, and kwtest::capture returns the printed
 * text and exit status even when the run is stopped. A lost write is noticed when the output goes
 * through kw::checkwritten or kw::closefile.
 */
#include "base/files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "support.hpp"

namespace {

using kw::settings;

TEST(FileNames, DefaultsStayWithoutAPrefix) {
  kwtest::defaultsettings();
  EXPECT_EQ(settings.filenames.infilename, "infile");
  EXPECT_EQ(settings.filenames.outfilename, "outfile");
  EXPECT_EQ(settings.filenames.outtreename, "outtree");
  EXPECT_EQ(settings.filenames.outlmepsname, "outlm.eps");
  EXPECT_EQ(settings.filenames.nexallname, "outall.nex");
  EXPECT_EQ(settings.filenames.nexptordername, "outptorder.nex");
  EXPECT_EQ(settings.filenames.nexptsplitsname, "outptsplits.nex");
}

// The first argument picks the prefix: 1 the alignment's name, 2 the tree file's, 4 the one in
// fileprefixname. The second, when 1, gives the three nex outputs one common name, p.nex; with 0
// two of them get ptorder or ptsplits before the ending. Names are built anew from the prefix, so
// suffixes of an earlier call do not pile up.
TEST(FileNames, PrefixNamesFollowTheAlignmentTreeOrGivenPrefix) {
  kwtest::defaultsettings();
  settings.filenames.infilename = "data.phy";
  settings.filenames.intreename = "trees.tre";
  kw::setfilenames(1, 1);
  EXPECT_EQ(settings.filenames.outfilename, "data.phy.kwadrix");
  EXPECT_EQ(settings.filenames.outtreename, "data.phy.tree");
  EXPECT_EQ(settings.filenames.outdistname, "data.phy.dist");
  EXPECT_EQ(settings.filenames.ptsplitsfilename, "data.phy.splits");
  EXPECT_EQ(settings.filenames.insubsetmatrname, "data.phy.subsetmatr");
  EXPECT_EQ(settings.filenames.infilename, "data.phy");  // never rebuilt
  kw::setfilenames(2, 1);
  EXPECT_EQ(settings.filenames.outlmsvgname, "trees.tre.svg");
  EXPECT_EQ(settings.filenames.intreename, "trees.tre");

  kw::settings.fileprefixname = "p";
  kw::setfilenames(4, 1);
  EXPECT_EQ(settings.filenames.nexallname, "p.nex");
  EXPECT_EQ(settings.filenames.nexptordername, "p.nex");
  EXPECT_EQ(settings.filenames.nexptsplitsname, "p.nex");
  kw::setfilenames(4, 0);
  EXPECT_EQ(settings.filenames.nexallname, "p.nex");
  EXPECT_EQ(settings.filenames.nexptordername, "p.ptorder.nex");
  EXPECT_EQ(settings.filenames.nexptsplitsname, "p.ptsplits.nex");
}

TEST(FileNames, MyfgetsReadsOneLineOfAtMost99Characters) {
  // A lone \r, a lone \n and the pair \r\n each end one line. Of the 120 x the first call takes 99
  // and leaves 21 for the next, so nothing of a long line is lost. At the end of the stream the
  // result is an empty string, the same as for an empty line.
  std::FILE* in =
      kwtest::textstream("first\rsecond\n" + std::string(120, 'x') + "\nlast\r\n\r\ncrlf\r\n");
  EXPECT_EQ(kw::myfgets(in), "first");
  EXPECT_EQ(kw::myfgets(in), "second");
  EXPECT_EQ(kw::myfgets(in), std::string(99, 'x'));
  EXPECT_EQ(kw::myfgets(in), std::string(21, 'x'));
  EXPECT_EQ(kw::myfgets(in), "last");
  EXPECT_EQ(kw::myfgets(in), "");  // the empty line, ended by "\r\n" as the line before
  EXPECT_EQ(kw::myfgets(in), "crlf");
  EXPECT_EQ(kw::myfgets(in), "");
  std::fclose(in);
}

TEST(FileOpening, AGivenNameThatOpensNeedsNoPrompt) {
  kwtest::TempDir dir;
  std::string name = dir.write("exists", "x");
  std::FILE* fp = nullptr;
  // Starts at -1 so that a call that stopped early cannot pass for the 0 that means the given name
  // was used.
  int r = -1;
  kwtest::Outcome o = kwtest::capture([&] { r = kw::openfiletoread(&fp, name, "sequence data", stdin); });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(o.out, "");
  ASSERT_NE(fp, nullptr);
  std::fclose(fp);
}

TEST(FileOpening, TypedNamesAreTriedUntilOneOpens) {
  kwtest::TempDir dir;
  std::string good = dir.write("good", "x");
  std::string name = dir.file("missing");
  std::FILE* in = kwtest::textstream(dir.file("nope") + "\n" + good + "\n");
  std::FILE* fp = nullptr;
  int r = -1;
  kwtest::Outcome o = kwtest::capture([&] { r = kw::openfiletoread(&fp, name, "sequence data", in); });
  std::fclose(in);
  // A typed name was used, so the result is 1 and name now holds the path that opened.
  EXPECT_EQ(r, 1);
  EXPECT_EQ(name, good);
  EXPECT_EQ(o.out, "\n\n\nCannot open file '" + dir.file("missing") +
                       "' for reading: No such file or directory"
                       "\n\n\nPlease enter a file name for the sequence data: "
                       "\nCannot open file '" + dir.file("nope") +
                       "' for reading: No such file or directory\nFile '" + dir.file("nope") +
                       "' not found, please enter alternative name: \n");
  ASSERT_NE(fp, nullptr);
  std::fclose(fp);
}

TEST(FileOpening, ElevenFailedTypedNamesEndTheRun) {
  kwtest::defaultsettings();
  kwtest::TempDir dir;
  std::string script;
  // Twelve lines are one more than can be used, so the run ends by the limit and not by the end of
  // the input. no0 to no9 each bring a new question, 10 in all, and no10 quits without a message
  // of its own. The directory nodir does not exist, which makes writing fail as reading does.
  for (int i = 0; i < 12; i++) script += dir.file("nodir/no" + std::to_string(i)) + "\n";
  for (bool writing : {false, true}) {
    std::FILE* in = kwtest::textstream(script);
    std::string name = dir.file("nodir/given");
    std::FILE* fp = nullptr;
    kwtest::Outcome o = kwtest::capture([&] {
      if (writing)
        kw::openfiletowrite(name, "general output", in);
      else
        kw::openfiletoread(&fp, name, "user trees", in);
    });
    std::fclose(in);
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    const std::string again = writing ? "' not created, please enter other name: "
                                      : "' not found, please enter alternative name: ";
    size_t count = 0;
    for (size_t p = 0; (p = o.out.find(again, p)) != std::string::npos; p++) count++;
    EXPECT_EQ(count, 10u);  // the 11th typed name quits instead of asking again
    EXPECT_NE(o.out.find("nodir/no9" + again), std::string::npos);
    const std::string reason = std::string("' for ") + (writing ? "writing" : "reading") +
                               ": No such file or directory\n";
    EXPECT_NE(o.out.find("\nCannot open file '" + dir.file("nodir/no9") + reason + "File '"),
              std::string::npos);
    EXPECT_EQ(o.out.find("nodir/no10"), std::string::npos);
    EXPECT_TRUE(o.out.ends_with("\n\n\nToo many trials - quitting ...\n"));
  }
}

// Running out of input has its own message and does not count as a failed name, so the question
// appears once and the limit of trials plays no part.
TEST(FileOpening, TheEndOfTheInputStopsTheRunAtOnce) {
  kwtest::defaultsettings();
  kwtest::TempDir dir;
  std::FILE* in = kwtest::textstream("");
  std::string name = dir.file("missing");
  std::FILE* fp = nullptr;
  kwtest::Outcome o = kwtest::capture([&] { kw::openfiletoread(&fp, name, "sequence data", in); });
  std::fclose(in);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "\n\n\nCannot open file '" + name + "' for reading: No such file or directory"
            "\n\n\nPlease enter a file name for the sequence data: "
            "\n\n\nUnable to proceed (end of input while waiting for a file name)\n\n\n");
}

}  // namespace

namespace {

// Outputs are checked when they are closed (and where a phase ends):
// buffered bytes that never reach the file, or a file that cannot be
// closed, stop the run, naming it and the reason; an output written whole,
// or a stream read from, passes.
TEST(FileClosing, AnOutputThatCannotBeWrittenWholeEndsTheRun) {
  kwtest::TempDir dir;
  struct Case {
    const char* what;
    std::string name;
    bool check;          // checkwritten before closing
    int bytes;           // written before the check or close
    bool closedunder;    // its descriptor closed beneath the stream first
    const char* reason;
  };
  // On Linux /dev/full opens like a file but refuses written bytes for lack of space. One byte
  // stays in the stream's buffer, so its loss shows when the close flushes it. 100000 bytes
  // overflow the buffer during the fputc loop, whose results are ignored, and the error must still
  // be reported at the close.
  const Case cases[] = {
      {"one byte, at the close", "/dev/full", false, 1, false, "No space left on device"},
      {"more than a buffer, at the close", "/dev/full", false, 100000, false,
       "No space left on device"},
      {"at a phase end", "/dev/full", true, 10, false, "No space left on device"},
      {"nothing buffered, the close fails", dir.file("closed"), false, 0, true,
       "Bad file descriptor"},
      {"buffered bytes, the descriptor gone", dir.file("gone"), false, 5, true,
       "Bad file descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = c.name;
    kw::Output out;
    kwtest::Outcome o = kwtest::capture([&] {
      out = kw::openfiletowrite(name, "general output", stdin);
      // The stream does not learn that its descriptor is closed. Nothing may open a file between
      // here and closefile, since the system could hand out the same number again and the close
      // would then succeed on the wrong file.
      if (c.closedunder) ::close(fileno(out.fp()));
      for (int i = 0; i < c.bytes; i++) std::fputc('x', out.fp());
      if (c.check) kw::checkwritten(out);
      kw::closefile(out);
    });
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "\n\n\nUnable to proceed (file '" + c.name + "' could not be written: " +
                         c.reason + ")\n\n\n");
    // A failed check leaves the output open (closed unchecked when it goes),
    // a failed close does not.
    EXPECT_EQ(out.isopen(), c.check);
  }

  std::string name = dir.file("whole");
  kwtest::Outcome o = kwtest::capture([&] {
    kw::Output out = kw::openfiletowrite(name, "general output", stdin);
    std::fputs("all of it\n", out.fp());
    kw::checkwritten(out);
    kw::closefile(out);
    kw::closefile(out);  // closed already: nothing
    std::FILE* full = std::fopen("/dev/full", "w");  // no output: closed unchecked
    std::fputc('x', full);
    kw::closefile(full);
  });
  EXPECT_FALSE(o.exited) << o.out;
  EXPECT_EQ(kwtest::readfile(name), "all of it\n");
}

// A retyped name is the output's name, which its failures print.
TEST(FileClosing, AnOutputIsNamedAsItWasOpened) {
  // The given path lies in a missing directory, so the answer /dev/full is opened instead and the
  // write fails at the close. The printed text starts with the question, hence the check of its
  // end alone.
  kwtest::TempDir dir;
  std::FILE* in = kwtest::textstream("/dev/full\n");
  std::string name = dir.file("nodir/given");
  kw::Output out;
  kwtest::Outcome o = kwtest::capture([&] {
    out = kw::openfiletoappend(name, "general output", in);
    std::fputc('x', out.fp());
    kw::closefile(out);
  });
  std::fclose(in);
  EXPECT_EQ(name, "/dev/full");
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.out.ends_with(
      "\n\n\nUnable to proceed (file '/dev/full' could not be written: No space left on device)"
      "\n\n\n"))
      << o.out;
  // A temporary file has no name that a user typed, so its purpose serves as the name.
  const kw::Output temp = kw::opentempfile("consensus tree");
  EXPECT_EQ(temp.name(), "temporary file for the consensus tree");
}

}  // namespace
