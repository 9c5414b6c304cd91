// The alignment formats other than strict PHYLIP: how a file's format is
// told, what each reader makes of a file, and the faults each refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "align/phylip.hpp"
#include "align/readalign.hpp"
#include "support.hpp"

namespace {

// What reading a text gave: the outcome and the alignment read.
struct Read : kwtest::Outcome {
  // Filled from inside the captured call, so it keeps its default state when the reader exits; a
  // test checks exited before it looks here.
  kw::Alignment al;
};

// Resets the settings before each read, because a read changes some of them (seqnumcheck, for one)
// and a test must not inherit the last one's. The file name goes into the settings only because
// the reader's messages quote it; the characters come from the text through a stream that is
// closed here whether the reader returned or exited.
Read readtext(const std::string& text, const char* file = "data.txt") {
  kwtest::defaultsettings();
  kw::settings.filenames.infilename = file;
  std::FILE* fp = kwtest::textstream(text);
  Read r;
  // Assigns the Outcome part alone. The lambda has by then stored the alignment in r.al through
  // its reference, and assigning a whole new Read would wipe it out.
  static_cast<kwtest::Outcome&>(r) = kwtest::capture([fp, &r] { r.al = kw::readsequencefile(fp); });
  std::fclose(fp);
  return r;
}

// The length is passed with the pointer, so each row is exactly Maxseqc characters and does not
// depend on a terminator after the last site.
std::vector<std::string> rows(const kw::Alignment& al) {
  std::vector<std::string> r;
  for (int i = 0; i < al.Maxspc; i++) r.emplace_back(al.Seqchars[i], al.Maxseqc);
  return r;
}

// Takes the names from Namestr, which holds them without padding; the fixed-width copies padded
// with spaces are in Identif.
std::vector<std::string> names(const kw::Alignment& al) {
  std::vector<std::string> r;
  for (int i = 0; i < al.Maxspc; i++) r.emplace_back(al.Namestr[i]);
  return r;
}

// The cases fix what may stand before the telling characters: blank lines, spaces, CR LF, a UTF-8
// byte order mark and whole lines starting with ';'. They also fix that letter case does not
// matter for NEXUS and Clustal, and that PHYLIP is the answer when nothing else fits, as for an
// empty text or the incomplete '#NEXU'.
TEST(Formats, AreToldByTheFirstCharacters) {
  struct Case {
    std::string text;
    kw::SeqFormat format;
  } cases[] = {
      {"#NEXUS\nbegin data;", kw::SeqFormat::nexus},
      {"\n  #nexus\n", kw::SeqFormat::nexus},
      {"\xEF\xBB\xBF#NEXUS\n", kw::SeqFormat::nexus},
      {">a\nACGT\n", kw::SeqFormat::fasta},
      {"\r\n>a desc\n", kw::SeqFormat::fasta},
      {"CLUSTAL W (1.83) multiple sequence alignment\n", kw::SeqFormat::clustal},
      {"clustal X\n", kw::SeqFormat::clustal},
      {"MUSCLE (3.8) multiple sequence alignment\n", kw::SeqFormat::clustal},
      {"4 20\n", kw::SeqFormat::phylip},
      {"", kw::SeqFormat::phylip},
      {"#NEXU\n", kw::SeqFormat::phylip},
      {";a comment\n; and another\n>a\nACGT\n", kw::SeqFormat::fasta},
      {";a comment\n4 20\n", kw::SeqFormat::phylip},
  };
  // The text is passed as the message since it is what identifies a failing case.
  for (const Case& c : cases) EXPECT_EQ(kw::detectformat(c.text), c.format) << c.text;
}

// One real alignment written in every format from the PHYLIP file: the same
// names (30-character ones in the relaxed file, kept whole) and characters.
TEST(Formats, TheSameAlignmentInEveryFormatReadsTheSame) {
  // The strict PHYLIP file is the reference; the rows and names read from it are what every other
  // file is held against.
  const Read first = readtext(kwtest::datafile("lungfish17.dna.phy"));
  ASSERT_FALSE(first.exited);
  const std::vector<std::string> want = rows(first.al);
  const std::vector<std::string> wantnames = names(first.al);
  // Guards the comparison itself: 17 sequences with 10-character fields must have been read, or
  // two equally wrong readings could agree with each other.
  ASSERT_EQ(want.size(), 17u);
  ASSERT_EQ(first.al.Identif.cols(), 10u);
  struct Case {
    const char* file;
    std::string suffix;  // what the file's names add to the PHYLIP names
  } cases[] = {{"lungfish17.dna.fasta", ""},
               {"lungfish17.dna.nex", ""},
               {"lungfish17.dna.aln", ""},
               {"lungfish17.long.phy", "_long_taxon_name_xxxxxxxxxxxxxxxxxxxxxx"}};
  // Each file goes through readtext with its own content and the default format setting, so
  // telling the format is tested here along with the reading.
  for (const Case& c : cases) {
    const Read o = readtext(kwtest::datafile(c.file));
    ASSERT_FALSE(o.exited) << c.file << "\n" << o.out;
    EXPECT_EQ(rows(o.al), want) << c.file;
    // Stops the test on a differing count, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(names(o.al).size(), wantnames.size());
    for (std::size_t i = 0; i < wantnames.size(); i++) {
      // With a suffix, the expected name is the PHYLIP name plus the suffix, cut to the 30
      // characters the relaxed file holds. Without one, the limit of 100 cuts nothing, since these
      // names come from 10-character fields.
      const std::string full = (wantnames[i] + c.suffix).substr(0, c.suffix.empty() ? 100 : 30);
      EXPECT_EQ(names(o.al)[i], full) << c.file;
    }
    // The identifier matrix grows with the longest name but does not go below the 10 columns of a
    // strict name field: 10 for the short names, 30 for the long ones. idwidth must report the
    // same number.
    EXPECT_EQ(o.al.Identif.cols(), c.suffix.empty() ? 10u : 30u) << c.file;
    EXPECT_EQ(kw::idwidth(o.al.Identif), c.suffix.empty() ? 10 : 30) << c.file;
  }
}

// A text that must be read without a stop, with the names and rows it must give. The rows are in
// their final form: upper case, blocks joined and '.' replaced.
struct Reading {
  const char* what;
  std::string text;
  std::vector<std::string> names;
  std::vector<std::string> rows;
  // googletest finds this by argument lookup and shows the description for a failing parameter,
  // rather than a dump of the whole struct.
  friend void PrintTo(const Reading& r, std::ostream* os) { *os << r.what; }
};

// Empty, but needed: TEST_P and INSTANTIATE_TEST_SUITE_P tie the cases to the test body through
// this class name.
class Reads : public testing::TestWithParam<Reading> {};

// Runs once for each Reading below. The format setting is left at its default, so the content
// alone decides which reader gets the text.
TEST_P(Reads, NamesAndCharacters) {
  const Reading& c = GetParam();
  const Read o = readtext(c.text);
  // Fatal, because after an exit the alignment was never assigned and comparing it would only hide
  // the message printed here.
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(names(o.al), c.names);
  EXPECT_EQ(rows(o.al), c.rows);
}

// The rows that many of the cases below share, so that differently written texts are held to one
// result. Changing a character here means changing it in each text that expects these rows.
const std::vector<std::string> abcd = {"ACGTACGT", "ACGAACGT", "TCGTACGA", "ACCTACGG"};

// In the interleaved relaxed case the second sequence is '..GA' and then '....' against a first
// sequence of ACGT and ACGT: the dots take A and C, then the whole second block, which gives
// ACGAACGT. In the NEXUS cases {AG} becomes the single letter R, while (01) in standard data
// becomes '?', so that each state set still fills one site. Blanks in a quoted name turn into
// underscores, as in Rana_sp._2.
INSTANTIATE_TEST_SUITE_P(
    Formats, Reads,
    testing::Values(
        Reading{"relaxed PHYLIP, sequential over several lines",
                "4 8\nRana_sp_2_mex_JSF1  ACGT\nACGT\nRana_sp_2_mex_JSF2\tACGA\n  ACGT\n"
                "c TCGT ACGA\nd\nACCT\nACGG\n",
                {"Rana_sp_2_mex_JSF1", "Rana_sp_2_mex_JSF2", "c", "d"}, abcd},
        Reading{"relaxed PHYLIP, interleaved, '.' and lower case",
                "4 8\nRana_sp_2_mex_JSF1 ACGT\nRana_sp_2_mex_JSF2 ..GA\nc tcgt\nd ..CT\n\n"
                "ACGT\n....\nACGA\nACGG\n",
                {"Rana_sp_2_mex_JSF1", "Rana_sp_2_mex_JSF2", "c", "d"}, abcd},
        Reading{"strict PHYLIP first: a name field with a blank",
                "4 8\nab c      ACGTACGT\nb         ACGAACGT\nc         TCGTACGA\n"
                "d         ACCTACGG\n",
                {"ab_c", "b", "c", "d"}, abcd},
        Reading{"FASTA: descriptions, wrapped lines, comments, CR LF",
                ">a the first\r\nACG\r\n;a comment\r\nTACGT\r\n>b\r\nACGAACGT\r\n\r\n>c\r\n"
                "TCGT\r\nACGA\r\n>d x\r\nAC CT\r\nACGG",
                {"a", "b", "c", "d"}, abcd},
        Reading{"PHYLIP after a byte order mark",
                "\xEF\xBB\xBF" "4 8\nRana_sp_2_mex_JSF1 ACGT\nACGT\nb ACGAACGT\nc TCGTACGA\n"
                "d ACCTACGG\n",
                {"Rana_sp_2_mex_JSF1", "b", "c", "d"}, abcd},
        Reading{"strict PHYLIP after a byte order mark",
                "\xEF\xBB\xBF" "4 8\na         ACGTACGT\nb         ACGAACGT\nc         TCGTACGA\n"
                "d         ACCTACGG\n",
                {"a", "b", "c", "d"}, abcd},
        Reading{"FASTA after comment lines", ";from a database\n;second\n>a\nACGTACGT\n>b\n"
                "ACGAACGT\n>c\nTCGTACGA\n>d\nACCTACGG\n",
                {"a", "b", "c", "d"}, abcd},
        Reading{"FASTA: '.' for the first sequence's character, long names",
                ">Rana_sp_2_mex_JSF1\nACGTACGT\n>Rana_sp_2_mex_JSF2\n...A....\n>c\nTCGTACGA\n"
                ">d\nacctacgg\n",
                {"Rana_sp_2_mex_JSF1", "Rana_sp_2_mex_JSF2", "c", "d"}, abcd},
        Reading{"Clustal: conservation lines and residue counts",
                "CLUSTAL W (1.83) multiple sequence alignment\n\n\na      ACGT 4\nb      ACGA 4\n"
                "c      TCGT 4\nd      ACCT 4\n       *  . \n\na      ACGT 8\nb      ACGT 8\n"
                "c      ACGA 8\nd      ACGG 8\n       ***  \n",
                {"a", "b", "c", "d"}, abcd},
        Reading{"NEXUS: DATA block, quoted names, comments, matchchar, interleave",
                "#NEXUS\n[written by hand]\nbegin data;\n dimensions ntax=4 nchar=8;\n"
                " format datatype=dna missing=? gap=- matchchar=. interleave;\n matrix\n"
                " 'Rana sp. 2' ACGT\n Rana_JSF2 ...A [a comment]\n c TCGT\n d ACCT\n\n"
                " 'Rana sp. 2' ACGT\n Rana_JSF2 ....\n c ..GA\n d ...G\n ;\nend;\n",
                {"Rana_sp._2", "Rana_JSF2", "c", "d"}, abcd},
        Reading{"NEXUS: TAXA and CHARACTERS, gaps, missing data, ambiguities by their IUPAC letter",
                "#NEXUS\nbegin taxa; dimensions ntax=4; taxlabels a b c d; end;\n"
                "begin characters; dimensions nchar=8; format datatype=dna missing=? gap=-;\n"
                " matrix a ACGT-?GT b RCGA{AG}CGT c TCGTACGA d ACCTACGN; end;\n",
                {"a", "b", "c", "d"}, {"ACGT-?GT", "RCGARCGT", "TCGTACGA", "ACCTACGN"}},
        Reading{"NEXUS: protein and binary data keep their letters",
                "#NEXUS\nbegin data; dimensions ntax=3 nchar=5;\n"
                " format datatype=protein gap=- missing=?;\n"
                " matrix x ARNDX y WYV-? z ARNDC; end;\n",
                {"x", "y", "z"}, {"ARNDX", "WYV-?", "ARNDC"}},
        Reading{"NEXUS: standard data of 0 and 1",
                "#NEXUS\nbegin data; dimensions ntax=3 nchar=4; format symbols=\"01\";\n"
                " matrix x 0101 y 1?01 z 0(01)11; end;\n",
                {"x", "y", "z"}, {"0101", "1?01", "0?11"}}));

// Names of a NEXUS output: in quotes where NEXUS would take a character of
// the name for punctuation; name fields and the padding of headings as wide
// as the longest name.
TEST(Formats, NamesInNexusOutputsAndNameFields) {
  // FASTA input is used since it takes names of any length here; the second name, with 29
  // characters, sets the width for all four.
  const Read four = readtext(">HIV-1_B\nACGT\n>Homo_sapiens_neanderthalensis\nACGT\n>c*d\nACGT\n"
                             ">Rana.sp\nACGT\n");
  ASSERT_FALSE(four.exited);
  // A reference into the alignment held by four, which has to stay alive while the writers below
  // use it.
  const kw::cmatrix& ids = four.al.Identif;
  // The hyphen and the asterisk call for quotes; the underscore and the period do not, so those
  // two names are written bare.
  const char* nexus[] = {"'HIV-1_B'", "Homo_sapiens_neanderthalensis", "'c*d'", "Rana.sp"};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(kwtest::written([&](std::FILE* fp) { kw::fputnexusid(fp, ids, i); }), nexus[i]);
  // The width of the longest name, 29, and not the 10 of a strict field.
  EXPECT_EQ(kw::idwidth(ids), 29);
  // Despite the 10 in the function's name, the field is as wide as the longest name: 7 characters
  // of HIV-1_B and 22 spaces make 29.
  EXPECT_EQ(kwtest::written([&](std::FILE* fp) { kw::fputid10(fp, ids, 0); }),
            "HIV-1_B                      ");
  // Writes just the surplus over a 10-character field, 29 - 10 = 19 spaces, so that headings laid
  // out for short names still line up with the wider columns.
  EXPECT_EQ(kwtest::written([&](std::FILE* fp) { kw::fputidpad(fp, ids); }), std::string(19, ' '));
  const Read three = readtext(">a\nACGT\n>b\nACGT\n>c\nACGT\n");
  ASSERT_FALSE(three.exited);
  // One-letter names still get a field of 10, so fputid10 adds 9 spaces to 'b' and fputidpad has
  // no surplus to write.
  const kw::cmatrix& short10 = three.al.Identif;
  EXPECT_EQ(kwtest::written([&](std::FILE* fp) { kw::fputid10(fp, short10, 1); }), "b         ");
  EXPECT_EQ(kwtest::written([&](std::FILE* fp) { kw::fputidpad(fp, short10); }), "");
}

// A format named on the command line is read as that format, whatever the
// content would tell: PHYLIP by the strict reader alone, relaxed PHYLIP by
// the relaxed one alone.
TEST(Formats, ANamedFormatIsReadAsThatFormat) {
  // Its first name has 18 characters. A strict reader takes 'Rana_sp_2_' as the field and is left
  // with mex_JSF1ACGT, 12 characters for 4 sites, which is why format 1 stops at position 5.
  const std::string relaxed = "3 4\nRana_sp_2_mex_JSF1 ACGT\nb ACGA\nc ACGG\n";
  struct Case {
    // The value given to informat_optn: 0 lets the content decide, 1 is strict PHYLIP, 2 relaxed
    // PHYLIP, 3 FASTA and 4 NEXUS. The text 'ab c      ACGT' shows the difference: under 0 the
    // strict reader accepts it with the name ab_c, while under 2 the name ends at the first blank,
    // leaving cACGT with 5 characters where 4 are declared.
    int format;
    std::string text;
    std::vector<std::string> names;  // empty: refused, with message
    std::string message;
  } cases[] = {
      {0, relaxed, {"Rana_sp_2_mex_JSF1", "b", "c"}, ""},
      {2, relaxed, {"Rana_sp_2_mex_JSF1", "b", "c"}, ""},
      {1, relaxed, {}, "Unable to proceed (line too long at position 5 in sequence 'Rana_sp_2_')"},
      {0, "3 4\nab c      ACGT\nb         ACGA\nc         ACGG\n", {"ab_c", "b", "c"}, ""},
      {2, "3 4\nab c      ACGT\nb         ACGA\nc         ACGG\n", {},
       "Unable to proceed (sequence 'ab' has 5 characters, the header declares 4)"},
      {3, "3 4\n>a\nACGT\n>b\nACGA\n>c\nACGG\n", {}, "Unable to proceed (sequence characters "
       "before the first name)"},
      {3, ">a\nACGT\n>b\nACGA\n>c\nACGG\n", {"a", "b", "c"}, ""},
      {4, ">a\nACGT\n>b\nACGA\n>c\nACGG\n", {},
       "Unable to proceed (no DATA or CHARACTERS block in the NEXUS file)"},
  };
  // The steps of readtext are repeated here because that function resets the settings itself and
  // leaves no place to set the format between the reset and the read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    kwtest::defaultsettings();
    // Must follow defaultsettings, which would otherwise put the format back to its default.
    kw::settings.informat_optn = c.format;
    kw::settings.filenames.infilename = "data.txt";
    std::FILE* fp = kwtest::textstream(c.text);
    kw::Alignment al;
    kwtest::Outcome o = kwtest::capture([fp, &al] { al = kw::readsequencefile(fp); });
    std::fclose(fp);
    // An empty list of names marks a case that has to be refused, so this one comparison covers
    // both kinds.
    EXPECT_EQ(o.exited, c.names.empty()) << o.out;
    // The message is searched for within the output, since a file of three sequences can also
    // print the warning about quartet methods before the stop.
    if (o.exited) EXPECT_NE(o.out.find(c.message), std::string::npos) << o.out;
    else EXPECT_EQ(names(al), c.names);
  }
}

