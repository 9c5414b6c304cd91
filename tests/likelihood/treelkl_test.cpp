#include "likelihood/treelkl.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "likelihood/blockpool.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/lslength.hpp"
#include "likelihood/setup.hpp"
#include "likelihood/treebuild.hpp"
#include "likelihood/treecheck.hpp"

namespace {

using kwtest::group;
using kwtest::leaf;
using kwtest::Shape;

std::string phylip(const std::vector<std::string>& seqs) {
  std::string text = std::to_string(seqs.size()) + " " + std::to_string(seqs[0].size()) + "\n";
  for (std::size_t i = 0; i < seqs.size(); i++) {
    std::string name = "t" + std::to_string(i);
    name.resize(10, ' ');
    text += name + seqs[i] + "\n";
  }
  return text;
}

// n random DNA sequences of the given length; the last columns are constant
// (all A, all C, and all G with a few unknowns).
std::vector<std::string> randomdna(int n, int sites, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<std::string> seqs(n);
  for (int i = 0; i < n; i++) {
    for (int s = 0; s < sites; s++) seqs[i] += "ACGT"[gen() % 4];
    seqs[i] += "AC";
    seqs[i] += (i % 7 == 3) ? '?' : 'G';
  }
  return seqs;
}

// A random binary tree: elements are joined two at a time until three remain.
std::vector<Shape> randomtree(int n, double length, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<Shape> pool;
  for (int i = 0; i < n; i++) pool.push_back(leaf(i, length));
  while (pool.size() > 3) {
    std::size_t a = gen() % pool.size();
    Shape x = std::move(pool[a]);
    pool.erase(pool.begin() + static_cast<long>(a));
    std::size_t b = gen() % pool.size();
    Shape y = std::move(pool[b]);
    pool[b] = group({std::move(x), std::move(y)}, length);
  }
  return pool;
}

int maxscale(const kw::Tree& t, int numptrn) {
  return *std::max_element(t.catlklscale.data(), t.catlklscale.data() + numptrn);
}

// ---- Scaling against underflow ---------------------------------------------

TEST(TreeLikelihood, ThousandTaxaStayFiniteAndMatchAnUnscaledLongDoubleRecursion) {
  auto ws = kwtest::setupengine(phylip(randomdna(1000, 40, 7)));
  std::vector<Shape> top = randomtree(1000, 30.0, 11);
  kwtest::wiretree(*ws, top);
  ASSERT_EQ(kwtest::checktree(*ws), "");
  const double lnl = kw::treelkl(*ws, *ws->Ctree, 0);
  const long double ref = kwtest::referencelnl(ws.M(), kwtest::patternsof(*ws), top);
  ASSERT_TRUE(std::isfinite(lnl));
  // Every site likelihood lies far below the smallest double.
  EXPECT_LT(ref / ws.A().Maxsite, std::log(DBL_MIN) * 2);
  EXPECT_NEAR(lnl, static_cast<double>(ref), 1e-10 * std::fabs(static_cast<double>(ref)));
  EXPECT_GT(maxscale(*ws->Ctree, ws->ctx().sites.Numptrn), 0);
}

// A 300-taxon caterpillar whose site likelihoods lie between the smallest
// double and the scaling threshold: plain products would stay finite, and
// the scaled results must agree with them to rounding, for the total, every
// pattern, the best categories and the two branch objectives.
TEST(TreeLikelihood, ScaledResultsAgreeWithPlainProductsWhereTheseAreFinite) {
  auto ws = kwtest::setupengine(phylip(randomdna(300, 30, 3)), [](kw::Settings& s) {
    s.rhetmode = 3;
    s.numcats = 4;
    s.Geta = 1.0 / 5.0;
    s.fracinv = 0.2;
  });
  std::vector<Shape> top = kwtest::caterpillar(300, 50.0);
  kwtest::wiretree(*ws, top);
  kw::Tree& t = *ws->Ctree;
  const double lnl = kw::treelkl(*ws, t, 0);
  ASSERT_GT(maxscale(t, ws->ctx().sites.Numptrn), 0);

  std::vector<kwtest::Vec> cat = kwtest::referencecatlkl(ws.M(), kwtest::patternsof(*ws), top);
  kwtest::Vec site = kwtest::referencesitelnl(ws.M(), kwtest::patternsof(*ws), cat);
  const int np = kwtest::patternsof(*ws).Numptrn;
  long double total = 0.0L;
  for (int k = 0; k < np; k++) {
    for (int c = 0; c < kw::settings.numcats; c++) ASSERT_GT(cat[c][k], DBL_MIN * 1e10L);
    total += kwtest::patternsof(*ws).Weight[k] * site[k];
  }
  EXPECT_NEAR(lnl, static_cast<double>(total), 1e-11 * std::fabs(lnl));

  std::vector<double> out(np);
  kw::allsitelkl(*ws, t.catlkl, t.catlklscale, out.data());
  const double w = (1.0 - kw::settings.fracinv) / kw::settings.numcats;
  const kw::ivector bestrate = kw::findbestratecombination(*ws);
  ASSERT_EQ(bestrate.size(), static_cast<std::size_t>(np));
  int invariable = 0;
  for (int k = 0; k < np; k++) {
    EXPECT_NEAR(out[k], static_cast<double>(site[k]), 1e-10 * std::fabs(out[k])) << k;
    long double best = kwtest::invariablepart(ws.M(), kwtest::patternsof(*ws), kw::settings.fracinv, k);
    int bestindex = 0;
    for (int c = 0; c < kw::settings.numcats; c++)
      if (w * cat[c][k] >= best) best = w * cat[c][k], bestindex = c + 1;
    EXPECT_EQ(bestrate[k], bestindex) << k;
    invariable += (bestindex == 0);
  }
  // the columns of As, of Cs, and of Gs with some unknown characters
  EXPECT_EQ(invariable, 3);

  // The two branch objectives at the root vertex, with the partials of the
  // other branches as an optimisation pass leaves them.
  kw::Node* root = t.root;  // upper end of the last leaf's branch
  ws->partiali = &root->next->partials;
  ws->scalei = root->next->scale.data();
  ws->seqchi = root->opposite->sequence;
  kw::Node* x = root->next;  // upper end of the caterpillar's internal branch
  for (double len : {0.5, 200.0}) {
    std::vector<Shape> changed = top;
    changed.back().length = len;
    EXPECT_NEAR(-kw::extlkl(*ws, len),
                static_cast<double>(kwtest::referencelnl(ws.M(), kwtest::patternsof(*ws), changed)),
                1e-10 * std::fabs(lnl));
    EXPECT_EQ(t.lklhd, -kw::extlkl(*ws, len));
  }
  kw::productpartials(*ws, x->next);
  ws->partiali = &x->next->partials;
  ws->scalei = x->next->scale.data();
  ws->partialj = &x->opposite->next->partials;
  ws->scalej = x->opposite->next->scale.data();
  for (double len : {0.5, 200.0}) {
    std::vector<Shape> changed = top;
    changed.front().length = len;
    EXPECT_NEAR(-kw::intlkl(*ws, len),
                static_cast<double>(kwtest::referencelnl(ws.M(), kwtest::patternsof(*ws), changed)),
                1e-10 * std::fabs(lnl));
  }
}

// The lengths of the tree read back into its shape.
void readback(Shape& s, kw::Node* up) {
  s.length = up->length;
  if (s.taxon >= 0) return;
  kw::Node* q = up->opposite->next;
  for (Shape& c : s.children) {
    readback(c, q);
    q = q->next;
  }
}

TEST(TreeLikelihood, OptimisationOfAScaledTreeEndsAtTheLikelihoodOfItsLengths) {
  auto ws = kwtest::setupengine(phylip(randomdna(140, 15, 5)));
  std::vector<Shape> top = kwtest::caterpillar(140, 20.0);
  kwtest::wiretree(*ws, top);
  kw::Tree& t = *ws->Ctree;
  const double start = kw::treelkl(*ws, t, 0);
  const double opt = kw::optlkl(*ws, t);
  EXPECT_GT(opt, start);
  // Long branches on random data never settle to 1e-4: all 100 passes run.
  EXPECT_EQ(ws->Converg, 0);
  EXPECT_EQ(ws->Numit, 101);
  EXPECT_GT(maxscale(t, ws->ctx().sites.Numptrn), 0);
  kw::Node* q = t.root->next;
  for (Shape& s : top) {
    readback(s, q);
    q = q->next;
  }
  EXPECT_NEAR(opt, static_cast<double>(kwtest::referencelnl(ws.M(), kwtest::patternsof(*ws), top)), 1e-3);
}

// ---- A walk apart from the tree's partials ---------------------------------

// The partials and scales of every branch end of t.
std::vector<double> allpartials(const kw::Tree& t) {
  std::vector<double> out;
  for (const kw::Node& x : t.nodes) {
    out.insert(out.end(), x.partials.data(), x.partials.data() + x.partials.planes() * x.partials.rows() * x.partials.cols());
    out.insert(out.end(), x.scale.data(), x.scale.data() + x.scale.size());
  }
  return out;
}

// A caterpillar whose every group has the leaf first, so that the walk holds
// the partials of every leaf on the way down until it comes back up.
std::vector<Shape> leaffirst(int n, double length) {
  Shape s = group({leaf(0, length), leaf(1, length)}, length);
  for (int i = 2; i < n - 2; i++) s = group({leaf(i, length), std::move(s)}, length);
  std::vector<Shape> top;
  top.push_back(leaf(n - 2, length));
  top.push_back(leaf(n - 1, length));
  top.push_back(std::move(s));
  return top;
}

struct ApartCase {
  const char* name;
  int taxa, sites;
  std::vector<Shape> top;
  int blockpatterns, threads;
  bool apart;  // whether the walk fits into the blocks it may have
};

// treelklapart gives treelkl's lnL and category likelihoods to the bit
// (checked against the long-double recursion too), or refuses the walk and
// does nothing; either way the tree's partials stay as they were.
TEST(TreeLikelihood, AWalkApartGivesTreelklToTheBitAndLeavesTheTreesPartials) {
  const ApartCase cases[] = {
      {"scaled: 1000 taxa of long branches", 1000, 40, randomtree(1000, 30.0, 11), 256, 1, true},
      {"blocks of 12 patterns on 3 threads", 40, 470, randomtree(40, 8.0, 3), 12, 3, true},
      {"caterpillar, the walk down the chain first", 100, 60, kwtest::caterpillar(100, 8.0), 256,
       1, true},
      {"caterpillar, every leaf first: too many blocks", 100, 60, leaffirst(100, 8.0), 256, 1,
       false},
  };
  for (const ApartCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto ws = kwtest::setupengine(phylip(randomdna(c.taxa, c.sites, 7)));
    ws->blockpatterns = c.blockpatterns;
    if (c.threads > 1) ws->pool = std::make_shared<kw::BlockPool>(c.threads);
    kwtest::wiretree(*ws, c.top);
    kw::Tree& t = *ws->Ctree;
    ASSERT_EQ(kwtest::checktree(*ws), "");
    kw::initpartials(*ws, t, 0);
    const std::vector<double> before = allpartials(t);
    double apart = 0.0;
    ASSERT_EQ(kw::treelklapart(*ws, t, apart), c.apart);
    EXPECT_TRUE(allpartials(t) == before);
    if (!c.apart) continue;
    const std::vector<double> cat(t.catlkl.data(), t.catlkl.data() + t.catlkl.rows() * t.catlkl.cols());
    const std::vector<int> scale(t.catlklscale.data(), t.catlklscale.data() + t.catlklscale.size());
    const double lnl = kw::treelkl(*ws, t, 0);
    EXPECT_EQ(apart, lnl);
    EXPECT_TRUE(cat == std::vector<double>(t.catlkl.data(), t.catlkl.data() + t.catlkl.rows() * t.catlkl.cols()));
    EXPECT_TRUE(scale ==
                std::vector<int>(t.catlklscale.data(), t.catlklscale.data() + t.catlklscale.size()));
    const double ref = static_cast<double>(kwtest::referencelnl(ws.M(), kwtest::patternsof(*ws), c.top));
    EXPECT_NEAR(apart, ref, 1e-10 * std::fabs(ref));
    ws->pool = nullptr;
  }
}

// ---- Totals, branch objectives and optimisation ------------------------------

// Patterns of this alignment, in pattern order: AAAA (constant, twice), ACGT,
// CCCC (constant, twice), ?CCC.
const std::string four =
    "4 6\n"
    "a         AAA?CC\n"
    "b         AACCCC\n"
    "c         AAGCCC\n"
    "d         AATCCC\n";

struct TotalCase {
  const char* name;
  int numcats;
  double fracinv;
  std::vector<int> scale;  // catlklscale of the four patterns
  double factor = 1.0;     // on the values of the pattern ACGT
};

// The total from stored category likelihoods with their exponents, against
// the mixture written out in long double.
TEST(TreeLikelihood, TotalsCombineScaledVariablePartsWithInvariableSites) {
  const TotalCase cases[] = {
      {"one category, no invariable sites: plain sum", 1, 0.0, {0, 0, 0, 0}},
      {"mixture, unscaled", 4, 0.3, {0, 0, 0, 0}},
      {"mixture, invariable part comparable to scaled one", 2, 0.3, {0, 0, 3, 3}},
      {"mixture, scaled far below the invariable part", 4, 0.3, {600, 600, 0, 1100}},
      {"unscaled, one pattern below 2^-300", 2, 0.3, {0, 0, 0, 0}, 1e-95},
  };
  for (const TotalCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    auto ws = kwtest::setupengine(four, [&](kw::Settings& s) {
      s.numcats = tc.numcats;
      s.rhetmode = tc.numcats > 1 ? 3 : (tc.fracinv > 0 ? 2 : 0);
      s.Geta = 0.5;
      s.fracinv = tc.fracinv;
    });
    const int np = kwtest::patternsof(*ws).Numptrn;
    ASSERT_EQ(np, 4);
    kw::dmatrix catlkl = kw::new_dmatrix(tc.numcats, np);
    kw::ivector scale = kw::new_ivector(np);
    long double expected = 0.0L;
    for (int k = 0; k < np; k++) {
      scale[k] = tc.scale[k];
      long double v = 0.0L;
      for (int c = 0; c < tc.numcats; c++) {
        catlkl[c][k] = (0.01 * (k + 1) + 0.002 * c) * (k == 1 ? tc.factor : 1.0);
        v += std::ldexp(static_cast<long double>(catlkl[c][k]), -scale[k]);
      }
      long double L = (1.0L - tc.fracinv) / tc.numcats * v;
      L += kwtest::invariablepart(ws.M(), kwtest::patternsof(*ws), tc.fracinv, k);
      expected += kwtest::patternsof(*ws).Weight[k] * std::log(L);
    }
    EXPECT_NEAR(kw::comptotloglkl(*ws, catlkl, scale), static_cast<double>(expected), 1e-12);
    if (tc.numcats == 1 && tc.fracinv == 0.0) {
      double plain = 0.0;
      for (int k = 0; k < np; k++)
        plain += kwtest::patternsof(*ws).Weight[k] * std::log(catlkl[0][k]);
      EXPECT_NEAR(kw::comptotloglkl(*ws, catlkl, scale), plain, 1e-12);
    }
  }
}

TEST(TreeLikelihood, AnUnknownLeafStateContributesTheSameAtEveryLength) {
  auto ws = kwtest::setupengine(four, [](kw::Settings& s) {
    s.rhetmode = 1;
    s.numcats = 4;
    s.Geta = 0.5;
  });
  kw::Tree& t = *ws->Ctree;  // the quartet a,b | c,d
  const double lengths[5] = {3.0, 8.0, 5.0, 2.0, 4.0};
  for (int i = 0; i < 4; i++) t.ebrnchp[i]->length = t.ebrnchp[i]->opposite->length = lengths[i];
  t.ibrnchp[0]->length = t.ibrnchp[0]->opposite->length = lengths[4];
  const double lnl = kw::treelkl(*ws, t, 0);
  std::vector<Shape> top = {group({leaf(2, 5.0), leaf(3, 2.0)}, 4.0), leaf(0, 3.0), leaf(1, 8.0)};
  EXPECT_NEAR(lnl, static_cast<double>(kwtest::referencelnl(ws.M(), kwtest::patternsof(*ws), top)),
              1e-12 * std::fabs(lnl));

  // Branch of leaf a: its upper end E0' in the root ring U, E0', E1'.
  kw::Node* x = t.ebrnchp[0]->opposite;
  kw::productpartials(*ws, x->next);
  ws->partiali = &x->next->partials;
  ws->scalei = x->next->scale.data();
  ws->seqchi = t.ebrnchp[0]->sequence;
  int unknown = -1;
  for (int k = 0; k < kwtest::patternsof(*ws).Numptrn; k++)
    if (ws->seqchi[k] == ws.M().tpmradix) unknown = k;
  ASSERT_GE(unknown, 0);
  std::vector<double> first;
  for (double len : {0.001, 1.0, 50.0, 900.0}) {
    kw::extlkl(*ws, len);
    for (int c = 0; c < 4; c++) {
      double sum = 0.0;
      for (int i = 0; i < 4; i++) sum += ws.M().Freqtpm[i] * x->next->partials[c][unknown][i];
      EXPECT_NEAR(t.catlkl[c][unknown], sum, 1e-15);
      if (len == 0.001) first.push_back(t.catlkl[c][0]);
    }
  }
  kw::extlkl(*ws, 50.0);
  EXPECT_NE(t.catlkl[0][0], first[0]);  // a known state depends on the length
}

TEST(TreeLikelihood, FourIdenticalSequencesEndAtTheLowerBoundInOnePass) {
  const std::string same =
      "4 8\n"
      "a         ACGTTGCA\n"
      "b         ACGTTGCA\n"
      "c         ACGTTGCA\n"
      "d         ACGTTGCA\n";
  auto ws = kwtest::setupengine(same);
  kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
  double len = -1;
  const double approx = kw::quartet_alklhd(*ws, 0, 1, 2, 3, len);
  kw::Tree& t = *ws->Ctree;
  for (int b = 0; b < 6; b++) EXPECT_EQ(t.Distanvec[b], 0.0);
  for (int b = 0; b < 5; b++) EXPECT_EQ(t.Brnlength[b], kw::MINARC);
  EXPECT_EQ(len, kw::MINARC);
  const double exact = kw::quartet_lklhd(*ws, 0, 1, 2, 3, len);
  EXPECT_NEAR(exact, approx, 1e-6);
  EXPECT_EQ(ws->Converg, 1);
  EXPECT_EQ(ws->Numit, 2);
  EXPECT_NEAR(len, kw::MINARC, 1e-4);
  for (int i = 0; i < 4; i++) EXPECT_NEAR(t.ebrnchp[i]->length, kw::MINARC, 1e-4);
  EXPECT_EQ(t.lklhd, exact);
}

// ---- Least squares -----------------------------------------------------------

TEST(LeastSquares, AdditiveDistancesGiveTheTreeBack) {
  const std::string six =
      "6 4\n"
      "a         ACGT\n"
      "b         ACGA\n"
      "c         ACCT\n"
      "d         AGGT\n"
      "e         TCGT\n"
      "f         ACTT\n";
  auto ws = kwtest::setupengine(six);
  // ((a,b),(c,(d,e)),f) with lengths to be fitted ...
  std::vector<Shape> top = {group({leaf(0, .5), leaf(1, .5)}, .5),
                            group({leaf(2, .5), group({leaf(3, .5), leaf(4, .5)}, .5)}, .5),
                            leaf(5, .5)};
  kwtest::wiretree(*ws, top);
  kw::Tree& t = *ws->Ctree;
  // ... to the path lengths of ((a:1,b:2):3,(c:4,(d:5,e:6):7):8,f:9), pairs
  // (1,0), (2,0), (2,1), (3,0), ...
  const std::vector<double> d = {3, 16, 17, 24, 25, 16, 25, 26, 17, 11, 13, 14, 21, 29, 30};
  std::vector<double> out(9);
  kw::lslength(*ws, t, d.data(), 6, 3, out.data(), 1);
  const double external[6] = {1, 2, 4, 5, 6, 9};
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(out[i], external[i], 1e-9);
    EXPECT_NEAR(t.ebrnchp[i]->clocklength, external[i], 1e-9);
    EXPECT_EQ(t.ebrnchp[i]->opposite->clocklength, t.ebrnchp[i]->clocklength);
  }
  // Internal branches in the order the groups were wired: (0,1), (3,4), (2,(3,4)).
  const double internal[3] = {3, 7, 8};
  for (int j = 0; j < 3; j++) EXPECT_NEAR(out[6 + j], internal[j], 1e-9);
  EXPECT_NEAR(t.lsresidual, 0.0, 1e-9);
  for (int i = 0; i < 6; i++) EXPECT_EQ(t.ebrnchp[i]->length, 0.5);  // mode 1 keeps lengths
}

