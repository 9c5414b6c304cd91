// The invariable fraction from a tree's category likelihoods: the fraction
// bestfraction gives is where the full likelihood of the tree (the engine's
// evaluation at that fraction) is highest, and its lnL is the engine's there.
#include "estimate/invariable.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "align/patterns.hpp"
#include "likelihood/context.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/treelkl.hpp"
#include "likelihood/setup.hpp"
#include "model/model.hpp"

namespace {

using kwtest::datafile;

struct FractionCase {
  const char* name;
  int numcats;  // 1: + invariable; 4: + invariable + Gamma
  double start;  // the fraction of the evaluation
  double hi;     // the upper bound (0: the share of invariable sites)
  friend void PrintTo(const FractionCase& c, std::ostream* os) { *os << c.name; }
};

class BestFraction : public testing::TestWithParam<FractionCase> {};

// lungfish17 (gaps and unknown characters: columns of one known state with
// gaps are invariable too) on its NJ topology, HKY, the lengths optimised
// at the starting fraction.
TEST_P(BestFraction, IsTheMaximumOfTheTreesLikelihood) {
  const FractionCase& c = GetParam();
  auto ws = kwtest::setupengine(datafile("lungfish17.dna.phy"), [&c](kw::Settings& s) {
    s.rhetmode = c.numcats > 1 ? 3 : 2;
    s.numcats = c.numcats;
    s.Geta = 0.6;
    s.fracinv = c.start;
  });
  ASSERT_TRUE(ws);
  std::FILE* tree = kwtest::textstream(datafile("lungfish17_hky.nj.tre"));
  kwtest::Outcome o = kwtest::capture([&] {
    kw::computedistan(*ws, ws.D(), 1);
    kw::readusertree(*ws, tree, 0);
    kw::usertree_lklhd(*ws, 0);  // ML lengths at the starting fraction
  });
  std::fclose(tree);
  ASSERT_FALSE(o.exited) << o.out;
  kw::Tree& t = *ws->Ctree;
  const double hi = c.hi > 0.0 ? c.hi : kwtest::patternsof(*ws).fracinvsites;
  ASSERT_GT(hi, 0.1);
  kw::ModelParameters p = kw::currentparameters();
  // the engine's lnL at fraction f, the lengths kept per unit of the
  // variable sites' rate from those of the evaluation at the start
  std::vector<double> lengths;
  for (int b = 0; b < ws->Numspc; b++) lengths.push_back(t.ebrnchp[b]->length);
  for (int b = 0; b < ws->Numibrnch; b++) lengths.push_back(t.ibrnchp[b]->length);
  auto engine = [&](double f) {
    for (int b = 0; b < ws->Numspc + ws->Numibrnch; b++) {
      kw::Node* x = b < ws->Numspc ? t.ebrnchp[b] : t.ibrnchp[b - ws->Numspc];
      x->length = x->opposite->length = lengths[static_cast<std::size_t>(b)];
    }
    kw::keepvariablelengths(*ws, t, c.start, f);
    kw::ModelParameters q = p;
    q.fracinv = f;
    kw::usecontext(*ws, kw::makecontext(ws.M(), q, ws.D(),
                                        kw::EigenSource::model, ws->ctx().sites));
    return kw::treelkl(*ws, t, 0);
  };
  const double at = engine(c.start);
  const kw::FractionProfile best = kw::bestfraction(*ws, t, at, hi);
  ASSERT_GE(best.fracinv, 0.0);
  ASSERT_LE(best.fracinv, hi);
  EXPECT_NEAR(best.lnl, engine(best.fracinv), 1e-6);
  EXPECT_GE(best.lnl, at - 1e-9);
  // no fraction of a fine grid around it, nor the ends, does better
  for (double d : {-0.01, -0.001, 0.001, 0.01}) {
    const double f = best.fracinv + d;
    if (f < 0.0 || f > hi) continue;
    EXPECT_LT(engine(f), best.lnl) << "fraction " << f;
  }
  EXPECT_LE(engine(0.0), best.lnl + 1e-9);
  EXPECT_LE(engine(hi), best.lnl + 1e-9);
  if (c.hi > 0.0) {
    EXPECT_DOUBLE_EQ(best.fracinv, c.hi);  // the bound holds it
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lungfish, BestFraction,
    testing::Values(FractionCase{"invariable_from_0", 1, 0.0, 0.0},
                    FractionCase{"invariable_from_0_6", 1, 0.6, 0.0},
                    FractionCase{"invariable_gamma_from_0_1", 4, 0.1, 0.0},
                    FractionCase{"invariable_at_its_bound", 1, 0.05, 0.12}),
    [](const testing::TestParamInfo<FractionCase>& info) { return std::string(info.param.name); });

}  // namespace
