// The AVX2 kernel of the rows of votes: eight entries of z's list at a
// time. Compiled for AVX2 and called only where the processor has it.
#include <immintrin.h>

#include <array>

#include "puzzling/voterows.hpp"
#include "puzzling/voterows_loop.hpp"

namespace kw {

namespace {

__m256i broadcast(std::uint32_t u) { return _mm256_set1_epi32(static_cast<int>(u)); }

unsigned bits(__m256i m) { return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m))); }

std::uint32_t popcount(unsigned m) { return static_cast<std::uint32_t>(__builtin_popcount(m)); }

// Subtracts m (0 or -1 a lane) from the eight counters at q.
void sub(std::uint32_t* q, __m256i m) {
  __m256i* a = reinterpret_cast<__m256i*>(q);
  _mm256_storeu_si256(a, _mm256_sub_epi32(_mm256_loadu_si256(a), m));
}

// For eight bits, the number of bits set below each: a byte a lane.
constexpr std::array<std::uint64_t, 256> belowcounts() {
  std::array<std::uint64_t, 256> t{};
  for (unsigned m = 0; m < 256; m++)
    for (unsigned lane = 0, below = 0; lane < 8; below += (m >> lane) & 1, lane++)
      t[m] |= static_cast<std::uint64_t>(below) << (8 * lane);
  return t;
}
constexpr std::array<std::uint64_t, 256> prefixcounts = belowcounts();

// -1 a lane for the places i.. of a list of nz before its end.
__m256i livelanes(int nz, int i) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(nz - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// -1 a lane where the entry names no one partner.
__m256i drawinglanes(__m256i live, __m256i entry) {
  const __m256i three = _mm256_set1_epi32(3);
  return _mm256_and_si256(live, _mm256_cmpeq_epi32(_mm256_and_si256(entry, three), three));
}

// The 4-bit slice entries of eight places of z's list from i on, with where
// z lies against the row's pair: up where above the smaller, top where above
// the larger.
struct SliceEntries {
  __m256i entry, up, top;
};
SliceEntries sliceentries(const std::int32_t* zs, const std::uint32_t* zb2s, const std::uint32_t* zb3s,
                          const int* words, int i, __m256i lo, __m256i hi, __m256i below, __m256i between,
                          __m256i above) {
  const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zs + i));
  const __m256i zb2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zb2s + i));
  const __m256i zb3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(zb3s + i));
  const __m256i up = _mm256_cmpgt_epi32(z, lo), top = _mm256_cmpgt_epi32(z, hi);
  __m256i place = _mm256_blendv_epi8(_mm256_add_epi32(below, z), _mm256_add_epi32(between, zb2), up);
  place = _mm256_blendv_epi8(place, _mm256_add_epi32(above, zb3), top);
  const __m256i word = _mm256_i32gather_epi32(words, _mm256_srli_epi32(place, 3), 4);
  const __m256i entry = _mm256_and_si256(
      _mm256_srlv_epi32(word, _mm256_slli_epi32(_mm256_and_si256(place, _mm256_set1_epi32(7)), 2)),
      _mm256_set1_epi32(15));
  return {entry, up, top};
}

void readentries(const VoteRows& v) {
  readrows(v, [](const VoteRows& w, const RowPlaces& p, std::uint8_t* entries, std::uint32_t* counts) {
    const __m256i lo = broadcast(p.lo), hi = broadcast(p.hi);
    const __m256i below = broadcast(p.below), between = broadcast(p.between), above = broadcast(p.above);
    const __m256i zero = _mm256_setzero_si256();
    // The low byte of each lane, to the low eight bytes.
    const __m256i bytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                                           12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const int nz = w.nz;
    const std::int32_t* const zs = w.z;
    const std::uint32_t* const zb2s = w.zb2;
    const std::uint32_t* const zb3s = w.zb3;
    const int* const words = reinterpret_cast<const int*>(w.slice);
    for (int i = 0; i < nz; i += voterowlanes) {
      const auto [entry, up, top] = sliceentries(zs, zb2s, zb3s, words, i, lo, hi, below, between, above);
      sub(counts + i, drawinglanes(livelanes(nz, i), entry));
      // where = -(up + top), above the entry.
      const __m256i packed = _mm256_shuffle_epi8(
          _mm256_or_si256(entry, _mm256_slli_epi32(_mm256_sub_epi32(zero, _mm256_add_epi32(up, top)), 4)), bytes);
      const __m256i low8 = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 1, 1, 1, 1, 1));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(entries + i), _mm256_castsi256_si128(low8));
    }
  });
}