// The same on a tree of more taxa than one machine word of splits holds
// (70): every branch its own length, distances the sums along the paths.
TEST(LeastSquares, AdditiveDistancesGiveTheTreeBackOnSeventyTaxa) {
  const int n = 70;
  std::string text = std::to_string(n) + " 4\n";
  const char* acgt = "ACGT";
  for (int i = 0; i < n; i++) {
    std::string name = "t" + std::to_string(i);
    name.resize(10, ' ');
    for (int k = 0, v = i; k < 4; k++, v /= 4) name += acgt[v % 4];
    text += name + "\n";
  }
  auto ws = kwtest::setupengine(text);
  // Balanced halves of [lo, hi), lengths 1 + (branch mod 11) / 4; the path
  // of each taxon to the top as (branch, length) pairs.
  int branch = 0;
  std::vector<std::vector<std::pair<int, double>>> up(n);
  std::vector<double> external(n), internal;
  std::function<Shape(int, int)> build = [&](int lo, int hi) -> Shape {
    const double len = 1.0 + (branch % 11) / 4.0;
    const int id = branch++;
    if (hi - lo == 1) {
      external[lo] = len;
      up[lo].push_back({id, len});
      return leaf(lo, len);
    }
    const int mid = (lo + hi) / 2;
    Shape a = build(lo, mid), b = build(mid, hi);
    internal.push_back(len);  // groups are numbered as they close
    for (int t = lo; t < hi; t++) up[t].push_back({id, len});
    return group({std::move(a), std::move(b)}, len);
  };
  std::vector<Shape> top = {build(0, 23), build(23, 47), build(47, n)};
  kwtest::wiretree(*ws, top);
  std::vector<double> d;
  for (int i = 1; i < n; i++)
    for (int j = 0; j < i; j++) {
      double sum = 0.0;
      for (const auto& e : up[i])
        if (std::find(up[j].begin(), up[j].end(), e) == up[j].end()) sum += e.second;
      for (const auto& e : up[j])
        if (std::find(up[i].begin(), up[i].end(), e) == up[i].end()) sum += e.second;
      d.push_back(sum);
    }
  std::vector<double> out(2 * n - 3);
  kw::lslength(*ws, *ws->Ctree, d.data(), n, n - 3, out.data(), 0);
  ASSERT_EQ(internal.size(), static_cast<std::size_t>(n - 3));
  for (int i = 0; i < n; i++) EXPECT_NEAR(out[i], external[i], 1e-8) << i;
  for (int j = 0; j < n - 3; j++) EXPECT_NEAR(out[n + j], internal[j], 1e-8) << j;
  EXPECT_NEAR(ws->Ctree->lsresidual, 0.0, 1e-7);
}

