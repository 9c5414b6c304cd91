// Model selection: the candidates, their names and free parameters, and the
// criteria, against the tables of an established program
// (tests/data/modelsel_*.tsv: lnL, free parameters, AIC, AICc, BIC of every
// candidate).
#include "estimate/modelselect.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "likelihood/newick.hpp"
#include "likelihood/setup.hpp"
#include "likelihood/treelkl.hpp"
#include "support.hpp"

namespace {

struct TableCase {
  const char* file;
  int data_optn;
  int taxa, sites;
};

const TableCase tables[] = {{"modelsel_lungfish17.tsv", 0, 17, 1998},
                            {"modelsel_rl5_21.tsv", 1, 21, 113}};

// The candidates of a data type are those of the reference table, one for
// one, with its free parameter counts.
TEST(ModelSelection, CandidatesAndFreeParametersAreThoseOfTheReference) {
  for (const TableCase& t : tables) {
    SCOPED_TRACE(t.file);
    std::map<std::string, int> reference;
    for (const auto& r : kwtest::tsvrows(t.file))
      reference[r.at("model")] = std::stoi(r.at("free_parameters"));
    std::set<std::string> names;
    for (const kw::ModelCandidate& c : kw::modelcandidates(t.data_optn, 4)) {
      const std::string name = kw::candidatename(c, t.data_optn);
      SCOPED_TRACE(name);
      ASSERT_EQ(reference.count(name), 1u);
      EXPECT_EQ(kw::freeparameters(c, t.data_optn, t.taxa), reference.at(name));
      names.insert(name);
    }
    EXPECT_EQ(names.size(), reference.size());
  }
  // Binary data: equal and counted frequencies, four rate models each.
  const auto binary = kw::modelcandidates(2, 6);
  ASSERT_EQ(binary.size(), 8u);
  EXPECT_EQ(kw::candidatename(binary[7], 2), "JC2+F+I+G6");
  EXPECT_EQ(kw::freeparameters(binary[7], 2, 10), 17 + 1 + 1 + 1);
  EXPECT_EQ(kw::freeparameters(binary[0], 2, 10), 17);
}

// AIC, AICc and BIC from the reference's lnL and parameter counts give the
// reference's values; the fits are sorted by the criterion, the weights sum
// to 1 and fall with the criterion.
TEST(ModelSelection, CriteriaWeightsAndOrderAgreeWithTheReference) {
  for (const TableCase& t : tables) {
    for (int criterion : {kw::MSAIC, kw::MSAICC, kw::MSBIC}) {
      SCOPED_TRACE(std::string(t.file) + " " + kw::criterionname(criterion));
      kw::ModelSelection ms;
      ms.criterion = criterion;
      ms.sites = t.sites;
      std::map<std::string, std::map<std::string, std::string>> reference;
      for (const auto& r : kwtest::tsvrows(t.file)) {
        kw::CandidateFit f;
        f.name = r.at("model");
        f.lnl = std::stod(r.at("lnL"));
        f.k = std::stoi(r.at("free_parameters"));
        ms.fits.push_back(f);
        reference[f.name] = r;
      }
      kw::rankfits(ms);
      double sum = 0.0;
      const char* column = kw::criterionname(criterion);
      for (std::size_t i = 0; i < ms.fits.size(); i++) {
        const kw::CandidateFit& f = ms.fits[i];
        const auto& r = reference.at(f.name);
        // the reference rounds its lnL to 3 decimals and its criteria too
        EXPECT_NEAR(f.aic, std::stod(r.at("AIC")), 0.01) << f.name;
        EXPECT_NEAR(f.aicc, std::stod(r.at("AICc")), 0.01) << f.name;
        EXPECT_NEAR(f.bic, std::stod(r.at("BIC")), 0.01) << f.name;
        if (i > 0) {
          EXPECT_LE(std::stod(reference.at(ms.fits[i - 1].name).at(column)),
                    std::stod(r.at(column)) + 0.01);
          EXPECT_LE(f.weight, ms.fits[i - 1].weight);
        }
        sum += f.weight;
      }
      EXPECT_NEAR(sum, 1.0, 1e-12);
    }
  }
}

// AICc needs more sites than free parameters + 1: with AICc asked for, a
// candidate set that cannot be compared ends the run; the other criteria
// still rank it.
TEST(ModelSelection, TooFewSitesForAiccEndTheRun) {
  for (int criterion : {kw::MSAICC, kw::MSBIC}) {
    kw::ModelSelection ms;
    ms.criterion = criterion;
    ms.sites = 30;
    kw::CandidateFit small, large;
    small.name = "JC";
    small.lnl = -100.0;
    small.k = 20;
    large.name = "GTR+F+I+G4";
    large.lnl = -90.0;
    large.k = 30;
    ms.fits = {small, large};
    kwtest::Outcome o = kwtest::capture([&] { kw::rankfits(ms); });
    if (criterion == kw::MSAICC) {
      EXPECT_TRUE(o.exited);
      EXPECT_EQ(o.status, 1);
      EXPECT_NE(o.out.find("Unable to proceed (AICc needs more sites than free parameters + 1: "
                           "GTR+F+I+G4 has 30 free parameters, the alignment 30 sites)"),
                std::string::npos)
          << o.out;
    } else {
      EXPECT_FALSE(o.exited);
      EXPECT_EQ(ms.fits.front().name, "JC");  // BIC 20 ln 30 + 200 against 30 ln 30 + 180
    }
  }
}

// The run goes on under the chosen fit: the run's model and context take
// its estimates (brown5 under HKY+F+G4 with TSparam 2 and alpha 0.5: the lnL
// at the tree's lengths is that of tests/data/lnl.tsv), while the settings
// keep the parameters the user chose (uniform HKY, TSparam 7).
TEST(ModelSelection, TheRunGoesOnUnderTheChosenFit) {
  std::map<std::string, std::string> row;
  for (const auto& r : kwtest::tsvrows("lnl.tsv"))
    if (r.at("case") == "brown5_hky_g4") row = r;
  ASSERT_FALSE(row.empty());
  auto ws = kwtest::setupengine(kwtest::datafile("brown5.dna.phy"), [](kw::Settings& s) {
    s.HKY_optn = 1;
    s.TSparam = 7.0;
    s.YRparam = 1.0;
  });
  ASSERT_TRUE(ws);
  kw::ModelSelection ms;
  ms.criterion = kw::MSBIC;
  kw::CandidateFit fit;
  fit.candidate = kw::ModelCandidate{3, true, 2, std::stoi(row.at("ncat"))};
  fit.name = "HKY+F+G4";
  fit.TSparam = std::stod(row.at("TSparam"));
  fit.YRparam = 1.0;
  fit.Geta = 1.0 / (1.0 + std::stod(row.at("alpha")));
  ms.fits.push_back(fit);
  std::FILE* tree = kwtest::textstream(kwtest::datafile("brown5.tre"));
  double fixed = 0;
  kwtest::Outcome o = kwtest::capture([&] {
    kw::usechosenmodel(ms, ws.M(), *ws, ws.D());
    kw::readusertree(*ws, tree, 1);
    fixed = kw::usertree_lklhd(*ws, 1);
  });
  std::fclose(tree);
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_NEAR(fixed, std::stod(row.at("lnL_fixed")), 1e-4);
  EXPECT_EQ(ws.M().params.TSparam, fit.TSparam);
  EXPECT_EQ(ws.M().params.Geta, fit.Geta);
  EXPECT_EQ(ws->ctx().numcats, 4);
  EXPECT_EQ(kw::settings.TSparam, 7.0);
  EXPECT_EQ(kw::settings.Geta, 0.05);
}

}  // namespace
