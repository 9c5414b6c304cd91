// The approximately unbiased test on the site log-likelihoods of twelve
// lungfish trees (tests/data/au_lungfish17.sitelh: 1998 sites): the
// multiscale bootstrap (10 scales x 10000 replicates) and the fits.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/arrays.hpp"
#include "base/random.hpp"
#include "usertrees/autest.hpp"

namespace {

// Times repeated calls of au_test on one matrix of per-site values, a row per tree, read from the
// data file once before the timed loop. The random stream is seeded once too, not per iteration,
// while the result vectors are made afresh inside the loop.
std::string datadir() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/bench/")) + "/tests/data/";
}

void BM_au_test_lungfish12(benchmark::State& state) {
  std::ifstream in(datadir() + "au_lungfish17.sitelh");
  int T = 0, n = 0;
  in >> T >> n;
  kw::dmatrix sites = kw::new_dmatrix(static_cast<std::size_t>(T), static_cast<std::size_t>(n));
  for (int t = 0; t < T; t++) {
    std::string name;
    in >> name;
    for (int s = 0; s < n; s++) in >> sites[static_cast<std::size_t>(t)][s];
  }
  std::vector<int> alias(static_cast<std::size_t>(n));
  // The identity map: site s points to column s, so no columns are shared between sites.
  for (int s = 0; s < n; s++) alias[static_cast<std::size_t>(s)] = s;
  // These pointers borrow the rows of sites, which must therefore outlive the loop.
  std::vector<const double*> rows;
  for (int t = 0; t < T; t++) rows.push_back(sites[static_cast<std::size_t>(t)]);
  kw::RandomStream rs;
  rs.init(1);
  for (auto _ : state) {
    kw::dvector p, se;
    kw::ivector flags;
    kw::au_test(alias.data(), rows.data(), T, n, p, se, flags, rs);
    benchmark::DoNotOptimize(p.data());
  }
}
BENCHMARK(BM_au_test_lungfish12)->Unit(benchmark::kMillisecond);

}  // namespace
