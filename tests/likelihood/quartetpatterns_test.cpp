// Quartets evaluated over the patterns of their four rows: the patterns
// themselves (weights, the invariable-site flag of the whole alignment), and
// the log-likelihoods of exact and approximate quartets against the same
// quartet over all site patterns and against the plain long-double recursion
// over the alignment's patterns, for every state space and rate model; the
// optimised lengths of exact quartets are an optimum of that recursion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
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

// The quartet tree in ws (taxa a, b | c, d) as a shape over the alignment's
// taxa, with its current lengths.
std::vector<Shape> quartetshape(const kw::Workspace& ws, const int taxa[4]) {
  const kw::Tree& t = *ws.Ctree;
  auto len = [&](int i) { return t.ebrnchp[i]->length; };
  return {group({leaf(taxa[2], len(2)), leaf(taxa[3], len(3))}, t.ibrnchp[0]->length),
          leaf(taxa[0], len(0)), leaf(taxa[1], len(1))};
}

// Columns of this alignment: 1 is AAAA in a, b, c, d but C in e, 2 is A in
// all five (a constant pattern), 3 and 4 are ACGT in a, b, c, d and differ
// in e; 5 and 6 are CGTA and GTAC.
const std::string constcolumns =
    "5 6\n"
    "a         AAAACG\n"
    "b         AACCGT\n"
    "c         AAGGTA\n"
    "d         AATTAC\n"
    "e         CAACCG\n";

TEST(QuartetPatterns, ColumnsConstantInTheQuartetKeepTheFlagOfTheWholeAlignment) {
  auto ws = kwtest::startcase(constcolumns, 2.0, {0.5, 4, 0.3});
  ASSERT_EQ(kwtest::patternsof(*ws).Numptrn, 6);
  const int taxa[4] = {2, 0, 3, 1};
  kw::compressquartet(ws->qpatterns, ws->ctx().sites, taxa);
  const kw::QuartetPatterns& q = ws->qpatterns;
  EXPECT_EQ(std::vector<int>(q.taxa, q.taxa + 4), (std::vector<int>{0, 1, 2, 3}));
  // AAAA twice (constant in the alignment and not), ACGT for two patterns
  // of the alignment, CGTA and GTAC: five patterns of the quartet.
  ASSERT_EQ(q.Numptrn, 5);
  std::map<std::tuple<std::string, int>, int> weight;
  for (int k = 0; k < q.Numptrn; k++) {
    std::string codes;
    for (int i = 0; i < 4; i++) codes += "ACGT?"[static_cast<int>(q.rows[i][k])];
    weight[{codes, q.constpat[k]}] += q.Weight[k];
  }
  const std::map<std::tuple<std::string, int>, int> expected = {
      {{"AAAA", 0}, 1}, {{"AAAA", 1}, 1}, {{"ACGT", 0}, 2}, {{"CGTA", 0}, 1}, {{"GTAC", 0}, 1}};
  EXPECT_EQ(weight, expected);
  EXPECT_EQ(kw::quartetrow(q, 3), q.rows[3]);
  EXPECT_EQ(kw::quartetrow(q, 0), q.rows[0]);

  // The invariable part as the plain recursion over the alignment's
  // patterns has it: fracinv times the frequency of A for column 2 only.
  double len = -1;
  const double lnl = kw::quartet_lklhd(*ws, 0, 1, 2, 3, len);
  EXPECT_EQ(ws->sites.Numptrn, 5);
  const int order[4] = {0, 1, 2, 3};
  const double ref =
      static_cast<double>(kwtest::referencelnl(ws.M(), kwtest::patternsof(*ws), quartetshape(*ws, order)));
  EXPECT_NEAR(lnl, ref, 1e-12 * std::fabs(ref));
}

struct Case {
  const char* name;
  std::string text;
  std::function<void(kw::Settings&)> model;
};

