#include "quartets/quartetnum.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support.hpp"

namespace {

using kw::numquarts;
using kw::settings;

TEST(Numquarts, SmallCounts) {
  for (int n = -1; n <= 3; n++) EXPECT_EQ(numquarts(n), 0u) << n;
  EXPECT_EQ(numquarts(4), 1u);
  EXPECT_EQ(numquarts(5), 5u);
  EXPECT_EQ(numquarts(6), 15u);
  EXPECT_EQ(numquarts(10), 210u);
}

// Against Pascal's triangle, built by additions only.
TEST(Numquarts, MatchesPascalsTriangle) {
  std::vector<std::uint64_t> c(5, 0);  // c[k] = C(m, k) for the current m
  c[0] = 1;
  for (int m = 1; m <= 3000; m++) {
    for (int k = 4; k >= 1; k--) c[k] += c[k - 1];
    ASSERT_EQ(numquarts(m), c[4]) << m;
  }
}

// The largest alignment with quartet puzzling: the product of four factors
// (about 1.8e19) does not fit 64 bits, the count does.
TEST(Numquarts, LargestPuzzlingAlignmentDoesNotOverflow) {
  const std::uint64_t expected = 768637792473661440ULL;  // C(65538, 4), exact integer arithmetic
  EXPECT_EQ(numquarts(65538), expected);
  // Independently: 24 times the count equals the product modulo 2^64.
  const std::uint64_t n = 65538;
  EXPECT_EQ(numquarts(65538) * 24u, n * (n - 1) * (n - 2) * (n - 3));
  EXPECT_EQ(numquarts(65537), 768590879977553920ULL);  // C(65537, 4)
}

struct ClusterCase {
  const char* what;
  unsigned long lmqts;
  int numclust, a, b, c, d;
  std::uint64_t expected;
  friend void PrintTo(const ClusterCase& k, std::ostream* os) { *os << k.what; }
};

class Compnumqts : public testing::TestWithParam<ClusterCase> {};

TEST_P(Compnumqts, CountsTheQuartetsOfTheDesign) {
  const ClusterCase& k = GetParam();
  kwtest::defaultsettings();
  settings.lmqts = k.lmqts;
  settings.numclust = k.numclust;
  settings.clustA = k.a;
  settings.clustB = k.b;
  settings.clustC = k.c;
  settings.clustD = k.d;
  EXPECT_EQ(kw::compnumqts(settings, 12), k.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Designs, Compnumqts,
    testing::Values(ClusterCase{"sampled", 500, 3, 2, 2, 2, 0, 500},
                    ClusterCase{"all of 12", 0, 1, 0, 0, 0, 0, 495},
                    ClusterCase{"two clusters 3+4", 0, 2, 3, 4, 0, 0, 3 * 6},
                    ClusterCase{"three clusters 2,3,5", 0, 3, 2, 3, 5, 0, 2 * 3 * 10},
                    ClusterCase{"four clusters 1,2,3,4", 0, 4, 1, 2, 3, 4, 24},
                    ClusterCase{"other cluster number", 0, 7, 1, 1, 1, 1, 0}));

}  // namespace
