// The transition matrices of the approximate quartet against tprobmtrx (the
// library's exponential), transposed, for every state space with Gamma rates
// and lengths from the lower to the upper bound; the AVX2 kernels give the
// portable ones' bits.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "likelihood/kernels.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/treelkl.hpp"
#include "model/model.hpp"

namespace {

struct MatrixCase {
  const char* name;
  std::string text;
  std::function<void(kw::Settings&)> model;
  // Expected number of states. It is checked against the engine's tpmradix before any size is
  // taken from that, so a row whose settings select another state space fails at once.
  int radix;
};

TEST(QuartetMatrices, AreTheTransposedTransitionMatrices) {
  const MatrixCase cases[] = {
      {"binary", kwtest::datafile("hymenoptera12.bin.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.7, 4, 0.1}); }, 2},
      {"nucleotides", kwtest::datafile("nucleic54.dna.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 3.0, {0.3, 6, 0.2}); }, 4},
      {"doublets", kwtest::datafile("hivrt8.codon.phy"),
       [](kw::Settings& s) {
         s.nuc_optn = 0;
         s.SH_optn = 1;
         // These replace the single rate category and the Geta of 0.05 that setupengine sets just
         // before it calls this lambda.
         s.rhetmode = 1;
         s.numcats = 4;
         s.Geta = 1.0 / 1.5;
       },
       16},
      {"amino acids", kwtest::datafile("hivrt8.aa.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.5, 4, 0.1}); }, 20},
  };
  for (const MatrixCase& k : cases) {
    SCOPED_TRACE(k.name);
    auto ws = kwtest::setupengine(k.text, k.model);
    ASSERT_TRUE(ws);
    const kw::EngineContext& c = ws->ctx();
    ASSERT_EQ(c.tpmradix, k.radix);
    const int n = c.tpmradix, C = c.numcats;
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    const double len[5] = {kw::MINARC, 0.05, 0.7, 3.0, kw::MAXARC};
    // Both kernel buffers hold one n by n block per length and category, with the category running
    // faster. For n = 4 and C = 6 that is 480 doubles, and length 2 with category 3 starts at (2 *
    // 6 + 3) * 16 = 240.
    std::vector<double> got(5 * C * nn), portable(5 * C * nn), p(nn);
    c.kernels->quartetmatrices(c, len, got.data());
    kw::portablekernels(n).quartetmatrices(c, len, portable.data());
    EXPECT_EQ(got, portable);
    for (int b = 0; b < 5; b++)
      for (int r = 0; r < C; r++) {
        // A category's rate only stretches the branch, so its reference matrix is the one for
        // length times rate.
        kw::tprobmtrx(c, p.data(), len[b] * c.Rates[r]);
        const double* pt = got.data() + (static_cast<std::size_t>(b) * C + r) * nn;
        // The swapped indices check the transposition. ASSERT stops at the first wrong entry
        // instead of reporting each one.
        for (int i = 0; i < n; i++)
          for (int j = 0; j < n; j++)
            ASSERT_NEAR(pt[j * n + i], p[i * n + j], 1e-14) << b << " " << r << " " << i << " " << j;
      }
  }
}

}  // namespace
