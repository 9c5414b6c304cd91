// One puzzling step of 50 taxa on random quartet codes (resolved, partly
// resolved and stars), the tree record reused from step to step.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/random.hpp"
#include "puzzling/pstep.hpp"
#include "puzzling/quartetvote.hpp"
#include "quartets/store.hpp"

namespace {

constexpr int kTaxa = 50;

// Puzzling steps of kTaxa taxa on the codes code(gen) gives every quartet,
// read from the slices of the votes when slices is set, the tree record
// reused from step to step.
template <class Code>
void runsteps(benchmark::State& state, Code code, bool slices) {
  kw::quartetstore.quartetinfo = kw::callocquartets(kTaxa);
  std::mt19937 gen(20240611);
  for (int d = 3; d < kTaxa; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++) kw::writequartet(a, b, c, d, code(gen));
  if (slices) kw::makequartetvotes(kTaxa, UINT64_MAX, 1);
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
  kw::freequartetvotes();
  kw::freequartets();
}

void BM_onepstep(benchmark::State& state) {
  std::uniform_int_distribution<int> code(1, 7);
  runsteps(state, [&](std::mt19937& gen) { return static_cast<unsigned char>(code(gen)); }, false);
}
BENCHMARK(BM_onepstep)->Unit(benchmark::kMillisecond);

// The same with codes as real data gives them (nearly all with one
// partner, a few with two, a rare star), read from the slices of the votes
// as a run reads them.
void BM_onepstep_slices(benchmark::State& state) {
  std::uniform_int_distribution<int> pick(0, 999);
  const unsigned char one[3] = {1, 2, 4}, two[3] = {3, 5, 6};
  runsteps(
      state,
      [&](std::mt19937& gen) {
        const int p = pick(gen);
        return p < 950 ? one[p % 3] : p < 990 ? two[p % 3] : static_cast<unsigned char>(7);
      },
      true);
}
BENCHMARK(BM_onepstep_slices)->Unit(benchmark::kMillisecond);

}  // namespace
