// The kernels of the approximate quartet on real data, for every state space
// with Gamma rates (and invariable sites): the transition matrices against
// tprobmtrx (the library's exponential), transposed, for lengths from the
// lower to the upper bound; and the log-likelihoods of quartets, with the
// pair tables made up front (few codes, as many patterns as pairs) and on
// demand, against the general tree likelihood. The AVX2 kernels give the
// portable ones' bits.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "likelihood/kernels.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/treelkl.hpp"
#include "model/model.hpp"

namespace {

struct ModelCase {
  const char* name;
  std::string text;
  std::function<void(kw::Settings&)> model;
  int radix;
};

const ModelCase cases[] = {
      {"binary", kwtest::datafile("hymenoptera12.bin.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.7, 4, 0.1}); }, 2},
      {"nucleotides", kwtest::datafile("nucleic54.dna.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 3.0, {0.3, 6, 0.2}); }, 4},
      {"doublets", kwtest::datafile("hivrt8.codon.phy"),
       [](kw::Settings& s) { kwtest::setdoublets(s, {0.5, 4, 0.0}); },
       16},
      {"amino acids", kwtest::datafile("hivrt8.aa.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.5, 4, 0.1}); }, 20},
};

TEST(QuartetKernels, MatricesAreTheTransposedTransitionMatrices) {
  for (const ModelCase& k : cases) {
    SCOPED_TRACE(k.name);
    auto ws = kwtest::setupengine(k.text, k.model);
    ASSERT_TRUE(ws);
    const kw::EngineContext& c = ws->ctx();
    ASSERT_EQ(c.tpmradix, k.radix);
    const int n = c.tpmradix, C = c.numcats;
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    const double len[5] = {kw::MINARC, 0.05, 0.7, 3.0, kw::MAXARC};
    std::vector<double> got(5 * C * nn), portable(5 * C * nn), p(nn);
    c.kernels->quartetmatrices(c, len, got.data());
    kw::portablekernels(n).quartetmatrices(c, len, portable.data());
    EXPECT_EQ(got, portable);
    for (int b = 0; b < 5; b++)
      for (int r = 0; r < C; r++) {
        kw::tprobmtrx(c, p.data(), len[b] * c.Rates[r]);
        const double* pt = got.data() + (static_cast<std::size_t>(b) * C + r) * nn;
        for (int i = 0; i < n; i++)
          for (int j = 0; j < n; j++)
            ASSERT_NEAR(pt[j * n + i], p[i * n + j], 1e-14)
                << b << " " << r << " " << i << " " << j;
      }
  }
}

TEST(QuartetKernels, Avx2AndPortableGiveTheTreeLikelihood) {
  for (const ModelCase& k : cases) {
    SCOPED_TRACE(k.name);
    auto ws = kwtest::setupengine(k.text, k.model);
    ASSERT_TRUE(ws);
    const kw::EngineContext& c = ws->ctx();
    const int n = c.tpmradix;
    const std::size_t pairs = 2 * static_cast<std::size_t>(n + 1) * (n + 1);
    kw::dmatrix tab =
        kw::new_aligned_dmatrix(pairs, static_cast<std::size_t>(c.numcats) * c.shape.stride);
    std::vector<int> stamps(pairs);
    int stamp = 0;
    kw::QuartetTables tables{tab.data(), tab.cols(), stamps.data(), &stamp};
    const int m = ws.A().Maxspc;
    int uptofront = 0;
    for (int q = 0; q < 8; q++) {
      const int a = q % m, b = (q + 3) % m, cc = (q + 5) % m, d = (q + 6) % m;
      double len;
      const double lnl = kw::quartet_alklhd(*ws, a, b, cc, d, len);
      kw::Tree& t = *ws->Ctree;
      const char* const seq[4] = {t.ebrnchp[0]->sequence, t.ebrnchp[1]->sequence,
                                  t.ebrnchp[2]->sequence, t.ebrnchp[3]->sequence};
      const double* P = ws->qtprob.data();
      EXPECT_EQ(kw::portablekernels(n).quartetloglkl(c, ws->sites, ws->shape, P, seq, tables), lnl);
      if (kw::avx2available()) {
        EXPECT_EQ(kw::avx2kernels(n).quartetloglkl(c, ws->sites, ws->shape, P, seq, tables), lnl);
      }
      const double full = kw::treelkl(*ws, t, 0);
      EXPECT_NEAR(lnl, full, 1e-11 * std::fabs(full));
      uptofront += (n + 1) * (n + 1) <= ws->shape.numptrn;
    }
    // the tables made up front for few codes, on demand for many
    EXPECT_EQ(uptofront > 0, n <= 4);
  }
}

}  // namespace
