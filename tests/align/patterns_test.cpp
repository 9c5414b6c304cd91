#include "align/patterns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support.hpp"

namespace {

// The translated alignment given as rows of digit codes.
kw::Alignment codes(const std::vector<std::string>& rows) {
  kw::Alignment alignment;
  alignment.Maxspc = static_cast<int>(rows.size());
  alignment.Maxsite = static_cast<int>(rows[0].size());
  alignment.Seqchar = kw::new_cmatrix(rows.size(), rows[0].size());
  for (std::size_t i = 0; i < rows.size(); i++)
    for (std::size_t j = 0; j < rows[i].size(); j++)
      alignment.Seqchar[i][j] = static_cast<char>(rows[i][j] - '0');
  return alignment;
}

// The compression's input: the codes of `radix` states, and the
// frequencies the model hands over; and what the likelihood set-up
// provides before it (Alias of Maxsite entries).
struct Compression {
  Compression(const std::vector<std::string>& rows, int radix, std::vector<double> freqs)
      : alignment(codes(rows)), states(radix), frequencies(std::move(freqs)) {
    patterns.Alias = kw::new_ivector(alignment.Maxsite);
  }
  void run() { kw::evaluateseqs(alignment, frequencies.data(), states, patterns); }

  kw::Alignment alignment;
  int states;
  std::vector<double> frequencies;
  kw::Patterns patterns;
};

std::string column(const kw::cmatrix& m, int rows, int j) {
  std::string s;
  for (int i = 0; i < rows; i++) s += static_cast<char>('0' + m[i][j]);
  return s;
}

TEST(Patterns, ConditionsFrequencies) {
  struct Case {
    std::vector<double> in, out;
  };
  const Case cases[] = {
      // Zeros raised; the first of the two largest absorbs the excess; the
      // two raised entries pulled apart.
      {{0.5, 0.5, 0.0, 0.0}, {0.4998, 0.5, 0.00011, 0.00009}},
      // The largest entry is not the first one.
      {{0.0, 0.6, 0.4, 0.0}, {0.00011, 0.5998, 0.4, 0.00009}},
      // Pairs compared with the values already changed: after (0,1) moves,
      // (0,2) no longer match, (2,3) still do.
      {{0.25, 0.25, 0.25, 0.25}, {0.25001, 0.24999, 0.25001, 0.24999}},
  };
  for (const Case& c : cases) {
    std::vector<double> f = c.in;
    kw::convfreq(f.data(), 4);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(f[i], c.out[i], 1e-12) << "entry " << i;
  }
}

// Sites 0..10 of four sequences, code 4 ambiguous. Columns (top to bottom):
//   0:1111 1:0000 2:2233 3:4111 4:0001 5:3333 6:0100 7:2233 8:1141 9:0000 10:4444
// Sorted: 0000 (1,9) 0001 (4) 0100 (6) 1111 (0) 1141 (8) 2233 (2,7) 3333 (5) 4111 (3) 4444 (10).
const std::vector<std::string> handmade = {"10240302104", "10210312104", "10310303404",
                                           "10311303104"};

TEST(Patterns, CompressesAHandMadeAlignment) {
  Compression c(handmade, 4, {0.5, 0.5, 0.0, 0.0});
  c.run();
  const std::vector<double>& frequencies = c.frequencies;
  const kw::Patterns& patterns = c.patterns;

  EXPECT_NEAR(frequencies[0], 0.4998, 1e-12);  // conditioned first
  ASSERT_EQ(patterns.Numptrn, 9);
  const std::vector<std::string> cols = {"0000", "0001", "0100", "1111", "1141",
                                         "2233", "3333", "4111", "4444"};
  for (int p = 0; p < 9; p++) EXPECT_EQ(column(patterns.Seqpat, 4, p), cols[p]) << "pattern " << p;
  EXPECT_EQ(std::vector<int>(patterns.Weight.data(), patterns.Weight.data() + 9),
            (std::vector<int>{2, 1, 1, 1, 1, 2, 1, 1, 1}));
  EXPECT_EQ(std::vector<int>(patterns.Alias.data(), patterns.Alias.data() + 11),
            (std::vector<int>{3, 0, 5, 7, 1, 6, 2, 5, 4, 0, 8}));
  EXPECT_EQ(std::vector<int>(patterns.constpat.data(), patterns.constpat.data() + 9),
            (std::vector<int>{1, 0, 0, 1, 0, 0, 1, 0, 0}));
  EXPECT_EQ(patterns.Numconstpat, 3);
  EXPECT_EQ(patterns.Numconst, 4);
  EXPECT_DOUBLE_EQ(patterns.fracconstpat, 3.0 / 9.0);
  EXPECT_DOUBLE_EQ(patterns.fracconst, 4.0 / 11.0);
}

TEST(Patterns, AllDistinctColumnsKeepEverySite) {
  // Two sequences, the 25 code pairs of 0..4 in a scrambled order.
  std::string a, b;
  for (int k = 0; k < 25; k++) {
    int v = (7 * k + 3) % 25;
    a += static_cast<char>('0' + v / 5);
    b += static_cast<char>('0' + v % 5);
  }
  Compression c({a, b}, 4, {0.1, 0.2, 0.3, 0.4});
  c.run();
  const kw::Patterns& patterns = c.patterns;
  ASSERT_EQ(patterns.Numptrn, 25);
  for (int p = 0; p < 25; p++) {
    EXPECT_EQ(patterns.Weight[p], 1);
    EXPECT_EQ(column(patterns.Seqpat, 2, p), (std::string{char('0' + p / 5), char('0' + p % 5)}));
  }
}

// Against an independent stable sort of the column strings, for each number
// of states; few states and sequences so that columns repeat.
TEST(Patterns, RadixOrderMatchesAStableSortOfColumns) {
  std::mt19937 gen(12345);
  for (int radix : {2, 4, 16, 20}) {
    SCOPED_TRACE(radix);
    const int spc = 5, sites = 400;
    std::vector<std::string> rows(spc);
    std::uniform_int_distribution<int> code(0, std::min(radix, 3));
    for (std::string& r : rows)
      for (int j = 0; j < sites; j++) r += static_cast<char>('0' + code(gen));
    Compression c(rows, radix, std::vector<double>(static_cast<std::size_t>(radix), 1.0 / radix));
    const kw::Alignment& alignment = c.alignment;
    const kw::Patterns& patterns = c.patterns;

    std::vector<int> expected(sites);
    for (int j = 0; j < sites; j++) expected[j] = j;
    auto col = [&](int j) { return column(alignment.Seqchar, spc, j); };
    std::stable_sort(expected.begin(), expected.end(), [&](int x, int y) { return col(x) < col(y); });
    std::set<std::string> distinct;
    for (int j = 0; j < sites; j++) distinct.insert(col(j));

    kw::ivector order = kw::new_ivector(sites);
    int numptrn = 0;
    kw::kw_radixsort(alignment.Seqchar, order, spc, sites, &numptrn, radix);
    EXPECT_EQ(std::vector<int>(order.data(), order.data() + sites), expected);
    EXPECT_EQ(numptrn, static_cast<int>(distinct.size()));

    // Every site maps back to its own column; the weights add up to the sites.
    c.run();
    int total = 0;
    for (int p = 0; p < patterns.Numptrn; p++) total += patterns.Weight[p];
    EXPECT_EQ(total, sites);
    for (int j = 0; j < sites; j++) EXPECT_EQ(column(patterns.Seqpat, spc, patterns.Alias[j]), col(j));
  }
}

TEST(Patterns, WrongPatternCountHalts) {
  for (int claimed : {8, 10}) {
    SCOPED_TRACE(claimed);
    Compression c(handmade, 4, {0.25, 0.25, 0.25, 0.25});
    const kw::Alignment& alignment = c.alignment;
    kw::ivector order = kw::new_ivector(alignment.Maxsite);
    int numptrn = 0;
    kw::kw_radixsort(alignment.Seqchar, order, alignment.Maxspc, alignment.Maxsite, &numptrn,
                     4);
    kw::cmatrix seqpat = kw::new_cmatrix(alignment.Maxspc, claimed);
    kw::ivector weight = kw::new_ivector(claimed);
    kwtest::Outcome o = kwtest::capture([&] {
      kw::condenceseq(alignment.Seqchar, order, seqpat, weight, c.patterns.Alias, alignment.Maxspc,
                      alignment.Maxsite, claimed);
    });
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "\n\n\nHALT: PLEASE REPORT ERROR A TO DEVELOPERS\n\n\n");
  }
}

