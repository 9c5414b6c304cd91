#include "puzzling/voterows.hpp"

#include "likelihood/kernels.hpp"
#include "puzzling/voterows_loop.hpp"

namespace kw {

int voterows_portable(const VoteRows& v, std::uint32_t* row, SlowVote* slow, int room) {
  auto rowcounts = [](const VoteRows& w, const RowPlaces& p, std::uint32_t* yz, std::uint32_t* xz,
                      SlowVote* out, std::uint32_t& cx, std::uint32_t& cy) {
    std::uint32_t c[4] = {0, 0, 0, 0};
    int slows = 0;
    for (int i = 0; i < w.nz; i++) {
      const std::uint32_t z = static_cast<std::uint32_t>(w.z[i]);
      const std::uint32_t up = z > p.lo, top = z > p.hi;
      const std::uint32_t place = up ? (top ? p.above + w.zb3[i] : p.between + w.zb2[i]) : p.below + z;
      const std::uint32_t entry = (w.slice[place >> 3] >> (4 * (place & 7))) & 15;
      const std::uint32_t where8 = 8 * (up + top);
      const std::uint32_t role = (p.roles >> (where8 + 2 * (entry & 3))) & 3;
      c[role]++;
      w.zpenalty[i] += role < 2;
      yz[i] += role == 0;
      xz[i] += role == 1;
      out[slows].z = static_cast<std::uint16_t>(i);
      out[slows].why = static_cast<std::uint8_t>((p.roles >> (where8 + 2 * (entry >> 2))) & 3);
      slows += role == 3;
    }
    cx = c[0];
    cy = c[1];
    return slows;
  };
  return countrows(v, row, slow, room, rowcounts);
}

VoteRowsFunction voterowsfunction() {
  if (!nosimdenv() && avx2available()) return voterows_avx2;
  return voterows_portable;
}

}  // namespace kw
