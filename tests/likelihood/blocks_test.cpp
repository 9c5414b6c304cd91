// The likelihood of a tree split into blocks of patterns: the same as in one
// block to rounding, and the same to the bit whatever the threads and the
// instruction set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "likelihood/blockpool.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/treebuild.hpp"
#include "likelihood/treelkl.hpp"

namespace {

using kwtest::Shape;

// n random sequences of the alphabet, then three constant columns.
std::string randomalignment(const std::string& alphabet, int n, int sites, unsigned seed) {
  std::mt19937 gen(seed);
  std::string text = std::to_string(n) + " " + std::to_string(sites + 3) + "\n";
  for (int i = 0; i < n; i++) {
    std::string name = "t" + std::to_string(i);
    name.resize(10, ' ');
    text += name;
    for (int s = 0; s < sites; s++) text += alphabet[gen() % alphabet.size()];
    text += std::string(3, alphabet[1]) + "\n";
  }
  return text;
}

// A random binary tree whose branches have lengths between 5 and 25.
std::vector<Shape> randomtree(int n, unsigned seed) {
  std::mt19937 gen(seed);
  auto length = [&] { return 5.0 + static_cast<double>(gen() % 200) / 10.0; };
  std::vector<Shape> pool;
  for (int i = 0; i < n; i++) pool.push_back(kwtest::leaf(i, length()));
  while (pool.size() > 3) {
    std::size_t a = gen() % pool.size();
    Shape x = std::move(pool[a]);
    pool.erase(pool.begin() + static_cast<long>(a));
    std::size_t b = gen() % pool.size();
    Shape y = std::move(pool[b]);
    pool[b] = kwtest::group({std::move(x), std::move(y)}, length());
  }
  return pool;
}

struct Result {
  int blocks = 0;
  double lnl = 0, optimised = 0;
  std::vector<double> lengths;  // after optlkl, per node
};

// treelkl at the tree's lengths and optlkl from them, in blocks of bp
// patterns on the pool's threads.
Result evaluate(kw::Workspace& ws, const std::vector<Shape>& top, int bp,
                std::shared_ptr<kw::BlockPool> pool) {
  ws.blockpatterns = bp;
  ws.pool = std::move(pool);
  Result r;
  kwtest::wiretree(ws, top);
  kw::Tree& t = *ws.Ctree;
  r.blocks = kw::patternblocks(ws);
  r.lnl = kw::treelkl(ws, t, 0);
  kwtest::wiretree(ws, top);
  r.optimised = kw::optlkl(ws, t);
  for (const kw::Node& x : t.nodes) r.lengths.push_back(x.length);
  ws.pool = nullptr;
  return r;
}

void expectsame(const Result& a, const Result& b) {
  EXPECT_EQ(a.lnl, b.lnl);
  EXPECT_EQ(a.optimised, b.optimised);
  EXPECT_EQ(a.lengths, b.lengths);
}

struct BlockCase {
  const char* name;
  std::string alphabet;  // 2, 4 or 20 states
  int taxa, sites;
};

// Gamma with four categories and invariable sites, on 2, 4 and 20 states;
// blocks of 12 patterns (the last one short) against one block.
TEST(Blocks, AgreeWithOneBlockToRoundingAndToTheBitAcrossThreadsAndKernels) {
  const BlockCase cases[] = {{"binary", "01", 16, 470},
                             {"dna", "ACGT", 16, 470},
                             {"protein", "ARNDCQEGHILKMFPSTWYV", 16, 300}};
  const kwtest::RateModel rates{0.5, 4, 0.2};
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = randomalignment(c.alphabet, c.taxa, c.sites, 5);
    const std::vector<Shape> top = randomtree(c.taxa, 9);
    auto ws = kwtest::startcase(text, 2.0, rates);
    ASSERT_TRUE(ws);
    ASSERT_EQ(ws->ctx().tpmradix, static_cast<int>(c.alphabet.size()));
    const int np = kwtest::patternsof(*ws).Numptrn;
    ASSERT_LT(np, kw::MINBLOCKS * kw::BLOCKPATTERNS);  // one block by default
    ASSERT_NE(np % 12, 0);

    const Result whole = evaluate(*ws, top, kw::BLOCKPATTERNS, nullptr);
    EXPECT_EQ(whole.blocks, 1);
    const Result blocked = evaluate(*ws, top, 12, nullptr);
    EXPECT_EQ(blocked.blocks, (np + 11) / 12);
    // Both against the long-double recursion at the tree's lengths.
    const double ref = static_cast<double>(kwtest::referencelnl(ws.M(), kwtest::patternsof(*ws), top));
    EXPECT_NEAR(whole.lnl, ref, 1e-10 * std::fabs(ref));
    EXPECT_NEAR(blocked.lnl, whole.lnl, 1e-12 * std::fabs(whole.lnl));
    EXPECT_NEAR(blocked.optimised, whole.optimised, 1e-12 * std::fabs(whole.optimised));
    EXPECT_GT(blocked.optimised, blocked.lnl);
    // The lengths agree within the optimisation's own settling of 1e-4: a
    // pattern move taken or not on a rounding difference moves a long,
    // flat branch by less than that.
    for (std::size_t i = 0; i < whole.lengths.size(); i++)
      EXPECT_NEAR(blocked.lengths[i], whole.lengths[i], 1e-4) << i;

    for (int threads : {2, 3, 4}) {
      SCOPED_TRACE(threads);
      expectsame(evaluate(*ws, top, 12, std::make_shared<kw::BlockPool>(threads)), blocked);
    }

    // The portable kernels on the same blocks.
    setenv("KW_NOSIMD", "1", 1);
    auto portable = kwtest::startcase(text, 2.0, rates);
    unsetenv("KW_NOSIMD");
    ASSERT_TRUE(portable);
    expectsame(evaluate(*portable, top, 12, std::make_shared<kw::BlockPool>(3)), blocked);
  }
}

// Every item runs once per run, whatever the threads and the number of
// items, over many runs in a row (each a new generation of the pool; a
// thread held up between two jobs must not take the next job's items under
// the last one's generation: with 15 threads and 20000 runs that showed).
TEST(BlockPool, RunsEveryItemOnceInEveryRun) {
  for (int threads : {1, 2, 5, 15}) {
    kw::BlockPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    std::vector<int> counts(64);
    for (int run = 0; run < 20000; run++) {
      const int items = run % 64;
      std::fill(counts.begin(), counts.end(), 0);
      auto work = [&](int i) { counts[static_cast<std::size_t>(i)]++; };
      pool.run(items, work);
      for (int i = 0; i < 64; i++) ASSERT_EQ(counts[static_cast<std::size_t>(i)], i < items ? 1 : 0);
    }
  }
}

}  // namespace
