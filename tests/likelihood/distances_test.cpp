#include "likelihood/distances.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/refdist.hpp"
#include "model/model.hpp"

namespace {


using kwtest::referencepairs;
using kwtest::RefPair;

struct DistCase {
  const char* name;
  const char* file;
  kwtest::RateModel rates;
  // Factor from the program's distances to the reference ones. The program
  // keeps the variable sites of the two-rate model at rate 1; a reference
  // with them at rate 1/(1 - f) measures in units 1/(1 - f) times longer.
  double scale;
};

const DistCase distcases[] = {
    {"lungfish17_hky", "lungfish17.dna.phy", {}, 1.0},
    {"lungfish17_hky_g4", "lungfish17.dna.phy", {0.5, 4, 0.0}, 1.0},
    {"hivrt8a_jtt", "hivrt8.aa.phy", {}, 1.0},
    {"brown5_hky_inv", "brown5.dna.phy", {0.0, 1, 0.2}, 1.0},
    {"brown5_hky_inv_rescaled", "brown5.dna.phy", {0.0, 1, 0.2}, 0.8},
};

class ReferenceDistances : public testing::TestWithParam<DistCase> {
 protected:
  void SetUp() override {
    const DistCase& c = GetParam();
    ws = kwtest::startfile(c.file, 2.0, c.rates);  // TSparam 2 for the HKY cases
    pairs = referencepairs(c.name);
    const int n = ws.A().Maxspc;
    ASSERT_EQ(pairs.size(), static_cast<std::size_t>(n * (n - 1) / 2));
    for (const RefPair& p : pairs) {
      ASSERT_EQ(std::string(ws.A().Namestr[p.i]), p.namei);
      ASSERT_EQ(std::string(ws.A().Namestr[p.j]), p.namej);
    }
  }
  void TearDown() override { kw::mlfinish(ws.ws); }

