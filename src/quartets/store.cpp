/*
 * Packs quartet codes two to a byte, addressed by quartet number. Number q lies in byte q / 2, in
 * the lower half when q is even and the upper half when odd, and the writing, reading and checking
 * code all rely on this.
 */
#include "quartets/store.hpp"

#include <cstdio>

#include "base/exit.hpp"
#include "base/settings.hpp"
#include "quartets/quartetnum.hpp"

namespace kw {

std::uint64_t quartetbytes(int n) {
  std::uint64_t count = numquarts(n);
  // count / 2 + count % 2 rather than (count + 1) / 2: no overflow at the top.
  return count / 2 + count % 2;
}

QuartetStore callocquartets(int n) {
  QuartetStore store;
  store.Numquartets = numquarts(n);
  QuartetNumbers& t = store.numbers;
  const std::size_t size = n > 0 ? static_cast<std::size_t>(n) : 0;
  t.b2.assign(size, 0);
  t.b3.assign(size, 0);
  t.b4.assign(size, 0);
  // The differences isolate single terms of the quartet number while keeping the arguments in the
  // order quart2num demands. For i = 4 they give b2 = 6, b3 = 4 and b4 = 1.
  for (int i = 0; i < n; i++) {
    t.b2[static_cast<std::size_t>(i)] = quart2num(0, i, i, i) - quart2num(0, 0, i, i);
    t.b3[static_cast<std::size_t>(i)] = quart2num(0, 0, i, i) - quart2num(0, 0, 0, i);
    t.b4[static_cast<std::size_t>(i)] = quart2num(0, 0, 0, i);
  }
  store.quartetinfo =
      ucvector(static_cast<std::size_t>(quartetbytes(n)), "quartetinfo in callocquartets");
  return store;
}

bool soundquartetcodes(const ucvector& store, std::uint64_t done) {
  if ((done + 1) / 2 > store.size()) return false;
  for (std::uint64_t q = 0; q < done; q++) {
    const unsigned char byte = store[static_cast<std::size_t>(q >> 1)];
    const unsigned char code = (q & 1) ? byte >> 4 : byte & 0x0F;
    if (code < 1 || code > 7) return false;
  }
  // After an odd count the last byte's upper half must still be empty: with 5 done, that is byte
  // 2.
  return done % 2 == 0 || (store[static_cast<std::size_t>(done >> 1)] >> 4) == 0;
}

void writequartet(QuartetStore& store, int a, int b, int c, int d, unsigned char code) {
  std::uint64_t q = quart2num(a, b, c, d);
  // Neighbours such as quartets 4 and 5 share this byte, so they must not be written at the same
  // time.
  unsigned char& byte = store.quartetinfo[static_cast<std::size_t>(q / 2)];
  if (q % 2 == 1)
    byte = static_cast<unsigned char>((code << 4) | (byte & 0x0F));
  else
    byte = static_cast<unsigned char>((byte & 0xF0) | (code & 0x0F));
}

unsigned char readquartet(const QuartetStore& store, int a, int b, int c, int d) {
  // quart2num accepts equal taxa, and 0, 1, 1, 2 would give number 0, the code of quartet 0, 1, 2,
  // 3.
  if (!(a < b && b < c && c < d)) {
    std::fprintf(stderr, "\n\n\nHALT: PLEASE REPORT ERROR HS2 TO DEVELOPERS! (%d,%d,%d,%d)\n", a, b,
                 c, d);
    kw_exit(999, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
  }
  std::uint64_t q = quart2num(a, b, c, d);
  unsigned char byte = store.quartetinfo[static_cast<std::size_t>(q / 2)];
  return static_cast<unsigned char>(q % 2 == 1 ? byte >> 4 : byte & 0x0F);
}

}  // namespace kw
