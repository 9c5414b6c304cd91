/*
 * Checks the discrete Gamma rates for variation among sites, the special functions beneath them
 * and the chi-square test of composition. The expected values come from closed forms, a reference
 * table, or a separate route that integrates the Gamma density numerically and inverts it by
 * bisection. Rates are tested both as YangDiscreteGamma returns them and as updaterates stores
 * them in the model, where a lower floor applies. Most rate comparisons are made on ratios,
 * because small shapes spread the rates over many orders of magnitude.
 */
#include "model/gamma.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/model.hpp"
#include "support.hpp"

namespace {

const double pi = 3.14159265358979323846;

// ---- independent Gamma distribution by numerical integration ----

// P(a, X) for 0 < a <= 1: with t = x^a the integral of x^(a-1) e^-x over
// [0, X] becomes (1/a) * integral of exp(-t^(1/a)) over [0, X^a], whose
// integrand is smooth; composite three-point parabolic rule.
double integratedgammacdf(double a, double X) {
  // The parabolic rule needs an even number of intervals, so that the weights run 1, 4, 2, ..., 4,
  // 1.
  const int n = 2000;
  double T = std::pow(X, a), h = T / n, sum = 0.0;
  for (int i = 0; i <= n; i++) {
    double w = (i == 0 || i == n) ? 1.0 : (i % 2 ? 4.0 : 2.0);
    sum += w * std::exp(-std::pow(i * h, 1.0 / a));
  }
  // Dividing by Gamma(a + 1) = a Gamma(a) covers both the 1/a from the substitution and the
  // normalising Gamma(a). For a = 1 the whole expression reduces to 1 - e^-X.
  return sum * h / 3.0 / std::tgamma(a + 1.0);
}

// The p-quantile of the mean-1 Gamma with shape a, by bisection on log x.
double bisectedquantile(double p, double a) {
  // The search runs on the logarithm because quantiles of small shapes are tiny: for a = 0.1 and p
  // = 1/8 the unscaled one is about 6e-10. Eighty halvings of a bracket about 74 wide go beyond
  // double precision.
  double lo = std::log(1e-30), hi = std::log(100.0);
  for (int i = 0; i < 80; i++) {
    double mid = 0.5 * (lo + hi);
    (integratedgammacdf(a, std::exp(mid)) < p ? lo : hi) = mid;
  }
  // The bisection finds the quantile at unit scale, where the mean is a; dividing by a brings the
  // mean to 1.
  return std::exp(0.5 * (lo + hi)) / a;
}

TEST(DiscreteGamma, ExponentialCaseGivesTheQuartileMedians) {
  // alpha = 1: the quantiles at 1/8, 3/8, 5/8, 7/8 of Exp(1) are -ln(1 - p)
  std::vector<double> expected;
  double sum = 0.0;
  for (double p : {0.125, 0.375, 0.625, 0.875}) {
    expected.push_back(-std::log(1.0 - p));
    sum += expected.back();
  }
  double rates[4];
  kw::YangDiscreteGamma(4, rates, 1.0);
  // The same values to four decimals, so the tolerance is half a unit in the last place. The first
  // is 0.13353 / 0.91595 = 0.1458, the median divided by the mean of the four.
  const double rounded[4] = {0.1458, 0.5131, 1.0708, 2.2703};
  for (int i = 0; i < 4; i++) {
    EXPECT_NEAR(rates[i], expected[i] / (sum / 4), 1e-9) << i;
    EXPECT_NEAR(rates[i], rounded[i], 0.5e-4) << i;
  }
}

TEST(DiscreteGamma, AgreesWithIntegratedGammaQuantiles) {
  for (double alpha : {0.5, 0.1}) {
    double rates[4], indep[4], sum = 0.0;
    kw::YangDiscreteGamma(4, rates, alpha);
    // The inner assignment stores the median of category i, at p = 1/8, 3/8, 5/8 or 7/8, and adds
    // it to the sum that normalises them to mean 1.
    for (int i = 0; i < 4; i++) sum += indep[i] = bisectedquantile((2.0 * i + 1.0) / 8.0, alpha);
    for (int i = 0; i < 4; i++)
      EXPECT_NEAR(rates[i] / (indep[i] / (sum / 4)), 1.0, 1e-6) << "alpha " << alpha << " cat " << i;
  }
}

// One line of the table. The category counts from 1, and tiny marks a rate that falls under the
// floor used by updaterates.
struct ReferenceRate {
  double alpha;
  int ncat, category;
  double rate;
  bool tiny;
};

std::vector<ReferenceRate> readreference() {
  // KW_TESTDATA comes from the build as the directory of the test data. A file that cannot be
  // opened gives an empty list here.
  std::ifstream in(std::string(KW_TESTDATA) + "/gamma.tsv");
  std::string line;
  std::getline(in, line);  // header
  std::vector<ReferenceRate> rows;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    ReferenceRate r;
    std::string tiny;
    ss >> r.alpha >> r.ncat >> r.category >> r.rate >> tiny;
    r.tiny = tiny == "yes";
    rows.push_back(r);
  }
  return rows;
}