TEST(QuartetPatterns, QuartetsGiveTheLikelihoodOfAllSitePatterns) {
  const std::string ambiguous =
      "5 14\n"
      "a         ACGTN-ACGT?AAA\n"
      "b         ACG-TTAC?TNAAA\n"
      "c         ARGTCCNNGTGAAA\n"
      "d         -CGTAC?AGCGAAA\n"
      "e         ACGTACGTACGCGA\n";
  const Case cases[] = {
      {"nucleotides, Gamma and invariable sites", kwtest::datafile("nucleic54.dna.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 3.0, {0.8, 4, 0.2}); }},
      {"unknown characters, invariable sites", ambiguous,
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.0, 1, 0.4}); }},
      {"doublets, Gamma", kwtest::datafile("hivrt8.codon.phy"),
       [](kw::Settings& s) { kwtest::setdoublets(s, {0.5, 4, 0.0}); }},
      {"amino acids, Gamma and invariable sites", kwtest::datafile("hivrt8.aa.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.5, 4, 0.1}); }},
      {"binary", kwtest::datafile("hymenoptera107.bin.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.0, 1, 0.1}); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto ws = kwtest::setupengine(k.text, k.model);
    ASSERT_TRUE(ws);
    std::vector<int> taxa(static_cast<std::size_t>(ws.A().Maxspc));
    std::iota(taxa.begin(), taxa.end(), 0);
    std::mt19937 gen(17);
    int fewer = 0;
    for (int rep = 0; rep < 6; rep++) {
      // first the four taxa 0-3 in another order, then random quartets
      if (rep == 0)
        std::copy_n(std::vector<int>{1, 3, 0, 2}.begin(), 4, taxa.begin());
      else
        std::shuffle(taxa.begin(), taxa.end(), gen);
      const int a = taxa[0], b = taxa[1], c = taxa[2], d = taxa[3];
      const int order[4] = {a, b, c, d};
      SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
                   std::to_string(d));
      double len = -1;
      for (const bool exact : {false, true}) {
        const double lnl = exact ? kw::quartet_lklhd(*ws, a, b, c, d, len)
                                 : kw::quartet_alklhd(*ws, a, b, c, d, len);
        // The patterns of the quartet stand for every site once.
        const kw::PatternView& v = ws->sites;
        EXPECT_EQ(std::accumulate(v.Weight, v.Weight + v.Numptrn, 0), ws.A().Maxsite);
        EXPECT_LE(v.Numptrn, kwtest::patternsof(*ws).Numptrn);
        fewer += v.Numptrn < kwtest::patternsof(*ws).Numptrn;
        const std::vector<Shape> shape = quartetshape(*ws, order);
        const double ref =
            static_cast<double>(kwtest::referencelnl(ws.M(), kwtest::patternsof(*ws), shape));
        EXPECT_NEAR(lnl, ref, 1e-11 * std::fabs(ref));
        if (exact && ws->Converg == 1) {
          // An optimum: no branch 1% longer or shorter does better.
          std::vector<Shape> moved = shape;
          Shape* branch[5] = {&moved[0].children[0], &moved[0].children[1], &moved[0], &moved[1],
                              &moved[2]};
          for (Shape* b : branch)
            for (double factor : {0.99, 1.01}) {
              const double keep = b->length;
              b->length = std::clamp(keep * factor, kw::MINARC, kw::MAXARC);
              const double there =
                  static_cast<double>(kwtest::referencelnl(ws.M(), kwtest::patternsof(*ws), moved));
              EXPECT_LE(there, lnl + 1e-9 * std::fabs(ref));
              b->length = keep;
            }
        }
        const double here = kw::treelkl(*ws, *ws->Ctree, 0);
        EXPECT_NEAR(here, ref, 1e-11 * std::fabs(ref));
        // The same lengths over all site patterns.
        kw::make_quartet(*ws, a, b, c, d);
        EXPECT_EQ(ws->sites.Numptrn, kwtest::patternsof(*ws).Numptrn);
        EXPECT_NEAR(kw::treelkl(*ws, *ws->Ctree, 0), here, 1e-11 * std::fabs(ref));
      }
    }
    EXPECT_GT(fewer, 0);
  }
}

}  // namespace
