#include "quartets/quartetnum.hpp"

#include <numeric>

#include "align/alignment.hpp"
#include "base/settings.hpp"

namespace kw {

std::uint64_t Numquartets = 0;

namespace {

// C(m, 2), halving the even factor first.
std::uint64_t choose2(std::uint64_t m) {
  if (m < 2) return 0;
  return (m % 2 == 0) ? (m / 2) * (m - 1) : m * ((m - 1) / 2);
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

void compnumqts() {
  const Settings& s = settings;
  if (s.lmqts != 0) {
    Numquartets = s.lmqts;
    return;
  }
  auto size = [](int count) { return static_cast<std::uint64_t>(count); };
  switch (s.numclust) {
    case 1:
      Numquartets = numquarts(alignment.Maxspc);
      break;
    case 2:
      Numquartets = choose2(size(s.clustA)) * choose2(size(s.clustB));
      break;
    case 3:
      Numquartets = size(s.clustA) * size(s.clustB) * choose2(size(s.clustC));
      break;
    case 4:
      Numquartets = size(s.clustA) * size(s.clustB) * size(s.clustC) * size(s.clustD);
      break;
    default:
      break;
  }
}

void sort3doubles(const double* values, int* order) {
  auto set = [order](int i, int j, int k) {
    order[0] = i;
    order[1] = j;
    order[2] = k;
  };
  if (values[0] > values[1]) {
    if (values[2] > values[0]) {
      set(2, 0, 1);
    } else if (values[1] > values[2]) {
      set(0, 1, 2);
    } else {
      set(0, 2, 1);
    }
  } else {
    if (values[2] > values[1]) {
      set(2, 1, 0);
    } else if (values[0] > values[2]) {
      set(1, 0, 2);
    } else {
      set(1, 2, 0);
    }
  }
}

}  // namespace kw
