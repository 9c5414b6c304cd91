// The AVX-512 kernel of the rows of votes: sixteen entries of z's list at a
// time, the lanes past the list's end masked off. Compiled for AVX-512F and
// called only where the processor has it.
// GCC 12 warns of the undefined vectors its own AVX-512 headers pass on.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "puzzling/voterows.hpp"
#include "puzzling/voterows_loop.hpp"

namespace kw {

namespace {

// Reads the 4-bit entry of every triple of a row x, y with the listed z, and counts which of the
// three each entry names, sixteen z at a time. There are two ways through: readentries unpacks the
// entries into bytes and counts the drawing ones, after which countvotes turns those bytes and the
// drawn bytes into votes; fusedrows does the lookup and the plain votes in one pass and only lists
// the drawing triples. An entry whose low two bits are 3 is a drawing one; otherwise they give a
// sorted position. The shared loops walk the rows for the first way, and the table at the end
// hands out all three functions.
constexpr int lanes = 16;

__m512i broadcast(std::uint32_t u) { return _mm512_set1_epi32(static_cast<int>(u)); }

std::uint32_t popcount(__mmask16 m) { return static_cast<std::uint32_t>(__builtin_popcount(m)); }

// Adds 1 to the counters at q in the lanes of m.
void add(std::uint32_t* q, __mmask16 m) {
  // Lanes outside m are neither read nor written, so q may point at fewer than sixteen counters at
  // the end of a list.
  const __m512i v = _mm512_maskz_loadu_epi32(m, q);
  _mm512_mask_storeu_epi32(q, m, _mm512_add_epi32(v, _mm512_set1_epi32(1)));
}

// The places i.. of z's list before its end.
__mmask16 livelanes(const VoteRows& w, int i) {
  // Callers keep i below nz, so the shift is 1 to 15 here. With nz 20 and i 16, four places are
  // left and the mask is 0b1111.
  return w.nz - i >= lanes ? __mmask16(0xFFFF) : static_cast<__mmask16>((1u << (w.nz - i)) - 1);
}

void readentries(const VoteRows& v) {
  readrows(v, [](const VoteRows& w, const RowPlaces& p, std::uint8_t* entries, std::uint32_t* counts) {
    const __m512i lo = broadcast(p.lo), hi = broadcast(p.hi);
    const __m512i below = broadcast(p.below), between = broadcast(p.between), above = broadcast(p.above);
    const __m512i three = _mm512_set1_epi32(3), fifteen = _mm512_set1_epi32(15);
    const __m512i sixteen = _mm512_set1_epi32(16);
    for (int i = 0; i < w.nz; i += lanes) {
      const __mmask16 live = livelanes(w, i);
      const __m512i z = _mm512_maskz_loadu_epi32(live, w.z + i);
      const __m512i zb2 = _mm512_maskz_loadu_epi32(live, w.zb2 + i);
      const __m512i zb3 = _mm512_maskz_loadu_epi32(live, w.zb3 + i);
      const __mmask16 up = _mm512_cmpgt_epi32_mask(z, lo), top = _mm512_cmpgt_epi32_mask(z, hi);
      // All three candidate places are computed and the masks choose: below + z up to lo, between
      // + zb2 above lo, above + zb3 above hi. A lane in top is also in up, so the second blend
      // must come last.
      __m512i place = _mm512_mask_blend_epi32(up, _mm512_add_epi32(below, z), _mm512_add_epi32(between, zb2));
      place = _mm512_mask_blend_epi32(top, place, _mm512_add_epi32(above, zb3));
      // Eight entries share a 32-bit word: place 21 is in word 2, shifted down by 5 * 4 = 20 bits.
      // Lanes past the end fetch nothing, as their place means nothing.
      const __m512i word =
          _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), live, _mm512_srli_epi32(place, 3), w.slice, 4);
      __m512i entry = _mm512_and_si512(
          _mm512_srlv_epi32(word, _mm512_slli_epi32(_mm512_and_si512(place, _mm512_set1_epi32(7)), 2)), fifteen);
      add(counts + i, _mm512_mask_cmpeq_epi32_mask(live, _mm512_and_si512(entry, three), three));
      // where above the entry.
      entry = _mm512_mask_add_epi32(entry, up, entry, sixteen);
      // A z above hi is in both masks and gets 16 twice, so bits 4 and 5 end up as 0, 1 or 2. The
      // drawing test above needs only the low bits and is not affected.
      entry = _mm512_mask_add_epi32(entry, top, entry, sixteen);
      _mm512_mask_cvtepi32_storeu_epi8(entries + i, live, entry);
    }
  });
}

