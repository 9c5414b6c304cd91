// The AVX2 kernel of one row of votes: eight entries of z's list at a time.
// Compiled for AVX2 and called only where the processor has it.
#include <immintrin.h>

#include <algorithm>

#include "puzzling/voterows.hpp"

namespace kw {

int voterow_avx2(const VoteRows& v, int x, int y, std::uint32_t* ypairs, std::uint32_t count[3],
                 int* slow) {
  const int lo = std::min(x, y), hi = std::max(x, y);
  const __m256i vlo = _mm256_set1_epi32(lo), vhi = _mm256_set1_epi32(hi);
  const __m256i below = _mm256_set1_epi32(static_cast<int>(v.b2[lo] + v.b3[hi]));
  const __m256i between = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(lo) + v.b3[hi]));
  const __m256i above = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(lo) + v.b2[hi]));
  const __m256i roles = _mm256_set1_epi32(static_cast<int>(voteroles(x < y)));
  const __m256i three = _mm256_set1_epi32(3), two = _mm256_set1_epi32(2);
  const __m256i seven = _mm256_set1_epi32(7), zero = _mm256_setzero_si256();
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const int* words = reinterpret_cast<const int*>(v.slice);
  std::uint32_t cx = 0, cy = 0, cz = 0;
  int slows = 0;
  for (int i = 0; i < v.nz; i += voterowlanes) {
    const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.z + i));
    const __m256i zb2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.zb2 + i));
    const __m256i zb3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.zb3 + i));
    const __m256i up = _mm256_cmpgt_epi32(z, vlo), top = _mm256_cmpgt_epi32(z, vhi);
    __m256i place = _mm256_blendv_epi8(_mm256_add_epi32(below, z), _mm256_add_epi32(between, zb2), up);
    place = _mm256_blendv_epi8(place, _mm256_add_epi32(above, zb3), top);
    const __m256i word = _mm256_i32gather_epi32(words, _mm256_srli_epi32(place, 3), 4);
    const __m256i pos =
        _mm256_and_si256(_mm256_srlv_epi32(word, _mm256_slli_epi32(_mm256_and_si256(place, seven), 2)), three);
    // where = -(up + top); the role's bits at 8 where + 2 pos.
    const __m256i where8 = _mm256_slli_epi32(_mm256_sub_epi32(zero, _mm256_add_epi32(up, top)), 3);
    const __m256i role = _mm256_and_si256(
        _mm256_srlv_epi32(roles, _mm256_add_epi32(where8, _mm256_slli_epi32(pos, 1))), three);
    const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(v.nz - i), lane);
    const __m256i mx = _mm256_and_si256(_mm256_cmpeq_epi32(role, zero), valid);
    const __m256i my = _mm256_and_si256(_mm256_cmpeq_epi32(role, _mm256_set1_epi32(1)), valid);
    const __m256i mz = _mm256_and_si256(_mm256_cmpeq_epi32(role, two), valid);
    const __m256i ms = _mm256_and_si256(_mm256_cmpeq_epi32(role, three), valid);
    auto sub = [](std::uint32_t* p, __m256i m) {
      __m256i* q = reinterpret_cast<__m256i*>(p);
      _mm256_storeu_si256(q, _mm256_sub_epi32(_mm256_loadu_si256(q), m));
    };
    sub(v.zpenalty + i, _mm256_or_si256(mx, my));
    sub(v.zbonus + i, mz);
    sub(ypairs + i, mx);
    sub(v.xpairs + i, my);
    cx += static_cast<std::uint32_t>(__builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(mx))));
    cy += static_cast<std::uint32_t>(__builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(my))));
    cz += static_cast<std::uint32_t>(__builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(mz))));
    for (unsigned s = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(ms))); s != 0;
         s &= s - 1)
      slow[slows++] = i + __builtin_ctz(s);
  }
  count[0] = cx;
  count[1] = cy;
  count[2] = cz;
  return slows;
}

}  // namespace kw
