// The approximately unbiased test: the normal functions against published
// values, the fit on bootstrap probabilities made from a known signed
// distance and curvature, trees whose outcome follows by hand, a case with
// the normal theory's p-value, and five real trees against the peer's
// p-values of tests/data/au_hivrt8.tsv.
#include "usertrees/autest.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "align/patterns.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/treelkl.hpp"
#include "likelihood/workspace.hpp"
#include "support.hpp"
#include "usertrees/hivrt8trees.hpp"

namespace {

TEST(AuTest, NormalDistributionAndQuantileMatchTables) {
  struct Case {
    double p, x;
  };
  // Quantiles of the standard normal distribution (to 15 digits, as
  // Python's statistics.NormalDist gives them).
  const Case cases[] = {{0.5, 0.0},
                        {0.975, 1.959963984540054},
                        {0.05, -1.644853626951472},
                        {0.01, -2.326347874040841},
                        {0.999, 3.090232306167814},
                        {1e-10, -6.361340902404056},
                        {0.02425, -1.972961051311885},
                        {0.3, -0.524400512708041}};
  for (const Case& c : cases) {
    EXPECT_NEAR(kw::normalquantile(c.p), c.x, 1e-12) << c.p;
    EXPECT_NEAR(kw::normalcdf(c.x), c.p, 1e-14 + 1e-12 * c.p) << c.x;
  }
}

// Bootstrap probabilities made exactly from z_k = v sqrt(r_k) + c / sqrt(r_k)
// give back v and c, and p = 1 - Phi(v - c).
TEST(AuTest, FitRecoversDistanceAndCurvature) {
  struct Case {
    double v, c;
  };
  const Case cases[] = {{1.0, 0.0}, {-0.5, 0.3}, {2.0, -0.4}, {0.2, 0.6}, {-1.5, -0.2}};
  for (const Case& c : cases) {
    double bp[kw::auscales];
    for (int k = 0; k < kw::auscales; k++)
      bp[k] = 1.0 - kw::normalcdf(c.v * std::sqrt(kw::auscale[k]) + c.c / std::sqrt(kw::auscale[k]));
    const kw::AuFit fit = kw::aufit(bp, kw::auscale, kw::auscales, kw::aureplicates);
    EXPECT_EQ(fit.scalesused, kw::auscales);
    EXPECT_NEAR(fit.distance, c.v, 1e-9);
    EXPECT_NEAR(fit.curvature, c.c, 1e-9);
    EXPECT_NEAR(fit.pvalue, 1.0 - kw::normalcdf(c.v - c.c), 1e-9);
    // The error of p from 10000 replicates a scale: between 0 and a few
    // hundredths.
    EXPECT_GT(fit.stderror, 0.0);
    EXPECT_LT(fit.stderror, 0.05);
  }
  // A tree that is never the most likely has p = 0, one that always is
  // p = 1, both without error; a tree seen in 3 of 10000 replicates at the
  // smallest scale only is rejected.
  double none[kw::auscales] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  double all[kw::auscales] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  double one[kw::auscales] = {0.0003, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (double* bp : {none, all}) {
    const kw::AuFit fit = kw::aufit(bp, kw::auscale, kw::auscales, kw::aureplicates);
    EXPECT_EQ(fit.pvalue, bp[5]);
    EXPECT_EQ(fit.stderror, 0.0);
    EXPECT_EQ(fit.scalesused, 0);
  }
  const kw::AuFit rare = kw::aufit(one, kw::auscale, kw::auscales, kw::aureplicates);
  EXPECT_EQ(rare.scalesused, 1);
  EXPECT_LT(rare.pvalue, 0.001);
}

// Sites given as per-pattern log-likelihoods of each tree; one site per
// pattern.
struct Written {
  std::string table, progress;
};

Written runau(const std::vector<std::vector<double>>& tree,
              const std::vector<std::vector<double>>& clock, kw::RandomStream& rs) {
  const int T = static_cast<int>(tree.size());
  const int n = static_cast<int>(tree[0].size());
  auto matrix = [&](const std::vector<std::vector<double>>& rows) {
    kw::dmatrix m = kw::new_dmatrix(rows.size(), rows[0].size());
    for (std::size_t t = 0; t < rows.size(); t++)
      for (std::size_t k = 0; k < rows[t].size(); k++) m[t][k] = rows[t][k];
    return m;
  };
  auto sums = [&](const std::vector<std::vector<double>>& rows) {
    kw::dvector v = kw::new_dvector(rows.size());
    for (std::size_t t = 0; t < rows.size(); t++)
      for (double x : rows[t]) v[t] += x;
    return v;
  };
  const auto& c = clock.empty() ? tree : clock;
  const kw::dmatrix a = matrix(tree), ac = matrix(c);
  const kw::dvector l = sums(tree), lc = sums(c);
  std::vector<int> alias(static_cast<std::size_t>(n));
  for (int s = 0; s < n; s++) alias[static_cast<std::size_t>(s)] = s;
  Written w;
  kwtest::Outcome o = kwtest::capture([&] {
    w.table = kwtest::written([&](std::FILE* fp) {
      kw::printautests(fp, l, lc, T, a, ac, alias.data(), n, clock.empty() ? 0 : 1, rs);
    });
  });
  EXPECT_FALSE(o.exited);
  w.progress = o.out;
  return w;
}

const char* const legend =
    "\np-AU - approximately unbiased test (2002): multiscale RELL bootstrap,\n"
    "       10000 resamplings at each of 10 scales (0.5 to 1.4 times the\n"
    "       number of sites), the p-value from the weighted least-squares fit\n"
    "       of the signed distance and curvature, S.E. its standard error.\n"
    "Plus signs denote the confidence set, minus signs significant exclusion\n"
    "at the 5% significance level.\n";

// Trees lower than the best by the same amount at every site are never the
// most likely in any replicate (p = 0), the best always is (p = 1), and
// equal trees are both always the most likely; the draws themselves cannot
// change that.
TEST(AuTest, ConstantDifferencesGiveOneAndZero) {
  const std::vector<std::vector<double>> tree = {
      {-2.5, -3.5, -5.0, -1.0}, {-2.0, -3.0, -4.5, -0.5}, {-2.1, -3.1, -4.6, -0.6}};
  const std::vector<std::vector<double>> clock = {
      {-3.0, -4.0, -5.5, -1.0}, {-3.0, -4.0, -5.5, -1.0}, {-4.0, -5.0, -6.5, -2.0}};
  kw::RandomStream rs;
  rs.init(4711);
  const Written w = runau(tree, clock, rs);
  const std::string columns =
      "Tree   log L   difference  p-AU      S.E.\n"
      "------------------------------------------\n";
  EXPECT_EQ(w.table, "\n\nAPPROXIMATELY UNBIASED TEST OF USER TREES (NO CLOCK)\n\n" + columns +
                         " 1     -12.00     2.00    0.0000 -   0.0000\n"
                         " 2     -10.00     0.00    1.0000 +   0.0000\n"
                         " 3     -10.40     0.40    0.0000 -   0.0000\n" +
                         legend +
                         "\n\nAPPROXIMATELY UNBIASED TEST OF USER TREES (WITH CLOCK)\n\n" +
                         columns +
                         " 1     -13.50     0.00    1.0000 +   0.0000\n"
                         " 2     -13.50     0.00    1.0000 +   0.0000\n"
                         " 3     -17.50     4.00    0.0000 -   0.0000\n" +
                         legend);
  EXPECT_EQ(w.progress, "Performing AU test.\nPerforming AU test (clock).\n");
}

// Two trees whose site differences are the normal quantiles of n = 1000
// points, scaled to mean mu and unit spread: the difference of a replicate
// of r n sites is normal with mean r n mu and variance r n, so the worse
// tree is the most likely with probability 1 - Phi(sqrt(r n) mu): signed
// distance v = sqrt(n) mu, no curvature, and p-AU = 1 - Phi(v); the better
// tree has p = Phi(v). The draws come from the stream after any before.
TEST(AuTest, TwoTreesFollowTheNormalTheory) {
  const int n = 1000;
  for (double v : {0.5, 1.3, 2.0}) {
    SCOPED_TRACE(v);
    std::vector<double> q(n);
    double mean = 0, sq = 0;
    for (int s = 0; s < n; s++) {
      q[static_cast<std::size_t>(s)] = kw::normalquantile((s + 0.5) / n);
      mean += q[static_cast<std::size_t>(s)] / n;
    }
    for (double x : q) sq += (x - mean) * (x - mean) / n;
    const double mu = v / std::sqrt(static_cast<double>(n));
    std::vector<std::vector<double>> tree(2, std::vector<double>(n, -5.0));
    for (int s = 0; s < n; s++)
      tree[1][static_cast<std::size_t>(s)] =
          -5.0 - mu - (q[static_cast<std::size_t>(s)] - mean) / std::sqrt(sq);
    kw::RandomStream rs;
    rs.init(2002);
    const Written w = runau(tree, {}, rs);
    std::istringstream in(w.table.substr(w.table.find("-----\n") + 6));
    int t = 0;
    double lnl = 0, d = 0, p1 = 0, se1 = 0, p2 = 0, se2 = 0;
    char f1 = 0, f2 = 0;
    in >> t >> lnl >> d >> p1 >> f1 >> se1 >> t >> lnl >> d >> p2 >> f2 >> se2;
    ASSERT_EQ(t, 2) << w.table;
    const double want = 1.0 - kw::normalcdf(v);
    // Four standard errors of the printed error, and the printing.
    EXPECT_NEAR(p2, want, 4 * se2 + 1e-4) << w.table;
    EXPECT_NEAR(p1, 1.0 - want, 4 * se1 + 1e-4) << w.table;
    EXPECT_GT(se2, 0.0);
    EXPECT_LT(se2, 0.02);
    EXPECT_EQ(f2, want >= 0.05 ? '+' : '-');
  }
}

// The five hivrt8 trees at their optimised lengths (HKY TSparam 2 + median
// Gamma 0.5, 4 categories) against the peer's p-values with three seeds:
// trees 1 and 2 within the peer's spread widened by three of our standard
// errors, trees 3 to 5 rejected as by the peer.
TEST(AuTest, RealTreesAgreeWithThePeer) {
  std::ifstream in(std::string(KW_TESTDATA) + "/au_hivrt8.tsv");
  std::string line;
  std::getline(in, line);
  std::vector<std::vector<double>> ref;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<double> row(5);
    for (double& x : row) ls >> x;
    ref.push_back(row);
  }
  ASSERT_EQ(ref.size(), 5u);

  kwtest::EvaluatedTrees trees = kwtest::hivrt8trees();
  ASSERT_TRUE(trees.ok);
  const kw::Patterns& pt = kwtest::patternsof(*trees.ws);
  const int T = kwtest::EvaluatedTrees::T;
  const kw::dvector& ulkl = trees.ulkl;
  const kw::dmatrix& allsites = trees.allsites;
  std::vector<const double*> rows;
  for (int k = 0; k < T; k++) rows.push_back(allsites[static_cast<std::size_t>(k)]);

  kw::RandomStream rs;
  rs.init(1);
  kw::dvector p, se;
  kw::ivector flags;
  kw::au_test(pt.Alias.data(), rows.data(), T, trees.ws.A().Maxsite, p, se, flags, rs);
  for (int k = 0; k < T; k++) {
    SCOPED_TRACE(k + 1);
    const std::vector<double>& r = ref[static_cast<std::size_t>(k)];
    EXPECT_NEAR(ulkl[k], r[1], 0.01);
    const double lo = std::min({r[2], r[3], r[4]}), hi = std::max({r[2], r[3], r[4]});
    if (hi >= 0.05) {
      EXPECT_GE(p[k], lo - 3 * se[k]) << p[k] << " +- " << se[k];
      EXPECT_LE(p[k], hi + 3 * se[k]) << p[k] << " +- " << se[k];
      EXPECT_EQ(flags[k], 1);
    } else {
      EXPECT_LT(p[k], 0.001);
      EXPECT_EQ(flags[k], 0);
    }
  }
}

// The peer's site log-likelihoods of twelve lungfish trees, several near the
// 5% level, and its AU p-values on them with three seeds: on the same
// numbers our p-values lie within the peer's spread widened by three
// standard errors of the difference of two estimates from as many
// replicates (sqrt(2) times ours), and where the peer's three verdicts
// agree, ours is the same.
TEST(AuTest, PeerSiteLikelihoodsGiveThePeersPValues) {
  std::ifstream in(std::string(KW_TESTDATA) + "/au_lungfish17.sitelh");
  int T = 0, n = 0;
  in >> T >> n;
  ASSERT_EQ(T, 12);
  ASSERT_EQ(n, 1998);
  kw::dmatrix sites = kw::new_dmatrix(static_cast<std::size_t>(T), static_cast<std::size_t>(n));
  for (int t = 0; t < T; t++) {
    std::string name;
    in >> name;
    for (int s = 0; s < n; s++) in >> sites[static_cast<std::size_t>(t)][s];
  }
  ASSERT_TRUE(in);
  std::ifstream tin(std::string(KW_TESTDATA) + "/au_lungfish17.tsv");
  std::string line;
  std::getline(tin, line);
  std::vector<std::vector<double>> ref;
  while (std::getline(tin, line)) {
    std::istringstream ls(line);
    std::vector<double> row(5);
    for (double& x : row) ls >> x;
    ref.push_back(row);
  }
  ASSERT_EQ(ref.size(), 12u);
  std::vector<int> alias(static_cast<std::size_t>(n));
  for (int s = 0; s < n; s++) alias[static_cast<std::size_t>(s)] = s;
  std::vector<const double*> rows;
  for (int t = 0; t < T; t++) rows.push_back(sites[static_cast<std::size_t>(t)]);

  kw::RandomStream rs;
  rs.init(7);
  kw::dvector p, se;
  kw::ivector flags;
  kw::au_test(alias.data(), rows.data(), T, n, p, se, flags, rs);
  for (int t = 0; t < T; t++) {
    SCOPED_TRACE(t + 1);
    const std::vector<double>& r = ref[static_cast<std::size_t>(t)];
    double sum = 0;
    for (int s = 0; s < n; s++) sum += sites[static_cast<std::size_t>(t)][s];
    EXPECT_NEAR(sum, r[1], 0.01);
    const double lo = std::min({r[2], r[3], r[4]}), hi = std::max({r[2], r[3], r[4]});
    const double slack = 3 * std::sqrt(2.0) * se[t];
    EXPECT_GE(p[t], lo - slack) << p[t] << " +- " << se[t];
    EXPECT_LE(p[t], hi + slack) << p[t] << " +- " << se[t];
    if (lo >= 0.05) {
      EXPECT_EQ(flags[t], 1) << p[t];
    }
    if (hi < 0.05) {
      EXPECT_EQ(flags[t], 0) << p[t];
    }
  }
}

}  // namespace
