// The branch objective from a sum table against the objectives that work
// from transition matrices (extlkl, intlkl), and its first and second
// derivatives against central differences of those, on every state space,
// with Gamma rates and invariable sites, on external and internal branches,
// and on a tree whose partials are scaled against underflow.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/sumtable.hpp"
#include "likelihood/treebuild.hpp"
#include "likelihood/treelkl.hpp"
#include "model/model.hpp"

namespace {

using kwtest::group;
using kwtest::leaf;
using kwtest::Shape;

struct Case {
  const char* name;
  std::string text;
  std::function<void(kw::Settings&)> model;
  double length;  // of every branch of the tree
  int scaled;     // 1 when the partials must be scaled
};

// Taxa 0..n-1 joined two at a time at random, the first element a group and
// the last a leaf, so that the root's ring starts with an internal branch.
std::vector<Shape> randomshape(int n, double length, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<Shape> pool;
  for (int i = 0; i < n - 1; i++) pool.push_back(leaf(i, length));
  while (pool.size() > 2) {
    const std::size_t a = gen() % pool.size();
    Shape x = std::move(pool[a]);
    pool.erase(pool.begin() + static_cast<long>(a));
    const std::size_t b = gen() % pool.size();
    pool[b] = group({std::move(x), std::move(pool[b])}, length);
  }
  if (pool[0].taxon >= 0) std::swap(pool[0], pool[1]);
  pool.push_back(leaf(n - 1, length));
  return pool;
}

std::string randomdna(int n, int sites, unsigned seed) {
  std::mt19937 gen(seed);
  std::string text = std::to_string(n) + " " + std::to_string(sites) + "\n";
  for (int i = 0; i < n; i++) {
    std::string name = "t" + std::to_string(i);
    name.resize(10, ' ');
    text += name;
    for (int s = 0; s < sites; s++) text += "ACGT"[gen() % 4];
    text += "\n";
  }
  return text;
}

TEST(SumTable, ObjectiveAndDerivativesOnEveryStateSpace) {
  const Case cases[] = {
      {"nucleotides, Gamma and invariable sites", kwtest::datafile("brown5.dna.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 3.0, {0.5, 4, 0.2}); }, 5.0, 0},
      {"doublets, Gamma", kwtest::datafile("hivrt8.codon.phy"),
       [](kw::Settings& s) { kwtest::setdoublets(s, {0.5, 4, 0.0}); },
       3.0, 0},
      {"amino acids, invariable sites", kwtest::datafile("hivrt8.aa.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.0, 1, 0.1}); }, 2.0, 0},
      {"binary, Gamma and invariable sites", kwtest::datafile("hymenoptera12.bin.phy"),
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.8, 3, 0.1}); }, 8.0, 0},
      {"300 taxa, scaled partials", randomdna(300, 30, 3),
       [](kw::Settings& s) { kwtest::setmodel(s, 2.0, {0.5, 4, 0.2}); }, 50.0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto ws = kwtest::setupengine(k.text, k.model);
    ASSERT_TRUE(ws);
    kwtest::wiretree(*ws, randomshape(ws.A().Maxspc, k.length, 11));
    kw::Tree& t = *ws->Ctree;
    const double lnl = kw::treelkl(*ws, t, 0);
    int maxscale = 0;
    for (int p = 0; p < ws->sites.Numptrn; p++) maxscale = std::max(maxscale, t.catlklscale[p]);
    EXPECT_EQ(maxscale > 0, k.scaled == 1);

    for (const bool external : {true, false}) {
      SCOPED_TRACE(external ? "external branch" : "internal branch");
      // As an optimisation pass leaves them: the root's leaf branch, and
      // the internal branch first in the root's ring.
      kw::Node* x = external ? t.root : t.root->next;
      if (!external) kw::productpartials(*ws, x->next);
      ws->partiali = &x->next->partials;
      ws->scalei = x->next->scale.data();
      if (external) {
        ws->seqchi = x->opposite->sequence;
      } else {
        ws->partialj = &x->opposite->next->partials;
        ws->scalej = x->opposite->next->scale.data();
      }
      auto plain = [&](double len) {
        return external ? -kw::extlkl(*ws, len) : -kw::intlkl(*ws, len);
      };
      kw::branchsumtable(*ws, t, external);
      // At the tree's own length the objective is the tree's likelihood.
      EXPECT_NEAR(-kw::sumtablelkl(*ws, t, x->length), lnl, 1e-11 * std::fabs(lnl));
      for (double len : {0.002, 0.5, 7.0, 120.0, 850.0}) {
        SCOPED_TRACE(len);
        const double value = -kw::sumtablelkl(*ws, t, len);
        EXPECT_EQ(t.lklhd, value);
        EXPECT_NEAR(value, plain(len), 1e-11 * std::fabs(lnl));
        double d1, d2;
        kw::sumtableslopes(*ws, len, d1, d2);
        // Central differences of the plain objective with steps h and 2h,
        // extrapolated (error of order h^4), against the analytic ones; each
        // evaluation carries a rounding error of about 1e-13 |lnL|.
        const double h = 1e-2 * len, noise = 5e-13 * std::fabs(lnl);
        const double f0 = plain(len), f1 = plain(len + h), f_1 = plain(len - h);
        const double f2 = plain(len + 2 * h), f_2 = plain(len - 2 * h);
        const double fd1 = (4 * (f1 - f_1) / (2 * h) - (f2 - f_2) / (4 * h)) / 3;
        const double fd2 =
            (4 * (f1 - 2 * f0 + f_1) / (h * h) - (f2 - 2 * f0 + f_2) / (4 * h * h)) / 3;
        EXPECT_NEAR(d1, fd1, 1e-7 * std::fabs(d1) + 2 * noise / h);
        EXPECT_NEAR(d2, fd2, 1e-7 * std::fabs(d2) + 6 * noise / (h * h));
      }
    }
  }
}

}  // namespace
