// The AVX2 kernel of the rows of votes: eight entries of z's list at a
// time. Compiled for AVX2 and called only where the processor has it.
#include <immintrin.h>

#include "puzzling/voterows.hpp"
#include "puzzling/voterows_loop.hpp"

namespace kw {

int voterows_avx2(const VoteRows& v, std::uint32_t* row, SlowVote* slow, int room) {
  auto rowcounts = [](const VoteRows& w, const RowPlaces& p, std::uint32_t* yz, std::uint32_t* xz,
                      SlowVote* out, std::uint32_t& cx, std::uint32_t& cy) {
    auto broadcast = [](std::uint32_t u) { return _mm256_set1_epi32(static_cast<int>(u)); };
    const __m256i vlo = broadcast(p.lo), vhi = broadcast(p.hi);
    const __m256i below = broadcast(p.below), between = broadcast(p.between), above = broadcast(p.above);
    const __m256i roles = broadcast(p.roles);
    const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2), three = _mm256_set1_epi32(3);
    const __m256i seven = _mm256_set1_epi32(7), zero = _mm256_setzero_si256();
    const int* words = reinterpret_cast<const int*>(w.slice);
    auto sub = [](std::uint32_t* q, __m256i m) {
      __m256i* a = reinterpret_cast<__m256i*>(q);
      _mm256_storeu_si256(a, _mm256_sub_epi32(_mm256_loadu_si256(a), m));
    };
    auto bits = [](__m256i m) {
      return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
    };
    int slows = 0;
    for (int i = 0; i < w.nz; i += voterowlanes) {
      const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.z + i));
      const __m256i zb2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.zb2 + i));
      const __m256i zb3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.zb3 + i));
      const __m256i up = _mm256_cmpgt_epi32(z, vlo), top = _mm256_cmpgt_epi32(z, vhi);
      __m256i place =
          _mm256_blendv_epi8(_mm256_add_epi32(below, z), _mm256_add_epi32(between, zb2), up);
      place = _mm256_blendv_epi8(place, _mm256_add_epi32(above, zb3), top);
      const __m256i word = _mm256_i32gather_epi32(words, _mm256_srli_epi32(place, 3), 4);
      const __m256i entry =
          _mm256_srlv_epi32(word, _mm256_slli_epi32(_mm256_and_si256(place, seven), 2));
      // where = -(up + top); the role's bits at 8 where + 2 position.
      const __m256i where8 = _mm256_slli_epi32(_mm256_sub_epi32(zero, _mm256_add_epi32(up, top)), 3);
      const __m256i role = _mm256_and_si256(
          _mm256_srlv_epi32(roles, _mm256_add_epi32(where8, _mm256_slli_epi32(_mm256_and_si256(entry, three), 1))),
          three);
      // Entries past the list's end count nothing (their counters are never
      // read).
      const unsigned lanes = w.nz - i >= voterowlanes ? 0xFFu : (1u << (w.nz - i)) - 1;
      const __m256i mx = _mm256_cmpeq_epi32(role, zero), my = _mm256_cmpeq_epi32(role, one);
      sub(w.zpenalty + i, _mm256_cmpgt_epi32(two, role));
      sub(yz + i, mx);
      sub(xz + i, my);
      cx += static_cast<std::uint32_t>(__builtin_popcount(lanes & bits(mx)));
      cy += static_cast<std::uint32_t>(__builtin_popcount(lanes & bits(my)));
      unsigned s = lanes & bits(_mm256_cmpeq_epi32(role, three));
      if (s != 0) {
        // The role of the position the high bits name.
        alignas(32) int left[voterowlanes];
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(entry, 2), three);
        _mm256_store_si256(reinterpret_cast<__m256i*>(left),
                           _mm256_and_si256(_mm256_srlv_epi32(roles, _mm256_add_epi32(where8, _mm256_slli_epi32(high, 1))),
                                            three));
        for (; s != 0; s &= s - 1) {
          const int lane = __builtin_ctz(s);
          out[slows].z = static_cast<std::uint16_t>(i + lane);
          out[slows++].why = static_cast<std::uint8_t>(left[lane]);
        }
      }
    }
    return slows;
  };
  return countrows(v, row, slow, room, rowcounts);
}

}  // namespace kw
