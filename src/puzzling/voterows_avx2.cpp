// The AVX2 kernel of one row of votes: eight entries of z's list at a time.
// Compiled for AVX2 and called only where the processor has it.
#include <immintrin.h>

#include <algorithm>

#include "puzzling/voterows.hpp"

namespace kw {

int voterow_avx2(const VoteRows& v, int x, int y, std::uint32_t* ypairs, std::uint32_t count[3],
                 int* slow, unsigned char* why) {
  const int lo = std::min(x, y), hi = std::max(x, y);
  const __m256i vlo = _mm256_set1_epi32(lo), vhi = _mm256_set1_epi32(hi);
  const __m256i below = _mm256_set1_epi32(static_cast<int>(v.b2[lo] + v.b3[hi]));
  const __m256i between = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(lo) + v.b3[hi]));
  const __m256i above = _mm256_set1_epi32(static_cast<int>(static_cast<std::uint32_t>(lo) + v.b2[hi]));
  const __m256i roles = _mm256_set1_epi32(static_cast<int>(voteroles(x < y)));
  const __m256i three = _mm256_set1_epi32(3), two = _mm256_set1_epi32(2);
  const __m256i seven = _mm256_set1_epi32(7), zero = _mm256_setzero_si256();
  const int* words = reinterpret_cast<const int*>(v.slice);
  std::uint32_t cx = 0, cy = 0;
  int slows = 0;
  for (int i = 0; i < v.nz; i += voterowlanes) {
    const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.z + i));
    const __m256i zb2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.zb2 + i));
    const __m256i zb3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v.zb3 + i));
    const __m256i up = _mm256_cmpgt_epi32(z, vlo), top = _mm256_cmpgt_epi32(z, vhi);
    __m256i place = _mm256_blendv_epi8(_mm256_add_epi32(below, z), _mm256_add_epi32(between, zb2), up);
    place = _mm256_blendv_epi8(place, _mm256_add_epi32(above, zb3), top);
    const __m256i word = _mm256_i32gather_epi32(words, _mm256_srli_epi32(place, 3), 4);
    const __m256i entry = _mm256_srlv_epi32(word, _mm256_slli_epi32(_mm256_and_si256(place, seven), 2));
    const __m256i pos = _mm256_and_si256(entry, three);
    // where = -(up + top); the role's bits at 8 where + 2 pos.
    const __m256i where8 = _mm256_slli_epi32(_mm256_sub_epi32(zero, _mm256_add_epi32(up, top)), 3);
    const __m256i role = _mm256_and_si256(
        _mm256_srlv_epi32(roles, _mm256_add_epi32(where8, _mm256_slli_epi32(pos, 1))), three);
    // Entries past the list's end count nothing (their counters are never
    // read).
    const unsigned lanes = v.nz - i >= voterowlanes ? 0xFFu : (1u << (v.nz - i)) - 1;
    const __m256i mx = _mm256_cmpeq_epi32(role, zero);
    const __m256i my = _mm256_cmpeq_epi32(role, _mm256_set1_epi32(1));
    auto sub = [](std::uint32_t* p, __m256i m) {
      __m256i* q = reinterpret_cast<__m256i*>(p);
      _mm256_storeu_si256(q, _mm256_sub_epi32(_mm256_loadu_si256(q), m));
    };
    sub(v.zpenalty + i, _mm256_cmpgt_epi32(two, role));
    sub(ypairs + i, mx);
    sub(v.xpairs + i, my);
    cx += static_cast<std::uint32_t>(__builtin_popcount(lanes & static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(mx)))));
    cy += static_cast<std::uint32_t>(__builtin_popcount(lanes & static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(my)))));
    unsigned s = lanes & static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(role, three))));
    if (s != 0) {
      // The role of the position the high bits name.
      alignas(32) int left[voterowlanes];
      const __m256i high = _mm256_and_si256(_mm256_srli_epi32(entry, 2), three);
      _mm256_store_si256(reinterpret_cast<__m256i*>(left),
                         _mm256_and_si256(_mm256_srlv_epi32(roles, _mm256_add_epi32(where8, _mm256_slli_epi32(high, 1))), three));
      for (; s != 0; s &= s - 1) {
        const int lane = __builtin_ctz(s);
        slow[slows] = i + lane;
        why[slows++] = static_cast<unsigned char>(left[lane]);
      }
    }
  }
  count[0] = cx;
  count[1] = cy;
  count[2] = static_cast<std::uint32_t>(v.nz - slows) - cx - cy;
  return slows;
}

}  // namespace kw