TEST(DiscreteGamma, MatchesReferenceTable) {
  kwtest::defaultsettings();
  std::vector<ReferenceRate> rows = readreference();
  // Also catches a missing or shortened table, which would otherwise let the loop pass with little
  // or nothing checked.
  ASSERT_EQ(rows.size(), 60u);
  for (const ReferenceRate& r : rows) {
    std::vector<double> rates(r.ncat);
    kw::YangDiscreteGamma(r.ncat, rates.data(), r.alpha);
    EXPECT_NEAR(rates[r.category - 1] / r.rate, 1.0, 1e-6)
        << "alpha " << r.alpha << " ncat " << r.ncat << " cat " << r.category;

    // the rates in use are floored at 1e-6
    kw::Model model;
    model.kind.numcats = r.ncat;
    // Geta is 1 / (1 + alpha), so a shape of 0.5 is passed as 2/3 and a shape of 1 as 0.5.
    model.params.Geta = 1.0 / (1.0 + r.alpha);
    model.params.fracinv = 0.0;
    kw::updaterates(model);
    double used = model.Rates[r.category - 1];
    // A floored rate must equal 1e-6 exactly. The check above has already compared the unfloored
    // value with the table.
    if (r.tiny)
      EXPECT_EQ(used, 1e-6);
    else
      EXPECT_NEAR(used / r.rate, 1.0, 1e-6);
  }
}

struct RateCase {
  const char* what;
  int numcats;
  double Geta, fracinv;
  std::vector<double> rates;
  friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.what; }
};

class UpdateRates : public testing::TestWithParam<RateCase> {};

TEST_P(UpdateRates, FillsRatesFromTheModelsParameters) {
  const RateCase& c = GetParam();
  kwtest::defaultsettings();
  kw::Model model;
  model.Rates = kw::new_dvector(7);  // a stale size is replaced
  model.kind.numcats = c.numcats;
  model.params.Geta = c.Geta;
  model.params.fracinv = c.fracinv;
  kw::updaterates(model);
  // The sizes must agree before the loop indexes both vectors; the vector of 7 set above has to be
  // replaced, not partly filled.
  ASSERT_EQ(model.Rates.size(), c.rates.size());
  for (std::size_t i = 0; i < c.rates.size(); i++) EXPECT_NEAR(model.Rates[i], c.rates[i], 1e-4) << i;
}

