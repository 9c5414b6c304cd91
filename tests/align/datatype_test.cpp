/*
 * Checks how raw sequence rows are classified as a data type, translated into state codes and
 * counted, and how codes turn back into letters. Two of the tests are parameterised: each takes
 * one case from a table, builds an alignment from its text with rowsalignment and compares what
 * the library gives with the values in the case. The third loops over its own table and needs no
 * alignment. The translation and the code tables depend on the shared settings, so those tests
 * reset them to the defaults before choosing the options of a case.
 */
#include "align/datatype.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support.hpp"

namespace {

using kw::settings;

// The raw alignment of equal-length rows.
kw::Alignment rowsalignment(const std::vector<std::string>& rows) {
  // The width comes from the first row alone, so there must be at least one row and no later row
  // may be longer, or the copy would run past the matrix.
  kw::Alignment al;
  al.Maxspc = static_cast<int>(rows.size());
  al.Maxseqc = static_cast<int>(rows[0].size());
  al.Seqchars = kw::new_cmatrix(rows.size(), rows[0].size());
  for (std::size_t i = 0; i < rows.size(); i++)
    for (std::size_t j = 0; j < rows[i].size(); j++) al.Seqchars[i][j] = rows[i][j];
  return al;
}

// Splits text into n rows of equal length.
std::vector<std::string> split(const std::string& text, std::size_t n) {
  std::vector<std::string> rows;
  // Integer division: a remainder would be dropped from the end, so the texts have lengths
  // divisible by n. With 86 + 14 + 4 = 104 characters and n = 4, each row gets 26.
  std::size_t len = text.size() / n;
  for (std::size_t i = 0; i < n; i++) rows.push_back(text.substr(i * len, len));
  return rows;
}

std::string rep(int n, char c) { return std::string(static_cast<std::size_t>(n), c); }

struct GuessCase {
  const char* what;
  std::string text;  // spread over 4 sequences
  int type;
  // GoogleTest finds this overload by argument lookup and prints the case's description instead of
  // its raw bytes.
  friend void PrintTo(const GuessCase& c, std::ostream* os) { *os << c.what; }
};

class Guess : public testing::TestWithParam<GuessCase> {};

TEST_P(Guess, GivesTheDataType) {
  const GuessCase& c = GetParam();
  const kw::Alignment al = rowsalignment(split(c.text, 4));
  // The cases sit on both sides of each limit: 86 of 100 counted characters give type 0 but 85 do
  // not, and 21 binary digits give type 2 but 20 do not. Counting the four gaps and unknowns too
  // would make the first share 86/104, about 83%, and change the answer.
  EXPECT_EQ(kw::guessdatatype(al.Seqchars, al.Maxspc, al.Maxseqc), c.type);
}

// '-' and '?' are left out of the shares; N and U count as nucleotide letters.
INSTANTIATE_TEST_SUITE_P(
    DataType, Guess,
    testing::Values(
        GuessCase{"86% nucleotide letters", rep(86, 'A') + rep(14, 'L') + "--??", 0},
        GuessCase{"85% nucleotide letters", rep(85, 'C') + rep(15, 'L') + "--??", 1},
        GuessCase{"U and N are nucleotide letters", rep(30, 'U') + rep(70, 'N'), 0},
        GuessCase{"zeros, ones and unknowns", "0101" "1?0?" "1100" "-01?", 2},
        GuessCase{"21% binary digits", rep(21, '1') + rep(79, 'L') + "----", 2},
        GuessCase{"20% binary digits", rep(20, '0') + rep(80, 'L') + "----", 1},
        GuessCase{"85% nucleotides, 15% binary", rep(85, 'G') + rep(15, '0'), 1},
        GuessCase{"only gaps and unknowns", "--??" "????" "----" "?-?-", 1}));

// One translation: the five options, the raw rows and what must come out. codes, gaps and others
// need one entry per row, as the test indexes them by sequence; maxsite is the number of columns
// after translation.
struct TranslateCase {
  const char* what;
  int data, nuc, sh, shcodon, codon;
  std::vector<std::string> rows;
  int maxsite;
  std::vector<std::vector<int>> codes;
  std::vector<int> gaps, others;
  friend void PrintTo(const TranslateCase& c, std::ostream* os) { *os << c.what; }
};

class Translate : public testing::TestWithParam<TranslateCase> {};

TEST_P(Translate, GivesCodesAndCounters) {
  const TranslateCase& c = GetParam();
  kwtest::defaultsettings();
  settings.data_optn = c.data;
  settings.nuc_optn = c.nuc;
  settings.SH_optn = c.sh;
  settings.SHcodon = c.shcodon;
  settings.codon_optn = c.codon;
  kw::Alignment al = rowsalignment(c.rows);
  // Translated twice: a translation starts afresh.
  for (int pass = 0; pass < 2; pass++)
    kw::translatedataset(al.Maxspc, al.Maxseqc, &al.Maxsite, al.Seqchars, &al.Seqchar,
                         &al.Seqgapchar, &al.Seqotherchar);
  // A wrong column count ends the case here, since the code rows below are taken with this length
  // and would all differ as well.
  ASSERT_EQ(al.Maxsite, c.maxsite);
  for (int i = 0; i < al.Maxspc; i++) {
    // Copied into a vector so that the comparison covers length and content and a failure prints
    // both rows.
    std::vector<int> got(al.Seqchar[i], al.Seqchar[i] + al.Maxsite);
    EXPECT_EQ(got, c.codes[i]) << "sequence " << i;
    EXPECT_EQ(al.Seqgapchar[i], c.gaps[i]) << "sequence " << i;
    EXPECT_EQ(al.Seqotherchar[i], c.others[i]) << "sequence " << i;
  }
}

// Columns of the 12-column rows:  0 A, 1 C, 2 G, 3 T, 4 T, 5 G, 6 C, 7 A, 8 A, 9 G, 10 C, 11 T.
const std::string codonrow = "ACGTTGCAAGCT";
// The N stands at a third codon position, so it shows which columns are counted: 3rd positions
// give 3 gaps and 1 other, 1st and 2nd positions 8 gaps and no other.
const std::string gaprow = "--N---------";

// A doublet's code is 4 * first + second, so GT gives 4 * 2 + 3 = 11, and 16 stands for a pair
// with an unreadable character. Such a pair is counted once, even when both characters are
// unreadable, as in NN.
INSTANTIATE_TEST_SUITE_P(
    DataType, Translate,
    testing::Values(
        TranslateCase{"nucleotides, 10 columns: no codon selection", 0, 1, 0, 0, 1,
                      {"ACGTU-NRX?", "UUUUUUUUUU"}, 10,
                      {{0, 1, 2, 3, 3, 4, 4, 4, 4, 4}, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
                      {1, 0}, {4, 0}},
        TranslateCase{"all positions", 0, 1, 0, 0, 0, {codonrow, gaprow}, 12,
                      {{0, 1, 2, 3, 3, 2, 1, 0, 0, 2, 1, 3}, std::vector<int>(12, 4)},
                      {0, 11}, {0, 1}},
        TranslateCase{"1st positions", 0, 1, 0, 0, 1, {codonrow, gaprow}, 4,
                      {{0, 3, 1, 2}, {4, 4, 4, 4}}, {0, 4}, {0, 0}},
        TranslateCase{"2nd positions", 0, 1, 0, 0, 2, {codonrow, gaprow}, 4,
                      {{1, 3, 0, 1}, {4, 4, 4, 4}}, {0, 4}, {0, 0}},
        TranslateCase{"3rd positions", 0, 1, 0, 0, 3, {codonrow, gaprow}, 4,
                      {{2, 2, 0, 3}, {4, 4, 4, 4}}, {0, 3}, {0, 1}},
        TranslateCase{"1st and 2nd positions", 0, 1, 0, 0, 4, {codonrow, gaprow}, 8,
                      {{0, 1, 3, 3, 1, 0, 2, 1}, std::vector<int>(8, 4)}, {0, 8}, {0, 0}},
        TranslateCase{"amino acids", 1, 1, 0, 0, 1,
                      {"ARNDCQEGHILKMFPSTWYVBZX-*U", "AAAAAAAAAAAAAAAAAAAAAAAAAA"}, 26,
                      {{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12,
                        13, 14, 15, 16, 17, 18, 19, 20, 20, 20, 20, 20, 20},
                       std::vector<int>(26, 0)},
                      {1, 0}, {5, 0}},
        TranslateCase{"binary", 2, 1, 0, 0, 1, {"0110-?2", "0000000"}, 7,
                      {{0, 1, 1, 0, 2, 2, 2}, {0, 0, 0, 0, 0, 0, 0}}, {1, 0}, {2, 0}},
        // Pairs of the rows: AC GT TT AG CA AC | A- -A NN U- UU CA | AN N- -N RA GU TG;
        // the 13th column is not used.
        TranslateCase{"doublets of neighbouring sites", 0, 0, 1, 0, 0,
                      {"ACGTTTAGCAACG", "A--ANNU-UUCAA", "ANN--NRAGUTGT"}, 6,
                      {{1, 11, 15, 2, 4, 1}, {16, 16, 16, 16, 15, 4}, {16, 16, 16, 16, 11, 14}},
                      {0, 3, 1}, {0, 1, 3}},
        // Pairs of the rows: AC TT CA GC; third positions are not read.
        TranslateCase{"doublets of 1st and 2nd codon positions", 0, 0, 1, 1, 4,
                      {codonrow, "AC-TT-CA-GCN", "-CNAN?TTNTT-"}, 4,
                      {{1, 15, 4, 9}, {1, 15, 4, 9}, {16, 16, 15, 15}}, {0, 0, 1}, {0, 0, 1}}));

struct CodeCase {
  const char* what;
  int data, sh;
  int radix;
  std::string letters;  // the texts of codes 0..radix-1, joined
  const char* unknown;  // the text of any other code
};

TEST(DataType, StateCountsAndLetters) {
  const CodeCase cases[] = {
      {"nucleotides", 0, 0, 4, "ACGT", "?"},
      {"amino acids", 1, 0, 20, "ARNDCQEGHILKMFPSTWYV", "?"},
      {"binary", 2, 0, 2, "01", "?"},
      {"doublets", 0, 1, 16, "AAACAGATCACCCGCTGAGCGGGTTATCTGTT", "??"},
  };
  for (const CodeCase& c : cases) {
    SCOPED_TRACE(c.what);
    kwtest::defaultsettings();
    settings.data_optn = c.data;
    // Just one of the two options is on, as in the translation cases.
    settings.nuc_optn = !c.sh;
    settings.SH_optn = c.sh;
    // Must hold before the loop, which takes the radix as its bound.
    ASSERT_EQ(kw::gettpmradix(), c.radix);
    std::string joined;
    for (int code = 0; code < c.radix; code++) {
      const char* text = kw::int2code(code);
      joined += text;
      // The letters read back as their code, counting nothing.
      int gaps = 0, others = 0;
      EXPECT_EQ(kw::code2int(text, &gaps, &others), code);
      EXPECT_EQ(gaps + others, 0);
    }
    EXPECT_EQ(joined, c.letters);
    // The nearest codes outside the range on either side, radix and -1, must both give the unknown
    // text.
    EXPECT_STREQ(kw::int2code(c.radix), c.unknown);
    EXPECT_STREQ(kw::int2code(-1), c.unknown);
  }
}

}  // namespace
