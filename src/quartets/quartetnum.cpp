#include "quartets/quartetnum.hpp"

#include <cmath>
#include <cstdio>
#include <numeric>

#include "base/exit.hpp"
#include "base/settings.hpp"

namespace kw {


namespace {

// C(m, 2), halving the even factor first.
std::uint64_t choose2(std::uint64_t m) {
  if (m < 2) return 0;
  return (m % 2 == 0) ? (m / 2) * (m - 1) : m * ((m - 1) / 2);
}

// C(m, 2) of a taxon number; 0 below 2 (negative numbers included).
std::uint64_t binom2(int m) { return m < 2 ? 0 : choose2(static_cast<std::uint64_t>(m)); }

// C(m, 3) = C(m, 2) * (m - 2) / 3, the 3 divided out of whichever factor
// holds it, so the product never exceeds the result.
std::uint64_t binom3(int m) {
  if (m < 3) return 0;
  std::uint64_t a = choose2(static_cast<std::uint64_t>(m));
  std::uint64_t b = static_cast<std::uint64_t>(m) - 2;
  return (a % 3 == 0) ? (a / 3) * b : a * (b / 3);
}

}  // namespace

std::uint64_t numquarts(int n) {
  if (n < 4) return 0;
  // C(n, 4) = C(n, 2) * C(n - 2, 2) / 6. The 6 is divided out of the two
  // factors before they are multiplied (what of it a does not hold, b does),
  // so nothing in between grows beyond the result itself.
  std::uint64_t a = choose2(static_cast<std::uint64_t>(n));
  std::uint64_t b = choose2(static_cast<std::uint64_t>(n) - 2);
  std::uint64_t g = std::gcd(a, std::uint64_t{6});
  return (a / g) * (b / (6 / g));
}

std::uint64_t compnumqts(const Settings& s, int n) {
  if (s.lmqts != 0) return s.lmqts;
  auto size = [](int count) { return static_cast<std::uint64_t>(count); };
  switch (s.numclust) {
    case 1:
      return numquarts(n);
    case 2:
      return choose2(size(s.clustA)) * choose2(size(s.clustB));
    case 3:
      return size(s.clustA) * size(s.clustB) * choose2(size(s.clustC));
    case 4:
      return size(s.clustA) * size(s.clustB) * size(s.clustC) * size(s.clustD);
    default:
      return 0;
  }
}

std::uint64_t quart2num(int a, int b, int c, int d) {
  if (a > b || b > c || c > d) {
    std::fprintf(stderr, "Error PP5 not (%d <= %d <= %d <= %d) !!!\n", a, b, c, d);
    kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
  }
  // a is never negative for a real quartet; the cast keeps the sum defined anyway.
  return static_cast<std::uint64_t>(a) + binom2(b) + binom3(c) + numquarts(d);
}

void num2quart(std::uint64_t q, int* a, int* b, int* c, int* d) {
  // d: the largest m with C(m, 4) <= q, from a start near (24 q)^(1/4).
  int m = static_cast<int>(std::floor(std::sqrt(std::sqrt(24.0 * static_cast<double>(q))))) + 1;
  if (m < 3) m = 3;
  while (m > 3 && numquarts(m) > q) m--;
  while (numquarts(m + 1) <= q) m++;
  *d = m;
  std::uint64_t r = q - numquarts(m);
  if (r == 0) {
    *a = 0;
    *b = 1;
    *c = 2;
    return;
  }
  // c: the largest m with C(m, 3) <= r; r > 0 puts it at 3 or above.
  m = 3;
  while (binom3(m + 1) <= r) m++;
  *c = m;
  std::uint64_t s = r - binom3(m);
  // b: the largest m with C(m, 2) <= s, from a start near sqrt(2 s).
  m = static_cast<int>(std::floor(std::sqrt(2.0 * static_cast<double>(s))));
  while (m > 1 && binom2(m) > s) m--;
  while (binom2(m + 1) <= s) m++;
  *b = m;
  *a = static_cast<int>(s - binom2(m));
}

void sort3doubles(const double values[3], int order[3]) {
  auto set = [order](int x, int y, int z) {
    order[0] = x;
    order[1] = y;
    order[2] = z;
  };
  if (values[0] > values[1]) {
    if (values[2] > values[0])
      set(2, 0, 1);
    else if (values[1] > values[2])
      set(0, 1, 2);
    else
      set(0, 2, 1);
  } else {
    if (values[2] > values[1])
      set(2, 1, 0);
    else if (values[0] > values[2])
      set(1, 0, 2);
    else
      set(1, 2, 0);
  }
}

}  // namespace kw
