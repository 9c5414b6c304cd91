// The kernels of one branch step on random blocks (4 rate categories, 1000
// patterns), portable against AVX2, for every state count: the partials
// carried across a branch and multiplied into a node's, the branch's sum
// table, and the two derivatives of its objective.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "base/arrays.hpp"
#include "likelihood/context.hpp"
#include "likelihood/kernels.hpp"

namespace {

// Both variants run the same four kernel calls on the same numbers, so their times differ only by
// the kernel set that `simd` picks. The benchmark argument is the state count n.
void runkernels(benchmark::State& state, bool simd) {
  const int n = static_cast<int>(state.range(0)), C = 4, np = 1000;
  // This test comes before avx2kernels is asked for anything, so a machine without AVX2 reports a
  // skipped benchmark instead of running the kernels.
  if (simd && !kw::avx2available()) {
    state.SkipWithError("no AVX2");
    return;
  }
  const kw::Kernels& k = simd ? kw::avx2kernels(n) : kw::portablekernels(n);
  const kw::BlockShape d{C, np, n, kw::padstates(n), np};
  // The fixed seed gives both variants equal inputs for the same n.
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> u(0.05, 1.0);
  std::vector<double> P(static_cast<std::size_t>(C) * n * n);
  for (double& v : P) v = u(gen);
  kw::dcube x = kw::new_aligned_dcube(C, np, d.stride), y = kw::new_aligned_dcube(C, np, d.stride);
  kw::dcube z = kw::new_aligned_dcube(C, np, d.stride);
  // Only the first n entries of each row are drawn; the row itself is d.stride long. x gets no
  // values here because the first kernel call supplies them.
  for (int c = 0; c < C; c++)
    for (int p = 0; p < np; p++)
      for (int i = 0; i < n; i++) y[c][p][i] = u(gen), z[c][p][i] = u(gen);
  std::vector<int> sx(np), sz(np), weight(np, 1);
  kw::EngineContext ctx;
  ctx.tpmradix = n;
  ctx.Evecpi = kw::new_dmatrix(n, n);
  ctx.Ievc = kw::new_dmatrix(n, n);
  for (int i = 0; i < n; i++)
    for (int m = 0; m < n; m++) ctx.Evecpi[i][m] = u(gen), ctx.Ievc[i][m] = u(gen);
  const std::size_t L = kw::sumstride(np), rows = static_cast<std::size_t>(C) * d.stride;
  kw::dmatrix S = kw::new_aligned_dmatrix(rows, L);
  std::vector<double> E(3 * rows, 0.5), inv(np, 0.0), scratch(3 * L);
  for (auto _ : state) {
    // The order matters: x is carried over from y, then multiplied by z, then summed with z into
    // S, which the derivatives read.
    k.carrypartials(P.data(), y.data(), x.data(), d);
    k.multiplypartials(x.data(), sx.data(), z.data(), sz.data(), d);
    k.sumtable(ctx, x.data(), z.data(), S.data(), d);
    double d1, d2;
    k.sumderivatives(S.data(), E.data(), weight.data(), inv.data(), scratch.data(), d, &d1, &d2);
    benchmark::DoNotOptimize(d1 + d2);
    // multiplypartials can write to sx, so it is zeroed to start every pass from the same state.
    for (int& e : sx) e = 0;
  }
}

void BM_kernels_portable(benchmark::State& state) { runkernels(state, false); }
BENCHMARK(BM_kernels_portable)->Arg(2)->Arg(4)->Arg(16)->Arg(20)->Unit(benchmark::kMicrosecond);

void BM_kernels_avx2(benchmark::State& state) { runkernels(state, true); }
BENCHMARK(BM_kernels_avx2)->Arg(2)->Arg(4)->Arg(16)->Arg(20)->Unit(benchmark::kMicrosecond);

}  // namespace
