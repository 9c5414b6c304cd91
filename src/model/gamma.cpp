/*
 * Computes relative rates for a discretised gamma distribution, and chi-square tail probabilities,
 * from one incomplete gamma function. For rates, updaterates turns Geta into a shape,
 * YangDiscreteGamma asks icdfGamma for one quantile per category, and chi2point finds it by
 * inverting IncompleteGamma iteratively. Tests run the other way: chi2test passes its statistic
 * through chi2prob and IncompleteGammaQ to IncompleteGamma. No state is kept between calls, and
 * the callers compute the LnGamma value that chi2point and IncompleteGamma need.
 */
#include "model/gamma.hpp"

#include <cmath>
#include <cstdio>

#include "base/arrays.hpp"
#include "model/model.hpp"

namespace kw {

namespace {

// Normal quantile by the rational approximation of algorithm AS 70 (1974).
// Callers keep p within [0.000002, 0.999998], far from its failing tails.
double normalquantile(double p) {
  const double p0 = -0.322232431088, p1 = -1.0, p2 = -0.342242088547;
  const double p3 = -0.0204231210245, p4 = -0.453642210148e-4;
  const double q0 = 0.099348462606, q1 = 0.588581570495, q2 = 0.531103462366;
  const double q3 = 0.10353775285, q4 = 0.38560700634e-2;
  // The approximation covers one tail; symmetry gives the other, so p = 0.875 is solved as 0.125
  // and keeps the positive sign at the end.
  double ps = p > 0.5 ? 1.0 - p : p;
  if (ps == 0.5) return 0.0;
  double y = std::sqrt(std::log(1.0 / (ps * ps)));
  double z = y + ((((y * p4 + p3) * y + p2) * y + p1) * y + p0) /
                     ((((y * q4 + q3) * y + q2) * y + q1) * y + q0);
  return p < 0.5 ? -z : z;
}

// Percentage point of the chi-square distribution with v degrees of freedom
// at lower tail probability p, g = ln Gamma(v/2) (algorithm AS 91, 1975).
double chi2point(double p, double v, double g) {
  const double e = 0.5e-6, aa = 0.6931471805599453;  // ln 2
  double xx = 0.5 * v, c = xx - 1.0, ch;
  if (v < -1.24 * std::log(p)) {
    // small chi-square: the leading term of the series
    ch = std::pow(p * xx * std::exp(g + xx * aa), 1.0 / xx);
    // Below the tolerance the leading term is final. Going on would take the logarithm of a ch
    // that may have underflowed to zero.
    if (ch < e) return ch;
  } else if (v <= 0.32) {
    // few degrees of freedom: iterate from 0.4 to 1% relative change
    ch = 0.4;
    double a = std::log(1.0 - p), q;
    do {
      q = ch;
      double p1 = 1.0 + ch * (4.67 + ch);
      double p2 = ch * (6.73 + ch * (6.66 + ch));
      double t = -0.5 + (4.67 + 2.0 * ch) / p1 - (6.73 + ch * (13.32 + 3.0 * ch)) / p2;
      ch -= (1.0 - std::exp(a + g + 0.5 * ch + c * aa) * p2 / p1) / t;
    } while (std::fabs(q / ch - 1.0) > 0.01);
  } else {
    // cube-root normal approximation, or the one for p near 1
    double x = normalquantile(p);
    double p1 = 0.222222 / v;
    ch = v * std::pow(x * std::sqrt(p1) + 1.0 - p1, 3.0);
    if (ch > 2.2 * v + 6.0) ch = -2.0 * (std::log(1.0 - p) - c * std::log(0.5 * ch) + g);
  }
  // seven-term series corrections until the relative change is at most e
  double q;
  do {
    q = ch;
    double p1 = 0.5 * ch;
    // The error still left in the lower tail probability; dividing it by the chi-square density at
    // ch gives the Newton step t, which the s terms refine.
    double p2 = p - IncompleteGamma(p1, xx, g);
    double t = p2 * std::exp(xx * aa + g + p1 - c * std::log(ch));
    double b = t / ch;
    double a = 0.5 * t - b * c;
    double s1 = (210.0 + a * (140.0 + a * (105.0 + a * (84.0 + a * (70.0 + 60.0 * a))))) / 420.0;
    double s2 = (420.0 + a * (735.0 + a * (966.0 + a * (1141.0 + 1278.0 * a)))) / 2520.0;
    double s3 = (210.0 + a * (462.0 + a * (707.0 + 932.0 * a))) / 2520.0;
    double s4 = (252.0 + a * (672.0 + 1182.0 * a) + c * (294.0 + a * (889.0 + 1740.0 * a))) / 5040.0;
    double s5 = (84.0 + 264.0 * a + c * (175.0 + 606.0 * a)) / 2520.0;
    double s6 = (120.0 + c * (346.0 + 127.0 * c)) / 5040.0;
    ch += t * (1.0 + 0.5 * t * s1 -
               b * c * (s1 - b * (s2 - b * (s3 - b * (s4 - b * (s5 - b * s6))))));
  } while (std::fabs(q / ch - 1.0) > e);
  return ch;
}

}  // namespace

void updaterates(dvector& Rates, int numcats, double Geta, double fracinv) {
  const int n = numcats;
  if (Rates.size() != static_cast<std::size_t>(n)) Rates = new_dvector(n);
  double* rates = Rates.data();
  if (n == 1) {
    // also the two-rate model: its variable sites keep rate 1
    rates[0] = 1.0;
  } else if (Geta == 0.0) {
    for (int i = 0; i < n; i++) rates[i] = 1.0;
  } else {
    // Geta 0.5 gives shape 1 and Geta 0.2 gives shape 4, so a larger Geta means more uneven rates.
    // Zero is handled above because it would divide by zero here.
    YangDiscreteGamma(n, rates, (1.0 - Geta) / Geta);
    // mean rate 1 over all sites, the invariable ones included
    for (int i = 0; i < n; i++) {
      // With fracinv 0.2 the variable sites average 1.25, and 0.8 * 1.25 = 1. fracinv must stay
      // below 1.
      rates[i] /= 1.0 - fracinv;
      // The floor comes after the scaling, so the mean can end slightly above its target.
      if (rates[i] < 1e-6) rates[i] = 1e-6;
    }
  }
}

void updaterates(Model& m) {
  updaterates(m.Rates, m.kind.numcats, m.params.Geta, m.params.fracinv);
}

void YangDiscreteGamma(int K, double* rates, double alpha) {
  double sum = 0.0;
  for (int i = 0; i < K; i++) {
    // Each category is represented by the median of its equal-probability slice: K = 4 uses p =
    // 0.125, 0.375, 0.625 and 0.875.
    rates[i] = icdfGamma((2.0 * i + 1.0) / (2.0 * K), alpha);
    sum += rates[i];
  }
  // Medians do not average to 1 by themselves. For K = 2 and alpha = 1 they are 0.288 and 1.386,
  // and dividing by 0.837 gives 0.344 and 1.656.
  double mean = sum / K;
  for (int i = 0; i < K; i++) rates[i] /= mean;
}

// Stirling's series, accurate for large x, so smaller arguments are first shifted up: 5.5 becomes
// 7.5, with ln(5.5 * 6.5) subtracted. x must be positive.
double LnGamma(double x) {
  double f = 0.0;
  if (x < 7.0) {
    // Gamma(x) = Gamma(z) / (x (x+1) ... (z-1)) with z the first of x, x+1, ... >= 7
    f = 1.0;
    double z = x;
    while (z < 7.0) {
      f *= z;
      z += 1.0;
    }
    x = z;
    f = -std::log(f);
  }
  double c = 1.0 / (x * x);
  return f + (x - 0.5) * std::log(x) - x + 0.918938533204673 +
         (((-0.000595238095238 * c + 0.000793650793651) * c - 0.002777777777778) * c +
          0.083333333333333) /
             x;
}

// Lower tail probability of a gamma variable with shape alpha and unit scale; -1 marks invalid
// arguments.
double IncompleteGamma(double x, double alpha, double lngamma_alpha) {
  const double accurate = 1e-8, overflow = 1e30;
  if (x == 0.0) return 0.0;
  if (x < 0.0 || alpha <= 0.0) return -1.0;
  double factor = std::exp(alpha * std::log(x) - x - lngamma_alpha);
  if (x <= 1.0 || x < alpha) {
    // power series
    double gin = 1.0, term = 1.0, rn = alpha;
    // Here x / rn is below 1 from the first step, so the terms shrink and the loop ends.
    do {
      rn += 1.0;
      term *= x / rn;
      gin += term;
    } while (term > accurate);
    return gin * factor / alpha;
  }
  // continued fraction for the upper part
  double a = 1.0 - alpha, b = a + x + 1.0, term = 0.0;
  // pn holds numerators and denominators of successive convergents. For x = 2 and alpha = 1 both
  // first ratios are 0.5, giving 1 - 2exp(-2) * 0.5 = 0.865.
  double pn[6] = {1.0, x, x + 1.0, x * b, 0.0, 0.0};
  double gin = pn[2] / pn[3];
  for (;;) {
    a += 1.0;
    b += 2.0;
    term += 1.0;
    double an = a * term;
    for (int i = 0; i < 2; i++) pn[i + 4] = b * pn[i + 2] - an * pn[i];
    if (pn[5] != 0.0) {
      double rn = pn[4] / pn[5];
      double dif = std::fabs(gin - rn);
      if (dif <= accurate && dif <= accurate * rn) return 1.0 - factor * rn;
      gin = rn;
    }
    for (int i = 0; i < 4; i++) pn[i] = pn[i + 2];
    // Dividing numerators and denominators alike leaves their ratios unchanged while preventing
    // overflow.
    if (std::fabs(pn[4]) >= overflow)
      for (int i = 0; i < 4; i++) pn[i] /= overflow;
  }
}

// The shape comes first here, but second in IncompleteGamma.
double IncompleteGammaQ(double alpha, double x) {
  return 1.0 - IncompleteGamma(x, alpha, LnGamma(alpha));
}

double chi2prob(double df, double x) { return IncompleteGammaQ(df / 2.0, x / 2.0); }

double icdfGamma(double p, double alpha) {
  if (p < 0.000002 || p > 0.999998) return 0.0;
  double v = 2.0 * alpha;
  // A chi-square variable with 2 alpha degrees of freedom, divided by 2 alpha, is gamma
  // distributed with shape alpha and mean 1.
  return chi2point(p, v, LnGamma(alpha)) / v;
}

// expected holds proportions, observed holds counts. The result is the upper tail probability with
// nc - 1 degrees of freedom, so nc must be at least 2.
double chi2test(const double* expected, const int* observed, int nc, double& chi2, int& fail) {
  int n = 0;
  for (int j = 0; j < nc; j++) n += observed[j];
  double statistic = 0.0;
  int counted = nc, below1 = 0, below5 = 0;
  for (int j = 0; j < nc; j++) {
    double e = n * expected[j];
    if (e != 0.0) {
      double d = observed[j] - e;
      statistic += d * d / e;
    } else {
      counted--;
      std::printf("FPE error: samples=%d, ef[%d]=%e, of[%d]=%d, efn=%e, nc=%d, rc=%d\n", n, j,
                  expected[j], j, observed[j], e, nc, counted);
      std::printf("PLEASE REPORT THIS ERROR TO DEVELOPERS !!!\n");
    }
    // A zero expected count also lands here, so a skipped category still sets fail.
    if (e < 1.0) below1++;
    if (e < 5.0) below5++;
  }
  chi2 = statistic;
  fail = (below1 > 0 || below5 > n / 5) ? 1 : 0;
  return chi2prob(nc - 1, statistic);
}

}  // namespace kw
