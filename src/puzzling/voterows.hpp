// One row of the votes of an insertion: two placed taxa x and y fixed, the
// third taxon z running over a list of placed taxa (the largest of the three
// lists met at a vertex), each vote read from the inserted taxon's slice
// (quartetvote.hpp) and counted without a branch. One kernel for any
// processor and one for AVX2; both count alike.
#pragma once

#include <cstdint>

namespace kw {

// Lanes per step of the kernels: the lists are padded to a multiple of it.
constexpr int voterowlanes = 8;

// What the rows of one vertex share. The lists of z are padded with zeros
// to a multiple of voterowlanes; the counters are per entry of z's list.
struct VoteRows {
  const std::uint32_t* slice = nullptr;  // the inserted taxon's slice
  const std::uint32_t* b2 = nullptr;     // C(s, 2), C(s, 3) by taxon
  const std::uint32_t* b3 = nullptr;
  const std::int32_t* z = nullptr;    // the taxa of z's list
  const std::uint32_t* zb2 = nullptr;  // C(z, 2) and C(z, 3) of each
  const std::uint32_t* zb3 = nullptr;
  int nz = 0;                      // entries of z's list
  std::uint32_t* zbonus = nullptr;   // x pairs with z
  std::uint32_t* zpenalty = nullptr; // x pairs with x or y
  std::uint32_t* xpairs = nullptr;   // x pairs with y: a count of the pair (x, z)
};

// The counts of one row: x pairs with x, with y, with z; the entries with
// code 3 are listed (indices into z's list, increasing) in slow and not
// counted. ypairs (per entry of z's list) counts the pair (y, z) of the
// triples where x pairs with x. Returns the number of slow entries.
using VoteRowFunction = int (*)(const VoteRows& v, int x, int y, std::uint32_t* ypairs,
                                std::uint32_t count[3], int* slow);

int voterow_portable(const VoteRows& v, int x, int y, std::uint32_t* ypairs,
                     std::uint32_t count[3], int* slow);
int voterow_avx2(const VoteRows& v, int x, int y, std::uint32_t* ypairs, std::uint32_t count[3],
                 int* slow);

// The kernel for this processor: AVX2 where it has it, unless KW_NOSIMD
// is set.
VoteRowFunction voterowfunction();

// The role of each sorted position of (x, y, z) for z below both (where
// 0), between (1) and above (2): two bits at 8 where + 2 position, 0 for x,
// 1 for y, 2 for z, and 3 at position 3 (a slice entry of no one partner).
constexpr std::uint32_t voteroles(bool xfirst) {
  const std::uint32_t lo = xfirst ? 0 : 1, hi = 1 - lo;
  const std::uint32_t w0 = 2 | lo << 2 | hi << 4 | 3u << 6;
  const std::uint32_t w1 = lo | 2u << 2 | hi << 4 | 3u << 6;
  const std::uint32_t w2 = lo | hi << 2 | 2u << 4 | 3u << 6;
  return w0 | w1 << 8 | w2 << 16;
}

}  // namespace kw
