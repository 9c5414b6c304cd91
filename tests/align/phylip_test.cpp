#include "align/phylip.hpp"

#include <gtest/gtest.h>

#include "support.hpp"

namespace {

using kw::alignment;
using kwtest::capture;

kwtest::Outcome readtext(const std::string& text) {
  kwtest::resetstate();
  std::FILE* fp = kwtest::textstream(text);
  kwtest::Outcome o = capture([fp] {
    kw::Alignment& al = alignment;
    kw::readsequencefile(fp, &al.Maxspc, &al.Maxseqc, &al.Identif, &al.Namestr, &al.Seqchars);
  });
  std::fclose(fp);
  return o;
}

std::string row(int i) { return std::string(alignment.Seqchars[i], alignment.Maxseqc); }
std::string name(int i) { return alignment.Namestr[i]; }

struct BadInput {
  const char* what;
  std::string text;
  std::string message;  // the whole of standard output
  friend void PrintTo(const BadInput& b, std::ostream* os) { *os << b.what; }
};

class Malformed : public testing::TestWithParam<BadInput> {};

TEST_P(Malformed, StopsWithItsMessageAndStatus1) {
  const BadInput& c = GetParam();
  kwtest::Outcome o = readtext(c.text);
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, c.message);
}

const std::string four = "a         ACGTACGT\nb         ACGTACGT\nc         ACGTACGT\nd         ACGTACGT\n";

INSTANTIATE_TEST_SUITE_P(
    Reader, Malformed,
    testing::Values(
        BadInput{"empty", "", "\n\n\nUnable to proceed (missing number of sequences)\n\n\n"},
        BadInput{"binary junk", std::string("\x01\x02\xff\xfe\x00junk", 10),
                 "\n\n\nUnable to proceed (missing number of sequences)\n\n\n"},
        BadInput{"no sites", "5\n", "\n\n\nUnable to proceed (missing number of sites)\n\n\n"},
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
                 "\n\n\nUnable to proceed (invalid character '.' at position 5 in first "
                 "sequence)\n\n\n"},
        BadInput{"same name twice",
                 "4 8\na         ACGTACGT\nb         ACGTACGT\na         ACGTACGT\n",
                 "\n\n\nUnable to proceed (multiple occurence of sequence name 'a')\n\n\n"},
        BadInput{"same name after the space rule",
                 "4 4\nab c      ACGT\nab_c      ACGT\n",
                 "\n\n\nUnable to proceed (multiple occurence of sequence name 'ab_c')\n\n\n"},
        BadInput{"line too short", "4 8\na         ACGTACGT\nb         ACGTAC\n",
                 "\n\n\nUnable to proceed (line to short at position 7 in sequence 'b')\n\n\n"},
        BadInput{"file ends inside a line",
                 "4 8\na         ACGTACGT\nb         ACGTACGT\nc         ACG",
                 "\n\n\nUnable to proceed (missing character at position 4 in sequence 'c')\n\n\n"},
        BadInput{"file ends before a block",
                 "4 12\na         ACGTACGT\nb         ACGTACGT\nc         ACGTACGT\nd         ACGTACGT\n",
                 "\n\n\nUnable to proceed (missing character at position 9 in sequence 'a')\n\n\n"},
        BadInput{"empty first line of a block", "4 8\nalpha     \nb         ACGTACGT\n",
                 "\n\n\nUnable to proceed (line with length 0 at position 1 in sequence "
                 "'alpha')\n\n\n"},
        BadInput{"tab inside the name field", "4 8\nab\tc      ACGTACGT\n",
                 "\n\n\nUnable to proceed (no name for sequence 1)\n\n\n"},
        BadInput{"name field cut by the end of file", "4 8\na         ACGTACGT\nbcd",
                 "\n\n\nUnable to proceed (no name for sequence 2)\n\n\n"},
        BadInput{"header without line end", "4 8",
                 "Unable to proceed (missing newline at position 1 in sequence '')\n\n\n"}),
    [](const testing::TestParamInfo<BadInput>& info) {
      std::string n = info.param.what;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Reader, ReadsInterleavedBlocksWithTheFormatsRules) {
  // Two blocks; lower case; '.' copies the first sequence; spaces and tabs
  // inside lines; a blank line between blocks; extra characters after the
  // block width on a later line are ignored; no final line end.
  kwtest::Outcome o = readtext(
      "4 14 extra words on the header\n"
      "alpha     acgt acgt\n"
      "ab c      ACG.\tACGTTTT\n"
      "  gamma     ..GT ACTT\n"
      "delta_one1TTTTAAAA\n"
      "\n"
      "CCCCCC\n"
      "CC..CCXX\n"
      "  -?NNNN\n"
      "GGGGGG");
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(alignment.Maxspc, 4);
  EXPECT_EQ(alignment.Maxseqc, 14);
  EXPECT_EQ(row(0), "ACGTACGTCCCCCC");
  EXPECT_EQ(row(1), "ACGTACGTCCCCCC");
  EXPECT_EQ(row(2), "ACGTACTT-?NNNN");
  EXPECT_EQ(row(3), "TTTTAAAAGGGGGG");
  EXPECT_EQ(name(0), "alpha");
  EXPECT_EQ(name(1), "ab_c");
  EXPECT_EQ(name(2), "gamma");  // blanks before a name field are skipped
  EXPECT_EQ(name(3), "delta_one1");
  EXPECT_EQ(std::string(alignment.Identif[1], 10), "ab_c      ");
  EXPECT_EQ(kw::settings.seqnumcheck, 0);
  EXPECT_EQ(o.err, "ULI=8\n");
}

