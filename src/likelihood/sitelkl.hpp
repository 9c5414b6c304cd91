// Site log-likelihoods from the category likelihoods of a pattern: the
// mixture of the rate categories and the invariable sites, with the
// power-of-two scale of the partials taken out again, and the total over all
// patterns.
#pragma once

#include <algorithm>
#include <cmath>

#include "likelihood/context.hpp"

namespace kw {

inline constexpr double LN2 = 0.69314718055994530942;

// ln of the likelihood of one pattern: the variable part v (held multiplied
// by 2^e) plus the invariable part a.
inline double patternloglkl(double v, int e, double a) {
  if (e == 0) return std::log(v + a);
  const double lv = std::log(v) - e * LN2;
  if (a == 0.0) return lv;
  const double la = std::log(a);
  const double hi = std::max(lv, la), lo = std::min(lv, la);
  return hi + std::log1p(std::exp(lo - hi));
}

// The invariable part f * pi of pattern k of p (0 unless it is constant).
inline double invariablepart(const EngineContext& c, const PatternView& p, int k) {
  if (!p.constpat[k]) return 0.0;
  return c.fracinv * c.Freqtpm[static_cast<unsigned char>(p.conststate[k])];
}

// The total log-likelihood of the patterns of a view, added one at a time
// in pattern order from the sum v of their category likelihoods (held
// multiplied by 2^e). Patterns seen once are multiplied together, with the
// product held as prod * 2^expo, and one logarithm is taken at the end: the
// logarithms are most of the cost of a branch objective. Repeated, scaled or
// very unlikely patterns are taken one by one.
class PatternLogSum {
 public:
  PatternLogSum(const EngineContext& c, const PatternView& p)
      : c_(c), p_(p), w_((1.0 - c.fracinv) / c.numcats) {}
  void add(int k, double v, int e) {
    const int* weight = p_.Weight;
    const double a = invariablepart(c_, p_, k);
    const double L = w_ * v + a;
    if (e != 0 || weight[k] != 1 || !(L >= 0x1p-300)) {
      sum_ += weight[k] * patternloglkl(w_ * v, e, a);
      return;
    }
    prod_ *= L;
    if (prod_ < 0x1p-300) {
      int x;
      prod_ = std::frexp(prod_, &x);
      expo_ += x;
    }
  }
  double value() const { return sum_ + (std::log(prod_) + expo_ * LN2); }

 private:
  const EngineContext& c_;
  const PatternView& p_;
  double w_;
  double sum_ = 0.0;
  double prod_ = 1.0;
  int expo_ = 0;
};

}  // namespace kw
