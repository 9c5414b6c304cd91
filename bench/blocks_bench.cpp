// ML branch lengths of one fixed tree on the threads of a block pool: the
// neighbor-joining tree of lungfish17 (17 taxa, 1998 sites, the most sites
// of the alignments the tests carry) under HKY (TSparam 2) + Gamma 0.5 with
// 4 categories, on 1 thread and on all hardware threads; and the
// likelihood alone of that tree. The argument is the thread count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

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

std::unique_ptr<kw::Workspace> lungfish(int threads, kw::Alignment& al, kw::MLState& ml) {
  kw::settings = kw::Settings{};
  kw::setdefaults();
  kw::Settings& s = kw::settings;
  std::FILE* fp = std::fopen((datadir() + "lungfish17.dna.phy").c_str(), "r");
  al = kw::readsequencefile(fp);
  std::fclose(fp);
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
  kw::computedistan(*ws, ml.Distanmat, 1);
  ws->pool = std::make_shared<kw::BlockPool>(threads);
  fp = std::fopen((datadir() + "lungfish17_hky.nj.tre").c_str(), "r");
  kw::readusertree(*ws, fp, 1);
  std::fclose(fp);
  return ws;
}

void threadcounts(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(static_cast<int>(std::thread::hardware_concurrency()));
}

void BM_optlkl_lungfish17(benchmark::State& state) {
  kw::Alignment al;
  kw::MLState ml;
  std::unique_ptr<kw::Workspace> ws = lungfish(static_cast<int>(state.range(0)), al, ml);
  kw::Tree& t = *ws->Ctree;
  for (auto _ : state) {
    state.PauseTiming();
    kw::usertree_lklhd(*ws, 1);  // back to the tree file's lengths
    state.ResumeTiming();
    benchmark::DoNotOptimize(kw::optlkl(*ws, t));
  }
  state.counters["passes"] = ws->Numit - 1;
  state.counters["blocks"] = kw::patternblocks(*ws);
}
BENCHMARK(BM_optlkl_lungfish17)->Apply(threadcounts)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_treelkl_lungfish17(benchmark::State& state) {
  kw::Alignment al;
  kw::MLState ml;
  std::unique_ptr<kw::Workspace> ws = lungfish(static_cast<int>(state.range(0)), al, ml);
  for (auto _ : state) benchmark::DoNotOptimize(kw::treelkl(*ws, *ws->Ctree, 0));
}
BENCHMARK(BM_treelkl_lungfish17)->Apply(threadcounts)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One hand-off of nine empty blocks to the pool and back.
void BM_pool_handoff(benchmark::State& state) {
  kw::BlockPool pool(static_cast<int>(state.range(0)));
  int items[9];
  auto work = [&](int i) { items[i] = i; };
  for (auto _ : state) pool.run(9, work);
  benchmark::DoNotOptimize(items);
}
BENCHMARK(BM_pool_handoff)->Arg(2)->Arg(static_cast<int>(std::thread::hardware_concurrency()))->UseRealTime();

}  // namespace
