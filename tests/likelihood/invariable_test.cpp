// Invariable sites on columns with unknown characters: a column whose known
// characters are all one state can be an invariable site, and its likelihood
// has the term fracinv * pi(state), as the model of a fraction of sites that
// never change has it (an unknown character fits every state). The site
// log-likelihoods of a small tree are checked against a hand computation
// under F81 (GTR with all rates 1), where a column known in two taxa only
// has the closed form pi_a P_ab(d) of the path of length d between them.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/treebuild.hpp"
#include "likelihood/treelkl.hpp"
#include "model/model.hpp"

namespace {

using kwtest::group;
using kwtest::leaf;
using kwtest::Shape;

// F81 as GTR with equal rates, fracinv invariable sites, uniform rates.
void f81invariable(kw::Settings& s, double fracinv) {
  s.HKY_optn = s.TN_optn = 0;
  s.GTR_optn = 1;
  s.GTR_ACrate = s.GTR_AGrate = s.GTR_ATrate = 1.0;
  s.GTR_CGrate = s.GTR_CTrate = s.GTR_GTrate = 1.0;
  s.rhetmode = 2;
  s.numcats = 1;
  s.fracinv = fracinv;
}

// Columns 0-5 are the cases below; columns 6-11 give every state some
// weight in the frequencies.
const std::string gapped =
    "4 12\n"
    "a         AA-A-NACGTAC\n"
    "b         AC-?-?CGTAAG\n"
    "c         -?-GA-GTACGT\n"
    "d         N-N-A-TACGTT\n";

// ((a:x, b:y):e, c:z, d:w) in the program's units of 0.01 substitutions
constexpr double x = 12, y = 30, e = 7, z = 20, w = 45;

// The site log-likelihoods of the tree above on the engine set up on gapped.
std::vector<double> gappedsitelnl(const kwtest::Engine& ws) {
  const std::vector<Shape> top = {group({leaf(0, x), leaf(1, y)}, e), leaf(2, z), leaf(3, w)};
  kwtest::wiretree(*ws, top);
  kw::Tree& t = *ws->Ctree;
  kw::treelkl(*ws, t, 0);
  std::vector<double> site(static_cast<std::size_t>(kwtest::patternsof(*ws).Numptrn));
  kw::allsitelkl(*ws, t.catlkl, t.catlklscale, site.data());
  return site;
}

struct Column {
  const char* what;
  int site;
  double variable;    // likelihood of the column if no site were invariable
  double invariable;  // the invariable part pi(state), or 0
};

// Columns 0-5 of gapped on the tree above by hand, under F81 with the
// frequencies pi.
std::vector<Column> handcolumns(const double* pi) {
  double sumsq = 0.0;
  for (int i = 0; i < 4; i++) sumsq += pi[i] * pi[i];
  // F81 transition probability over a path of d units
  auto P = [&](int i, int j, double d) {
    const double decay = std::exp(-0.01 * d / (1.0 - sumsq));
    return pi[j] + ((i == j ? 1.0 : 0.0) - pi[j]) * decay;
  };
  enum { A, C, G, T };
  return {
      {"A A - N: A in a and b", 0, pi[A] * P(A, A, x + y), pi[A]},
      {"A C ? -: two states", 1, pi[A] * P(A, C, x + y), 0.0},
      {"all unknown", 2, 1.0, 0.0},
      {"A ? G -: two states", 3, pi[A] * P(A, G, x + e + z), 0.0},
      {"- - A A: A in c and d", 4, pi[A] * P(A, A, z + w), pi[A]},
      {"N ? - -: all unknown, other codes", 5, 1.0, 0.0},
  };
}

TEST(InvariableSites, ColumnsWithUnknownCharactersHaveTheirInvariablePart) {
  const double f = 0.3;
  auto ws = kwtest::setupengine(gapped, [&](kw::Settings& s) { f81invariable(s, f); });
  ASSERT_TRUE(ws);
  ASSERT_EQ(ws.M().tpmradix, 4);
  const std::vector<double> site = gappedsitelnl(ws);
  for (const Column& c : handcolumns(ws.M().Freqtpm.data())) {
    SCOPED_TRACE(c.what);
    const int k = kwtest::patternsof(*ws).Alias[c.site];
    const double expected = std::log((1.0 - f) * c.variable + f * c.invariable);
    EXPECT_NEAR(site[static_cast<std::size_t>(k)], expected, 1e-12);
  }
  // The share of sites that can be invariable, against that of the
  // constant sites, which the report counts as before (none here).
  EXPECT_EQ(kwtest::patternsof(*ws).Numconst, 0);
  EXPECT_EQ(kwtest::patternsof(*ws).Numinv, 2);
  EXPECT_DOUBLE_EQ(kwtest::patternsof(*ws).fracinvsites, 2.0 / 12.0);
}

// A given fraction above 0.99, more than the likelihood admits (at 1 a
// column of two states has likelihood 0), is taken as 0.99 by the run's
// set-up: the model's parameter, which the report prints, and the context
// the engine evaluates agree, and the likelihood is that of 0.99.
TEST(InvariableSites, AGivenFractionAboveTheBoundIsEvaluatedAtTheBound) {
  const struct {
    double given, used;
  } cases[] = {{0.3, 0.3}, {0.99, 0.99}, {0.995, 0.99}, {1.0, 0.99}};
  for (const auto& r : cases) {
    SCOPED_TRACE(r.given);
    auto ws = kwtest::setupengine(gapped, [&](kw::Settings& s) {
      f81invariable(s, r.given);
      s.fracinv_optim = 0;
    });
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws.M().params.fracinv, r.used);
    EXPECT_EQ(ws->ctx().fracinv, r.used);
    const std::vector<double> site = gappedsitelnl(ws);
    const double f = r.used;
    for (const Column& c : handcolumns(ws.M().Freqtpm.data())) {
      SCOPED_TRACE(c.what);
      const int k = kwtest::patternsof(*ws).Alias[c.site];
      EXPECT_NEAR(site[static_cast<std::size_t>(k)],
                  std::log((1.0 - f) * c.variable + f * c.invariable), 1e-10);
    }
  }
}

