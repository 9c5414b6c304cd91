/*
 * Feeds small texts to the sequence reader and checks the alignment, the settings it changes and
 * the exact output it leaves. Refusals are a table of texts with their complete standard output,
 * run through one parameterised test; accepted files have tests of their own that look at rows,
 * names and warnings. Reads go through a captured call, so a reader that ends the program is seen
 * as an exit with a status. Since the reader works on shared global settings, these are reset
 * before a read, and whatever a test sets itself has to come after that reset. The last tests
 * cover the writers and the reading of a single name field.
 */
#include "align/phylip.hpp"
#include "align/readalign.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using kwtest::capture;

// What reading a text gave: the outcome and the alignment read.
struct Read : kwtest::Outcome {
  // Still default constructed if the reader stopped, so the tests look at it only after checking
  // exited.
  kw::Alignment al;
};

// The file name set here is the one the expected messages quote as data.phy. The stream is closed
// after the capture, on the same path for a normal return and for an exit.
Read readtext(const std::string& text) {
  kwtest::defaultsettings();
  kw::settings.filenames.infilename = "data.phy";
  std::FILE* fp = kwtest::textstream(text);
  Read r;
  // Only the base part is assigned, which leaves the alignment that the lambda has just stored in
  // r.al untouched.
  static_cast<kwtest::Outcome&>(r) = capture([fp, &r] { r.al = kw::readsequencefile(fp); });
  std::fclose(fp);
  return r;
}

// Built from pointer and length, so a missing or misplaced site shows up in the comparison as a
// different character and not as a shorter string.
std::string row(const kw::Alignment& al, int i) { return std::string(al.Seqchars[i], al.Maxseqc); }
// The name without its padding; the padded 10-character field is in Identif.
std::string name(const kw::Alignment& al, int i) { return al.Namestr[i]; }

// A text the reader must refuse and everything it must print while doing so, including warnings
// that come before the stop.
struct BadInput {
  // Serves twice, as the text shown for a failing parameter and as the source of the test's name,
  // so it has to differ between cases even after punctuation is replaced.
  const char* what;
  std::string text;
  std::string message;  // the whole of standard output
  // Called by googletest in place of its own printing of the struct, which keeps long or binary
  // texts out of the report.
  friend void PrintTo(const BadInput& b, std::ostream* os) { *os << b.what; }
};

// Needed by TEST_P as the carrier of the parameter; it adds nothing else.
class Malformed : public testing::TestWithParam<BadInput> {};

// Demands the whole of standard output, from the first newline to the last. A stray line before or
// after the message is therefore a failure, and a change of wording in the reader has to be made
// in the table too.
TEST_P(Malformed, StopsWithItsMessageAndStatus1) {
  const BadInput& c = GetParam();
  const Read o = readtext(c.text);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, c.message);
}

const std::string four = "a         ACGTACGT\nb         ACGTACGT\nc         ACGTACGT\nd         ACGTACGT\n";

// A stop of the reader: its message, then the line that says where.
std::string stopped(const std::string& message, const std::string& where) {
  // For a fault that has a place in the file. Faults in the header's numbers have no such second
  // line, and their messages are written out in the cases.
  return "\n\n\nUnable to proceed (" + message + ")\n" + where + "\n\n\n";
}

