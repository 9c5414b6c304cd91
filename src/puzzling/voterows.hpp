// The votes of one vertex of an insertion, read in rows: two placed taxa x
// (of one list) and y (of another) fixed, the third taxon z running over the
// vertex's longest list, each vote read from the inserted taxon's slice
// (quartetvote.hpp) and counted without a branch. One kernel for any
// processor, one for AVX2 and one for AVX-512; all count alike.
//
// Triples whose entry names no one partner (ties, stars) take a draw each,
// in the order of the triples' enumeration (the vertex's upper list
// outermost, then the left and the right child's lists), whatever the order
// of the rows. So a vertex is read in two passes: the first reads each
// triple's entry from the slice into a row of bytes and counts the drawing
// triples by row block and place in z's list, which gives each its rank in
// the enumeration; the caller draws that many numbers; the second counts
// every vote from the bytes, taking each drawing triple's draw by its rank.
//
// Where few triples draw (DNA, protein) one pass does: it counts the votes
// of the triples with one partner at once and lists the drawing ones; their
// ranks and votes follow from the list (ranklisted, votelisted).
#pragma once

#include <cstdint>
#include <vector>

namespace kw {

// Lanes per step of the kernels: z's list is padded to a multiple of it.
constexpr int voterowlanes = 8;

// How the rank of a drawing triple follows from the first pass.
enum class RankOrder : std::uint8_t {
  rows,   // z's list is the innermost of the enumeration: ranks run along the rows
  table,  // ranks[ix rankstride + iz] holds the next rank of (row block ix, place iz)
};

// One vertex's lists, and its counters (all cleared by the caller).
struct VoteRows {
  const std::uint32_t* slice = nullptr;  // the inserted taxon's slice
  const std::uint32_t* b2 = nullptr;     // C(s, 2), C(s, 3) by taxon
  const std::uint32_t* b3 = nullptr;
  const int* x = nullptr;  // the taxa of x's and y's lists
  const int* y = nullptr;
  int nx = 0, ny = 0;
  const std::int32_t* z = nullptr;     // the taxa of z's list, padded with zeros
  const std::uint32_t* zb2 = nullptr;  // C(z, 2) and C(z, 3) of each
  const std::uint32_t* zb3 = nullptr;
  int nz = 0;
  std::uint64_t stride = 0;
  // The entries of row r at entries[r stride ...]: the slice entry in the
  // low four bits, where z lies against the row's pair above them (0 below
  // both, 1 between, 2 above). Sixteen bytes readable from each row.
  std::uint8_t* entries = nullptr;
  // The first pass adds the drawing triples of row block ix at place iz
  // to ranks[ix rankstride + iz]; the second takes ranks from there (or
  // along the rows) and the draw of rank r from draws[r]: bit 0 the draw
  // among two, bits 1-2 among three (four bytes readable from each).
  RankOrder order = RankOrder::rows;
  std::uint32_t* ranks = nullptr;
  std::uint64_t rankstride = 0;
  const std::uint8_t* draws = nullptr;
  // Of a star, which of x, y, z (0, 1, 2) the draw among three names, two
  // bits per draw.
  std::uint32_t starroles = 0;
  // The single pass lists each drawing triple here, in the order of the
  // rows: its byte as in entries (bits 0-5), its place in z's list (bits
  // 6-15), in y's (16-23) and in x's (24-31). Room for drawcapacity words.
  std::uint32_t* drawlist = nullptr;
  std::uint32_t drawcapacity = 0;
  // What the listed triples add, by taxon of each list, packed in
  // listedbits each: the triples naming it, the stars, the stars naming it.
  std::uint64_t* xlisted = nullptr;
  std::uint64_t* ylisted = nullptr;
  std::uint64_t* zlisted = nullptr;
  // Counts by taxon of each list, three blocks of nx (ny) entries: the
  // triples whose partner (of a star: the drawn one) is this taxon, the
  // stars (missing votes), and the stars among the first. Of z's list the
  // same in three arrays. The pair a triple counts for is that of its two
  // taxa other than the partner.
  std::uint32_t* xcounts = nullptr;
  std::uint32_t* ycounts = nullptr;
  std::uint32_t* zown = nullptr;
  std::uint32_t* zmissing = nullptr;
  std::uint32_t* zstarown = nullptr;
};

// The two passes over all nx ny rows.
struct VoteRowsKernel {
  const char* name;
  void (*readentries)(const VoteRows& v);
  void (*countvotes)(const VoteRows& v);
  // The single pass: counts the votes of the triples with one partner and
  // returns how many it listed, or listoverflow when the list would pass
  // its room (the counters are then partly counted).
  std::uint32_t (*fusedrows)(const VoteRows& v);
};

constexpr std::uint32_t listoverflow = UINT32_MAX;

// The lists of a vertex the single pass can take: places that fit the
// list's words (and a taxon meets fewer than 2^listedbits triples).
constexpr bool fusedfits(int nx, int ny, int nz) { return nx < 256 && ny < 256 && nz < 1024; }

constexpr int listedbits = 21;
constexpr std::uint64_t listedmask = (std::uint64_t{1} << listedbits) - 1;

// After the single pass: adds the m listed triples to their blocks' counts
// in ranks (RankOrder::table), as the first of the two passes does.
void ranklisted(const VoteRows& v, std::uint32_t m);

// After the draws: counts the votes of the m listed triples into the
// listed counts, each taking its draw by its rank.
void votelisted(const VoteRows& v, std::uint32_t m);

extern const VoteRowsKernel voterows_portable;
extern const VoteRowsKernel voterows_avx2;
extern const VoteRowsKernel voterows_avx512;

// The kernels this processor can run, the portable one first.
std::vector<const VoteRowsKernel*> voterowskernels();

// The kernel for this processor: the last of voterowskernels(), unless
// KW_NOSIMD is set (the portable one).
const VoteRowsKernel& voterowskernel();

// The role of each sorted position of (x, y, z) for z below both (where
// 0), between (1) and above (2): two bits at 8 where + 2 position, 0 for x,
// 1 for y, 2 for z.
constexpr std::uint32_t voteroles(bool xfirst) {
  const std::uint32_t lo = xfirst ? 0 : 1, hi = 1 - lo;
  const std::uint32_t w0 = 2 | lo << 2 | hi << 4;
  const std::uint32_t w1 = lo | 2u << 2 | hi << 4;
  const std::uint32_t w2 = lo | hi << 2 | 2u << 4;
  return w0 | w1 << 8 | w2 << 16;
}

// The sorted position of the partner of a two-topology code whose left-out
// position is h, by the draw d among two (1 takes the smaller taxon): two
// bits at 2 (2 h + d).
constexpr std::uint32_t tiepartners = 2 | 1u << 2 | 2u << 4 | 0u << 6 | 1u << 8 | 0u << 10;

// The draw among two and three of one number u of the stream, as
// randominteger(2) and randominteger(3) take it.
inline std::uint8_t drawbyte(double u) {
  return static_cast<std::uint8_t>(static_cast<int>(u * 2) | static_cast<int>(u * 3) << 1);
}

}  // namespace kw
