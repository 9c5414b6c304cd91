#include "puzzling/voterows.hpp"

#include "likelihood/kernels.hpp"
#include "puzzling/voterows_loop.hpp"

namespace kw {

namespace {

void readentries(const VoteRows& v) {
  readrows(v, [](const VoteRows& w, const RowPlaces& p, std::uint8_t* entries, std::uint32_t* counts) {
    for (int i = 0; i < w.nz; i++) {
      const std::uint32_t z = static_cast<std::uint32_t>(w.z[i]);
      const std::uint32_t up = z > p.lo, top = z > p.hi;
      const std::uint32_t place = up ? (top ? p.above + w.zb3[i] : p.between + w.zb2[i]) : p.below + z;
      const std::uint32_t entry = (w.slice[place >> 3] >> (4 * (place & 7))) & 15;
      entries[i] = static_cast<std::uint8_t>(entry | (up + top) << 4);
      counts[i] += (entry & 3) == 3;
    }
  });
}

void countvotes(const VoteRows& v) {
  countrowvotes(v, [](const VoteRows& w, std::uint32_t roles, const std::uint8_t* entries, std::uint32_t* ranks,
                      std::uint32_t& base) {
    RowCounts c;
    for (int i = 0; i < w.nz; i++) {
      const std::uint32_t entry = entries[i] & 15u, where = entries[i] >> 4;
      const std::uint32_t low = entry & 3, high = entry >> 2;
      auto roleof = [&](std::uint32_t pos) { return (roles >> (8 * where + 2 * pos)) & 3; };
      std::uint32_t role = roleof(low);
      bool star = false;
      if (low == 3) {
        const std::uint32_t d = w.draws[w.order == RankOrder::rows ? base++ : ranks[i]++];
        star = high == 3;
        role = star ? (w.starroles >> (2 * (d >> 1))) & 3 : roleof((tiepartners >> (2 * (2 * high + (d & 1)))) & 3);
      }
      c.x += role == 0;
      c.y += role == 1;
      w.zown[i] += role == 2;
      if (star) {
        c.stars++;
        c.xstars += role == 0;
        c.ystars += role == 1;
        w.zmissing[i]++;
        w.zstarown[i] += role == 2;
      }
    }
    return c;
  });
}

}  // namespace

const VoteRowsKernel voterows_portable = {"portable", readentries, countvotes};

std::vector<const VoteRowsKernel*> voterowskernels() {
  std::vector<const VoteRowsKernel*> kernels = {&voterows_portable};
  if (avx2available()) kernels.push_back(&voterows_avx2);
  if (__builtin_cpu_supports("avx512f")) kernels.push_back(&voterows_avx512);
  return kernels;
}

const VoteRowsKernel& voterowskernel() {
  if (nosimdenv()) return voterows_portable;
  return *voterowskernels().back();
}

}  // namespace kw
