// Transition matrices for one branch-length trial: one P(t) per rate
// category, for nucleotides (4 states) and amino acids (20 states).
#include <benchmark/benchmark.h>

#include "model/eigen.hpp"
#include "model/model.hpp"

namespace {

// A reversible model with uneven exchangeabilities and frequencies.
void setupmodel(int n) {
  kw::model = kw::Model{};
  kw::model.tpmradix = n;
  kw::model.Freqtpm = kw::new_dvector(n);
  double sum = 0.0;
  for (int i = 0; i < n; i++) sum += kw::model.Freqtpm[i] = 1.0 + (i * 7) % 5;
  for (int i = 0; i < n; i++) kw::model.Freqtpm[i] /= sum;
  kw::model.Eval = kw::new_dvector(n);
  kw::model.Evec = kw::new_dmatrix(n, n);
  kw::model.Ievc = kw::new_dmatrix(n, n);
  kw::dmatrix R = kw::new_dmatrix(n, n);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) R[i][j] = R[j][i] = 0.1 + (3 * i + 5 * j) % 11;
  kw::ratematrixeigensystem(kw::model, R, kw::model.Eval, kw::model.Evec);
  kw::luinverse(kw::model.Evec, kw::model.Ievc, n);
}

void BM_tprobmtrx(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  constexpr int numcats = 4;
  const double rates[numcats] = {0.14, 0.47, 1.0, 2.39};
  setupmodel(n);
  kw::dcube ltprobr = kw::new_dcube(numcats, n, n);
  double t = 5.0;
  for (auto _ : state) {
    for (int c = 0; c < numcats; c++)
      kw::tprobmtrx(ltprobr[c][0], t * rates[c], n, kw::model.Eval, kw::model.Evec, kw::model.Ievc);
    benchmark::DoNotOptimize(ltprobr.data());
    benchmark::ClobberMemory();
    t = (t < 100.0) ? t * 1.01 : 5.0;  // a new branch length every trial
  }
  state.SetItemsProcessed(state.iterations() * numcats);
}

BENCHMARK(BM_tprobmtrx)->Arg(4)->Arg(20);

}  // namespace
