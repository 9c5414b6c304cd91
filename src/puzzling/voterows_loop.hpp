// The loop over the rows of a vertex, shared by the kernels: each kernel's
// file includes it with its own row (internal to that file, so that code
// made for AVX2 never stands in for the portable code).
#pragma once

#include "puzzling/voterows.hpp"

namespace kw {
namespace {

// The constants of the row of x and y: the place in the slice of
// (z, lo, hi) less z, of (lo, z, hi) less C(z, 2), of (lo, hi, z) less
// C(z, 3), and the roles of the sorted positions.
struct RowPlaces {
  std::uint32_t lo, hi, below, between, above, roles;
  RowPlaces(const VoteRows& v, int x, int y) {
    lo = static_cast<std::uint32_t>(x < y ? x : y);
    hi = static_cast<std::uint32_t>(x < y ? y : x);
    below = v.b2[lo] + v.b3[hi];
    between = lo + v.b3[hi];
    above = lo + v.b2[hi];
    roles = voteroles(x < y);
  }
};

// Row(v, places, yz, xz, slow, cx, cy) counts one row: the triples where x
// pairs with x and with y into cx and cy, the per-z counters, and appends
// the slow triples (row and why left to the caller to fill) returning their
// number.
template <class Row>
int countrows(const VoteRows& v, std::uint32_t* row, SlowVote* slow, int room, Row rowcounts) {
  const std::uint32_t rows = static_cast<std::uint32_t>(v.nx) * static_cast<std::uint32_t>(v.ny);
  const std::uint32_t ny = static_cast<std::uint32_t>(v.ny);
  int slows = 0;
  std::uint32_t r = *row;
  for (; r < rows && room - slows >= v.nz; r++) {
    const std::uint32_t ix = r / ny, iy = r % ny;
    const RowPlaces places(v, v.x[ix], v.y[iy]);
    std::uint32_t cx = 0, cy = 0;
    const int got = rowcounts(v, places, v.yzpairs + v.stride * iy, v.xzpairs + v.stride * ix,
                              slow + slows, cx, cy);
    for (int s = 0; s < got; s++) slow[slows + s].row = r;
    slows += got;
    const std::uint32_t cz = static_cast<std::uint32_t>(v.nz - got) - cx - cy;
    v.xbonus[ix] += cx;
    v.xpenalty[ix] += cy + cz;
    v.ybonus[iy] += cy;
    v.ypenalty[iy] += cx + cz;
    v.xypairs[r] = cz;
  }
  *row = r;
  return slows;
}

}  // namespace
}  // namespace kw
