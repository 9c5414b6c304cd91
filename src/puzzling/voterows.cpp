/*
 * Counts which of x, y and z each triple's vote names as partner, one triple at a time, plus the
 * table-driven tally of listed triples. In the two-pass route readentries stores one byte per
 * triple, and countvotes later decodes those bytes with the draws. In the one-pass route fusedrows
 * settles the single-partner triples and lists the others, which ranklisted and votelisted then
 * finish. Both routes need the draws made in between, and cleared counters at the start. The end
 * of the code picks the kernel to run.
 */
#include "puzzling/voterows.hpp"

#include <array>

#include "likelihood/kernels.hpp"
#include "puzzling/voterows_loop.hpp"

namespace kw {

namespace {

void readentries(const VoteRows& v) {
  readrows(v, [](const VoteRows& w, const RowPlaces& p, std::uint8_t* entries, std::uint32_t* counts) {
    for (int i = 0; i < w.nz; i++) {
      const std::uint32_t z = static_cast<std::uint32_t>(w.z[i]);
      const std::uint32_t up = z > p.lo, top = z > p.hi;
      // z enters the place as z, C(z, 2) or C(z, 3) by its sorted position; z = 6 between the pair
      // adds 15, above it 20.
      const std::uint32_t place = up ? (top ? p.above + w.zb3[i] : p.between + w.zb2[i]) : p.below + z;
      // Eight entries share a word: place 13 is word 1, shifted down by 20 bits.
      const std::uint32_t entry = (w.slice[place >> 3] >> (4 * (place & 7))) & 15;
      // Entry 7 with z above both gives 7 | 2 << 4 = 39.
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
        // Only drawing triples advance a rank, so the k-th of them in enumeration order gets draw
        // k.
        const std::uint32_t d = w.draws[w.order == RankOrder::rows ? base++ : ranks[i]++];
        star = high == 3;
        // A star uses the draw among three, a tie the draw among two; for high 0 the tie's partner
        // is sorted position 2 on draw 0 and 1 on draw 1.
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

std::uint32_t fusedrows(const VoteRows& v) {
  std::uint32_t listed = 0;
  const std::uint32_t nz = static_cast<std::uint32_t>(v.nz);
  for (int ix = 0; ix < v.nx; ix++)
    for (int iy = 0; iy < v.ny; iy++) {
      // Room for a whole row is demanded up front, since all nz triples may draw. As listed never
      // exceeds drawcapacity, the unsigned difference cannot wrap.
      if (v.drawcapacity - listed < nz) return listoverflow;
      const RowPlaces p(v, v.x[ix], v.y[iy]);
      const std::uint32_t row = static_cast<std::uint32_t>(ix) << 24 | static_cast<std::uint32_t>(iy) << 16;
      std::uint32_t xown = 0, yown = 0;
      for (std::uint32_t i = 0; i < nz; i++) {
        const std::uint32_t z = static_cast<std::uint32_t>(v.z[i]);
        const std::uint32_t up = z > p.lo, top = z > p.hi;
        const std::uint32_t place = up ? (top ? p.above + v.zb3[i] : p.between + v.zb2[i]) : p.below + z;
        const std::uint32_t entry = (v.slice[place >> 3] >> (4 * (place & 7))) & 15;
        const std::uint32_t where = up + top, low = entry & 3;
        if (low == 3) {
          // With ix 2, iy 1, i 5, where 1 and entry 7 the word is 0x02010157.
          v.drawlist[listed++] = row | i << 6 | where << 4 | entry;
          continue;
        }
        const std::uint32_t role = (p.roles >> (8 * where + 2 * low)) & 3;
        xown += role == 0;
        yown += role == 1;
        v.zown[i] += role == 2;
      }
      // Listed triples are absent from these sums; votelisted puts their votes in xlisted, ylisted
      // and zlisted.
      v.xcounts[ix] += xown;
      v.ycounts[iy] += yown;
    }
  return listed;
}

}  // namespace

// Leaves plain counts in ranks, whereas votelisted reads the same cells as next ranks, so they
// must be turned into starting ranks between the two calls.
void ranklisted(const VoteRows& v, std::uint32_t m) {
  const std::uint32_t* const list = v.drawlist;
  std::uint32_t* const ranks = v.ranks;
  const std::uint64_t stride = v.rankstride;
  for (std::uint32_t k = 0; k < m; k++) ranks[(list[k] >> 24) * stride + ((list[k] >> 6) & 1023)]++;
}

namespace {

// The role (0 x, 1 y, 2 z) of the partner a tie's draw d among two names,
// by (x < y) << 5 | where << 3 | left-out position << 1 | d.
constexpr std::array<std::uint8_t, 64> tieroletable() {
  std::array<std::uint8_t, 64> t{};
  for (std::uint32_t k = 0; k < 64; k++) {
    const std::uint32_t where = (k >> 3) & 3, high = (k >> 1) & 3;
    // Stars (high 3) keep role 0 here, which votelisted replaces by the star's own role.
    if (where > 2 || high > 2) continue;
    const std::uint32_t pos = (tiepartners >> (2 * (2 * high + (k & 1)))) & 3;
    // For k = 41 (x < y, where 1, high 0, d 1) the position is 1, the middle one, which z holds:
    // role 2.
    t[k] = static_cast<std::uint8_t>((voteroles((k >> 5) != 0) >> (8 * where + 2 * pos)) & 3);
  }
  return t;
}
constexpr std::array<std::uint8_t, 64> tieroles = tieroletable();

// What a listed triple adds to the packed counts of x, y and z by the role
// of its partner (0 x, 1 y, 2 z) and whether it is a star (bit 0).
struct ListedAdds {
  std::uint64_t x, y, z;
};
// The three fields are summed in one addition, which holds only while no count reaches
// 2^listedbits and carries into the next.
constexpr std::uint64_t packedone(bool named, bool star) {
  return (named ? 1u : 0u) | (star ? std::uint64_t{1} << listedbits : 0) |
         (named && star ? std::uint64_t{1} << (2 * listedbits) : 0);
}
constexpr std::array<ListedAdds, 6> listedaddtable() {
  std::array<ListedAdds, 6> t{};
  for (std::uint32_t role = 0; role < 3; role++)
    for (std::uint32_t star = 0; star < 2; star++)
      t[2 * role + star] = {packedone(role == 0, star != 0), packedone(role == 1, star != 0),
                            packedone(role == 2, star != 0)};
  return t;
}
constexpr std::array<ListedAdds, 6> listedadds = listedaddtable();

}  // namespace

void votelisted(const VoteRows& v, std::uint32_t m) {
  // Held here: the counters' stores could otherwise alias v's fields.
  const std::uint32_t* const list = v.drawlist;
  const std::uint8_t* const draws = v.draws;
  std::uint32_t* const ranks = v.ranks;
  const std::uint64_t rankstride = v.rankstride;
  const bool alongrows = v.order == RankOrder::rows;
  const std::uint32_t starroles = v.starroles;
  const int *const xs = v.x, *const ys = v.y;
  std::uint64_t *const xl = v.xlisted, *const yl = v.ylisted, *const zl = v.zlisted;
  for (std::uint32_t k = 0; k < m; k++) {
    const std::uint32_t item = list[k];
    const std::uint32_t iz = (item >> 6) & 1023, iy = (item >> 16) & 255, ix = item >> 24;
    // Along the rows the list is already in enumeration order, so k is the rank itself.
    const std::uint32_t d = draws[alongrows ? k : ranks[ix * rankstride + iz]++];
    const std::uint32_t star = (item & 12) == 12;
    // The shifts move where from bits 4-5 to 3-4 and high from bits 2-3 to 1-2, matching the index
    // of tieroletable.
    const std::uint32_t tie = tieroles[static_cast<std::uint32_t>(xs[ix] < ys[iy]) << 5 | (item & 0x30) >> 1 |
                                       (item & 12) >> 1 | (d & 1)];
    // The role of the partner: the tie's, or the star's by the draw among
    // three (chosen without a branch: stars and ties mix at random).
    const std::uint32_t role = tie ^ ((tie ^ ((starroles >> (d & 6)) & 3)) & (0u - star));
    // A star naming z takes element 5: z gains all three fields, x and y only the star field.
    const ListedAdds& add = listedadds[2 * role + star];
    xl[ix] += add.x;
    yl[iy] += add.y;
    zl[iz] += add.z;
  }
}

const VoteRowsKernel voterows_portable = {"portable", readentries, countvotes, fusedrows};

// The order matters: voterowskernel takes the last, and the portable entry keeps the list from
// being empty.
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
