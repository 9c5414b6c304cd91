/*
 * Checks how a quartet of taxa maps to a number, how its 4-bit code is packed two to a byte, and
 * how three weights are ranked. The numbering tests come first because the store tests rest on
 * them: the number of a quartet decides its byte and nibble. Expected numbers come from a separate
 * binomial formula, so encoder and decoder are not just checked against each other. Refused input
 * ends the program, so those calls run inside a capture that records exit status and output. A
 * last test compares the two readers on one filled store.
 */
#include "quartets/store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "quartets/quartetnum.hpp"
#include "support.hpp"

namespace {

using kw::num2quart;
using kw::quart2num;
using kw::readquartet;
using kw::writequartet;

// C(m, k) by the running product C(m, i+1) = C(m, i) (m - i) / (i + 1);
// exact in 64 bits for the taxon numbers used here (at most 4 C(m, 4)
// before a division).
std::uint64_t binom(std::uint64_t m, int k) {
  // The store size test relies on this 0 for alignments of 0 to 3 taxa, which have no quartet.
  if (m < static_cast<std::uint64_t>(k)) return 0;
  std::uint64_t r = 1;
  // The multiplication has to come before the division, since only the product is sure to be
  // divisible by i + 1. C(6, 4) runs 6, 30 / 2 = 15, 60 / 3 = 20, 60 / 4 = 15.
  for (int i = 0; i < k; i++) r = r * (m - i) / (i + 1);
  return r;
}

// The expected number of a quartet a < b < c < d: C(d, 4) quartets use only taxa below d, C(c, 3)
// more share d but have a smaller third taxon, and so on down to a. For (0, 2, 3, 4) this is 0 + 1
// + 1 + 1 = 3.
std::uint64_t number(int a, int b, int c, int d) {
  return static_cast<std::uint64_t>(a + binom(b, 2) + binom(c, 3) + binom(d, 4));
}

struct Taxa {
  int a, b, c, d;
  // Lets a whole quartet be compared in one expectation instead of four.
  bool operator==(const Taxa&) const = default;
};

// Turns the four output parameters of num2quart into one value that can be compared with ==.
Taxa unnumber(std::uint64_t q) {
  Taxa t{};
  num2quart(q, &t.a, &t.b, &t.c, &t.d);
  return t;
}

// The largest taxon counts most, so the five quartets of taxa 0 to 4 take the numbers 0 to 4 and
// the first quartet with taxon 5 gets 5. A number therefore does not depend on how many taxa the
// alignment has.
TEST(QuartetNumbers, FirstNumbersOfTheEnumeration) {
  EXPECT_EQ(quart2num(0, 1, 2, 3), 0u);
  EXPECT_EQ(quart2num(0, 1, 2, 4), 1u);
  EXPECT_EQ(quart2num(0, 1, 3, 4), 2u);
  EXPECT_EQ(quart2num(0, 2, 3, 4), 3u);
  EXPECT_EQ(quart2num(1, 2, 3, 4), 4u);
  EXPECT_EQ(quart2num(0, 1, 2, 5), 5u);
}

// Every quartet of 13 taxa, visited d outermost: the numbers run 0, 1, 2, ...
// and num2quart gives each quartet back.
TEST(QuartetNumbers, CanonicalEnumerationRoundTrip) {
  const int n = 13;
  std::uint64_t count = 0;
  for (int d = 3; d < n; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++) {
          // Stops at the first mismatch, because after one wrong number the remaining comparisons
          // would add nothing but noise.
          ASSERT_EQ(quart2num(a, b, c, d), count);
          ASSERT_EQ(unnumber(count), (Taxa{a, b, c, d})) << count;
          count++;
        }
  // 13 taxa have 715 quartets. Reaching exactly that count shows that the numbering has no gaps
  // and no repeats.
  EXPECT_EQ(count, kw::numquarts(n));
}

// At q = C(m, 4) the remainder is 0 and the quartet is (0, 1, 2, m); just
// below it is the last quartet of m taxa. Up to the largest alignment.
TEST(QuartetNumbers, BinomialBoundaries) {
  // For m = 5, number 5 is (0, 1, 2, 5) and number 4 is (1, 2, 3, 4). A decoder that picks the
  // largest taxon one too high or too low fails on one of these two neighbours.
  for (int m : {4, 5, 6, 7, 50, 333, 1000, 4097, 65535, 65536, 65537}) {
    std::uint64_t q = static_cast<std::uint64_t>(binom(m, 4));
    EXPECT_EQ(unnumber(q), (Taxa{0, 1, 2, m})) << m;
    EXPECT_EQ(unnumber(q - 1), (Taxa{m - 4, m - 3, m - 2, m - 1})) << m;
    EXPECT_EQ(quart2num(m - 4, m - 3, m - 2, m - 1), q - 1) << m;
  }
  // Other zero remainders: C(c, 3) and C(b, 2) exactly.
  EXPECT_EQ(unnumber(number(0, 1, 9, 20)), (Taxa{0, 1, 9, 20}));
  // After C(20, 4) = 4845 and C(9, 3) = 84 are taken off 4950, the rest is 21 = C(7, 2), so b must
  // be 7 and a must be 0.
  EXPECT_EQ(unnumber(number(0, 7, 9, 20)), (Taxa{0, 7, 9, 20}));
  // The last quartet of 65538 taxa has the quartet count minus one as its number.
  EXPECT_EQ(quart2num(65534, 65535, 65536, 65537), 768637792473661439ULL);
}

// Quartets of large taxon numbers against the product formula.
TEST(QuartetNumbers, LargeTaxaAgainstWideArithmetic) {
  const Taxa cases[] = {{0, 1, 2, 65537},
                        {65533, 65534, 65535, 65537},
                        {12, 40000, 40001, 65000},
                        {1, 2, 3, 4},
                        {999, 1000, 30000, 65536},
                        {0, 65535, 65536, 65537},
                        {32767, 32768, 32769, 32770}};
  for (const Taxa& t : cases) {
    std::uint64_t q = number(t.a, t.b, t.c, t.d);
    EXPECT_EQ(quart2num(t.a, t.b, t.c, t.d), q);
    EXPECT_EQ(unnumber(q), t) << q;
  }
}

// Equal neighbours pass the order check of quart2num, but their numbers are not unique: (2, 2, 5,
// 5) gives 18, and so does the proper quartet (1, 2, 3, 6) with 1 + 1 + 1 + 15.
TEST(QuartetNumbers, EqualNeighboursAcceptedDecreasingRefused) {
  kwtest::defaultsettings();
  kwtest::Outcome ok = kwtest::capture([] { EXPECT_EQ(quart2num(0, 0, 0, 0), 0u); });
  EXPECT_FALSE(ok.exited);
  EXPECT_EQ(quart2num(2, 2, 5, 5), 2u + 1u + 10u + 5u);

  // Each row breaks the order at a different place: a > b, then b > c, then c > d.
  const Taxa bad[] = {{1, 0, 2, 3}, {0, 3, 2, 4}, {0, 1, 5, 4}};
  for (const Taxa& t : bad) {
    kwtest::Outcome o = kwtest::capture([&] { quart2num(t.a, t.b, t.c, t.d); });
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "Error PP5 not (" + std::to_string(t.a) + " <= " + std::to_string(t.b) +
                         " <= " + std::to_string(t.c) + " <= " + std::to_string(t.d) + ") !!!\n");
    EXPECT_EQ(o.out, "");
  }
}

