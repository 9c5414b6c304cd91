// The votes of one vertex of an insertion, read in rows: two placed taxa x
// (of one list) and y (of another) fixed, the third taxon z running over the
// vertex's longest list, each vote read from the inserted taxon's slice
// (quartetvote.hpp) and counted without a branch. One kernel for any
// processor and one for AVX2; both count alike.
#pragma once

#include <cstdint>

namespace kw {

// Lanes per step of the kernels: z's list is padded to a multiple of it.
constexpr int voterowlanes = 8;

// A triple whose slice entry names no one partner: its row (ix |y| + iy),
// its place in z's list, and which of x, y, z (0, 1, 2) the taxon is that
// x pairs with in neither topology of a two-topology code, or 3 for a star
// or another code.
struct SlowVote {
  std::uint32_t row;
  std::uint16_t z;
  std::uint8_t why;
};

// One vertex's lists, and its counters (all cleared by the caller). The
// per-z rows of xpairs and ypairs are `stride` entries apart.
struct VoteRows {
  const std::uint32_t* slice = nullptr;  // the inserted taxon's slice
  const std::uint32_t* b2 = nullptr;     // C(s, 2), C(s, 3) by taxon
  const std::uint32_t* b3 = nullptr;
  const int* x = nullptr;  // the taxa of x's and y's lists
  const int* y = nullptr;
  int nx = 0, ny = 0;
  const std::int32_t* z = nullptr;    // the taxa of z's list, padded with zeros
  const std::uint32_t* zb2 = nullptr;  // C(z, 2) and C(z, 3) of each
  const std::uint32_t* zb3 = nullptr;
  int nz = 0;
  std::uint64_t stride = 0;
  // Counts of the triples that name one partner, by taxon of each list:
  // x pairs with this taxon (bonus) or with another (penalty).
  std::uint32_t *xbonus = nullptr, *xpenalty = nullptr;
  std::uint32_t *ybonus = nullptr, *ypenalty = nullptr;
  std::uint32_t* zpenalty = nullptr;
  // Counts of the pairs without x's partner: (x, y) by row, (x, z) by x
  // and z, (y, z) by y and z.
  std::uint32_t* xypairs = nullptr;
  std::uint32_t* xzpairs = nullptr;
  std::uint32_t* yzpairs = nullptr;
};

// Counts the rows from *row on, listing their slow triples in slow, until
// all nx ny rows are done or fewer than nz places of room are left; sets
// *row to the first row not done and returns the number listed.
using VoteRowsFunction = int (*)(const VoteRows& v, std::uint32_t* row, SlowVote* slow, int room);

int voterows_portable(const VoteRows& v, std::uint32_t* row, SlowVote* slow, int room);
int voterows_avx2(const VoteRows& v, std::uint32_t* row, SlowVote* slow, int room);

// The kernel for this processor: AVX2 where it has it, unless KW_NOSIMD
// is set.
VoteRowsFunction voterowsfunction();

// The role of each sorted position of (x, y, z) for z below both (where
// 0), between (1) and above (2): two bits at 8 where + 2 position, 0 for x,
// 1 for y, 2 for z, and 3 at position 3 (a slice entry of no one partner,
// or the high bits of a star's).
constexpr std::uint32_t voteroles(bool xfirst) {
  const std::uint32_t lo = xfirst ? 0 : 1, hi = 1 - lo;
  const std::uint32_t w0 = 2 | lo << 2 | hi << 4 | 3u << 6;
  const std::uint32_t w1 = lo | 2u << 2 | hi << 4 | 3u << 6;
  const std::uint32_t w2 = lo | hi << 2 | 2u << 4 | 3u << 6;
  return w0 | w1 << 8 | w2 << 16;
}

}  // namespace kw