// With f = 0.2 the four rates average 1 / 0.8 = 1.25, and over the 0.8 of variable sites that
// gives an overall mean of 1. With a single category the rate stays 1 even for f = 0.3, and Geta
// has no effect.
INSTANTIATE_TEST_SUITE_P(
    Modes, UpdateRates,
    testing::Values(
        RateCase{"uniform", 1, 0.05, 0.0, {1.0}},
        RateCase{"two rates keep the variable rate at 1", 1, 0.05, 0.3, {1.0}},
        RateCase{"eta zero", 4, 0.0, 0.0, {1.0, 1.0, 1.0, 1.0}},
        RateCase{"Gamma alpha 1", 4, 0.5, 0.0, {0.14578, 0.51313, 1.07084, 2.27025}},
        RateCase{"mixed divides by 1 - f", 4, 0.5, 0.2,
                 {0.14578 / 0.8, 0.51313 / 0.8, 1.07084 / 0.8, 2.27025 / 0.8}}));

TEST(UpdateRates, VerySmallShapeFloorsRatesAt1e6) {
  kwtest::defaultsettings();
  kw::Model model;
  model.kind.numcats = 4;
  model.params.Geta = 0.99;  // alpha = 1/99: the three lower medians are far below 1e-6
  model.params.fracinv = 0.0;
  kw::updaterates(model);
  for (int i = 0; i < 3; i++) EXPECT_EQ(model.Rates[i], 1e-6) << i;
  // The floor is applied after the rates are normalised, with no rescaling: had the sum been
  // brought back to 4, this rate would be 3.999997 and miss the tolerance.
  EXPECT_NEAR(model.Rates[3], 4.0, 1e-9);  // nearly all the mass in the last category
}

// ---- special functions ----

TEST(LnGamma, KnownValues) {
  struct Case {
    double x, value;
  };
  const Case cases[] = {
      {0.5, 0.5 * std::log(pi)},        // Gamma(1/2) = sqrt(pi)
      {1.0, 0.0},       {2.0, 0.0},
      {1.5, std::log(std::sqrt(pi) / 2)},
      {6.9, std::lgamma(6.9)},          // last shifted argument
      {7.0, std::log(720.0)},           // no shift
      {10.0, std::log(362880.0)},
      {0.01, std::lgamma(0.01)},
      {150.5, std::lgamma(150.5)},
  };
  // The tolerance is relative for large values but never below 1e-10, since the logarithm is 0 at
  // x = 1 and x = 2.
  for (const Case& c : cases) EXPECT_NEAR(kw::LnGamma(c.x), c.value, 1e-10 * std::max(1.0, std::fabs(c.value))) << c.x;
}

TEST(IncompleteGamma, ClosedForms) {
  struct Case {
    double alpha, x, P;
  };
  // Shapes 1, 1/2 and 3 have elementary forms: an exponential, an error function and a finite sum.
  // The x values lie on both sides of each shape.
  std::vector<Case> cases;
  for (double x : {0.01, 0.5, 1.0, 2.5, 7.0, 30.0}) {
    cases.push_back({1.0, x, 1.0 - std::exp(-x)});
    cases.push_back({0.5, x, std::erf(std::sqrt(x))});
    cases.push_back({3.0, x, 1.0 - std::exp(-x) * (1.0 + x + x * x / 2.0)});
  }
  // The two functions take their arguments in different orders: x first, then the shape and its
  // log Gamma here, but shape first for the upper tail.
  for (const Case& c : cases) {
    EXPECT_NEAR(kw::IncompleteGamma(c.x, c.alpha, std::lgamma(c.alpha)), c.P, 2e-8)
        << "alpha " << c.alpha << " x " << c.x;
    EXPECT_NEAR(kw::IncompleteGammaQ(c.alpha, c.x), 1.0 - c.P, 2e-8) << "alpha " << c.alpha << " x " << c.x;
  }
}

TEST(IncompleteGamma, InvalidArguments) {
  // At x = 0 the integral is 0, while a negative x or a shape that is not positive gives -1, which
  // cannot be mistaken for a probability.
  EXPECT_EQ(kw::IncompleteGamma(0.0, 2.0, 0.0), 0.0);
  EXPECT_EQ(kw::IncompleteGamma(-0.5, 2.0, 0.0), -1.0);
  EXPECT_EQ(kw::IncompleteGamma(1.0, 0.0, 0.0), -1.0);
  EXPECT_EQ(kw::IncompleteGamma(1.0, -1.0, 0.0), -1.0);
}

