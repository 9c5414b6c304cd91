#include "puzzling/voterows.hpp"

#include "likelihood/kernels.hpp"
#include "puzzling/voterows_loop.hpp"

namespace kw {

namespace {

// The place in the slice of the triple (lo, hi, z) of list entry i, and
// where z lies against lo and hi (0 below both, 1 between, 2 above).
struct Place {
  std::uint32_t place, where;
  Place(const VoteRows& v, const RowPlaces& p, int i) {
    const std::uint32_t z = static_cast<std::uint32_t>(v.z[i]);
    const std::uint32_t up = z > p.lo, top = z > p.hi;
    place = up ? (top ? p.above + v.zb3[i] : p.between + v.zb2[i]) : p.below + z;
    where = up + top;
  }
  std::uint32_t entry(const VoteRows& v) const {
    return (v.slice[place >> 3] >> (4 * (place & 7))) & 15;
  }
};

void countdraws(const VoteRows& v) {
  countrowdraws(v, [](const VoteRows& w, const RowPlaces& p, std::uint32_t* counts) {
    for (int i = 0; i < w.nz; i++) counts[i] += (Place(w, p, i).entry(w) & 3) == 3;
  });
}

void countvotes(const VoteRows& v) {
  countrowvotes(v, [](const VoteRows& w, const RowPlaces& p, std::uint32_t* yz, std::uint32_t* xz,
                      std::uint32_t* ranks, std::uint32_t& base) {
    RowCounts c;
    for (int i = 0; i < w.nz; i++) {
      const Place at(w, p, i);
      const std::uint32_t entry = at.entry(w), low = entry & 3, high = entry >> 2;
      auto roleof = [&](std::uint32_t pos) { return (p.roles >> (8 * at.where + 2 * pos)) & 3; };
      std::uint32_t role = roleof(low);
      bool star = false;
      if (low == 3) {
        const std::uint32_t d = w.draws[w.order == RankOrder::rows ? base++ : ranks[i]++];
        star = high == 3;
        role = star ? (w.starroles >> (2 * (d >> 1))) & 3 : roleof((tiepartners >> (2 * (2 * high + (d & 1)))) & 3);
      }
      c.xpairs += role == 0;
      c.ypairs += role == 1;
      yz[i] += role == 0;
      xz[i] += role == 1;
      if (star) {
        c.stars++;
        w.zmissing[i]++;
      } else {
        c.x += role == 0;
        c.y += role == 1;
        w.zpenalty[i] += role < 2;
      }
    }
    return c;
  });
}

}  // namespace

const VoteRowsKernel voterows_portable = {countdraws, countvotes};

const VoteRowsKernel& voterowskernel() {
  if (!nosimdenv() && avx2available()) return voterows_avx2;
  return voterows_portable;
}

}  // namespace kw
