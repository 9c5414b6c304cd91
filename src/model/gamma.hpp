// Rate heterogeneity: the discrete Gamma category rates, the special
// functions behind them (log-gamma, incomplete gamma ratio, Gamma quantile)
// and the chi-square goodness-of-fit test of a composition.
#pragma once

#include "base/arrays.hpp"
#include "model/model.hpp"

namespace kw {

// The rates of the numcats categories into Rates (allocated or resized to
// numcats entries) for the Gamma parameter Geta and the invariable fraction
// fracinv.
void updaterates(dvector& Rates, int numcats, double Geta, double fracinv);
// The same into m.Rates for m's categories and parameters.
void updaterates(Model& m);

// rates[0..K-1] := the medians of K equally probable intervals of the Gamma
// distribution with shape alpha and mean 1, rescaled to average exactly 1.
void YangDiscreteGamma(int K, double* rates, double alpha);

// ln Gamma(x) for x > 0 (the asymptotic series after shifting x to 7 or more).
double LnGamma(double x);

// The regularised lower incomplete gamma ratio P(alpha, x), given
// lngamma_alpha = ln Gamma(alpha) (algorithm AS 32, 1970); 0 for x = 0 and -1
// for x < 0 or alpha <= 0.
double IncompleteGamma(double x, double alpha, double lngamma_alpha);

// 1 - P(alpha, x).
double IncompleteGammaQ(double alpha, double x);

// Upper tail probability of the chi-square distribution with df degrees of
// freedom at x.
double chi2prob(double df, double x);

// The p-quantile of the Gamma distribution with shape alpha and mean 1;
// 0 for p outside [0.000002, 0.999998].
double icdfGamma(double p, double alpha);

// Chi-square test of the nc counts observed[] against the frequencies
// expected[]; returns the p-value, writes the statistic to chi2 and 1 to fail
// when small expected counts make the test doubtful (else 0).
double chi2test(const double* expected, const int* observed, int nc, double& chi2, int& fail);

}  // namespace kw