TEST(Reader, AcceptsCarriageReturnLineEnds) {
  kwtest::Outcome o = readtext("4 4\r\na         ACGT\r\nb         AC.T\r\nc         TTTT\r\nd         GGGG\r\n");
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(row(1), "ACGT");
  EXPECT_EQ(row(3), "GGGG");
}

TEST(Reader, ThreeSequencesWarnAndSwitchOffQuartetMethods) {
  kwtest::resetstate();
  kw::settings.typ_optn = 1;
  std::FILE* fp = kwtest::textstream("3 4\na         ACGT\nb         ACGT\nc         ACGT\n");
  kwtest::Outcome o = capture([fp] {
    kw::Alignment& al = alignment;
    kw::readsequencefile(fp, &al.Maxspc, &al.Maxseqc, &al.Identif, &al.Namestr, &al.Seqchars);
  });
  std::fclose(fp);
  ASSERT_FALSE(o.exited);
  EXPECT_EQ(o.out,
            "\n\n\nLess than 4 sequences: No quartet methods possible!!!\n\n\n"
            "Parameter estimation and tree testing is still possible.\n\n\n");
  EXPECT_EQ(kw::settings.seqnumcheck, 1);
  EXPECT_EQ(kw::settings.kwadrixmode, 1);
  EXPECT_EQ(kw::settings.typ_optn, 0);
}

TEST(Reader, NameBytesBeyondAsciiAreKept) {
  kwtest::Outcome o = readtext("4 4\n\xc3\xa9t\xc3\xa9     ACGT\nb         ACGT\nc         ACGT\nd         ACGT\n");
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_EQ(name(0), "\xc3\xa9t\xc3\xa9");
}

TEST(Reader, NameWritersPrintTheFieldUpToItsFirstSpaceOrWhole) {
  kwtest::Outcome o = readtext("4 4\nab c      ACGT\nb         ACGT\nc         ACGT\nd         ACGT\n");
  ASSERT_FALSE(o.exited);
  kwtest::Outcome w = capture([] {
    kw::fputid(stdout, 0);
    std::printf("|");
    kw::fputid10(stdout, 1);
    std::printf("|");
  });
  EXPECT_EQ(w.out, "ab_c|b         |");
}

TEST(Reader, LeadingSpacesOfANameFieldBecomeUnderscores) {
  kwtest::resetstate();
  alignment.Identif = kw::new_cmatrix(1, 10);
  std::FILE* fp = kwtest::textstream("  ab  c   ");
  kw::readid(fp, 0, alignment.Identif);
  std::fclose(fp);
  EXPECT_EQ(std::string(alignment.Identif[0], 10), "__ab__c   ");
}

}  // namespace