  kwtest::Engine ws;
  std::vector<RefPair> pairs;
};

// The pair likelihood itself: its minimum, found by a golden-section search
// run to full precision, lies at the reference distance.
TEST_P(ReferenceDistances, PairLikelihoodIsMinimalAtTheReferenceDistance) {
  const double scale = GetParam().scale;
  for (const RefPair& p : pairs) {
    ws->seqchi = kwtest::patternsof(*ws).Seqpat[p.i];
    ws->seqchj = kwtest::patternsof(*ws).Seqpat[p.j];
    const double ref = 100.0 * p.distance / scale;  // in the program's unit
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = 0.5 * ref, b = 2.0 * ref;
    double x1 = b - g * (b - a), x2 = a + g * (b - a);
    double f1 = kw::pairlkl(*ws, x1), f2 = kw::pairlkl(*ws, x2);
    for (int it = 0; it < 45; it++) {
      if (f1 < f2) {
        b = x2, x2 = x1, f2 = f1;
        x1 = b - g * (b - a), f1 = kw::pairlkl(*ws, x1);
      } else {
        a = x1, x1 = x2, f1 = f2;
        x2 = a + g * (b - a), f2 = kw::pairlkl(*ws, x2);
      }
    }
    EXPECT_NEAR(0.5 * (a + b) / 100.0 * scale, p.distance, 1e-6) << p.namei << " " << p.namej;
  }
}

// The distances of a run. The Newton search ends with a step of at most
// 1e-6 d, after which the distance is right to far fewer digits than the
// reference's 7 decimals; 2e-7 leaves room for their rounding and for the
// Gamma rates of the reference, which differ from ours in the last digits.
TEST_P(ReferenceDistances, ComputedDistancesMatchWithinTheSearchTolerance) {
  const double scale = GetParam().scale;
  kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
  const int n = ws.A().Maxspc;
  for (const RefPair& p : pairs) {
    const double d = ws.D()[p.i][p.j] / 100.0 * scale;
    EXPECT_NEAR(d, p.distance, 2e-7) << p.namei << " " << p.namej;
    EXPECT_EQ(ws.D()[p.i][p.j], ws.D()[p.j][p.i]);
  }
  for (int i = 0; i < n; i++) EXPECT_EQ(ws.D()[i][i], 0.0);
}

// The state-pair objective of the distance search against the likelihood
// summed over the site patterns, and its derivatives against central
// differences, on every state space with Gamma rates and invariable sites,
// over lengths from nearly 0 to nearly saturated; the binary and the
// nucleotide alignments have gaps, whose sites count as unknown.
TEST(PairObjective, StatePairsGiveThePatternLikelihoodAndItsDerivatives) {
  struct Case {
    const char* name;
    const char* file;
    std::function<void(kw::Settings&)> model;
  };
  const Case cases[] = {
      {"binary", "hymenoptera12.bin.phy",
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.8, 3, 0.1}); }},
      {"nucleotides", "lungfish17.dna.phy",
       [](kw::Settings& s) { kwtest::setmodel(s, 3.0, {0.5, 4, 0.2}); }},
      {"doublets", "hivrt8.codon.phy",
       [](kw::Settings& s) { kwtest::setdoublets(s, {0.5, 4, 0.15}); }},
      {"amino acids", "hivrt8.aa.phy",
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.3, 8, 0.05}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ws = kwtest::setupengine(kwtest::datafile(c.file), c.model);
    const kw::EngineContext& ctx = ws->ctx();
    ASSERT_GT(ctx.numcats, 1);
    ASSERT_GT(ctx.fracinv, 0.0);
    bool unknown = false;
    for (int i = 0; i < 5; i++)
      for (int j = 0; j < 5; j++) {
        kw::PairSites ps;
        kw::pairsites(ctx, kwtest::patternsof(*ws).Seqpat[i], kwtest::patternsof(*ws).Seqpat[j],
                      ps);
        double sites = ps.unknown;
        for (int k = 0; k < ps.count; k++) sites += ps.weight[k];
        EXPECT_EQ(sites, ws.A().Maxsite);
        unknown = unknown || ps.unknown > 0.0;
        ws->seqchi = kwtest::patternsof(*ws).Seqpat[i];
        ws->seqchj = kwtest::patternsof(*ws).Seqpat[j];
        for (double t : {0.2, 2.0, 20.0, 400.0}) {
          SCOPED_TRACE(testing::Message() << i << " " << j << " t " << t);
          double g, h;
          const double f = kw::pairobjective(ctx, ps, t, g, h);
          // Both sums lose digits to the tiny probabilities of doublets
          // two changes apart at short lengths, which are differences of
          // terms near 1.
          EXPECT_NEAR(f, kw::pairlkl(*ws, t), 1e-11 * std::fabs(f));
          const double dt = 1e-4 * t;
          double gp, gm, hp, hm;
          const double fp = kw::pairobjective(ctx, ps, t + dt, gp, hp);
          const double fm = kw::pairobjective(ctx, ps, t - dt, gm, hm);
          EXPECT_NEAR(g, (fp - fm) / (2 * dt), 1e-6 * (std::fabs(g) + std::fabs(f) / t));
          EXPECT_NEAR(h, (gp - gm) / (2 * dt), 1e-6 * (std::fabs(h) + std::fabs(g) / t));
        }
      }
    EXPECT_EQ(unknown, c.name != std::string("amino acids") && c.name != std::string("doublets"))
        << "sites with unknown states where the data have gaps";
    kw::mlfinish(ws.ws);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReferenceDistances, testing::ValuesIn(distcases),
                         [](const testing::TestParamInfo<DistCase>& info) {
                           return std::string(info.param.name);
                         });

// Three sequences of 10 sites; the third equals the first where both have
// a state, the second is far from both.
const char* threeseqs =
    "3 10\n"
    "One       ACGTACGT-A\n"
    "Two       TGCATGCAAT\n"
    "Three     ACGTACGTA-\n";