// An odd count leaves one nibble over: 5 taxa have 5 quartets and need 3 bytes. Below four taxa
// the count and the byte size must be 0, while the length of the vector itself is not checked.
TEST(QuartetStore, SizeIsHalfTheQuartetsRoundedUp) {
  for (int n = 0; n <= 14; n++) {
    std::uint64_t count = static_cast<std::uint64_t>(binom(n, 4));
    kw::QuartetStore quartets = kw::callocquartets(n);
    const kw::ucvector& store = quartets.quartetinfo;
    EXPECT_EQ(quartets.Numquartets, count) << n;
    EXPECT_EQ(kw::quartetbytes(n), (count + 1) / 2) << n;
    if (n >= 4) {
      ASSERT_EQ(store.size(), (count + 1) / 2) << n;
      for (std::size_t i = 0; i < store.size(); i++) EXPECT_EQ(store[i], 0) << n;
    }
  }
}

// The largest alignment: its size is computed without overflow, and the
// allocation of about 384 PB fails through maerror.
TEST(QuartetStore, LargestAlignmentSizeAndAllocationFailure) {
  kwtest::defaultsettings();
  EXPECT_EQ(kw::quartetbytes(65538), 384318896236830720ULL);
  kwtest::Outcome o = kwtest::capture([] { kw::callocquartets(65538); });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.out.find("(lack of memory: quartetinfo in callocquartets)"), std::string::npos)
      << o.out;
  EXPECT_EQ(kw::numquarts(65538), 768637792473661440ULL);
}