TEST(LeastSquares, ANegativeQuartetBranchIsClampedAndLeftOutOfTheResidual) {
  auto ws = kwtest::setupengine(four);
  kw::Tree& t = *ws->Ctree;
  // Pairs (1,0) (2,0) (2,1) (3,0) (3,1) (3,2): ab, ac, bc, ad, bd, cd.
  const double d[6] = {30, 10, 14, 12, 16, 28};
  const double ab = d[0], ac = d[1], bc = d[2], ad = d[3], bd = d[4], cd = d[5];
  // The unweighted least-squares solution of the quartet ab|cd.
  const double x[5] = {ab / 2 + (ac + ad - bc - bd) / 4, ab / 2 + (bc + bd - ac - ad) / 4,
                       cd / 2 + (ac + bc - ad - bd) / 4, cd / 2 + (ad + bd - ac - bc) / 4,
                       (ac + ad + bc + bd) / 4 - (ab + cd) / 2};
  ASSERT_LT(x[4], 0.0);
  double out[5];
  kw::lslength(*ws, t, d, 4, 1, out, 0);
  for (int b = 0; b < 4; b++) EXPECT_NEAR(out[b], x[b], 1e-12);
  EXPECT_EQ(out[4], kw::MINARC);
  EXPECT_EQ(t.ibrnchp[0]->length, kw::MINARC);
  EXPECT_EQ(t.ibrnchp[0]->opposite->length, kw::MINARC);
  const int pair[6][2] = {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}};
  double rss = 0.0;
  for (int p = 0; p < 6; p++) {
    const double fit = x[pair[p][0]] + x[pair[p][1]];  // the internal branch is negative
    rss += (d[p] - fit) * (d[p] - fit);
  }
  EXPECT_NEAR(t.lsresidual, std::sqrt(rss), 1e-12);
}

