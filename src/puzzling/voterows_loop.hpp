// The loops over the rows of a vertex, shared by the kernels: each kernel's
// file includes it with its own rows (internal to that file, so that code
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

// What one row counts: the triples whose partner (of a star: the drawn
// one) is x and y, the stars, and the stars among the first two.
struct RowCounts {
  std::uint32_t x = 0, y = 0, stars = 0, xstars = 0, ystars = 0;
};

// Read(v, places, entries, counts) reads one row into its entries and adds
// its drawing triples by place in z's list to counts.
template <class Read>
void readrows(const VoteRows& v, Read readrow) {
  std::uint8_t* entries = v.entries;
  for (int ix = 0; ix < v.nx; ix++)
    for (int iy = 0; iy < v.ny; iy++, entries += v.stride)
      readrow(v, RowPlaces(v, v.x[ix], v.y[iy]), entries,
              v.ranks + v.rankstride * static_cast<std::uint64_t>(ix));
}

// Votes(v, roles, entries, ranks, base) counts one row into the per-z
// counters and the RowCounts it returns; the ranks of its drawing triples
// come from ranks or, along the rows, from base on.
template <class Votes>
void countrowvotes(const VoteRows& v, Votes rowvotes) {
  const std::size_t nx = static_cast<std::size_t>(v.nx), ny = static_cast<std::size_t>(v.ny);
  const std::uint8_t* entries = v.entries;
  std::uint32_t base = 0;
  for (std::size_t ix = 0; ix < nx; ix++) {
    std::uint32_t* const ranks = v.ranks + v.rankstride * ix;
    for (std::size_t iy = 0; iy < ny; iy++, entries += v.stride) {
      const std::uint32_t roles = voteroles(v.x[ix] < v.y[iy]);
      const RowCounts c = rowvotes(v, roles, entries, ranks, base);
      v.xcounts[ix] += c.x;
      v.xcounts[nx + ix] += c.stars;
      v.xcounts[2 * nx + ix] += c.xstars;
      v.ycounts[iy] += c.y;
      v.ycounts[ny + iy] += c.stars;
      v.ycounts[2 * ny + iy] += c.ystars;
    }
  }
}

}  // namespace
}  // namespace kw
