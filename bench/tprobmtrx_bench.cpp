// Transition matrices for one branch-length trial: one P(t) per rate
// category, for nucleotides (4 states) and amino acids (20 states).
#include <benchmark/benchmark.h>

#include "model/eigen.hpp"
#include "model/model.hpp"

namespace {

// A reversible model with uneven exchangeabilities and frequencies.
kw::Model setupmodel(int n) {
  kw::Model model;
  model.tpmradix = n;
  model.Freqtpm = kw::new_dvector(n);
  double sum = 0.0;
  for (int i = 0; i < n; i++) sum += model.Freqtpm[i] = 1.0 + (i * 7) % 5;
  for (int i = 0; i < n; i++) model.Freqtpm[i] /= sum;
  model.Eval = kw::new_dvector(n);
  model.Evec = kw::new_dmatrix(n, n);
  model.Ievc = kw::new_dmatrix(n, n);
  kw::dmatrix R = kw::new_dmatrix(n, n);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) R[i][j] = R[j][i] = 0.1 + (3 * i + 5 * j) % 11;
  kw::ratematrixeigensystem(model, R, model.Eval, model.Evec);
  kw::luinverse(model.Evec, model.Ievc, n);
  return model;
}

void BM_tprobmtrx(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  constexpr int numcats = 4;
  const double rates[numcats] = {0.14, 0.47, 1.0, 2.39};
  const kw::Model model = setupmodel(n);
  kw::dcube ltprobr = kw::new_dcube(numcats, n, n);
  double t = 5.0;
  for (auto _ : state) {
    for (int c = 0; c < numcats; c++)
      kw::tprobmtrx(ltprobr[c][0], t * rates[c], n, model.Eval, model.Evec, model.Ievc);
    benchmark::DoNotOptimize(ltprobr.data());
    benchmark::ClobberMemory();
    t = (t < 100.0) ? t * 1.01 : 5.0;  // a new branch length every trial
  }
  state.SetItemsProcessed(state.iterations() * numcats);
}

BENCHMARK(BM_tprobmtrx)->Arg(4)->Arg(20);

}  // namespace