// A quartet's lengths come in closed form: the same as the normal equations
// of its path incidence solved by elimination, for every side leaf 0 may
// share (in the order of the branches: external 0-3, then the internal one),
// with lengths that need no clamping and the residual of that fit.
TEST(LeastSquares, QuartetLengthsSolveTheNormalEquations) {
  auto ws = kwtest::setupengine(four);
  const int pair[6][2] = {{1, 0}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 2}};
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  for (int partner = 1; partner < 4; partner++) {
    SCOPED_TRACE(partner);
    const int others[2] = {partner == 1 ? 2 : 1, partner == 3 ? 2 : 3};
    kwtest::wiretree(*ws, {group({leaf(0, .5), leaf(partner, .5)}, .5), leaf(others[0], .5),
                           leaf(others[1], .5)});
    kw::Tree& t = *ws->Ctree;
    for (int rep = 0; rep < 5; rep++) {
      // a tree metric of lengths 0.2 .. 0.6 with noise
      double len[5];
      for (double& l : len) l = 0.4 + 4 * noise(gen);
      double d[6], m[25] = {}, b[5] = {};
      for (int p = 0; p < 6; p++) {
        const int i = pair[p][0], j = pair[p][1];
        const bool across = (i == 0 || i == partner) != (j == 0 || j == partner);
        std::vector<int> path = {i, j};
        if (across) path.push_back(4);
        d[p] = noise(gen);
        for (int e : path) d[p] += len[e];
        for (int e : path) {
          b[e] += d[p];
          for (int f : path) m[e * 5 + f] += 1.0;
        }
      }
      kw::luequation(*ws, m, b, 5);
      double out[5];
      kw::lslength(*ws, t, d, 4, 1, out, 0);
      double rss = 0.0;
      for (int e = 0; e < 5; e++) EXPECT_NEAR(out[e], b[e], 1e-14);
      for (int p = 0; p < 6; p++) {
        const int i = pair[p][0], j = pair[p][1];
        const bool across = (i == 0 || i == partner) != (j == 0 || j == partner);
        const double fit = b[i] + b[j] + (across ? b[4] : 0.0);
        rss += (d[p] - fit) * (d[p] - fit);
      }
      EXPECT_NEAR(t.lsresidual, std::sqrt(rss), 1e-14);
      EXPECT_GT(t.lsresidual, 0.0);
    }
  }
}

TEST(LeastSquares, LuEquationPivotsAndStopsOnARowOfZeros) {
  auto ws = kwtest::setupengine(four);
  double m[9] = {0, 2, 1, 1, 1, 1, 2, 1, 0};  // a zero first pivot
  double b[3] = {7, 6, 4};                    // x = (1, 2, 3)
  kw::luequation(*ws, m, b, 3);
  EXPECT_NEAR(b[0], 1.0, 1e-14);
  EXPECT_NEAR(b[1], 2.0, 1e-14);
  EXPECT_NEAR(b[2], 3.0, 1e-14);

  double z[4] = {1, 2, 0, 0};
  double c[2] = {1, 1};
  kwtest::Outcome o = kwtest::capture([&] { kw::luequation(*ws, z, c, 2); });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "\n\n\nHALT: PLEASE REPORT ERROR D TO DEVELOPERS\n\n\n");
}

}  // namespace