// The strict PHYLIP reader tries a file first, quietly: a trial that fails
// (a name longer than its field, a header of 3 sequences) prints nothing
// and ends only itself; the reader that then reads the file says what it
// has to say once.
TEST(Formats, AFailedStrictTrialSaysNothing) {
  // Three sequences are declared on purpose: a reader that gets past the header warns about
  // quartet methods, so a trial that let its output through would bring the count below to 2.
  const std::string text = "3 4\nRana_sp_2_mex_JSF1 ACGT\nb ACGA\nc ACGG\n";
  const Read o = readtext(text);
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(names(o.al), (std::vector<std::string>{"Rana_sp_2_mex_JSF1", "b", "c"}));
  // Counts by searching on from one character after the last hit, until find gives npos.
  auto count = [](const std::string& in, const std::string& what) {
    int n = 0;
    for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) n++;
    return n;
  };
  // One warning comes from the relaxed reader that finally reads the file; the count is exact, so
  // both a lost and a doubled warning fail.
  EXPECT_EQ(count(o.out, "Less than 4 sequences: No quartet methods possible!!!"), 1) << o.out;
  EXPECT_EQ(count(o.out, "Unable to proceed"), 0) << o.out;
  // Standard error is checked as well, because a trial could keep standard output quiet and still
  // leave a second ULI line there.
  EXPECT_EQ(count(o.err, "ULI="), 1) << o.err;
  // The setting that goes with the three-sequence warning must be in place after the successful
  // read, even though a trial ran before it.
  EXPECT_EQ(kw::settings.seqnumcheck, 1);
}