void countvotes(const VoteRows& v) {
  countrowvotes(v, [](const VoteRows& w, std::uint32_t rolebits, const std::uint8_t* entries, std::uint32_t* ranks,
                      std::uint32_t& base) {
    const __m512i roles = broadcast(rolebits), starroles = broadcast(w.starroles);
    const __m512i tie = broadcast(tiepartners);
    const __m512i one = _mm512_set1_epi32(1), three = _mm512_set1_epi32(3);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const bool alongrows = w.order == RankOrder::rows;
    RowCounts c;
    for (int i = 0; i < w.nz; i += lanes) {
      const __mmask16 live = livelanes(w, i);
      // This load takes sixteen bytes whatever live says, so a row of entries must be readable up
      // to the next multiple of sixteen. The surplus bytes do no harm because the masks below all
      // derive from live.
      const __m512i byte = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + i)));
      const __m512i entry = _mm512_and_si512(byte, _mm512_set1_epi32(15));
      // The role's bits at 8 where + 2 position.
      const __m512i where8 = _mm512_and_si512(_mm512_srli_epi32(byte, 1), _mm512_set1_epi32(24));
      const __m512i low = _mm512_and_si512(entry, three);
      const __mmask16 drawing = _mm512_mask_cmpeq_epi32_mask(live, low, three);
      __m512i rank;
      if (alongrows) {
        // The drawing lanes take the next ranks in lane order.
        rank = _mm512_add_epi32(broadcast(base), _mm512_maskz_expand_epi32(drawing, iota));
        base += popcount(drawing);
      } else {
        // Here each x and z has its own next rank, carried from one y to the next, so the rows
        // must be counted in the order of the shared loop.
        rank = _mm512_maskz_loadu_epi32(drawing, ranks + i);
        _mm512_mask_storeu_epi32(ranks + i, drawing, _mm512_add_epi32(rank, one));
      }
      // The scale of 1 makes a rank a byte offset, yet four bytes are fetched, so three bytes
      // after the last draw must be readable. Only the lowest three bits of d are used below.
      const __m512i d = _mm512_mask_i32gather_epi32(zero, drawing, rank, w.draws, 1);
      const __m512i high = _mm512_srli_epi32(entry, 2);
      const __mmask16 star = _mm512_mask_cmpeq_epi32_mask(drawing, high, three);
      // The partner's sorted position: the entry's, or of a tie the draw's.
      const __m512i tiepos = _mm512_and_si512(
          _mm512_srlv_epi32(tie, _mm512_slli_epi32(
                                     _mm512_add_epi32(_mm512_add_epi32(high, high), _mm512_and_si512(d, one)), 1)),
          three);
      const __m512i pos = _mm512_mask_blend_epi32(drawing, low, tiepos);
      // Each value of where has eight bits of roles, two per position: where 2 and position 1
      // shift by 16 + 2 = 18. The result is 0 for x, 1 for y and 2 for z.
      __m512i role = _mm512_and_si512(
          _mm512_srlv_epi32(roles, _mm512_add_epi32(where8, _mm512_slli_epi32(pos, 1))), three);
      // Bits 1 and 2 of the draw, left in place, are already the shift to one of four 2-bit
      // fields: a draw of 5 gives 5 & 6 = 4.
      role = _mm512_mask_and_epi32(role, star,
                                   _mm512_srlv_epi32(starroles, _mm512_and_si512(d, _mm512_set1_epi32(6))), three);
      const __mmask16 mx = _mm512_mask_cmpeq_epi32_mask(live, role, zero);
      const __mmask16 my = _mm512_mask_cmpeq_epi32_mask(live, role, one);
      const __mmask16 mz = _mm512_mask_cmpeq_epi32_mask(live, role, _mm512_set1_epi32(2));
      add(w.zown + i, mz);
      // A star is counted here whichever role it drew, and again under that role in zstarown or
      // the row's xstars or ystars.
      add(w.zmissing + i, star);
      add(w.zstarown + i, static_cast<__mmask16>(mz & star));
      c.x += popcount(mx);
      c.y += popcount(my);
      c.xstars += popcount(static_cast<__mmask16>(mx & star));
      c.ystars += popcount(static_cast<__mmask16>(my & star));
      c.stars += popcount(star);
    }
    return c;
  });
}

