// The kernels' logarithm and exponential against the long-double ones:
// within one ulp of the exact value over the range of the fast forms (for the
// logarithm also near 1, where the reduction leaves the smallest arguments),
// and the library's own value for everything else.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "likelihood/kernelmath.hpp"

namespace {

TEST(KernelLog, WithinOneUlpOfTheExactLogarithm) {
  std::mt19937_64 gen(11);
  std::uniform_int_distribution<std::uint64_t> bits;
  std::uniform_real_distribution<double> near1(-1e-3, 1e-3);
  std::vector<double> x;
  for (int i = 0; i < 100000; i++) {
    // any positive normal number: a random significand and exponent
    const std::uint64_t b = (bits(gen) & 0x000fffffffffffffu) | ((1 + bits(gen) % 2046) << 52);
    x.push_back(std::bit_cast<double>(b));
    x.push_back(1.0 + near1(gen) * (i % 2 ? 1.0 : 1e-9));
  }
  // both ends of the range and the edges of the two polynomial forms
  for (double v : {DBL_MIN, DBL_MAX, 1.0, 2.0, 0.5, 1.0 + 0x6147a * 0x1p-20,
                   1.0 + 0x6b852 * 0x1p-20, std::nextafter(1.0 + 0x6b852 * 0x1p-20, 0.0),
                   std::sqrt(2.0), std::sqrt(0.5)})
    x.push_back(v);
  std::vector<double> out(x.size());
  // odd lengths too: the loop is vectorised
  kw::kernellogs(x.data(), out.data(), static_cast<int>(x.size()));
  double worst = 0.0;
  for (std::size_t i = 0; i < x.size(); i++) {
    const long double exact = std::log(static_cast<long double>(x[i]));
    const double r = static_cast<double>(exact);
    const double ulp = std::nextafter(std::fabs(r), INFINITY) - std::fabs(r);
    worst = std::max(worst, static_cast<double>(std::fabs(out[i] - exact)) / ulp);
  }
  EXPECT_LT(worst, 1.0);
  EXPECT_EQ(out[out.size() - 8], 0.0);  // ln 1
}

TEST(KernelExp, WithinOneUlpOfTheExactExponential) {
  std::mt19937_64 gen(12);
  std::uniform_real_distribution<double> any(-708.0, 709.0), rates(-3.0, 0.0),
      tiny(-1e-9, 1e-9);
  std::vector<double> x;
  for (int i = 0; i < 100000; i++) {
    x.push_back(any(gen));
    x.push_back(i % 2 ? rates(gen) : tiny(gen));
  }
  // the ends of the range, 0 (a zero eigenvalue) and the points where the
  // rounding of x / ln 2 changes
  for (double v : {-708.0, 709.0, 0.0, -0.0, 0.5 * std::log(2.0), -0.5 * std::log(2.0),
                   1.5 * std::log(2.0), -1.5 * std::log(2.0)})
    x.push_back(v);
  std::vector<double> out(x.size());
  kw::kernelexps(x.data(), out.data(), static_cast<int>(x.size()));
  double worst = 0.0;
  for (std::size_t i = 0; i < x.size(); i++) {
    const long double exact = std::exp(static_cast<long double>(x[i]));
    const double r = static_cast<double>(exact);
    const double ulp = std::nextafter(r, INFINITY) - r;
    worst = std::max(worst, static_cast<double>(std::fabs(out[i] - exact)) / ulp);
  }
  EXPECT_LE(worst, 1.0);
  EXPECT_EQ(out[x.size() - 6], 1.0);
  EXPECT_EQ(out[x.size() - 5], 1.0);

  const double other[] = {-708.5, -745.2, -800.0, 710.0, INFINITY, -INFINITY, NAN};
  double got[7];
  kw::kernelexps(other, got, 7);
  for (int i = 0; i < 7; i++) {
    SCOPED_TRACE(other[i]);
    if (std::isnan(other[i]))
      EXPECT_TRUE(std::isnan(got[i]));
    else
      EXPECT_EQ(got[i], std::exp(other[i]));
  }
}

TEST(KernelLog, OtherValuesAsTheLibraryHasThem) {
  const double x[] = {0.0, -0.0, -1.0, 1e-310, DBL_MIN / 4, INFINITY, -INFINITY, NAN};
  double out[8];
  kw::kernellogs(x, out, 8);
  for (int i = 0; i < 8; i++) {
    SCOPED_TRACE(x[i]);
    if (std::isnan(std::log(x[i])))
      EXPECT_TRUE(std::isnan(out[i]));
    else
      EXPECT_EQ(out[i], std::log(x[i]));
  }
}

}  // namespace