TEST(Chi2prob, PublishedQuantiles) {
  struct Case {
    double df, x, tail;
  };
  const Case cases[] = {
      {1, 3.841459, 0.05}, {1, 6.634897, 0.01}, {3, 7.814728, 0.05},  {3, 0.584374, 0.90},
      {19, 30.143527, 0.05}, {19, 36.190869, 0.01}, {2, 4.0, std::exp(-2.0)}, {1, 0.0, 1.0},
  };
  // The result is the upper tail. With 2 degrees of freedom it is exp(-x / 2), so x = 4 gives
  // exp(-2), and x = 0 leaves the whole distribution, 1.
  for (const Case& c : cases) EXPECT_NEAR(kw::chi2prob(c.df, c.x), c.tail, 1e-6) << c.df << " " << c.x;
}

TEST(IcdfGamma, OutsideProbabilityRangeIsZero) {
  // Both arguments lie just beyond the accepted range of 0.000002 to 0.999998, where the function
  // gives 0 instead of a quantile.
  EXPECT_EQ(kw::icdfGamma(0.0000019, 1.0), 0.0);
  EXPECT_EQ(kw::icdfGamma(0.9999981, 1.0), 0.0);
  // just inside: the exponential quantile -ln(1 - p)
  EXPECT_NEAR(kw::icdfGamma(0.000002, 1.0) / -std::log1p(-0.000002), 1.0, 1e-6);
  EXPECT_NEAR(kw::icdfGamma(0.999998, 1.0) / -std::log(0.000002), 1.0, 1e-6);
}

TEST(IcdfGamma, CoversEveryStartingApproximation) {
  // exponential (2 degrees of freedom): the cube-root normal start and the p -> 1 start;
  // shape 0.1: the small chi-square start and the few-degrees-of-freedom start
  struct Case {
    double p, alpha, q;
  };
  // The quantiles are those of the mean-1 Gamma. For shape 0.5 the distribution function is
  // erf(sqrt(q / 2)), so the 0.7 point is 2 * 0.7329^2 = 1.074.
  const Case cases[] = {
      {0.5, 1.0, std::log(2.0)},
      {0.999, 1.0, -std::log(0.001)},
      {0.3, 0.1, bisectedquantile(0.3, 0.1)},
      {0.99, 0.1, bisectedquantile(0.99, 0.1)},
      {0.7, 0.5, 2.0 * std::pow(0.7328690779592167, 2.0)},  // erf(0.73286907795921) = 0.7
  };
  for (const Case& c : cases) EXPECT_NEAR(kw::icdfGamma(c.p, c.alpha) / c.q, 1.0, 1e-6) << c.p << " " << c.alpha;
}

// ---- chi-square test ----

struct Chi2Case {
  const char* what;
  std::vector<double> expected;
  std::vector<int> observed;
  double chi2;
  int fail;
  friend void PrintTo(const Chi2Case& c, std::ostream* os) { *os << c.what; }
};

class Chi2Test : public testing::TestWithParam<Chi2Case> {};

// Upper tail of the chi-square distribution with 3 degrees of freedom.
double tail3(double x) { return std::erfc(std::sqrt(x / 2)) + std::sqrt(2 * x / pi) * std::exp(-x / 2); }

