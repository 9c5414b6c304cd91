// One puzzling step of 50 taxa on random quartet codes (resolved, partly
// resolved and stars), the tree record reused from step to step.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/random.hpp"
#include "puzzling/pstep.hpp"
#include "quartets/store.hpp"

namespace {

constexpr int kTaxa = 50;

void BM_onepstep(benchmark::State& state) {
  kw::quartetstore.quartetinfo = kw::callocquartets(kTaxa);
  std::mt19937 gen(20240611);
  std::uniform_int_distribution<int> code(1, 7);
  for (int d = 3; d < kTaxa; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++)
          kw::writequartet(a, b, c, d, static_cast<unsigned char>(code(gen)));
  kw::RandomStream rs;
  rs.init(7);
  kw::PStepTree t;
  std::vector<int> order(kTaxa);
  for (auto _ : state) {
    kw::chooser(kTaxa, kTaxa, order.data(), rs);
    kw::onepstep_tripl(t, kTaxa, order.data(), rs);
    benchmark::DoNotOptimize(t.edges.data());
  }
  state.SetItemsProcessed(state.iterations());
  kw::freetree_tripl(t);
  kw::freequartets();
}
BENCHMARK(BM_onepstep)->Unit(benchmark::kMillisecond);

}  // namespace