// The single quartet has number 0, an even number, so its code sits in the low nibble and the high
// one stays 0.
TEST(QuartetStore, FourTaxaOneByteLowNibble) {
  kw::QuartetStore quartetstore = kw::callocquartets(4);
  ASSERT_EQ(quartetstore.quartetinfo.size(), 1u);
  writequartet(quartetstore, 0, 1, 2, 3, 6);
  EXPECT_EQ(quartetstore.quartetinfo[0], 0x06);
  EXPECT_EQ(readquartet(quartetstore, 0, 1, 2, 3), 6);
}

TEST(QuartetStore, FiveTaxaLayout) {
  kw::QuartetStore quartetstore = kw::callocquartets(5);
  ASSERT_EQ(quartetstore.quartetinfo.size(), 3u);
  writequartet(quartetstore, 1, 2, 3, 4, 5);  // quartet 4: low nibble of byte 2
  EXPECT_EQ(quartetstore.quartetinfo[2], 0x05);
  writequartet(quartetstore, 0, 2, 3, 4, 3);  // quartet 3: high nibble of byte 1
  EXPECT_EQ(quartetstore.quartetinfo[1], 0x30);
  // Writing the low nibble has to keep the 3 already in the high one, which makes 0x37 of 0x30.
  writequartet(quartetstore, 0, 1, 3, 4, 7);  // quartet 2: low nibble of byte 1
  EXPECT_EQ(quartetstore.quartetinfo[1], 0x37);
  EXPECT_EQ(quartetstore.quartetinfo[0], 0x00);
  EXPECT_EQ(readquartet(quartetstore, 1, 2, 3, 4), 5);
  EXPECT_EQ(readquartet(quartetstore, 0, 2, 3, 4), 3);
  EXPECT_EQ(readquartet(quartetstore, 0, 1, 3, 4), 7);
  EXPECT_EQ(readquartet(quartetstore, 0, 1, 2, 3), 0);
}

// The two codes of one byte are independent, and only the low 4 bits of a
// code are kept.
TEST(QuartetStore, NibblesAreIndependent) {
  kw::QuartetStore quartetstore = kw::callocquartets(5);
  // Quartets 0 and 1 share byte 0, so these loops try all 256 contents of one byte.
  for (int even = 0; even < 16; even++)
    for (int odd = 0; odd < 16; odd++) {
      writequartet(quartetstore, 0, 1, 2, 3, static_cast<unsigned char>(even));
      writequartet(quartetstore, 0, 1, 2, 4, static_cast<unsigned char>(odd));
      ASSERT_EQ(readquartet(quartetstore, 0, 1, 2, 3), even);
      ASSERT_EQ(readquartet(quartetstore, 0, 1, 2, 4), odd);
      // The second value is the bitwise complement of the first. A writer that only ORed the new
      // code in would leave 15 here instead of 15 - even, unless even is 0 or 15.
      writequartet(quartetstore, 0, 1, 2, 3, static_cast<unsigned char>(15 - even));
      ASSERT_EQ(readquartet(quartetstore, 0, 1, 2, 4), odd);
      writequartet(quartetstore, 0, 1, 2, 4, static_cast<unsigned char>(15 - odd));
      ASSERT_EQ(readquartet(quartetstore, 0, 1, 2, 3), 15 - even);
      ASSERT_EQ(quartetstore.quartetinfo[0], ((15 - odd) << 4) | (15 - even));
    }
  writequartet(quartetstore, 0, 1, 2, 3, 0x2B);
  writequartet(quartetstore, 0, 1, 2, 4, 0x1C);
  EXPECT_EQ(quartetstore.quartetinfo[0], 0xCB);
}

// Reading is stricter than numbering: equal taxa are refused too. Status 999 tells this check
// apart from the one in quart2num, which exits with 1.
TEST(QuartetStore, ReadRequiresStrictlyIncreasingTaxa) {
  kwtest::defaultsettings();
  kw::QuartetStore quartetstore = kw::callocquartets(5);
  const Taxa bad[] = {{0, 0, 1, 2}, {0, 1, 1, 2}, {0, 1, 2, 2}, {3, 2, 1, 0}, {0, 2, 1, 3}};
  for (const Taxa& t : bad) {
    kwtest::Outcome o = kwtest::capture([&] { readquartet(quartetstore, t.a, t.b, t.c, t.d); });
    EXPECT_TRUE(o.exited);
    EXPECT_EQ(o.status, 999);
    EXPECT_EQ(o.err, "\n\n\nHALT: PLEASE REPORT ERROR HS2 TO DEVELOPERS! (" + std::to_string(t.a) +
                         "," + std::to_string(t.b) + "," + std::to_string(t.c) + "," +
                         std::to_string(t.d) + ")\n");
  }
}