INSTANTIATE_TEST_SUITE_P(
    Reader, Malformed,
    testing::Values(
        BadInput{"empty", "", "\n\n\nUnable to proceed (missing number of sequences)\n\n\n"},
        BadInput{"binary junk", std::string("\x01\x02\xff\xfe\x00junk", 10),
                 "\n\n\nUnable to proceed (missing number of sequences)\n\n\n"},
        BadInput{"no sites", "5\n", "\n\n\nUnable to proceed (missing number of sites)\n\n\n"},
        BadInput{"sites not whole", "4 12.7\n" + four,
                 "\n\n\nUnable to proceed (number of sites '12.7' is not a whole number)\n\n\n"},
        BadInput{"sites with junk", "4 12x\n" + four,
                 "\n\n\nUnable to proceed (number of sites '12x' is not a whole number)\n\n\n"},
        BadInput{"sequences not whole", "4.0 8\n" + four,
                 "\n\n\nUnable to proceed (number of sequences '4.0' is not a whole number)\n\n\n"},
        BadInput{"two sequences", "2 8\na         ACGTACGT\nb         ACGTACGT\n",
                 "\n\n\nUnable to proceed (less than 3 sequences - no tree possible)\n\n\n"},
        BadInput{"zero sites", "4 0\n" + four, "\n\n\nUnable to proceed (no sequence sites)\n\n\n"},
        BadInput{"huge header", "1000000000 1000000000\n" + four,
                 "\n\n\nMore than 65538 sequences: No quartet puzzling available!!!\n"
                 "Parameter estimation, likelihood mapping, and tree testing is still "
                 "possible.\n\n\n"
                 "\n\n\nUnable to proceed (header declares 1000000000 sequences of length "
                 "1000000000, more than the file holds)\n\n\n"},
        BadInput{"count beyond an int", "99999999999999999999 8\n" + four,
                 "\n\n\nUnable to proceed (number of sequences too large)\n\n\n"},
        BadInput{"dot in first sequence", "4 8\na         ACGT.CGT\nb         ACGTACGT\n",
                 stopped("invalid character '.' at position 5 in first sequence",
                         "data.phy, line 2: '.' stands for the first sequence's character")},
        BadInput{"same name twice",
                 "4 8\na         ACGTACGT\nb         ACGTACGT\na         ACGTACGT\n",
                 stopped("multiple occurence of sequence name 'a'",
                         "data.phy, line 4: names must differ in their 10-character fields")},
        BadInput{"same name after the space rule", "4 4\nab c      ACGT\nab_c      ACGT\n",
                 stopped("multiple occurence of sequence name 'ab_c'",
                         "data.phy, line 3: names must differ in their 10-character fields")},
        BadInput{"line too short", "4 8\na         ACGTACGT\nb         ACGTAC\n",
                 stopped("line to short at position 7 in sequence 'b'",
                         "data.phy, line 3: 6 characters where the block's first line (line 2) "
                         "has 8")},
        BadInput{"line too short, CR LF line ends", "4 8\r\na         ACGTACGT\r\nb         ACGTAC\r\n",
                 stopped("line to short at position 7 in sequence 'b'",
                         "data.phy, line 3: 6 characters where the block's first line (line 2) "
                         "has 8")},
        BadInput{"line of a later sequence too long",
                 "4 8\na         ACGTACGT\nb         ACGTACGTA\n",
                 stopped("line too long at position 9 in sequence 'b'",
                         "data.phy, line 3: 9 characters where the block's first line (line 2) "
                         "has 8")},
        BadInput{"first line longer than the sites declared", "4 6\n" + four,
                 stopped("line too long at position 7 in sequence 'a'",
                         "data.phy, line 2: 8 characters where 6 of the 6 sites the header "
                         "declares are left")},
        BadInput{"last block longer than the sites left",
                 "4 10\na         ACGTAC\nb         ACGTAC\nc         ACGTAC\nd         ACGTAC\n"
                 "\nACGTAC\nACGTAC\nACGTAC\nACGTAC\n",
                 stopped("line too long at position 11 in sequence 'a'",
                         "data.phy, line 7: 6 characters where 4 of the 10 sites the header "
                         "declares are left")},
        BadInput{"names repeated in a later block",
                 "4 12\n" + four + "\na         ACGT\nb         ACGT\nc         ACGT\nd         ACGT\n",
                 stopped("sequence name 'a' at the start of a later block",
                         "data.phy, line 7: names belong in the first block only")},
        BadInput{"names repeated, padded otherwise",
                 "4 12\nalpha     ACGTACGT\nbeta      ACGTACGT\ngamma     ACGTACGT\n"
                 "delta     ACGTACGT\n\nalpha ACGT\nbeta  ACGT\n",
                 stopped("sequence name 'alpha' at the start of a later block",
                         "data.phy, line 7: names belong in the first block only")},
        BadInput{"a sequence more than declared", "4 8\n" + four + "e         ACGTACGT\n",
                 stopped("text after the last block of the alignment",
                         "data.phy, line 6: the header declares 4 sequences of 8 sites, all read "
                         "before this line")},
        BadInput{"a line repeated in a later block",
                 "4 12\n" + four + "\nACGT\nACGT\nACGT\nACGT\nACGT\n",
                 stopped("text after the last block of the alignment",
                         "data.phy, line 11: the header declares 4 sequences of 12 sites, all "
                         "read before this line")},
        BadInput{"fewer sequences than declared", "5 8\n" + four,
                 stopped("the file holds 4 sequences, the header declares 5",
                         "data.phy ends after line 5: 5 lines with a name and sequence characters "
                         "were expected")},
        BadInput{"no sequence after the header", "4 8\n\n",
                 stopped("the file holds 0 sequences, the header declares 4",
                         "data.phy ends after line 2: 4 lines with a name and sequence characters "
                         "were expected")},
        BadInput{"file ends inside a line",
                 "4 8\na         ACGTACGT\nb         ACGTACGT\nc         ACG",
                 stopped("missing character at position 4 in sequence 'c'",
                         "data.phy ends after line 4: its last line has 3 characters, 8 were "
                         "expected")},
        BadInput{"file ends before a block", "4 12\n" + four,
                 stopped("missing character at position 9 in sequence 'a'",
                         "data.phy ends after line 5: 8 of the 12 sites the header declares were "
                         "read")},
        BadInput{"empty first line of a block", "4 8\nalpha     \nb         ACGTACGT\n",
                 stopped("line with length 0 at position 1 in sequence 'alpha'",
                         "data.phy, line 2: no sequence characters on the line")},
        BadInput{"tab inside the name field", "4 8\nab\tc      ACGTACGT\n",
                 stopped("no name for sequence 1",
                         "data.phy, line 2: a name field is 10 characters, padded with spaces")},
        BadInput{"name field cut by the end of file", "4 8\na         ACGTACGT\nbcd",
                 stopped("no name for sequence 2",
                         "data.phy ends after line 3: a name field is 10 characters, padded with "
                         "spaces")},
        BadInput{"header without line end", "4 8",
                 "Unable to proceed (missing newline at position 1 in sequence '')\n"
                 "data.phy ends after line 1: the line has no line end\n\n\n"},
        BadInput{"names equal once reserved characters are replaced",
                 "4 4\na(1)      ACGT\na_1_      ACGT\nc         ACGT\nd         ACGT\n",
                 "WARNING: sequence name 'a(1)' (sequence 1) holds characters that trees "
                 "reserve (()[],:;');\n         it becomes 'a_1_', and a user tree must name it so\n"
                 "\n\n\nUnable to proceed (sequence names 'a(1)' and 'a_1_' are the same once "
                 "reserved characters become '_')\n\n\n"}),
    [](const testing::TestParamInfo<BadInput>& info) {
      // Turns the description into a name googletest accepts, which allows no spaces or
      // punctuation: 'line too short, CR LF line ends' becomes line_too_short__CR_LF_line_ends.
      // Two descriptions that end up equal would clash.
      std::string n = info.param.what;
      // Goes over the copy by reference. The cast to unsigned char matters because isalnum is
      // undefined for negative values, which a plain char beyond ASCII can have.
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// One text combines the liberties the format allows, so that their interplay is tested too, such
// as a '.' that copies a character given in lower case.
TEST(Reader, ReadsInterleavedBlocksWithTheFormatsRules) {
  // Two blocks; lower case; '.' copies the first sequence; spaces and tabs
  // inside lines; a blank line between blocks and blanks before a line; no
  // final line end.
  const Read o = readtext(
      "4 14 extra words on the header\n"
      "alpha     acgt acgt\n"
      "ab c      ACG.\tACGT\n"
      "  gamma     ..GT ACTT\n"
      "delta_one1TTTTAAAA\n"
      "\n"
      "CCCCCC\n"
      "CC..CC \t\n"
      "  -?NNNN\n"
      "GGGGGG");
  // Fatal, since the rows and names below are indexed and there are none after a stop.
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(o.al.Maxspc, 4);
  // The 8 sites of the first block and the 6 of the second; the words after the numbers on the
  // header line are ignored.
  EXPECT_EQ(o.al.Maxseqc, 14);
  EXPECT_EQ(row(o.al, 0), "ACGTACGTCCCCCC");
  // 'ACG.' takes its fourth character from alpha, where it was written as a lower case t, and
  // gives ACGT. In the second block the two dots of 'CC..CC' stand for sites 11 and 12, so a '.'
  // looks up the site in the whole alignment and not the column of the line.
  EXPECT_EQ(row(o.al, 1), "ACGTACGTCCCCCC");
  EXPECT_EQ(row(o.al, 2), "ACGTACTT-?NNNN");
  // Its name fills all 10 characters, so the sequence starts right after it without a blank; the
  // field's width alone separates the two.
  EXPECT_EQ(row(o.al, 3), "TTTTAAAAGGGGGG");
  EXPECT_EQ(name(o.al, 0), "alpha");
  EXPECT_EQ(name(o.al, 1), "ab_c");
  EXPECT_EQ(name(o.al, 2), "gamma");  // blanks before a name field are skipped
  EXPECT_EQ(name(o.al, 3), "delta_one1");
  // Identif holds the full field: the blank inside the name has become an underscore, while the
  // padding after it stays as spaces.
  EXPECT_EQ(std::string(o.al.Identif[1], 10), "ab_c      ");
  // Four sequences are enough for the quartet methods, so the check for an unusual number stays
  // off.
  EXPECT_EQ(kw::settings.seqnumcheck, 0);
  // Compared as a whole, so this line is all that a successful read may write to standard error.
  EXPECT_EQ(o.err, "ULI=8\n");
}

// The CR must count neither as a site nor as part of the header's number, or these lines would be
// refused as too long. The '.' in the second sequence shows that positions are not shifted either.
TEST(Reader, AcceptsCarriageReturnLineEnds) {
  const Read o = readtext("4 4\r\na         ACGT\r\nb         AC.T\r\nc         TTTT\r\nd         GGGG\r\n");
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(row(o.al, 1), "ACGT");
  EXPECT_EQ(row(o.al, 3), "GGGG");
}

// Does not use readtext, because its reset of the settings would undo the option set here before
// the read.
TEST(Reader, ThreeSequencesWarnAndSwitchOffQuartetMethods) {
  kwtest::defaultsettings();
  // Set to 1 so that the 0 expected at the end can come only from the reader.
  kw::settings.typ_optn = 1;
  std::FILE* fp = kwtest::textstream("3 4\na         ACGT\nb         ACGT\nc         ACGT\n");
  kwtest::Outcome o = capture([fp] { kw::readsequencefile(fp); });
  std::fclose(fp);
  ASSERT_FALSE(o.exited);
  // The file is accepted, so the warning is all that is printed and no refusal follows it.
  EXPECT_EQ(o.out,
            "\n\n\nLess than 4 sequences: No quartet methods possible!!!\n\n\n"
            "Parameter estimation and tree testing is still possible.\n\n\n");
  // The three settings change together with the warning; later code that relies on them sees a
  // file unfit for quartet methods.
  EXPECT_EQ(kw::settings.seqnumcheck, 1);
  EXPECT_EQ(kw::settings.kwadrixmode, 1);
  EXPECT_EQ(kw::settings.typ_optn, 0);
}

// The name field is counted in bytes: the two accented letters take 2 bytes each and the t one, so
// 5 spaces fill the field to 10. A reader that treated bytes above 127 as negative or as blanks
// would lose them.
TEST(Reader, NameBytesBeyondAsciiAreKept) {
  const Read o = readtext("4 4\n\xc3\xa9t\xc3\xa9     ACGT\nb         ACGT\nc         ACGT\nd         ACGT\n");
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(name(o.al, 0), "\xc3\xa9t\xc3\xa9");
}

// Both writers run in one capture with '|' between them, which makes the padding visible: fputid
// stops after ab_c, fputid10 goes on to the full 10 characters.
TEST(Reader, NameWritersPrintTheFieldUpToItsFirstSpaceOrWhole) {
  const Read o = readtext("4 4\nab c      ACGT\nb         ACGT\nc         ACGT\nd         ACGT\n");
  ASSERT_FALSE(o.exited);
  // The writers are handed stdout itself, so their output and that of printf arrive in one
  // captured string in the order of the calls.
  kwtest::Outcome w = capture([&o] {
    kw::fputid(stdout, o.al.Identif, 0);
    std::printf("|");
    kw::fputid10(stdout, o.al.Identif, 1);
    std::printf("|");
  });
  EXPECT_EQ(w.out, "ab_c|b         |");
}

// Each reserved character becomes one underscore, so a name keeps its length and its field: in
// 'x(1):[y]' the run '):[' turns into three of them, giving x_1___y_. The read goes on, and there
// is one warning for each changed name, with the old and the new form.
TEST(Reader, NamesWithCharactersThatTreesReserveAreReplacedWithAWarning) {
  const Read o = readtext("4 4\nx(1):[y]  ACGT\nb,c;'d'   ACGT\nc         ACGT\nd         ACGT\n");
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(name(o.al, 0), "x_1___y_");
  EXPECT_EQ(name(o.al, 1), "b_c__d_");
  // The names c and d hold nothing reserved and must not appear here.
  EXPECT_EQ(o.out,
            "WARNING: sequence name 'x(1):[y]' (sequence 1) holds characters that trees reserve "
            "(()[],:;');\n         it becomes 'x_1___y_', and a user tree must name it so\n"
            "WARNING: sequence name 'b,c;'d'' (sequence 2) holds characters that trees reserve "
            "(()[],:;');\n         it becomes 'b_c__d_', and a user tree must name it so\n");
}

// Calls readid directly. Through readsequencefile the blanks before a name are skipped first, so
// leading spaces would not reach the field.
TEST(Reader, LeadingSpacesOfANameFieldBecomeUnderscores) {
  kwtest::defaultsettings();
  // One row of 10 columns, the size of a single strict name field; readid is told to fill row 0.
  kw::cmatrix Identif = kw::new_cmatrix(1, 10);
  std::FILE* fp = kwtest::textstream("  ab  c   ");
  // The text is exactly 10 characters long. The spaces before and between the letters are turned
  // into underscores, and the three after the last letter remain as padding.
  kw::readid(fp, 0, Identif);
  std::fclose(fp);
  EXPECT_EQ(std::string(Identif[0], 10), "__ab__c   ");
}

}  // namespace
