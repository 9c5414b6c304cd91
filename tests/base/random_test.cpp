/*
 * Checks seeding, uniform integer draws and the two choosers of the random module. All draws come
 * from the shared stream kw::randstream, which kw::initrandom restarts, so each test that draws
 * seeds it first. Seeding prints a line, which kwtest::capture keeps out of the test output.
 */
#include "base/random.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "support.hpp"

namespace {

// Reseeds before drawing, so the result depends on the seed and count alone and not on earlier
// tests.
std::vector<int> draws(int seed, int count) {
  kwtest::capture([seed] { kw::initrandom(seed); });
  std::vector<int> v;
  for (int i = 0; i < count; i++) v.push_back(kw::randominteger(1000, kw::randstream));
  return v;
}

TEST(Random, InitPrintsTheLibraryLineAndReturnsTheSeed) {
  int seed = 0;
  kwtest::Outcome o = kwtest::capture([&seed] { seed = kw::initrandom(42); });
  EXPECT_EQ(seed, 42);
  EXPECT_EQ(o.out, "Using SPRNG -- Scalable Parallel Random Number Generator\n");
}

TEST(Random, TheSameSeedGivesTheSameDrawsAndAnotherSeedOthers) {
  std::vector<int> a = draws(42, 200), b = draws(42, 200), c = draws(43, 200);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  for (int x : a) {
    EXPECT_GE(x, 0);
    EXPECT_LT(x, 1000);
  }
  // Roughly uniform: every tenth of the range is hit.
  std::vector<int> deciles(10, 0);
  for (int x : draws(7, 2000)) deciles[x / 100]++;
  // 2000 draws give about 200 per tenth; the bound of 100 leaves ample room, and the fixed seed
  // makes the outcome repeatable.
  for (int d : deciles) EXPECT_GT(d, 100);
}

TEST(Random, ChooserDrawsDistinctIntegersAndAllOfThemForKEqualN) {
  kwtest::capture([] { kw::initrandom(5); });
  std::vector<int> out(50, -1);
  kw::chooser(50, 50, out.data(), kw::randstream);
  std::vector<int> sorted = out;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> all(50);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(sorted, all);
  EXPECT_NE(out, all);  // a permutation, not the identity

  std::vector<int> some(10, -1);
  kw::chooser(1000, 7, some.data(), kw::randstream);
  std::vector<int> picked(some.begin(), some.begin() + 7);
  std::sort(picked.begin(), picked.end());
  // std::unique only finds equal neighbours, hence the sort before it.
  EXPECT_EQ(std::unique(picked.begin(), picked.end()), picked.end());
  // Only the first k entries may be written; the eighth still holds its marker.
  EXPECT_EQ(some[7], -1);

  int untouched = -1;
  kw::chooser(10, 0, &untouched, kw::randstream);
  EXPECT_EQ(untouched, -1);
}

TEST(Random, ChooserFollowsTheDrawOrderOfThePartialShuffle) {
  // Replaying the draws by hand: j = floor(u * i) for i = n, n-1, ...
  kwtest::capture([] { kw::initrandom(11); });
  std::vector<int> out(4);
  kw::chooser(6, 4, out.data(), kw::randstream);
  // The same seed again, so the replay sees the very values chooser consumed.
  kwtest::capture([] { kw::initrandom(11); });
  std::vector<int> scratch = {0, 1, 2, 3, 4, 5}, expect;
  for (int i = 6; i > 2; i--) {
    int j = static_cast<int>(kw::randstream.next() * i);
    expect.push_back(scratch[j]);
    // The last live entry fills the gap. If the first j is 2, 2 is taken and 5 moves there,
    // leaving 0, 1, 5, 3, 4 for the draw with i = 5.
    scratch[j] = scratch[i - 1];
  }
  EXPECT_EQ(out, expect);
}

TEST(Random, FixedChooserWritesTheFirstIntegersInOrder) {
  std::vector<int> out(4);
  kw::fixedchooser(100, 4, out.data());
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
