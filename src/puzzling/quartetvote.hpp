// Reading the vote of one quartet for the taxon being inserted: the stored
// code of {a, b, c, x} names the taxon among a, b, c that x pairs with, or
// leaves it to a draw. Also the taxa's vote slices, the same votes laid out
// per inserted taxon so that an insertion reads them in a small block.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/random.hpp"
#include "base/settings.hpp"
#include "quartets/quartetnum.hpp"
#include "quartets/store.hpp"

namespace kw {

// The votes of all quartets seen from each taxon x: for three other taxa
// s0 < s1 < s2, at position p = s0 + C(s1,2) + C(s2,3) of x's slice, four
// bits (bits 4(p mod 8) and up of word p / 8). Where the stored code
// supports one topology, the low two hold the sorted position (0, 1, 2) of
// the taxon that x pairs with and the high two are 0. Otherwise the low two
// are 3 and the high two say why: 0, 1, 2 for a code of two topologies,
// naming the sorted position of the taxon that x pairs with in neither; 3
// for a star (code 7), a missing quartet where subsets are read (which
// votes as a star), or any other code, which sets `others` (the steps then
// read the store). n C(n,3) / 2 bytes in all, built once per run by
// makequartetvotes. Where they would take too much memory, each insertion
// fills, in a slice of its own, the entries of the placed taxa's triples
// from the store (fillplacedentries) and reads them alike.
struct QuartetVotes {
  int n = 0;                  // taxa the slices are made for; 0 when there are none
  std::uint64_t words = 0;    // 32-bit words per slice
  bool others = false;        // some quartet's code is none of those above
  bool perinsertion = false;  // no slices kept: each insertion fills its own
  std::vector<std::uint32_t> codes;
  // Per insertion, where they fit too: each taxon x's quartets as their
  // smallest taxon, which the store scatters, as a block of its own at byte
  // smallestat[x]: (x, s0, s1, s2) at (s0-x-1) + C(s1-x-1, 2) + C(s2-x-1, 3),
  // two codes a byte.
  std::vector<unsigned char> smallest;
  std::vector<std::uint64_t> smallestat;
  std::vector<std::uint32_t> b2, b3;  // C(s, 2) and C(s, 3) for s < n
  const std::uint32_t* slice(int x) const {
    return codes.data() + words * static_cast<std::uint64_t>(x);
  }
};
// The entry of position p of a slice.
inline unsigned sliceentry(const std::uint32_t* slice, std::uint32_t p) {
  return (slice[p >> 3] >> (4 * (p & 7))) & 15;
}

// Bytes the slices of n taxa take, and one slice.
std::uint64_t quartetvotesbytes(int n);
std::uint64_t insertionslicebytes(int n);

// How the steps of n taxa on `threads` threads read the votes: the taxa's
// slices where they take at most `limit` bytes, else a slice per thread
// filled at each insertion where those take at most `limit` bytes, else the
// store itself.
enum class QuartetVotesLayout { slices, perinsertion, store };
QuartetVotesLayout quartetvoteslayout(int n, std::uint64_t limit, int threads);

// Bytes of the blocks of quartets by smallest taxon (QuartetVotes::
// smallest) where the layout is per insertion and they fit the limit with
// the threads' slices; else 0.
std::uint64_t smallestcodesbytes(int n, std::uint64_t limit, int threads);

// The votes of n taxa from store in the layout quartetvoteslayout gives,
// made on `threads` threads: the slices (or, per insertion, the
// combination numbers and whether some code halts the steps), or none (n
// 0). All three layouts give the same results.
QuartetVotes makequartetvotes(const QuartetStore& store, int n, std::uint64_t limit, int threads);

// Writes x's entries of the triples of the k placed taxa (ascending,
// without x) into slice at their places in x's slice, from the store's
// codes (or votes.smallest where made); the other entries are left as they are.
void fillplacedentries(const QuartetStore& store, const QuartetVotes& votes, const int* placed, int k, int x,
                       std::uint32_t* slice);

[[noreturn]] void quartetvotehalt(int status);

// Names partner q among a, b, c and the other two as p1, p2.
inline void setpartner(int q, int a, int b, int c, int* p1, int* p2, int* partner) {
  *partner = q;
  if (q == a) {
    *p1 = b;
    *p2 = c;
  } else if (q == b) {
    *p1 = c;
    *p2 = a;
  } else {
    *p1 = a;
    *p2 = b;
  }
}

// The body of checkquartet (pstep.hpp), inlined into the counting loops of
// an insertion, which call it once per triple of placed taxa (or once per
// triple whose slice entry is 3).
[[gnu::always_inline]] inline int readvote(const QuartetStore& store, int a, int b, int c, int x,
                                            int* p1, int* p2, int* partner, int rootqonly,
                                            RandomStream& rs) {
  auto drawpartner = [&] {
    int r = randominteger(3, rs);
    setpartner(r == 0 ? a : r == 1 ? b : c, a, b, c, p1, p2, partner);
  };
  const int og = settings.outgroup;
  if (rootqonly && a != og && b != og && c != og && x != og) {
    drawpartner();
    return 0;
  }
  // Sorted by a fixed network of five compare-exchanges.
  int s[4] = {a, b, c, x};
  auto order2 = [&s](int i, int j) {
    int lo = std::min(s[i], s[j]), hi = std::max(s[i], s[j]);
    s[i] = lo;
    s[j] = hi;
  };
  order2(0, 1);
  order2(2, 3);
  order2(0, 2);
  order2(1, 3);
  order2(1, 2);
  const int px = (a < x) + (b < x) + (c < x);
  // pairedwith[k][i]: the position paired with position i of the sorted
  // quartet in topology k (code bit 1 << k).
  static const int pairedwith[3][4] = {{1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
  const int code = readsortedquartet(store, s[0], s[1], s[2], s[3]);
  switch (code) {
    case 1:
    case 2:
    case 4: {
      int k = code == 1 ? 0 : code == 2 ? 1 : 2;
      setpartner(s[pairedwith[k][px]], a, b, c, p1, p2, partner);
      return code;
    }
    case 3:
    case 5:
    case 6: {
      int k1 = code == 6 ? 1 : 0;
      int k2 = code == 3 ? 1 : 2;
      // Positions grow with taxon numbers: the first candidate of the lower
      // position is the smaller taxon.
      int i1 = pairedwith[k1][px], i2 = pairedwith[k2][px];
      int smaller = s[i1 < i2 ? i1 : i2], larger = s[i1 < i2 ? i2 : i1];
      int chosen = randominteger(2, rs) == 1 ? smaller : larger;
      int other = chosen == smaller ? larger : smaller;
      int third = a != smaller && a != larger ? a : b != smaller && b != larger ? b : c;
      *partner = chosen;
      *p1 = other;
      *p2 = third;
      return code;
    }
    case 7:
      drawpartner();
      return 7;
    case 0:
    case 8:
    case 15:
      if (settings.readsubset_optn) {
        drawpartner();
        return code;
      }
      std::printf(
          "\n\n\nHALT: PLEASE REPORT ERROR K1 TO DEVELOPERS: empty (%d,%d,%d,%d) = %ld (missing "
          "quartets are not expected here)\n\n\n",
          s[0], s[1], s[2], s[3], static_cast<long>(quart2num(s[0], s[1], s[2], s[3])));
      quartetvotehalt(999);
    default:
      std::printf("\n\n\nHALT: PLEASE REPORT ERROR K2 TO DEVELOPERS (%d,%d,%d,%d) = %ld (%d)\n\n\n",
                  s[0], s[1], s[2], s[3], static_cast<long>(quart2num(s[0], s[1], s[2], s[3])),
                  code);
      quartetvotehalt(999);
  }
}

}  // namespace kw
