// Parameter estimation on real data: TSparam and the Gamma shape of HKY +
// Gamma (4 categories) on the neighbor-joining tree of the 54 sequences of
// nucleic54, approximate likelihoods (the default), as a run does it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "align/alignment.hpp"
#include "align/phylip.hpp"
#include "align/readalign.hpp"
#include "base/settings.hpp"
#include "estimate/parameters.hpp"
#include "estimate/runsetup.hpp"
#include "likelihood/distances.hpp"
#include "model/substitution.hpp"

namespace {

std::string datafile(const char* name) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/bench/")) + "/tests/data/" + name;
}

void BM_EstimateHkyGamma(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    kw::settings = kw::Settings{};
    kw::setdefaults();
    kw::Settings& s = kw::settings;
    std::FILE* fp = std::fopen(datafile("nucleic54.dna.phy").c_str(), "r");
    kw::Alignment al = kw::readsequencefile(fp);
    std::fclose(fp);
    kw::Model model;
    kw::guessdataandmodel(al, model);
    s.approxp_optn = 1;
    s.rhetmode = 1;
    s.numcats = 4;
    s.Geta = 0.05;
    s.grate_optim = 1;
    kw::MLState ml;
    std::unique_ptr<kw::Workspace> ws = kw::mlstart(al, ml, model);
    state.ResumeTiming();
    kw::computedistan(*ws, ml.Distanmat, kw::settings.numthreads);
    kw::Estimates est;
    kw::estimateparametersnotree(*ws, model, ml.Distanmat, est);
    state.PauseTiming();
    state.counters["TSparam"] = model.params.TSparam;
    state.counters["alpha"] = (1.0 - model.params.Geta) / model.params.Geta;
    state.ResumeTiming();
  }
}
BENCHMARK(BM_EstimateHkyGamma)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