TEST_P(Chi2Test, StatisticPValueAndValidity) {
  const Chi2Case& c = GetParam();
  // Starts from values the function cannot produce, so an output it failed to set would be
  // noticed.
  double chi2 = -1;
  int fail = -1;
  double p = 0;
  kwtest::Outcome o = kwtest::capture(
      [&] { p = kw::chi2test(c.expected.data(), c.observed.data(), 4, chi2, fail); });
  EXPECT_EQ(o.out, "");
  EXPECT_NEAR(chi2, c.chi2, 1e-12);
  // Four cells leave 3 degrees of freedom, because the expected frequencies are given and not
  // estimated from the counts.
  EXPECT_NEAR(p, tail3(c.chi2), 1e-7);
  EXPECT_EQ(fail, c.fail);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, Chi2Test,
    testing::Values(
        // n = 100, e = 25 each: (225 + 25 + 25 + 225) / 25
        Chi2Case{"uniform", {0.25, 0.25, 0.25, 0.25}, {10, 20, 30, 40}, 20.0, 0},
        // e = 2, 2, 8, 8: two cells below 5, not more than 20/5
        Chi2Case{"few small cells", {0.1, 0.1, 0.4, 0.4}, {3, 1, 8, 8}, 0.5 + 0.5 + 0 + 0, 0},
        // e = 1, 1, 1.5, 1.5: four cells below 5, more than 5/5
        Chi2Case{"too many small cells", {0.2, 0.2, 0.3, 0.3}, {2, 0, 1, 2}, 1.0 + 1.0 + 0.25 / 1.5 + 0.25 / 1.5, 1},
        // e = 0.5 is below 1
        Chi2Case{"cell below one", {0.05, 0.35, 0.3, 0.3}, {1, 3, 3, 3}, 0.5 + 0.25 / 3.5 + 0.0 + 0.0, 1}));

TEST(Chi2Test, ZeroExpectedCountsAreReportedAndSkipped) {
  // a sequence of unknown characters only: n = 0, every cell is skipped
  const double freq[4] = {0.1, 0.2, 0.3, 0.4};
  const int none[4] = {0, 0, 0, 0};
  double chi2 = -1, p = -1;
  int fail = -1;
  kwtest::Outcome o = kwtest::capture([&] { p = kw::chi2test(freq, none, 4, chi2, fail); });
  const std::string report = "PLEASE REPORT THIS ERROR TO DEVELOPERS !!!\n";
  // Every expected count is a frequency times n = 0, so dividing by it is impossible. In the
  // reports rc counts down the cells still to come, from 3 to 0.
  EXPECT_EQ(o.out,
            "FPE error: samples=0, ef[0]=1.000000e-01, of[0]=0, efn=0.000000e+00, nc=4, rc=3\n" + report +
                "FPE error: samples=0, ef[1]=2.000000e-01, of[1]=0, efn=0.000000e+00, nc=4, rc=2\n" + report +
                "FPE error: samples=0, ef[2]=3.000000e-01, of[2]=0, efn=0.000000e+00, nc=4, rc=1\n" + report +
                "FPE error: samples=0, ef[3]=4.000000e-01, of[3]=0, efn=0.000000e+00, nc=4, rc=0\n" + report);
  // With no cell contributing, the statistic stays 0 and the p-value 1, and only the flag tells
  // that the test is not valid.
  EXPECT_EQ(chi2, 0.0);
  EXPECT_EQ(p, 1.0);
  EXPECT_EQ(fail, 1);

  // one zero frequency: that cell alone is skipped, degrees of freedom stay 3
  const double withzero[4] = {0.0, 0.5, 0.25, 0.25};
  const int counts[4] = {0, 10, 5, 5};
  o = kwtest::capture([&] { p = kw::chi2test(withzero, counts, 4, chi2, fail); });
  // The other expected counts, 10, 5 and 5, equal the observed ones and none is below 5, so the
  // flag set here comes from the skipped cell alone.
  EXPECT_EQ(o.out, "FPE error: samples=20, ef[0]=0.000000e+00, of[0]=0, efn=0.000000e+00, nc=4, rc=3\n" + report);
  EXPECT_EQ(chi2, 0.0);
  EXPECT_NEAR(p, 1.0, 1e-12);
  EXPECT_EQ(fail, 1);
}

}  // namespace
