// The branch lengths optlkl finds (Newton steps on sum tables, pattern moves
// between passes) against a plain coordinate ascent written here: each
// branch in turn searched by Brent's method on the whole tree's likelihood
// from transition matrices, pass after pass until the likelihood stops
// rising. On every state space with Gamma rates and invariable sites, for a
// user tree from its least-squares lengths and for exact quartets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "likelihood/distances.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/treelkl.hpp"
#include "model/minimise.hpp"

namespace {

// The plain ascent over the current tree's branches from their lengths now;
// returns its log-likelihood at the end.
double plainascent(kw::Workspace& ws) {
  kw::Tree& t = *ws.Ctree;
  std::vector<kw::Node*> branches;
  for (int i = 0; i < ws.Numspc; i++) branches.push_back(t.ebrnchp[i]);
  for (int j = 0; j < ws.Numibrnch; j++) branches.push_back(t.ibrnchp[j]);
  double lnl = kw::treelkl(ws, t, 0);
  for (int pass = 0; pass < 200; pass++) {
    const double start = lnl;
    for (kw::Node* x : branches) {
      auto f = [&](double len) {
        x->length = x->opposite->length = len;
        return -kw::treelkl(ws, t, 0);
      };
      const double old = x->length;
      double fx, curv;
      const double guess = std::clamp(old, 2 * kw::MINARC, kw::MAXARC / 2);
      const double best = kw::onedimenmin(f, fx, curv, kw::MINARC, guess, kw::MAXARC, 1e-6);
      const double here = -f(best);
      if (here < lnl)
        f(old);  // Brent ended lower than the length it started from
      else
        lnl = here;
    }
    lnl = kw::treelkl(ws, t, 0);
    if (lnl - start < 1e-9) break;
  }
  return lnl;
}

struct Case {
  const char* name;
  const char* alignment;
  std::string tree;
  std::function<void(kw::Settings&)> model;
};

TEST(BranchOptimum, NeverBelowAPlainAscentOnEveryStateSpace) {
  const Case cases[] = {
      {"binary", "hymenoptera12.bin.phy",
       "(Paraneopte,(Chrysopida,Raphidiopt),((Coleo_Poly,Lepid_Micr),(Mecoptera,((Xyela,"
       "Macroxyela),(Runaria,(Paremphytu,(Blasticoto,Tenthredo)))))));",
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.8, 4, 0.1}); }},
      {"nucleotides", "lungfish17.dna.phy", kwtest::datafile("lungfish17_hky.nj.tre"),
       [](kw::Settings& s) { kwtest::setmodel(s, 3.0, {0.5, 4, 0.2}); }},
      {"doublets", "hivrt8.codon.phy", kwtest::datafile("hivrt8.tre"),
       [](kw::Settings& s) { kwtest::setdoublets(s, {0.5, 4, 0.15}); }},
      {"amino acids", "hivrt8.aa.phy", kwtest::datafile("hivrt8.tre"),
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.3, 4, 0.05}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ws = kwtest::setupengine(kwtest::datafile(c.alignment), c.model);
    ASSERT_TRUE(ws);
    ASSERT_GT(ws->ctx().numcats, 1);
    ASSERT_GT(ws->ctx().fracinv, 0.0);
    std::FILE* fp = kwtest::textstream(c.tree);
    double optimised = 0, plain = 0, quartet = 0, quartetplain = 0, len = 0, fromgiven = 0;
    int converged = 0;
    kwtest::Outcome o = kwtest::capture([&] {
      kw::computedistan(*ws, ws.D(), 1);
      kw::readusertree(*ws, fp, 0);
      optimised = kw::usertree_lklhd(*ws, 0);
      converged = ws->Converg;
      // From given lengths far from the optimum (the optimum's, tripled).
      std::vector<double> start;
      for (int i = 0; i < ws->Numspc; i++) start.push_back(3 * ws->Ctree->ebrnchp[i]->length);
      for (int j = 0; j < ws->Numibrnch; j++) start.push_back(3 * ws->Ctree->ibrnchp[j]->length);
      fromgiven = kw::usertree_lklhdfrom(*ws, start);
      kw::usertree_alklhd(*ws, 0);  // back to the least-squares lengths
      plain = plainascent(*ws);
      quartet = kw::quartet_lklhd(*ws, 0, 2, 1, 3, len);
      kw::quartet_alklhd(*ws, 0, 2, 1, 3, len);
      quartetplain = plainascent(*ws);
    });
    std::fclose(fp);
    ASSERT_FALSE(o.exited) << o.out;
    EXPECT_EQ(converged, 1);
    EXPECT_GT(optimised, plain - 1e-6) << optimised - plain;
    EXPECT_NEAR(optimised, plain, 1e-5);
    EXPECT_GT(fromgiven, plain - 1e-6) << fromgiven - plain;
    EXPECT_NEAR(fromgiven, plain, 1e-5);
    EXPECT_GT(quartet, quartetplain - 1e-6) << quartet - quartetplain;
    EXPECT_NEAR(quartet, quartetplain, 1e-5);
  }
}

}  // namespace