// A text that must stop the reader, together with the exact end of what it prints.
struct BadInput {
  const char* what;
  // Passed on to readtext as the input file's name and found again in the second line of most
  // messages.
  const char* file;
  std::string text;
  std::string message;  // standard output from "Unable to proceed" on
  friend void PrintTo(const BadInput& b, std::ostream* os) { *os << b.what; }
};

// Ties the cases below to the test body; it needs no state of its own.
class Refused : public testing::TestWithParam<BadInput> {};

// Compares the output from the first 'Unable to proceed' to its very end. Warnings before the
// stop, such as the one for three sequences, are left out, but anything printed after the message
// makes the case fail.
TEST_P(Refused, WithTheSequenceAndItsLine) {
  const BadInput& c = GetParam();
  // Keeps only the Outcome part of the result; there is no alignment to look at after a refusal.
  kwtest::Outcome o = readtext(c.text, c.file);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  const std::size_t at = o.out.find("Unable to proceed");
  // Fatal, because substr with npos as its start would throw and lose the output shown here.
  ASSERT_NE(at, std::string::npos) << o.out;
  EXPECT_EQ(o.out.substr(at), c.message);
}

// Builds the two-line form of a refusal: the fault in parentheses, then the place in the file,
// then the blank lines that end the output. The case of two FASTA sequences has no second line and
// is therefore written out in full.
std::string stop(const std::string& head, const std::string& where) {
  return "Unable to proceed (" + head + ")\n" + where + "\n\n\n";
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Refused,
    testing::Values(
        BadInput{"FASTA: a shorter sequence", "a.fa", ">a\nACGT\n>b\nACG\n>c\nACGT\n>d\nACGT\n",
                 stop("sequence 'b' has 3 characters, 'a' has 4",
                      "a.fa, line 3: the sequences of an alignment are of one length")},
        BadInput{"FASTA: a repeated name", "a.fa", ">a\nACGT\n>b\nACGT\n>a x\nACGT\n",
                 stop("multiple occurence of sequence name 'a'",
                      "a.fa, line 5: first named on line 1")},
        BadInput{"FASTA: an empty sequence", "a.fa", ">a\nACGT\n>b\n>c\nACGT\n>d\nACGT\n",
                 stop("sequence 'b' is empty", "a.fa, line 3: no sequence characters")},
        BadInput{"FASTA: an unknown character", "a.fa", ">a\nACGT\n>b\nAC\nG!\n>c\nACGT\n",
                 stop("invalid character '!' at position 4 in sequence 'b'",
                      "a.fa, line 5: letters, digits and - ? . * ~ make a sequence")},
        BadInput{"FASTA: '.' in the first sequence", "a.fa", ">a\nAC\nG.\n>b\nACGT\n>c\nACGT\n",
                 stop("invalid character '.' at position 4 in first sequence",
                      "a.fa, line 3: '.' stands for the first sequence's character")},
        BadInput{"FASTA: no name", "a.fa", ">a\nACGT\n>  \nACGT\n>c\nACGT\n",
                 stop("no name for sequence 2", "a.fa, line 3: a name follows '>'")},
        BadInput{"FASTA: two sequences", "a.fa", ">a\nACGT\n>b\nACGT\n",
                 "Unable to proceed (less than 3 sequences - no tree possible)\n\n\n"},
        BadInput{"relaxed PHYLIP: a shorter sequence", "a.phy",
                 "4 8\nRana_sp_2_mex_JSF1 ACGTACGT\nRana_sp_2_mex_JSF2 ACGTACG\nc ACGTACGT\n"
                 "d ACGTACGT\n",
                 stop("sequence 'Rana_sp_2_mex_JSF2' has 7 characters, the header declares 8",
                      "a.phy, line 3: read as sequential: the lines of a sequence follow its "
                      "name")},
        BadInput{"relaxed PHYLIP: interleaved, a short line", "a.phy",
                 "4 8\nRana_sp_2_mex_JSF1 ACGT\nRana_sp_2_mex_JSF2 ACGT\nc ACGT\nd ACGT\n\nACGT\n"
                 "ACGT\nAC\nACGT\n",
                 stop("sequence 'c' has 6 characters, the header declares 8",
                      "a.phy, line 9: read as interleaved: blocks of one line for each sequence")},
        BadInput{"relaxed PHYLIP: a repeated name", "a.phy",
                 "3 4\nRana_sp_2_mex_JSF1 ACGT\nc ACGT\nRana_sp_2_mex_JSF1 ACGT\n",
                 stop("multiple occurence of sequence name 'Rana_sp_2_mex_JSF1'",
                      "a.phy, line 4: first named on line 2")},
        BadInput{"relaxed PHYLIP: a sequence missing", "a.phy",
                 "4 4\nRana_sp_2_mex_JSF1 ACGT\nc ACGT\nd ACGT\n",
                 stop("the file holds 3 sequences, the header declares 4",
                      "a.phy ends: 4 lines with a name and sequence characters were expected")},
        BadInput{"relaxed PHYLIP: an unknown character", "a.phy",
                 "3 4\nRana_sp_2_mex_JSF1 AC#T\nc ACGT\nd ACGT\n",
                 stop("invalid character '#' at position 3 in sequence 'Rana_sp_2_mex_JSF1'",
                      "a.phy, line 2: letters, digits and - ? . * ~ make a sequence")},
        BadInput{"short names: the strict reader's message", "a.phy",
                 "3 8\nab ACGTACGT\nc  ACGTACGT\nd  ACGTACGTT\n",
                 stop("line too long at position 2 in sequence 'd__ACGTACG'",
                      "a.phy, line 4: 2 characters where the block's first line (line 2) has 1")},
        BadInput{"Clustal: a block in another order", "a.aln",
                 "CLUSTAL W\n\na  ACGT\nb  ACGT\nc  ACGT\n\na  AC\nc  AC\nb  AC\n",
                 stop("sequence 'c' where 'b' was expected",
                      "a.aln, line 8: every block lists the sequences in the order of the first")},
        BadInput{"Clustal: a sequence missing from the last block", "a.aln",
                 "CLUSTAL W\n\na  ACGT\nb  ACGT\nc  ACGT\n\na  AC\nb  AC\n",
                 stop("block of 2 sequences, the first has 3",
                      "a.aln ends: every block lists every sequence")},
        BadInput{"NEXUS: a state the data type has not", "a.nex",
                 "#NEXUS\nbegin data;\n dimensions ntax=3 nchar=4;\n format datatype=dna;\n"
                 " matrix\n a ACGT\n b ACGJ\n c ACGT\n;\nend;\n",
                 stop("error in NEXUS file",
                      "a.nex, line 7, column 8: Error reading character 4 for taxon 2 (name "
                      "\"b\"): Invalid state specified \"J\"")},
        BadInput{"NEXUS: a repeated name", "a.nex",
                 "#NEXUS\nbegin data;\n dimensions ntax=3 nchar=4;\n format datatype=dna;\n"
                 " matrix\n a ACGT\n a ACGT\n c ACGT\n;\nend;\n",
                 stop("error in NEXUS file",
                      "a.nex, line 7, column 4: Data for this taxon (a) has already been saved")},
        BadInput{"NEXUS: a symbol outside ASCII (a comment may hold one)", "a.nex",
                 "#NEXUS\n[\xc3\xa9]\nbegin data;\n dimensions ntax=3 nchar=4;\n"
                 " format datatype=dna missing=\xb7;\n matrix\n a ACGT\n b ACGT\n c ACGT\n;\nend;\n",
                 stop("error in NEXUS file",
                      "a.nex, line 5, column 30: a character that is not printable ASCII (code 183)")},
        BadInput{"NEXUS: dimensions beyond what the file holds", "a.nex",
                 "#NEXUS\nbegin data;\n dimensions ntax=3 nchar=99999999;\n format datatype=dna;\n"
                 " matrix\n a ACGT\n b ACGT\n c ACGT\n;\nend;\n",
                 stop("error in NEXUS file",
                      "a.nex, line 3: the DIMENSIONS command declares more than the file holds")},
        BadInput{"NEXUS: no alignment", "a.nex", "#NEXUS\nbegin trees;\n tree t = (a,b,c);\nend;\n",
                 stop("no DATA or CHARACTERS block in the NEXUS file",
                      "a.nex: the alignment is the matrix of such a block")}));

}  // namespace
