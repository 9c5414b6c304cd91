#include "estimate/parameters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "align/patterns.hpp"
#include "estimate/estimate.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/treelkl.hpp"
#include "likelihood/setup.hpp"
#include "model/gamma.hpp"

namespace {

using kw::settings;

using kwtest::datafile;

// Maximum-likelihood estimates on a fixed topology from established programs
// (tests/data/SOURCES.md): TSparam and eta = 1/(1 + alpha), with the
// log-likelihood at the estimate.
struct EstimateCase {
  const char* name;
  const char* alignment;
  const char* tree;
  bool gamma;       // HKY + Gamma (4 median categories) rather than uniform
  bool aminoacids;  // JTT, alpha only
  double TSparam;   // 0: not estimated
  double eta;       // 0: not estimated
  double lnL;
  bool flatridge;   // the estimates are not determined: check the lnL only
  friend void PrintTo(const EstimateCase& c, std::ostream* os) { *os << c.name; }
};

class ReferenceEstimates : public testing::TestWithParam<EstimateCase> {};

TEST_P(ReferenceEstimates, OnTheGivenTreeAgreeWithEstablishedPrograms) {
  const EstimateCase& c = GetParam();
  auto ws = kwtest::setupengine(datafile(c.alignment), [&c](kw::Settings& s) {
    s.approxp_optn = 0;
    s.optim_optn = c.TSparam != 0.0;
    if (c.aminoacids) {
      s.Dayhf_optn = s.mtrev_optn = s.cprev_optn = s.blosum62_optn = s.vtmv_optn = s.wag_optn = 0;
      s.Jtt_optn = 1;
    }
    if (c.gamma || c.aminoacids) {
      s.rhetmode = 1;
      s.numcats = 4;
      s.Geta = 0.05;
      s.grate_optim = 1;
    }
  });
  ASSERT_TRUE(ws);
  std::FILE* tree = kwtest::textstream(datafile(c.tree));
  std::vector<double> lengths;
  kw::Estimates est;
  kwtest::Outcome o = kwtest::capture([&] {
    kw::readusertree(*ws, tree, 0);
    kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
    lengths = kw::estimateparameterstree(*ws, ws.M(), ws.D(), est);
  });
  std::fclose(tree);
  ASSERT_FALSE(o.exited) << o.out;
  // The lengths the exact estimation hands on: the evaluation from them
  // reaches the maximum as the one from least squares does.
  ASSERT_EQ(lengths.size(), static_cast<std::size_t>(ws->Numspc + ws->Numibrnch));
  const double warm = kw::usertree_lklhdfrom(*ws, lengths);
  double lnl = kw::usertree_lklhd(*ws, 0);
  EXPECT_NEAR(warm, c.lnL, c.flatridge ? 0.005 : 0.0001);
  EXPECT_GT(warm, lnl - 1e-5);
  // The searches reach the maximum within 1e-4 (measured: 1e-6), the
  // estimates the reference's within 0.001 (TSparam) and 0.0002 (eta). On
  // the flat ridge of brown5 under HKY + Gamma the alternating search stops
  // once a cycle moves no parameter by more than 0.0033, 0.004 from the top
  // of the ridge, with TSparam far from the reference's.
  EXPECT_NEAR(lnl, c.lnL, c.flatridge ? 0.005 : 0.0001);
  if (!c.flatridge) {
    if (c.TSparam != 0.0) {
      EXPECT_NEAR(ws.M().params.TSparam, c.TSparam, 0.001);
    }
    if (c.eta != 0.0) {
      EXPECT_NEAR(ws.M().params.Geta, c.eta, 0.0002);
      // the run goes on with the category rates of the estimate
      kw::dvector rates;
      kw::updaterates(rates, 4, ws.M().params.Geta, ws.M().params.fracinv);
      ASSERT_EQ(ws.M().Rates.size(), rates.size());
      for (std::size_t i = 0; i < rates.size(); i++) EXPECT_DOUBLE_EQ(ws.M().Rates[i], rates[i]);
    }
  }
  if (c.TSparam != 0.0) {
    EXPECT_GE(ws.M().params.TSparam, 0.2);
    EXPECT_LE(ws.M().params.TSparam, 30.0);
    EXPECT_GT(est.tserr, 0.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ReferenceEstimates,
    testing::Values(
        EstimateCase{"brown5_hky", "brown5.dna.phy", "brown5.tre", false, false, 4.6947, 0, -2665.422858, false},
        EstimateCase{"brown5_hky_g4", "brown5.dna.phy", "brown5.tre", true, false, 12.2392, 0.84442, -2621.052855, true},
        EstimateCase{"lysozyme7_hky", "lysozyme7.codon.phy", "lysozyme7.tre", false, false, 2.5546, 0, -923.435548, false},
        EstimateCase{"lysozyme7_hky_g4", "lysozyme7.codon.phy", "lysozyme7.tre", true, false, 2.7609, 0.82077, -917.856934, false},
        EstimateCase{"hivrt8c_hky", "hivrt8.codon.phy", "hivrt8.tre", false, false, 4.4932, 0, -3327.252530, false},
        EstimateCase{"hivrt8c_hky_g4", "hivrt8.codon.phy", "hivrt8.tre", true, false, 5.0394, 0.83486, -3286.116614, false},
        EstimateCase{"hivrt8a_jtt_g4", "hivrt8.aa.phy", "hivrt8.tre", false, true, 0, 0.89892, -1901.333874, false}),
    [](const testing::TestParamInfo<EstimateCase>& info) { return std::string(info.param.name); });

// Invariable sites with Gamma hold Gamma alone (fraction 0): their estimate
// on brown5's tree is never below the reference's HKY + G4 maximum (three
// programs agree on it), where the searches alone stopped 0.49 lower, at
// fraction 0.47-0.49. Given the tree (joint search), or by the NJ tree (the
// same topology; its alternating search stops up to 0.005 below the top of
// the flat ridge of alpha and TSparam, as for HKY + G4 above).
struct MixedCase {
  const char* name;
  bool usertree;
  double tolerance;
  friend void PrintTo(const MixedCase& c, std::ostream* os) { *os << c.name; }
};

class MixedRates : public testing::TestWithParam<MixedCase> {};

TEST_P(MixedRates, ReachTheGammaMaximum) {
  const MixedCase& c = GetParam();
  auto ws = kwtest::setupengine(datafile("brown5.dna.phy"), [](kw::Settings& s) {
    s.approxp_optn = 0;
    s.optim_optn = 1;
    s.rhetmode = 3;
    s.numcats = 4;
    s.Geta = 0.05;
    s.grate_optim = 1;
    s.fracinv = 0.0;
    s.fracinv_optim = 1;
  });
  ASSERT_TRUE(ws);
  std::FILE* tree = kwtest::textstream(datafile("brown5.tre"));
  std::vector<double> lengths;
  kw::Estimates est;
  kwtest::Outcome o = kwtest::capture([&] {
    if (c.usertree) kw::readusertree(*ws, tree, 0);
    kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
    if (c.usertree)
      lengths = kw::estimateparameterstree(*ws, ws.M(), ws.D(), est);
    else
      kw::estimateparametersnotree(*ws, ws.M(), ws.D(), est);
  });
  std::fclose(tree);
  ASSERT_FALSE(o.exited) << o.out;
  const double reference = -2621.052855;
  if (c.usertree) {
    ASSERT_EQ(lengths.size(), static_cast<std::size_t>(ws->Numspc + ws->Numibrnch));
    EXPECT_GT(kw::usertree_lklhdfrom(*ws, lengths), reference - c.tolerance);
  }
  EXPECT_GT(kw::usertree_lklhd(*ws, 0), reference - c.tolerance);
  EXPECT_GE(ws.M().params.fracinv, 0.0);
  EXPECT_LT(ws.M().params.fracinv, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Brown5, MixedRates,
                         testing::Values(MixedCase{"user_tree", true, 0.001},
                                         MixedCase{"nj_tree", false, 0.005}),
                         [](const testing::TestParamInfo<MixedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Without a user tree the estimates come from the NJ tree of the latest
// distances: close to those on the published tree, and inside the bounds.
TEST(NJRoute, EstimatesAreCloseToThoseOnTheGivenTree) {
  auto ws = kwtest::setupengine(datafile("lysozyme7.codon.phy"), [](kw::Settings& s) {
    s.rhetmode = 1;
    s.numcats = 4;
    s.Geta = 0.05;
    s.grate_optim = 1;
  });
  kwtest::Outcome o = kwtest::capture([&] {
    kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
    kw::Estimates est;
    kw::estimateparametersnotree(*ws, ws.M(), ws.D(), est);
  });
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_NEAR(ws.M().params.TSparam, 2.7609, 0.3);
  EXPECT_NEAR(ws.M().params.Geta, 0.82077, 0.03);
  EXPECT_EQ(ws->mlmode, kw::MLNJTREE);  // the NJ tree of the last distances
}

}  // namespace

namespace {

// Alignments on which the likelihood keeps rising towards a bound: the
// estimates stop at the bound.
struct BoundCase {
  const char* name;
  std::vector<std::string> rows;
  bool gamma;
  double lo, hi;  // where the estimate must end
  double kw::ModelParameters::*parameter;
  friend void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }
};

class EstimateAtBound : public testing::TestWithParam<BoundCase> {};

TEST_P(EstimateAtBound, StaysInsideItsRange) {
  const BoundCase& c = GetParam();
  std::string text = std::to_string(c.rows.size()) + " " + std::to_string(c.rows[0].size()) + "\n";
  for (size_t i = 0; i < c.rows.size(); i++) {
    std::string name = "s" + std::to_string(i);
    text += name + std::string(10 - name.size(), ' ') + c.rows[i] + "\n";
  }
  auto ws = kwtest::setupengine(text, [&c](kw::Settings& s) {
    s.approxp_optn = 0;
    if (c.gamma) {
      s.rhetmode = 1;
      s.numcats = 4;
      s.Geta = 0.05;
      s.grate_optim = 1;
      s.optim_optn = 0;
    }
  });
  kwtest::Outcome o = kwtest::capture([&] {
    kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
    kw::Estimates est;
    kw::estimateparametersnotree(*ws, ws.M(), ws.D(), est);
  });
  ASSERT_FALSE(o.exited) << o.out;
  const double v = ws.M().params.*c.parameter;
  EXPECT_GE(v, c.lo) << c.name;
  EXPECT_LE(v, c.hi) << c.name;
}

// Columns repeated to make sequences: transitions only (A<->G, C<->T), or
// transversions only, between otherwise identical sequences.
std::string repeat(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; i++) s += unit;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Synthetic, EstimateAtBound,
    testing::Values(
        BoundCase{"only_transitions",
                  {repeat("AACCGGTTACGT", 20), repeat("AGCTGATCACGT", 20), repeat("GACTAGCTACGT", 20),
                   repeat("GGTTAACCACGT", 20), repeat("AGTCGACTACGT", 20)},
                  false, 29.0, 30.0, &kw::ModelParameters::TSparam},
        BoundCase{"only_transversions",
                  {repeat("AACCGGTTACGT", 20), repeat("ACCAGTTGACGT", 20), repeat("CAACTGGTACGT", 20),
                   repeat("CCAATTGGACGT", 20), repeat("ATCGGCATACGT", 20)},
                  false, 0.2, 0.21, &kw::ModelParameters::TSparam},
        // Every site changes once between the two halves: no rate variation,
        // so eta goes to its lower bound (alpha to its upper).
        BoundCase{"equal_rates",
                  {repeat("ACGT", 50), repeat("ACGT", 50), repeat("CGTA", 50), repeat("CGTA", 50),
                   repeat("CGTA", 50)},
                  true, 0.01, 0.02, &kw::ModelParameters::Geta}),
    [](const testing::TestParamInfo<BoundCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The start of TSparam from the state pairs, against a hand computation:
// taxa 0 and 1 differ by 10 transitions and 5 transversions in 100 known
// sites (P 0.1, Q 0.05: alpha t = -ln(0.75)/4 + ln(0.9)/8 = 0.0587506,
// beta t = -ln(0.9)/8 = 0.0131700, kappa 4.46093); the pairs with taxon 2
// are saturated (1 - 2P - Q below 0.25) and do not count.
TEST(TransitionStart, IsTheK2PRatioOfTheUnsaturatedPairs) {
  kw::PairTable t;
  t.taxa = 3;
  // pairs (0,1), (0,2), (1,2): (from, to, weight) entries
  const int entries[][3][3] = {{{0, 0, 85}, {0, 2, 10}, {1, 0, 5}},
                               {{0, 0, 30}, {1, 3, 40}, {0, 1, 30}},
                               {{2, 2, 30}, {0, 2, 40}, {3, 0, 30}}};
  for (const auto& pair : entries) {
    t.first.push_back(t.from.size());
    for (const auto& e : pair) {
      t.from.push_back(static_cast<unsigned char>(e[0]));
      t.to.push_back(static_cast<unsigned char>(e[1]));
      t.weight.push_back(e[2]);
    }
    t.unknown.push_back(0);
  }
  t.first.push_back(t.from.size());
  const double kappa = 0.0587506 / 0.0131700;
  EXPECT_NEAR(kw::transitionstart(t, 1.0), kappa / 2.0, 1e-4);  // HKY: A-G rate 2 TSparam
  EXPECT_NEAR(kw::transitionstart(t, 3.0), kappa, 2e-4);        // 4 TSparam / (3 + 1)
  // no pair far from saturation, no table: no start
  kw::PairTable saturated = t;
  saturated.first = {0, 0, 3, 6};
  saturated.from.erase(saturated.from.begin(), saturated.from.begin() + 3);
  saturated.to.erase(saturated.to.begin(), saturated.to.begin() + 3);
  saturated.weight.erase(saturated.weight.begin(), saturated.weight.begin() + 3);
  EXPECT_EQ(kw::transitionstart(saturated, 1.0), 0.0);
  EXPECT_EQ(kw::transitionstart(kw::PairTable{}, 1.0), 0.0);
}

}  // namespace