// The values in v and the expected indices in order, from the largest value to the smallest: {3,
// 1, 2} gives {0, 2, 1}.
struct SortCase {
  double v[3];
  int order[3];
};

TEST(Sort3doubles, RanksTriplesWithAndWithoutTies) {
  const SortCase cases[] = {
      {{1, 1, 0}, {1, 0, 2}}, {{0, 0, 0}, {1, 2, 0}}, {{0, 1, 1}, {1, 2, 0}},
      {{3, 1, 2}, {0, 2, 1}}, {{1, 2, 3}, {2, 1, 0}}, {{3, 2, 1}, {0, 1, 2}},
      {{2, 1, 3}, {2, 0, 1}}, {{1, 3, 2}, {1, 2, 0}}, {{2, 3, 1}, {1, 0, 2}},
      {{2, 0, 2}, {0, 2, 1}}, {{1, 0, 0}, {0, 2, 1}},
  };
  for (const SortCase& k : cases) {
    // No valid index is -1, so an entry that sort3doubles fails to set shows up.
    int order[3] = {-1, -1, -1};
    kw::sort3doubles(k.v, order);
    EXPECT_EQ(order[0], k.order[0]) << k.v[0] << " " << k.v[1] << " " << k.v[2];
    EXPECT_EQ(order[1], k.order[1]) << k.v[0] << " " << k.v[1] << " " << k.v[2];
    EXPECT_EQ(order[2], k.order[2]) << k.v[0] << " " << k.v[1] << " " << k.v[2];
  }
}

// All 27 triples over {0, 1, 2}: a permutation in decreasing order of value,
// with the tie rules callers rely on.
TEST(Sort3doubles, OrdersEveryTripleWithItsTieRules) {
  for (int t = 0; t < 27; t++) {
    // The three base-3 digits of t become the values; t = 5 gives (2, 1, 0).
    const double v[3] = {static_cast<double>(t % 3), static_cast<double>(t / 3 % 3),
                         static_cast<double>(t / 9)};
    int o[3];
    kw::sort3doubles(v, o);
    bool seen[3] = {false, false, false};
    for (int i : o) {
      ASSERT_TRUE(i >= 0 && i < 3);
      seen[i] = true;
    }
    ASSERT_TRUE(seen[0] && seen[1] && seen[2]) << t;
    EXPECT_GE(v[o[0]], v[o[1]]) << t;
    EXPECT_GE(v[o[1]], v[o[2]]) << t;
    double low = std::min({v[0], v[1], v[2]});
    // Among equal smallest values the lowest index goes last, so (1, 0, 0) ends with index 1.
    int lowest = v[0] == low ? 0 : (v[1] == low ? 1 : 2);
    EXPECT_EQ(o[2], lowest) << t;
    // When the first two values tie for the largest, index 1 goes first, even if all three are
    // equal.
    if (v[0] == v[1] && v[0] >= v[2]) {
      EXPECT_EQ(o[0], 1) << t;
    }
  }
}

}  // namespace

namespace {

// The table reader of the puzzling step finds every quartet where the
// checked reader does.
TEST(QuartetStore, TableReaderAgreesWithTheCheckedReader) {
  const int n = 11;
  kw::QuartetStore quartetstore = kw::callocquartets(n);
  std::uint64_t q = 0;
  // The codes vary with the number and with d: number 0 gets 3 and number 1 gets 7 + 4 = 11. The
  // two halves of byte 0 thus differ, and reading the wrong nibble is noticed.
  for (int d = 3; d < n; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++) writequartet(quartetstore, a, b, c, d, static_cast<unsigned char>((q++ * 7 + d) % 16));
  for (int d = 3; d < n; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++)
          ASSERT_EQ(kw::readsortedquartet(quartetstore, a, b, c, d),
                    readquartet(quartetstore, a, b, c, d))
              << a << b << c << d;
}

}  // namespace
