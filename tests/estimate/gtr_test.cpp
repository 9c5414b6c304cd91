// GTR rates left to the data: estimated by maximum likelihood on the given
// tree together with the other parameters, against the log-likelihoods of an
// established program on the same data, topology and model
// (tests/data/modelsel_lungfish17.tsv); a typed rate stays as typed.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "estimate/estimate.hpp"
#include "estimate/parameters.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/setup.hpp"
#include "likelihood/treelkl.hpp"

namespace {

using kw::settings;

// GTR with every rate but G-T estimated (those of fixed set to their
// values), exact estimation, and the rate model of the case.
void gtrsettings(kw::Settings& s, bool gamma, bool invariable, const std::map<int, double>& fixed) {
  s.HKY_optn = s.TN_optn = 0;
  s.GTR_optn = 1;
  s.optim_optn = 0;
  double* rates[6] = {&s.GTR_ACrate, &s.GTR_AGrate, &s.GTR_ATrate,
                      &s.GTR_CGrate, &s.GTR_CTrate, &s.GTR_GTrate};
  for (int k = 0; k < 6; k++) *rates[k] = 1.0;
  for (int k = 0; k < 5; k++) s.GTRrate_optim[k] = 1;
  for (const auto& [k, v] : fixed) {
    *rates[k] = v;
    s.GTRrate_optim[k] = 0;
  }
  s.approxp_optn = 0;
  s.rhetmode = gamma ? (invariable ? 3 : 1) : (invariable ? 2 : 0);
  s.numcats = gamma ? 4 : 1;
  s.Geta = 0.5;
  s.grate_optim = gamma;
  s.fracinv = 0.0;
  s.fracinv_optim = invariable;
}

// Estimates on lungfish17_hky.nj.nolengths.tre, then the tree's lnL with
// ML lengths under the estimates; their errors into est.
double estimateontree(kwtest::Engine& engine, kw::Estimates& est) {
  kw::Workspace& ws = *engine;
  std::FILE* tree = kwtest::textstream(kwtest::datafile("lungfish17_hky.nj.nolengths.tre"));
  double lnl = 0;
  kwtest::Outcome o = kwtest::capture([&] {
    kw::readusertree(ws, tree, 0);
    kw::computedistan(ws, engine.D(), settings.numthreads);
    kw::estimateparameterstree(ws, engine.M(), engine.D(), est);
    lnl = kw::usertree_lklhd(ws, 0);
  });
  std::fclose(tree);
  EXPECT_FALSE(o.exited) << o.out;
  return lnl;
}

struct GtrCase {
  const char* model;  // the row of the reference table
  bool gamma, invariable;
};

// The peer stops its searches early, so its lnL are lower bounds: ours must
// reach them within 0.01 and may pass them by a little.
TEST(GtrRates, EstimatedWithTheOtherParametersReachTheReferenceLikelihood) {
  std::map<std::string, double> reference;
  for (const auto& r : kwtest::tsvrows("modelsel_lungfish17.tsv"))
    reference[r.at("model")] = std::stod(r.at("lnL"));
  const GtrCase cases[] = {
      {"GTR+F", false, false}, {"GTR+F+G4", true, false}, {"GTR+F+I", false, true}};
  for (const GtrCase& c : cases) {
    SCOPED_TRACE(c.model);
    auto ws = kwtest::setupengine(kwtest::datafile("lungfish17.dna.phy"),
                                  [&](kw::Settings& s) { gtrsettings(s, c.gamma, c.invariable, {}); });
    ASSERT_TRUE(ws);
    kw::Estimates est;
    const double lnl = estimateontree(ws, est);
    const double ref = reference.at(c.model);
    EXPECT_GT(lnl, ref - 0.01);
    EXPECT_LT(lnl, ref + 0.1);
    const double* rates = ws.M().params.GTRrates;  // A-C, A-G, A-T, C-G, C-T, G-T
    EXPECT_EQ(rates[5], 1.0);
    for (int k = 0; k < 5; k++) {
      EXPECT_NE(rates[k], 1.0) << k;
      EXPECT_GT(est.gtrerr[k], 0.0) << k;
      EXPECT_LT(est.gtrerr[k], 0.3 * rates[k]) << k;
    }
    // The transitions are the fastest changes of this mitochondrial DNA.
    EXPECT_GT(rates[4], rates[1]);
    EXPECT_GT(rates[1], rates[0]);
  }
}

// A typed rate (A-C here) is a fixed parameter: it stays as typed, and the
// fit cannot beat the one where it is estimated too.
TEST(GtrRates, ATypedRateStaysAsTyped) {
  auto all = kwtest::setupengine(kwtest::datafile("lungfish17.dna.phy"),
                                 [](kw::Settings& s) { gtrsettings(s, false, false, {}); });
  ASSERT_TRUE(all);
  kw::Estimates est;
  const double full = estimateontree(all, est);
  auto typed = kwtest::setupengine(kwtest::datafile("lungfish17.dna.phy"),
                                   [](kw::Settings& s) { gtrsettings(s, false, false, {{0, 1.5}}); });
  ASSERT_TRUE(typed);
  const double fixed = estimateontree(typed, est);
  EXPECT_EQ(typed.M().params.GTRrates[0], 1.5);
  EXPECT_NE(typed.M().params.GTRrates[1], 1.0);
  EXPECT_LT(fixed, full - 1.0);  // A-C is 3.5 at the optimum, far from 1.5
}

}  // namespace