// Six sequences, nine sites, code 4 ambiguous. Columns (top to bottom) and
// what they are:
//   0: A A C C G -  two shared states, a single G and a gap: partly informative;
//                   the G and the gap sequences are non-informative
//   1: A A C C - -  partly informative (a gap); two gaps, so all six informative
//   2: A A C C G G  fully informative
//   3: A A A A A A  constant
//   4: A A A A - -  constant with gaps
//   5: A A A A A C  variable, uninformative
//   6: - - - - - -  variable, uninformative (nothing but gaps)
//   7: A C G T - -  variable, uninformative (four singles)
//   8: A A C C G T  partly informative; G and T sequences non-informative
// Totals: inform 4 = fullinform 1 + partinform 3; noninform 5 = constant 1 +
// constantgaps 1 + varnoninform 3. Per sequence: 1-4 informative at 0, 1, 2, 8
// (4) and not at the five uninformative sites (5); 5 and 6 informative only
// at 1 and 2 (2), non-informative at 0, 8 and the uninformative five (7).
TEST(Patterns, ParsimonyStatistics) {
  const kw::Alignment alignment =
      codes({"000000400", "000000410", "111000421", "111000431", "242040442", "442041443"});
  std::uint64_t inform, fullinform, partinform, noninform, varnoninform, constantgaps, constant;
  kw::ulivector taxinform, taxnoninform;
  // Twice: the counts start afresh.
  for (int pass = 0; pass < 2; pass++)
    kw::countinformativesites(alignment, &inform, &fullinform, &partinform, &noninform,
                              &varnoninform, &constantgaps, &constant, &taxinform, &taxnoninform,
                              4);
  EXPECT_EQ(inform, 4u);
  EXPECT_EQ(fullinform, 1u);
  EXPECT_EQ(partinform, 3u);
  EXPECT_EQ(noninform, 5u);
  EXPECT_EQ(constant, 1u);
  EXPECT_EQ(constantgaps, 1u);
  EXPECT_EQ(varnoninform, 3u);
  ASSERT_EQ(taxinform.size(), 6u);
  ASSERT_EQ(taxnoninform.size(), 6u);
  EXPECT_EQ(std::vector<unsigned long>(taxinform.data(), taxinform.data() + 6),
            (std::vector<unsigned long>{4, 4, 4, 4, 2, 2}));
  EXPECT_EQ(std::vector<unsigned long>(taxnoninform.data(), taxnoninform.data() + 6),
            (std::vector<unsigned long>{5, 5, 5, 5, 7, 7}));
}

}  // namespace
