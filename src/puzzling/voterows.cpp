#include "puzzling/voterows.hpp"

#include <algorithm>

#include "likelihood/kernels.hpp"

namespace kw {

int voterow_portable(const VoteRows& v, int x, int y, std::uint32_t* ypairs,
                     std::uint32_t count[3], int* slow) {
  const std::uint32_t lo = static_cast<std::uint32_t>(std::min(x, y));
  const std::uint32_t hi = static_cast<std::uint32_t>(std::max(x, y));
  const std::uint32_t roles = voteroles(x < y);
  // The place of (z, lo, hi) less z, of (lo, z, hi) less C(z, 2), of
  // (lo, hi, z) less C(z, 3).
  const std::uint32_t below = v.b2[lo] + v.b3[hi], between = lo + v.b3[hi],
                      above = lo + v.b2[hi];
  std::uint32_t c[4] = {0, 0, 0, 0};
  int slows = 0;
  for (int i = 0; i < v.nz; i++) {
    const std::uint32_t z = static_cast<std::uint32_t>(v.z[i]);
    const std::uint32_t up = z > lo, top = z > hi;
    const std::uint32_t place = up ? (top ? above + v.zb3[i] : between + v.zb2[i]) : below + z;
    const std::uint32_t pos = (v.slice[place >> 3] >> (4 * (place & 7))) & 3;
    const std::uint32_t role = (roles >> (8 * (up + top) + 2 * pos)) & 3;
    c[role]++;
    v.zpenalty[i] += role < 2;
    v.zbonus[i] += role == 2;
    ypairs[i] += role == 0;
    v.xpairs[i] += role == 1;
    slow[slows] = i;
    slows += role == 3;
  }
  count[0] = c[0];
  count[1] = c[1];
  count[2] = c[2];
  return slows;
}

VoteRowFunction voterowfunction() {
  if (!nosimdenv() && avx2available()) return voterow_avx2;
  return voterow_portable;
}

}  // namespace kw