std::uint32_t fusedrows(const VoteRows& v) {
  const __m512i seven = _mm512_set1_epi32(7), fifteen = _mm512_set1_epi32(15);
  const __m512i one = _mm512_set1_epi32(1), two = _mm512_set1_epi32(2), three = _mm512_set1_epi32(3);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i lanes6 = _mm512_slli_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), 6);
  // Held here: the counters' stores could otherwise alias v's fields.
  const int nz = v.nz;
  const std::int32_t* const zs = v.z;
  const std::uint32_t* const zb2s = v.zb2;
  const std::uint32_t* const zb3s = v.zb3;
  const std::uint32_t* const slice = v.slice;
  std::uint32_t* const zown = v.zown;
  std::uint32_t* const list = v.drawlist;
  const std::uint32_t capacity = v.drawcapacity;
  std::uint32_t listed = 0;
  for (int ix = 0; ix < v.nx; ix++)
    for (int iy = 0; iy < v.ny; iy++) {
      // A row can list at most nz items, so this one test covers all its stores and keeps listed
      // within capacity. On this return the votes of earlier rows have already been added to the
      // counters.
      if (capacity - listed < static_cast<std::uint32_t>(nz)) return listoverflow;
      const int x = v.x[ix], y = v.y[iy];
      const RowPlaces p(v, x, y);
      const __m512i lo = broadcast(p.lo), hi = broadcast(p.hi);
      const __m512i below = broadcast(p.below), between = broadcast(p.between), above = broadcast(p.above);
      // An item holds ix from bit 24, iy from bit 16, the place in z's list from bit 6, where at
      // bits 4 and 5, and the entry below. This needs ix and iy under 256 and places under 1024,
      // or the fields would run into each other. With ix 1, iy 2, place 19, where 2 and entry 7 it
      // is 0x010204E7.
      const std::uint32_t row = static_cast<std::uint32_t>(ix) << 24 | static_cast<std::uint32_t>(iy) << 16;
      // The triples naming the smaller and the larger of x and y.
      std::uint32_t lown = 0, hown = 0;
      for (int i = 0; i < nz; i += lanes) {
        const __mmask16 live = livelanes(v, i);
        const __m512i z = _mm512_maskz_loadu_epi32(live, zs + i);
        const __m512i zb2 = _mm512_maskz_loadu_epi32(live, zb2s + i);
        const __m512i zb3 = _mm512_maskz_loadu_epi32(live, zb3s + i);
        const __mmask16 up = _mm512_cmpgt_epi32_mask(z, lo), top = _mm512_cmpgt_epi32_mask(z, hi);
        __m512i place = _mm512_mask_blend_epi32(up, _mm512_add_epi32(below, z), _mm512_add_epi32(between, zb2));
        place = _mm512_mask_blend_epi32(top, place, _mm512_add_epi32(above, zb3));
        const __m512i word =
            _mm512_mask_i32gather_epi32(zero, live, _mm512_srli_epi32(place, 3), slice, 4);
        const __m512i entry =
            _mm512_and_si512(_mm512_srlv_epi32(word, _mm512_slli_epi32(_mm512_and_si512(place, seven), 2)), fifteen);
        const __m512i low = _mm512_and_si512(entry, three);
        // The sorted positions of the smaller (1 below z, else 0), the
        // larger (2 unless z is above both) and z (where it lies). A
        // drawing entry (low 3) names none of them.
        const __m512i where = _mm512_mask_add_epi32(_mm512_maskz_mov_epi32(up, one), top, _mm512_maskz_mov_epi32(up, one), one);
        const __m512i poslo = _mm512_mask_mov_epi32(one, up, zero);
        const __m512i poshi = _mm512_mask_mov_epi32(two, top, one);
        lown += popcount(_mm512_mask_cmpeq_epi32_mask(live, low, poslo));
        hown += popcount(_mm512_mask_cmpeq_epi32_mask(live, low, poshi));
        add(zown + i, _mm512_mask_cmpeq_epi32_mask(live, low, where));
        const __mmask16 drawing = _mm512_mask_cmpeq_epi32_mask(live, low, three);
        const __m512i item = _mm512_or_si512(_mm512_or_si512(entry, _mm512_slli_epi32(where, 4)),
                                             _mm512_add_epi32(broadcast(row | static_cast<std::uint32_t>(i) << 6), lanes6));
        // Packs the drawing lanes together without gaps and writes no others, so the list stays in
        // order of ix, iy and place.
        _mm512_mask_compressstoreu_epi32(list + listed, drawing, item);
        listed += popcount(drawing);
      }
      // Turns smaller and larger back into x and y: with x 9 and y 4, x is the larger and takes
      // hown. Drawing triples are in neither sum.
      v.xcounts[ix] += x < y ? lown : hown;
      v.ycounts[iy] += x < y ? hown : lown;
    }
  return listed;
}

}  // namespace

// The functions are matched to the fields by position. The first two have the same signature, so
// the compiler would not notice them swapped.
const VoteRowsKernel voterows_avx512 = {"avx512", readentries, countvotes, fusedrows};

}  // namespace kw
