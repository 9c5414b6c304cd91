// The likelihood engine on real data (nucleic54, HKY with Gamma, 4
// categories): one quartet, approximate and exact, and the likelihood and
// full branch-length optimisation of a 50-taxon tree.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "align/datatype.hpp"
#include "align/phylip.hpp"
#include "align/readalign.hpp"
#include "base/settings.hpp"
#include "estimate/runsetup.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/treelkl.hpp"
#include "model/substitution.hpp"

namespace {

std::string datadir() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/bench/")) + "/tests/data/";
}

// The first ntaxa sequences of nucleic54 (into al) under HKY (TSparam 2) +
// Gamma 0.5, with their ML distances; every benchmark starts from here,
// since the others share the process-wide settings.
std::unique_ptr<kw::Workspace> setupengine(int ntaxa, kw::Alignment& al, kw::MLState& ml) {
  kw::settings = kw::Settings{};
  kw::setdefaults();
  kw::Settings& s = kw::settings;
  std::FILE* fp = std::fopen((datadir() + "nucleic54.dna.phy").c_str(), "r");
  al = kw::readsequencefile(fp);
  std::fclose(fp);
  al.Maxspc = ntaxa;
  s.data_optn = kw::guessdatatype(al.Seqchars, al.Maxspc, al.Maxseqc);
  s.nuc_optn = 1;
  s.SH_optn = 0;
  s.HKY_optn = 1;
  s.TSparam = 2.0;
  s.YRparam = 1.0;
  s.rhetmode = 1;
  s.numcats = 4;
  s.Geta = 1.0 / 1.5;
  kw::translatedataset(al.Maxspc, al.Maxseqc, &al.Maxsite, al.Seqchars, &al.Seqchar, &al.Seqgapchar,
                       &al.Seqotherchar);
  kw::Model model;
  kw::estimatebasefreqs(al, model);
  std::unique_ptr<kw::Workspace> ws = kw::mlstart(al, ml, model);
  kw::computedistan(*ws, ml.Distanmat, kw::settings.numthreads);
  return ws;
}

// A random binary tree on all taxa of al, every branch 0.05 substitutions
// long, read into the workspace's user tree.
void randomtree(kw::Workspace& ws, const kw::Alignment& al) {
  std::mt19937 gen(20240611);
  std::vector<std::string> pool;
  for (int i = 0; i < al.Maxspc; i++) pool.push_back(std::string(al.Namestr[i]) + ":0.05");
  while (pool.size() > 3) {
    std::size_t a = gen() % pool.size();
    std::string x = pool[a];
    pool.erase(pool.begin() + static_cast<long>(a));
    std::size_t b = gen() % pool.size();
    pool[b] = "(" + x + "," + pool[b] + "):0.05";
  }
  std::string text = "(" + pool[0] + "," + pool[1] + "," + pool[2] + ");";
  std::FILE* fp = std::tmpfile();
  std::fputs(text.c_str(), fp);
  std::rewind(fp);
  kw::readusertree(ws, fp, 1);
  std::fclose(fp);
  kw::usertree_lklhd(ws, 1);
}

template <class Quartet>
void runquartets(benchmark::State& state, Quartet&& quartet) {
  kw::Alignment al;
  kw::MLState ml;
  std::unique_ptr<kw::Workspace> ws = setupengine(54, al, ml);
  int a = 0;
  double len;
  for (auto _ : state) {
    // a new quartet every time: four taxa spread over the alignment
    benchmark::DoNotOptimize(quartet(*ws, a, (a + 13) % 54, (a + 27) % 54, (a + 40) % 54, len));
    a = (a + 1) % 54;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_quartet_alklhd(benchmark::State& state) { runquartets(state, kw::quartet_alklhd); }
BENCHMARK(BM_quartet_alklhd)->Unit(benchmark::kMicrosecond);

void BM_quartet_lklhd(benchmark::State& state) { runquartets(state, kw::quartet_lklhd); }
BENCHMARK(BM_quartet_lklhd)->Unit(benchmark::kMicrosecond);

void BM_treelkl50(benchmark::State& state) {
  kw::Alignment al;
  kw::MLState ml;
  std::unique_ptr<kw::Workspace> ws = setupengine(50, al, ml);
  randomtree(*ws, al);
  for (auto _ : state) benchmark::DoNotOptimize(kw::treelkl(*ws, *ws->Ctree, 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_treelkl50)->Unit(benchmark::kMicrosecond);

void BM_optlkl50(benchmark::State& state) {
  kw::Alignment al;
  kw::MLState ml;
  std::unique_ptr<kw::Workspace> ws = setupengine(50, al, ml);
  randomtree(*ws, al);
  kw::Tree& t = *ws->Ctree;
  for (auto _ : state) {
    state.PauseTiming();
    kw::usertree_lklhd(*ws, 1);  // back to the starting lengths
    state.ResumeTiming();
    benchmark::DoNotOptimize(kw::optlkl(*ws, t));
  }
  state.counters["passes"] = ws->Numit - 1;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_optlkl50)->Unit(benchmark::kMillisecond);

}  // namespace
