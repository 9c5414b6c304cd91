// Puzzling steps on random quartet codes, the tree record reused from step
// to step: 50 taxa on codes of every kind read from the store, and 50, 107
// and 200 taxa on codes as real data give them, read from the taxa's slices
// as a run reads them: mostly one topology (DNA, protein) or with many
// stars and ties (binary data). Items are quartet codes read (C(n,4) a
// step), so the rate is codes per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "base/random.hpp"
#include "puzzling/pstep.hpp"
#include "puzzling/quartetvote.hpp"
#include "puzzling/voterows.hpp"
#include "quartets/store.hpp"

namespace {

// Puzzling steps of n taxa on the codes code(gen) gives every quartet,
// read in the given layout: the taxa's slices, a slice filled at each
// insertion (from the blocks by smallest taxon too where bysmallest), or
// the store.
using Layout = kw::QuartetVotesLayout;
template <class Code>
void runsteps(benchmark::State& state, int n, Code code, Layout layout, const kw::VoteRowsKernel* kernel = nullptr,
              int passes = 0, bool bysmallest = false) {
  kw::QuartetStore store = kw::callocquartets(n);
  std::mt19937 gen(20240611);
  for (int d = 3; d < n; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++) kw::writequartet(store, a, b, c, d, code(gen));
  const std::uint64_t limit = layout == Layout::slices ? UINT64_MAX
                              : bysmallest              ? kw::quartetvotesbytes(n) - 1
                                                        : kw::insertionslicebytes(n);
  const kw::QuartetVotes votes =
      layout == Layout::store ? kw::QuartetVotes{} : kw::makequartetvotes(store, n, limit, 1);
  kw::RandomStream rs;
  rs.init(7);
  kw::PStepTree t;
  std::vector<int> order(static_cast<std::size_t>(n));
  kw::fixedchooser(n, n, order.data());
  kw::inittree_tripl(t, n, order.data());
  t.votework.kernel = kernel;
  t.votework.passes = passes;
  for (auto _ : state) {
    kw::chooser(n, n, order.data(), rs);
    kw::onepstep_tripl(t, store, votes, n, order.data(), rs);
    benchmark::DoNotOptimize(t.edges.data());
  }
  const std::int64_t N = n;
  state.SetItemsProcessed(state.iterations() * (N * (N - 1) * (N - 2) * (N - 3) / 24));
  kw::freetree_tripl(t);
}

// Codes: one topology with probability one/1000, two with two/1000, else a star.
auto mix(int one, int two) {
  return [one, two](std::mt19937& gen) {
    static const unsigned char ones[3] = {1, 2, 4}, twos[3] = {3, 5, 6};
    const int p = static_cast<int>(gen() % 1000);
    return p < one ? ones[p % 3] : p < one + two ? twos[p % 3] : static_cast<unsigned char>(7);
  };
}

void BM_onepstep(benchmark::State& state) {
  std::uniform_int_distribution<int> code(1, 7);
  runsteps(state, 50, [&](std::mt19937& gen) { return static_cast<unsigned char>(code(gen)); }, Layout::store);
}
BENCHMARK(BM_onepstep)->Unit(benchmark::kMillisecond);

// As DNA and protein give them: nearly all with one partner, a few with
// two, a rare star.
void BM_onepstep_slices(benchmark::State& state) {
  runsteps(state, static_cast<int>(state.range(0)), mix(950, 40), Layout::slices);
}
BENCHMARK(BM_onepstep_slices)->Arg(50)->Arg(107)->Arg(200)->Unit(benchmark::kMillisecond);

// As binary data give them (hymenoptera107: 61 % one topology, 10 % two,
// 29 % stars).
void BM_onepstep_slices_binary(benchmark::State& state) {
  runsteps(state, static_cast<int>(state.range(0)), mix(610, 100), Layout::slices);
}
BENCHMARK(BM_onepstep_slices_binary)->Arg(107)->Unit(benchmark::kMillisecond);

// Where the taxa's slices pass the memory allowed (a quarter of the
// machine's, at least 512 MiB), a run fills one slice per insertion, or
// reads the store: DNA-like codes, from the store (second argument 0), the
// taxa's slices (1; 670 MB at 300 taxa), a slice per insertion (2) and
// that with the blocks by smallest taxon (3; 165 MB more at 300 taxa).
void BM_onepstep_large(benchmark::State& state) {
  static const Layout layouts[] = {Layout::store, Layout::slices, Layout::perinsertion, Layout::perinsertion};
  runsteps(state, static_cast<int>(state.range(0)), mix(950, 40), layouts[state.range(1)], nullptr, 0,
           state.range(1) == 3);
}
BENCHMARK(BM_onepstep_large)
    ->Args({200, 2})
    ->Args({200, 3})
    ->Args({300, 0})
    ->Args({300, 1})
    ->Args({300, 2})
    ->Args({300, 3})
    ->Args({500, 2})
    ->Args({500, 3})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Each kernel this processor runs (second argument: its place in
// voterowskernels()) on DNA-like (third argument 0) and binary-like codes.
void BM_onepstep_kernel(benchmark::State& state) {
  const std::vector<const kw::VoteRowsKernel*> kernels = kw::voterowskernels();
  const std::size_t k = static_cast<std::size_t>(state.range(1));
  if (k >= kernels.size()) {
    state.SkipWithError("kernel not available here");
    return;
  }
  state.SetLabel(kernels[k]->name);
  runsteps(state, static_cast<int>(state.range(0)), state.range(2) == 0 ? mix(950, 40) : mix(610, 100),
           Layout::slices, kernels[k]);
}
BENCHMARK(BM_onepstep_kernel)
    ->ArgsProduct({{50, 107}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// This processor's kernel over a vertex's rows in two passes (third
// argument 2), in one (1) or as chosen by the share of drawing triples (0),
// on DNA-like (second argument 0) and binary-like codes.
void BM_onepstep_passes(benchmark::State& state) {
  runsteps(state, static_cast<int>(state.range(0)), state.range(1) == 0 ? mix(950, 40) : mix(610, 100),
           Layout::slices, nullptr, static_cast<int>(state.range(2)));
}
BENCHMARK(BM_onepstep_passes)->ArgsProduct({{50, 107}, {0, 1}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

}  // namespace
