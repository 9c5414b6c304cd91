#include "likelihood/context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "likelihood/distances.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/treelkl.hpp"
#include "model/gamma.hpp"
#include "model/model.hpp"

namespace {

using kwtest::datafile;
using kwtest::RateModel;

// Two models of the coding sequences of hivrt8: HKY with TSparam 2 and
// uniform rates, and HKY with TSparam 6, Gamma rates (alpha 0.5, 4
// categories) and a tenth of the sites invariable.
struct ModelCase {
  double TSparam;
  RateModel rates;
};
const ModelCase modela{2.0, RateModel{}};
const ModelCase modelb{6.0, RateModel{0.5, 4, 0.1}};

// The first user tree read into ws, as the run reads it.
void readtree(kw::Workspace& ws) {
  std::FILE* fp = kwtest::textstream(datafile("hivrt8.tre"));
  kwtest::capture([&] { kw::readusertree(ws, fp, 0); });
  std::fclose(fp);
}

// The optimised log-likelihood of the user tree when the run is set up with
// the model from the start: the model's own distances, the run's model,
// the run's context.
double runalone(const ModelCase& m) {
  auto ws = kwtest::startfile("hivrt8.codon.phy", m.TSparam, m.rates);
  kw::computedistan(*ws, ws.D(), 1);
  readtree(*ws);
  return kw::usertree_lklhd(*ws, 0);
}

// A context for the model, on the site patterns sites of the data set up
// last (whose model is model), over its own distances D.
std::shared_ptr<const kw::EngineContext> contextfor(const ModelCase& m, kw::Model& model,
                                                    kw::dmatrix& D, const kw::SitePatterns& sites) {
  kw::Settings& s = kw::settings;
  kwtest::setmodel(s, m.TSparam, m.rates);
  model.kind = kw::currentkind();
  auto ctx =
      kw::makecontext(model, kw::currentparameters(), D, kw::EigenSource::computed, sites);
  kw::Workspace ws(ctx);
  kw::initdistan(*ctx, D, 1);
  kw::computedistan(ws, D, 1);
  return ctx;
}

TEST(EngineContext, TwoModelsOnTwoThreadsAtOnceGiveTheValuesOfEachAlone) {
  const double alonea = runalone(modela);
  const double aloneb = runalone(modelb);
  ASSERT_GT(std::fabs(alonea - aloneb), 1.0);

  // One set-up of the data; both models as contexts side by side, each
  // evaluated by a workspace of its own on a thread of its own.
  auto data = kwtest::startfile("hivrt8.codon.phy");
  const int n = data.A().Maxspc;
  kw::dmatrix Da = kw::new_dmatrix(n, n), Db = kw::new_dmatrix(n, n);
  auto ctxa = contextfor(modela, data.M(), Da, data->ctx().sites);
  auto ctxb = contextfor(modelb, data.M(), Db, data->ctx().sites);
  EXPECT_EQ(ctxa->numcats, 1);
  EXPECT_EQ(ctxb->numcats, 4);

  constexpr int rounds = 30;
  kw::Workspace wsa(ctxa), wsb(ctxb);
  readtree(wsa);
  readtree(wsb);
  std::vector<double> got[2];
  auto evaluate = [&](kw::Workspace& ws, std::vector<double>& out) {
    for (int r = 0; r < rounds; r++) out.push_back(kw::usertree_lklhd(ws, 0));
  };
  std::thread ta(evaluate, std::ref(wsa), std::ref(got[0]));
  std::thread tb(evaluate, std::ref(wsb), std::ref(got[1]));
  ta.join();
  tb.join();
  for (int r = 0; r < rounds; r++) {
    EXPECT_EQ(got[0][r], alonea) << r;
    EXPECT_EQ(got[1][r], aloneb) << r;
  }
}

TEST(EngineContext, ATrialContextLeavesTheRunWideRecordsAlone) {
  auto ws = kwtest::startfile("hivrt8.codon.phy", 2.0);
  const double eval0 = ws.M().Eval[1];
  const double ag = kw::settings.GTR_AGrate;
  kw::ModelParameters p = kw::currentparameters();
  p.TSparam = 9.0;
  p.Geta = 0.5;
  auto trial = kw::makecontext(ws.M(), p, ws.D(), kw::EigenSource::computed,
                               ws->ctx().sites);
  EXPECT_EQ(ws.M().Eval[1], eval0);
  EXPECT_EQ(kw::settings.GTR_AGrate, ag);
  EXPECT_EQ(kw::settings.TSparam, 2.0);
  EXPECT_NE(trial->Eval[1], eval0);

  // The same parameters from the run's model give the run's eigensystem.
  auto same = kw::makecontext(ws.M(), kw::currentparameters(), ws.D(),
                              kw::EigenSource::computed, ws->ctx().sites);
  for (int i = 0; i < 4; i++) EXPECT_EQ(same->Eval[i], ws->ctx().Eval[i]) << i;

  // The model's own eigensystem asked for with other substitution
  // parameters: the one of those parameters, never the model's.
  auto asked = kw::makecontext(ws.M(), p, ws.D(), kw::EigenSource::model,
                               ws->ctx().sites);
  for (int i = 0; i < 4; i++) EXPECT_EQ(asked->Eval[i], trial->Eval[i]) << i;
  for (int i = 0; i < 16; i++) EXPECT_EQ(asked->Ievc.data()[i], trial->Ievc.data()[i]) << i;
}

TEST(EngineContext, AnotherContextOfTheSameSizesKeepsTheCurrentTree) {
  auto ws = kwtest::startfile("hivrt8.codon.phy", 2.0);
  readtree(*ws);
  const kw::Tree* tree = ws->Ctree.get();
  kw::ModelParameters p = kw::currentparameters();
  p.TSparam = 4.0;
  kw::usecontext(*ws, kw::makecontext(ws.M(), p, ws.D(),
                                      kw::EigenSource::computed, ws->ctx().sites));
  EXPECT_EQ(ws->Ctree.get(), tree);
  EXPECT_EQ(ws->mlmode, kw::MLUSERTREE);

  // Four categories need partials four times the size: the quartet again.
  ws.M().kind.numcats = 4;
  kw::updaterates(ws.M());
  kw::usecontext(*ws, kw::makecontext(ws.M(), p, ws.D(),
                                      kw::EigenSource::computed, ws->ctx().sites));
  EXPECT_EQ(ws->mlmode, kw::MLQUARTET);
  EXPECT_EQ(ws->ltprobr.planes(), 4u);
  EXPECT_EQ(ws->Ctree->ebrnchp[0]->opposite->partials.planes(), 4u);
}

}  // namespace
