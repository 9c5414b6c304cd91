#include "base/random.hpp"

#include <gtest/gtest.h>
#include <sprng/interface.h>

#include <algorithm>
#include <cstdlib>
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

// SPRNG's own packed bytes of a generator handle.
std::vector<char> sprngpacked(int* gen) {
  char* buffer = nullptr;
  const int size = pack_rng(gen, &buffer);
  std::vector<char> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

TEST(Random, DrawsAndPackedStatesAreSprngsOwnAcrossPackAndUnpack) {
  // The draws run the generator's recurrence outside SPRNG: every draw,
  // single or batched, and every packed state must be what SPRNG's own
  // calls give for the same stream, and bytes packed by either side must
  // go on alike when unpacked by the other (old checkpoints).
  struct Case {
    int seed, stream, nstreams;
  } cases[] = {{1, 0, 1}, {12345, 3, 10}, {2147483647, 999, 1000}, {987654, 17, 40000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    int* own = init_rng(4, c.stream, c.nstreams, c.seed, 0);
    kw::RandomStream rs;
    rs.init(c.seed, c.stream, c.nstreams);
    std::vector<double> expect, got;
    auto draw = [&](std::size_t count, bool batched) {
      for (std::size_t k = 0; k < count; k++) expect.push_back(get_rn_dbl(own));
      if (batched)
        rs.nextmany(count, [&got](double u) { got.push_back(u); });
      else
        for (std::size_t k = 0; k < count; k++) got.push_back(rs.next());
    };
    draw(1, false);
    draw(16, true);   // one short of the lags: the places wrap inside later batches
    draw(100, true);  // batches long enough to run without the wrap-around
    draw(5000, true);
    draw(33, false);
    EXPECT_EQ(rs.pack(), sprngpacked(own));

    // SPRNG's bytes unpacked here, and these bytes unpacked by SPRNG.
    kw::RandomStream resumed;
    resumed.init(1);
    resumed.unpack(sprngpacked(own));
    int* back = unpack_rng(rs.pack().data());
    ASSERT_NE(back, nullptr);
    std::vector<double> fromhere, fromsprng;
    resumed.nextmany(3000, [&fromhere](double u) { fromhere.push_back(u); });
    for (int k = 0; k < 3000; k++) fromsprng.push_back(get_rn_dbl(back));
    draw(3000, true);
    EXPECT_EQ(got, expect);
    EXPECT_EQ(fromhere, std::vector<double>(expect.end() - 3000, expect.end()));
    EXPECT_EQ(fromsprng, fromhere);
    EXPECT_EQ(resumed.pack(), sprngpacked(own));
    EXPECT_EQ(rs.pack(), sprngpacked(back));
    EXPECT_TRUE(rs.canunpack(resumed.pack()));
    free_rng(own);
    free_rng(back);
  }
}

TEST(Random, FixedChooserWritesTheFirstIntegersInOrder) {
  std::vector<int> out(4);
  kw::fixedchooser(100, 4, out.data());
  EXPECT_EQ(out, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