// A column unknown in the four taxa of a quartet but A in the fifth, and one
// C in the fifth: both invariable in their own state, so two patterns of the
// quartet, each with its own invariable part.
const std::string fifthshows =
    "5 10\n"
    "a         ?-AACGTACG\n"
    "b         N?ACCGTTAA\n"
    "c         --AGGTACTA\n"
    "d         ?NATGGTACC\n"
    "e         ACACGTACGT\n";

TEST(InvariableSites, AQuartetKeepsTheStateTheOtherTaxaShow) {
  auto ws = kwtest::setupengine(fifthshows, [](kw::Settings& s) {
    kwtest::setmodel(s, 2.0, {0.7, 4, 0.25});
  });
  ASSERT_TRUE(ws);
  for (const bool exact : {false, true}) {
    SCOPED_TRACE(exact ? "exact" : "approximate");
    double len = -1;
    const double lnl = exact ? kw::quartet_lklhd(*ws, 0, 1, 2, 3, len)
                             : kw::quartet_alklhd(*ws, 0, 1, 2, 3, len);
    const kw::PatternView& v = ws->sites;
    EXPECT_EQ(std::accumulate(v.Weight, v.Weight + v.Numptrn, 0), ws.A().Maxsite);
    int unknown = 0;  // quartet patterns with the four rows unknown
    for (int k = 0; k < v.Numptrn; k++) {
      bool all = true;
      for (int i = 0; i < 4; i++) all = all && ws->qpatterns.rows[i][k] == 4;
      if (!all) continue;
      unknown++;
      EXPECT_EQ(v.constpat[k], 1);
    }
    EXPECT_EQ(unknown, 2);
    const kw::Tree& t = *ws->Ctree;
    auto length = [&](int i) { return t.ebrnchp[i]->length; };
    const std::vector<Shape> shape = {
        group({leaf(2, length(2)), leaf(3, length(3))}, t.ibrnchp[0]->length), leaf(0, length(0)),
        leaf(1, length(1))};
    const double ref = static_cast<double>(kwtest::referencelnl(ws.M(), kwtest::patternsof(*ws), shape));
    EXPECT_NEAR(lnl, ref, 1e-11 * std::fabs(ref));
  }
}

}  // namespace