TEST(InitialDistances, ProportionOfDifferencesWithCorrection) {
  // A and B differ at 2 of 10 sites, one more site has a gap in B; the
  // denominator counts all 10 sites.
  auto ws = kwtest::startcase(
      "3 10\n"
      "A         ACGTACGTAA\n"
      "B         ACGAACGTC-\n"
      "C         ACGTACGTAA\n");
  const double p = 0.2;
  EXPECT_NEAR(ws.D()[0][1], -75.0 * std::log(1.0 - 4.0 / 3.0 * p), 1e-12);
  EXPECT_EQ(ws.D()[1][0], ws.D()[0][1]);
  kw::mlfinish(ws.ws);
}

TEST(InitialDistances, SaturatedAndDoubletStartsAreProportions) {
  auto ws = kwtest::startcase(threeseqs);
  // One vs Two: the 9 sites known in both all differ, p = 0.9 > 3/4.
  EXPECT_NEAR(ws.D()[0][1], 90.0, 1e-12);
  EXPECT_EQ(ws.D()[0][2], 0.0);
  kw::mlfinish(ws.ws);

  // Doublets of the same data: 5 sites; One and Three differ nowhere, One
  // and Two at all 4 doublets known in both (the fifth is unknown in One).
  ws = kwtest::setupengine(threeseqs, [](kw::Settings& s) {
    s.nuc_optn = 0;
    s.SH_optn = 1;
  });
  ASSERT_EQ(ws.M().tpmradix, 16);
  EXPECT_NEAR(ws.D()[0][1], 100.0 * 4.0 / 5.0, 1e-12);
  EXPECT_EQ(ws.D()[0][2], 0.0);
  // Two vs Three: 4 of the 5 doublets are known in both and differ; the
  // correction would apply (a = 1 - 16/15 * 0.8 > 0) but not to doublets.
  EXPECT_NEAR(ws.D()[1][2], 80.0, 1e-12);
  kw::mlfinish(ws.ws);
}

TEST(MLDistances, ZeroStaysZeroAndSaturationStopsAtTheBound) {
  auto ws = kwtest::startcase(threeseqs);
  for (int round = 0; round < 2; round++) {
    kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
    // Identical where both are known: no search, exactly 0.
    EXPECT_EQ(ws.D()[0][2], 0.0);
    EXPECT_EQ(ws.D()[2][0], 0.0);
    // Every shared known site differs: the likelihood grows towards the
    // upper bound and the search ends there.
    EXPECT_LE(ws.D()[0][1], 900.0);
    EXPECT_GT(ws.D()[0][1], 900.0 * (1.0 - 2e-4));
  }
  EXPECT_EQ(kw::mldistance(*ws, 1, 1, 5.0), 0.0);
  EXPECT_EQ(kw::mldistance(*ws, 0, 1, 0.0), 0.0);
  // Starts at or beyond the bounds are moved inside and still find the bound.
  EXPECT_GT(kw::mldistance(*ws, 0, 1, 950.0), 900.0 * (1.0 - 2e-4));
  EXPECT_GT(kw::mldistance(*ws, 0, 1, 0.0001), 900.0 * (1.0 - 2e-4));
  kw::mlfinish(ws.ws);
}

TEST(DistanceSummary, ThreeSequences) {
  kw::dmatrix d = kw::new_dmatrix(3, 3);
  d[0][1] = d[1][0] = 10.0;
  d[0][2] = d[2][0] = 60.0;
  d[1][2] = d[2][1] = 20.0;
  double mean, min, max, sd, var;
  const double r = kw::averagedist(3, d, &mean, &min, &max, &sd, &var);
  EXPECT_DOUBLE_EQ(r, 30.0);
  EXPECT_DOUBLE_EQ(mean, 0.3);
  EXPECT_DOUBLE_EQ(min, 0.1);
  EXPECT_DOUBLE_EQ(max, 0.6);
  // deviations -0.2, 0.3, -0.1 over 3 - 1 pairs
  EXPECT_NEAR(var, (0.04 + 0.09 + 0.01) / 2.0, 1e-15);
  EXPECT_NEAR(sd, std::sqrt(0.07), 1e-15);
}

