// The natural logarithm and the exponential of a block of doubles, in a form
// the compiler vectorises: the argument reductions and polynomials of the
// 1993 freely distributable libm (error below one ulp), without its
// branches: where it chooses between two forms, both are worked out and one
// is selected. Plain arithmetic in a fixed order, so that every compilation
// (portable, AVX2) gives the same bits. Internal linkage for the same reason
// as kernels_generic.hpp.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <bit>

namespace kw {

namespace {

// out[j] := ln x[j] for j < m: the fast form for positive normal numbers,
// std::log for any other value (0, subnormals, infinities, NaN).
inline void kernellogs(const double* x, double* out, int m) {
  constexpr double ln2hi = 6.93147180369123816490e-01;
  constexpr double ln2lo = 1.90821492927058770002e-10;
  constexpr double Lg1 = 6.666666666666735130e-01, Lg2 = 3.999999999940941908e-01,
                   Lg3 = 2.857142874366239149e-01, Lg4 = 2.222219843214978396e-01,
                   Lg5 = 1.818357216161805012e-01, Lg6 = 1.531383769920937332e-01,
                   Lg7 = 1.479819860511658591e-01;
  // 2^52 + 1023: the bits of k + 1023 below 2^52 under its exponent give k.
  constexpr double kbias = 4503599627370496.0 + 1023.0;
  std::uint64_t special = 0;
  for (int j = 0; j < m; j++) {
    const std::uint64_t b = std::bit_cast<std::uint64_t>(x[j]);
    special |= static_cast<std::uint64_t>(!(x[j] >= DBL_MIN) | !(x[j] <= DBL_MAX));
    // x = 2^k (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)).
    const std::uint64_t hx = (b >> 32) & 0xfffff;
    const std::uint64_t i = (hx + 0x95f64) & 0x100000;
    const std::uint64_t mb = ((hx | (i ^ 0x3ff00000)) << 32) | (b & 0xffffffffu);
    const std::uint64_t kb = ((b >> 52) & 0x7ff) + (i >> 20);
    const double mant = std::bit_cast<double>(mb);
    const double dk = std::bit_cast<double>(0x4330000000000000u | kb) - kbias;
    const double f = mant - 1.0;
    const double s = f / (2.0 + f);
    const double z = s * s;
    const double w = z * z;
    const double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
    const double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
    const double R = t2 + t1;
    const double hfsq = 0.5 * f * f;
    // The form with the half square where |f| is largest (1 + f near
    // sqrt(2) or its half), the other elsewhere; for k = 0 the terms in dk
    // vanish exactly.
    const double near = dk * ln2hi - ((hfsq - (s * (hfsq + R) + dk * ln2lo)) - f);
    const double far = dk * ln2hi - ((s * (f - R) - dk * ln2lo) - f);
    // All ones where hx lies in [0x6147a, 0x6b851], a select without a
    // branch; compared as the significand in [1, 2), which has hx on top.
    const std::uint64_t sb = (b & 0x000fffffffffffffu) | 0x3ff0000000000000u;
    const double sig = std::bit_cast<double>(sb);
    const std::uint64_t half = 0 - static_cast<std::uint64_t>((sig >= 1.0 + 0x6147a * 0x1p-20) &
                                                              (sig < 1.0 + 0x6b852 * 0x1p-20));
    out[j] = std::bit_cast<double>((std::bit_cast<std::uint64_t>(near) & half) |
                                   (std::bit_cast<std::uint64_t>(far) & ~half));
  }
  if (special)
    for (int j = 0; j < m; j++)
      if (!(x[j] >= DBL_MIN && x[j] <= DBL_MAX)) out[j] = std::log(x[j]);
}

// out[j] := exp x[j] for j < m: the fast form for x[j] in [-708, 709], where
// the result is a normal number, std::exp for any other value.
inline void kernelexps(const double* x, double* out, int m) {
  constexpr double ln2hi = 6.93147180369123816490e-01;
  constexpr double ln2lo = 1.90821492927058770002e-10;
  constexpr double invln2 = 1.44269504088896338700e+00;
  constexpr double P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03,
                   P3 = 6.61375632143793436117e-05, P4 = -1.65339022054652515390e-06,
                   P5 = 4.13813679705723846039e-08;
  // 1.5 * 2^52: added and taken away again, it rounds to an integer, which
  // the low bits of the sum hold.
  constexpr double round = 6755399441055744.0;
  std::uint64_t special = 0;
  for (int j = 0; j < m; j++) {
    const double v = x[j];
    special |= static_cast<std::uint64_t>(!(v >= -708.0) | !(v <= 709.0));
    // x = k ln 2 + hi - lo, |hi - lo| at most about ln 2 / 2.
    const double kr = v * invln2 + round;
    const double t = kr - round;
    const double hi = v - t * ln2hi;  // exact
    const double lo = t * ln2lo;
    const double r = hi - lo;
    const double rr = r * r;
    const double c = r - rr * (P1 + rr * (P2 + rr * (P3 + rr * (P4 + rr * P5))));
    const double y = 1.0 - ((lo - (r * c) / (2.0 - c)) - hi);
    // times 2^k: k + 1023 in [1, 2046] for these x
    const std::uint64_t scale = (std::bit_cast<std::uint64_t>(kr) + 1023) << 52;
    out[j] = y * std::bit_cast<double>(scale);
  }
  if (special)
    for (int j = 0; j < m; j++)
      if (!(x[j] >= -708.0 && x[j] <= 709.0)) out[j] = std::exp(x[j]);
}

}  // namespace

}  // namespace kw