void countvotes(const VoteRows& v) {
  countrowvotes(v, [](const VoteRows& w, std::uint32_t rolebits, const std::uint8_t* entries, std::uint32_t* ranks,
                      std::uint32_t& base) {
    const __m256i roles = broadcast(rolebits), starroles = broadcast(w.starroles);
    const __m256i tie = broadcast(tiepartners);
    const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2), three = _mm256_set1_epi32(3);
    const __m256i zero = _mm256_setzero_si256();
    // Held here: the counters' stores could otherwise alias w's fields.
    const int* const draws = reinterpret_cast<const int*>(w.draws);
    const bool alongrows = w.order == RankOrder::rows;
    const int nz = w.nz;
    std::uint32_t* const zown = w.zown;
    std::uint32_t* const zmissing = w.zmissing;
    std::uint32_t* const zstarown = w.zstarown;
    std::uint32_t drawn = base;
    RowCounts c;
    for (int i = 0; i < nz; i += voterowlanes) {
      const __m256i byte = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(entries + i)));
      const __m256i entry = _mm256_and_si256(byte, _mm256_set1_epi32(15));
      // The role's bits at 8 where + 2 position.
      const __m256i where8 = _mm256_and_si256(_mm256_srli_epi32(byte, 1), _mm256_set1_epi32(24));
      const __m256i live = livelanes(nz, i);
      const __m256i drawing = drawinglanes(live, entry);
      const unsigned drawbits = bits(drawing);
      __m256i rank;
      if (alongrows) {
        rank = _mm256_add_epi32(broadcast(drawn), _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(
                                                      static_cast<long long>(prefixcounts[drawbits]))));
        drawn += popcount(drawbits);
      } else {
        rank = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ranks + i));
        sub(ranks + i, drawing);
      }
      const __m256i d = _mm256_mask_i32gather_epi32(zero, draws, rank, drawing, 1);
      const __m256i low = _mm256_and_si256(entry, three);
      const __m256i high = _mm256_srli_epi32(entry, 2);
      const __m256i star = _mm256_and_si256(drawing, _mm256_cmpeq_epi32(high, three));
      // The partner's sorted position: the entry's, or of a tie the draw's.
      const __m256i tiepos = _mm256_and_si256(
          _mm256_srlv_epi32(tie, _mm256_slli_epi32(_mm256_add_epi32(_mm256_add_epi32(high, high),
                                                                    _mm256_and_si256(d, one)),
                                                   1)),
          three);
      const __m256i pos = _mm256_blendv_epi8(low, tiepos, drawing);
      __m256i role = _mm256_and_si256(
          _mm256_srlv_epi32(roles, _mm256_add_epi32(where8, _mm256_slli_epi32(pos, 1))), three);
      const __m256i starrole = _mm256_and_si256(
          _mm256_srlv_epi32(starroles, _mm256_and_si256(d, _mm256_set1_epi32(6))), three);
      role = _mm256_blendv_epi8(role, starrole, star);
      const __m256i mx = _mm256_cmpeq_epi32(role, zero), my = _mm256_cmpeq_epi32(role, one);
      const __m256i mz = _mm256_cmpeq_epi32(role, two);
      sub(zown + i, mz);
      sub(zmissing + i, star);
      sub(zstarown + i, _mm256_and_si256(star, mz));
      const unsigned livebits = bits(live), stars = bits(star);
      const unsigned bx = livebits & bits(mx), by = livebits & bits(my);
      c.x += popcount(bx);
      c.y += popcount(by);
      c.xstars += popcount(bx & stars);
      c.ystars += popcount(by & stars);
      c.stars += popcount(stars);
    }
    base = drawn;
    return c;
  });
}

