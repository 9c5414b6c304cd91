// The approximate quartet likelihood, which works from tables of state
// pairs instead of partials, against the general tree likelihood on the same
// quartet with the same lengths, for every state space and rate model.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/treelkl.hpp"
#include "model/model.hpp"

namespace {

struct QuartetCase {
  const char* name;
  std::string text;  // the alignment
  std::function<void(kw::Settings&)> model;
  int radix;
};

TEST(ApproximateQuartet, EqualsTheTreeLikelihoodAtTheSameLengths) {
  // Unknown and ambiguous characters on every leaf, in all combinations.
  const std::string ambiguous =
      "4 12\n"
      "a         ACGTN-ACGT?A\n"
      "b         ACG-TTAC?TNA\n"
      "c         ARGTCCNNGTGA\n"
      "d         -CGTAC?AGCGA\n";
  const QuartetCase cases[] = {
      {"nucleotides, Gamma", kwtest::datafile("nucleic54.dna.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.5, 4, 0.0}); }, 4},
      {"nucleotides, Gamma and invariable sites", kwtest::datafile("nucleic54.dna.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 3.0, {0.8, 6, 0.2}); }, 4},
      {"unknown characters", ambiguous, [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {}); }, 4},
      {"doublets", kwtest::datafile("hivrt8.codon.phy"),
       [](kw::Settings& s) {
         s.nuc_optn = 0;
         s.SH_optn = 1;
       },
       16},
      {"amino acids, Gamma", kwtest::datafile("hivrt8.aa.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.5, 4, 0.0}); }, 20},
      {"binary", kwtest::datafile("hymenoptera107.bin.phy"), [](kw::Settings&) {}, 2},
  };
  for (const QuartetCase& k : cases) {
    SCOPED_TRACE(k.name);
    auto ws = kwtest::setupengine(k.text, k.model);
    ASSERT_TRUE(ws);
    ASSERT_EQ(ws.M().tpmradix, k.radix);
    // the starting distances give the least-squares lengths
    std::vector<int> taxa(static_cast<std::size_t>(ws.A().Maxspc));
    std::iota(taxa.begin(), taxa.end(), 0);
    std::mt19937 gen(5);
    for (int q = 0; q < 10; q++) {
      // four taxa of the alignment in a random loading order
      std::shuffle(taxa.begin(), taxa.end(), gen);
      const int a = taxa[0], b = taxa[1], c = taxa[2], d = taxa[3];
      double len = -1;
      const double approx = kw::quartet_alklhd(*ws, a, b, c, d, len);
      kw::Tree& t = *ws->Ctree;
      EXPECT_EQ(len, t.ibrnchp[0]->length);
      EXPECT_EQ(t.lklhd, approx);
      const double full = kw::treelkl(*ws, t, 0);
      EXPECT_NEAR(approx, full, 1e-11 * std::fabs(full)) << a << " " << b << " " << c << " " << d;
      // a second evaluation, with the pair tables filled by the first
      EXPECT_EQ(kw::quartet_alklhd(*ws, a, b, c, d, len), approx);
      // another topology of the same four gives another value
      EXPECT_NE(kw::quartet_alklhd(*ws, a, c, b, d, len), approx);
      EXPECT_NEAR(kw::quartet_alklhd(*ws, a, c, b, d, len), kw::treelkl(*ws, t, 0),
                  1e-11 * std::fabs(full));
    }
  }
}

}  // namespace