TEST(DistanceSummary, LowerTriangleRowByRow) {
  kw::dmatrix d = kw::new_dmatrix(4, 4);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) d[i][j] = 10 * i + j;
  double v[6];
  kw::changedistan(d, v, 4);
  const double expect[6] = {10, 20, 21, 30, 31, 32};
  for (int k = 0; k < 6; k++) EXPECT_EQ(v[k], expect[k]);
}

}  // namespace

namespace {

// Rows are shared among threads: the distances are the same to the bit
// whatever the number of threads.
TEST(MLDistances, AnyNumberOfThreadsGivesTheSameMatrix) {
  auto ws = kwtest::setupengine(kwtest::datafile("nucleic54.dna.phy"), [](kw::Settings& s) {
    s.rhetmode = 1;
    s.numcats = 4;
    s.Geta = 1.0 / 1.5;
  });
  kw::dmatrix start = kw::new_dmatrix(54, 54);
  std::copy(ws.D().data(), ws.D().data() + 54 * 54, start.data());
  std::vector<std::vector<double>> results;
  // Each number of threads with the state pairs counted for each search,
  // and read from a table counted on as many threads.
  for (bool table : {false, true})
    for (int threads : {1, 3, 0}) {
      kw::settings.numthreads = threads;
      std::copy(start.data(), start.data() + 54 * 54, ws.D().data());
      const kw::PairTable pairs = table ? kw::pairtable(ws->ctx(), threads) : kw::PairTable{};
      ASSERT_EQ(pairs.taxa, table ? 54 : 0);
      kw::computedistan(*ws, ws.D(), kw::settings.numthreads, &pairs);
      results.emplace_back(ws.D().data(), ws.D().data() + 54 * 54);
    }
  for (std::size_t r = 1; r < results.size(); r++) EXPECT_EQ(results[0], results[r]) << r;
  EXPECT_GT(results[0][1], 0.0);
  // The starting distances too, each matrix made anew.
  std::vector<std::vector<double>> starts;
  for (int threads : {1, 3, 0}) {
    kw::dmatrix D = kw::new_dmatrix(54, 54);
    kw::initdistan(ws->ctx(), D, threads);
    starts.emplace_back(D.data(), D.data() + 54 * 54);
  }
  for (std::size_t r = 1; r < starts.size(); r++) EXPECT_EQ(starts[0], starts[r]) << r;
  EXPECT_GT(starts[0][1], 0.0);
  EXPECT_EQ(starts[0][55], 0.0);
}

// The table holds for every pair the state pairs counted from its rows, on
// binary data with gaps and on amino acids.
TEST(PairTable, HoldsTheStatePairsOfEveryPair) {
  for (const char* file : {"hymenoptera12.bin.phy", "hivrt8.aa.phy"}) {
    SCOPED_TRACE(file);
    auto ws = kwtest::setupengine(kwtest::datafile(file));
    const kw::EngineContext& ctx = ws->ctx();
    const kw::PairTable t = kw::pairtable(ctx, 2);
    const int n = ctx.sites.Maxspc;
    ASSERT_EQ(t.taxa, n);
    ASSERT_EQ(t.unknown.size(), static_cast<std::size_t>(n * (n - 1) / 2));
    kw::PairSites direct, held;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        kw::pairsites(ctx, (*ctx.sites.Seqpat)[i], (*ctx.sites.Seqpat)[j], direct);
        kw::pairsites(t, i, j, held);
        ASSERT_EQ(held.count, direct.count) << i << " " << j;
        for (int k = 0; k < direct.count; k++) {
          EXPECT_EQ(held.from[k], direct.from[k]);
          EXPECT_EQ(held.to[k], direct.to[k]);
          EXPECT_EQ(held.weight[k], direct.weight[k]);
        }
        EXPECT_EQ(held.unknown, direct.unknown);
      }
  }
}

}  // namespace