// For eight bits, the lanes of the bits set in order, a byte each: the
// permutation that packs those lanes to the front.
constexpr std::array<std::uint64_t, 256> packorders() {
  std::array<std::uint64_t, 256> t{};
  for (unsigned m = 0; m < 256; m++)
    for (unsigned lane = 0, k = 0; lane < 8; lane++)
      if ((m >> lane) & 1) t[m] |= static_cast<std::uint64_t>(lane) << (8 * k++);
  return t;
}
constexpr std::array<std::uint64_t, 256> packorder = packorders();

// The single pass over eight places of z's list from i on, lanes past the
// list's end masked off by live: adds the triples naming the smaller and
// the larger of x and y to lown and hown, those naming z to zown, and lists
// the drawing ones (items: the row's and the places' bits) at list +
// listed.
struct FusedRow {
  __m256i lo, hi, below, between, above;
  const std::int32_t* zs;
  const std::uint32_t *zb2s, *zb3s;
  const int* words;
  std::uint32_t* zown;
  std::uint32_t* list;

  void lanes(int i, unsigned live, __m256i items, std::uint32_t& lown, std::uint32_t& hown,
             std::uint32_t& listed) const {
    const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2), three = _mm256_set1_epi32(3);
    const auto [entry, up, top] = sliceentries(zs, zb2s, zb3s, words, i, lo, hi, below, between, above);
    const __m256i low = _mm256_and_si256(entry, three);
    // The sorted positions of the smaller, the larger and z: z's is where
    // it lies, 0 below both, 1 between, 2 above. A drawing entry (low 3)
    // names none of them.
    const __m256i where = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), up), top);
    const __m256i mlo = _mm256_cmpeq_epi32(low, _mm256_add_epi32(one, up));
    const __m256i mhi = _mm256_cmpeq_epi32(low, _mm256_add_epi32(two, top));
    sub(zown + i, _mm256_cmpeq_epi32(low, where));
    lown += popcount(bits(mlo) & live);
    hown += popcount(bits(mhi) & live);
    const unsigned drawing = bits(_mm256_cmpeq_epi32(low, three)) & live;
    const __m256i item = _mm256_or_si256(_mm256_or_si256(entry, _mm256_slli_epi32(where, 4)), items);
    const __m256i order = _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(packorder[drawing])));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(list + listed), _mm256_permutevar8x32_epi32(item, order));
    listed += popcount(drawing);
  }
};

std::uint32_t fusedrows(const VoteRows& v) {
  // The places' bits of the items of eight lanes, and from one step to the next.
  const __m256i lanes6 = _mm256_setr_epi32(0, 64, 128, 192, 256, 320, 384, 448);
  const __m256i step6 = _mm256_set1_epi32(voterowlanes << 6);
  const int nz = v.nz, full = nz / voterowlanes * voterowlanes;
  const unsigned lastlive = (1u << (nz - full)) - 1;
  FusedRow f;
  f.zs = v.z;
  f.zb2s = v.zb2;
  f.zb3s = v.zb3;
  f.words = reinterpret_cast<const int*>(v.slice);
  f.zown = v.zown;
  f.list = v.drawlist;
  std::uint32_t listed = 0;
  for (int ix = 0; ix < v.nx; ix++)
    for (int iy = 0; iy < v.ny; iy++) {
      if (v.drawcapacity - listed < v.stride) return listoverflow;
      const int x = v.x[ix], y = v.y[iy];
      const RowPlaces p(v, x, y);
      f.lo = broadcast(p.lo);
      f.hi = broadcast(p.hi);
      f.below = broadcast(p.below);
      f.between = broadcast(p.between);
      f.above = broadcast(p.above);
      __m256i items = _mm256_add_epi32(
          broadcast(static_cast<std::uint32_t>(ix) << 24 | static_cast<std::uint32_t>(iy) << 16), lanes6);
      // The triples naming the smaller and the larger of x and y.
      std::uint32_t lown = 0, hown = 0;
      int i = 0;
      for (; i < full; i += voterowlanes, items = _mm256_add_epi32(items, step6))
        f.lanes(i, 255u, items, lown, hown, listed);
      if (i < nz) f.lanes(i, lastlive, items, lown, hown, listed);
      v.xcounts[ix] += x < y ? lown : hown;
      v.ycounts[iy] += x < y ? hown : lown;
    }
  return listed;
}

}  // namespace

const VoteRowsKernel voterows_avx2 = {"avx2", readentries, countvotes, fusedrows};

}  // namespace kw
