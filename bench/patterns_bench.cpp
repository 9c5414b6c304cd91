// Compression of a 50 x 100000 random nucleotide alignment into site patterns.
#include <benchmark/benchmark.h>

#include <random>

#include "align/alignment.hpp"
#include "align/patterns.hpp"
#include "base/arrays.hpp"

namespace {

// Times two steps on the same kind of input: sorting the columns of a random alignment with
// kw_radixsort, and the whole of evaluateseqs. Each benchmark builds its alignment before the loop
// from a fixed seed, so both work on equal data.
constexpr int kTaxa = 50;
constexpr int kSites = 100000;

// A random alignment of kTaxa sequences of kSites nucleotide codes.
kw::Alignment randomalignment() {
  kw::Alignment al;
  std::mt19937 gen(20240601);
  // Both bounds are inclusive, giving the four codes 0 to 3 that match the 4 passed to the timed
  // calls.
  std::uniform_int_distribution<int> base(0, 3);
  al.Maxspc = kTaxa;
  al.Maxsite = kSites;
  al.Seqchar = kw::new_cmatrix(kTaxa, kSites);
  for (int i = 0; i < kTaxa; i++)
    for (int j = 0; j < kSites; j++) al.Seqchar[i][j] = static_cast<char>(base(gen));
  return al;
}

// What the likelihood set-up provides before the compression.
kw::Patterns prepared() {
  kw::Patterns pt;
  pt.Alias = kw::new_ivector(kSites);
  return pt;
}

void BM_radixsort(benchmark::State& state) {
  const kw::Alignment al = randomalignment();
  kw::ivector order = kw::new_ivector(kSites);
  int numptrn = 0;
  for (auto _ : state) {
    kw::kw_radixsort(al.Seqchar, order, kTaxa, kSites, &numptrn, 4);
    benchmark::DoNotOptimize(order.data());
  }
  // One iteration counts 50 x 100000 = 5000000 codes.
  state.SetItemsProcessed(state.iterations() * kTaxa * kSites);
}
BENCHMARK(BM_radixsort)->Unit(benchmark::kMillisecond);

void BM_evaluateseqs(benchmark::State& state) {
  const kw::Alignment al = randomalignment();
  kw::Patterns pt = prepared();
  kw::dvector freqs = kw::new_dvector(4);
  for (auto _ : state) {
    // Refilled with 0.1, 0.2, 0.3, 0.4 (sum 1) because evaluateseqs gets a writable pointer; each
    // call thus starts from equal frequencies.
    for (int c = 0; c < 4; c++) freqs[c] = 0.1 * (c + 1);
    kw::evaluateseqs(al, freqs.data(), 4, pt);
    benchmark::DoNotOptimize(pt.Numptrn);
  }
  state.SetItemsProcessed(state.iterations() * kTaxa * kSites);
}
BENCHMARK(BM_evaluateseqs)->Unit(benchmark::kMillisecond);

}  // namespace
