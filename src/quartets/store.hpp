// The quartet store: the 4-bit topology code of every quartet, two codes per
// byte. Quartet q lives in byte q / 2, an even q in the low nibble, an odd q
// in the high nibble. The quartet file holds the same bytes.
//
// Code bits of the sorted quartet a < b < c < d: 1 = (a,b)|(c,d),
// 2 = (a,c)|(b,d), 4 = (a,d)|(b,c); a code is the set of supported
// topologies (0 = no information).
#pragma once

#include <cstdint>
#include <vector>

#include "base/arrays.hpp"

namespace kw {

using ucvector = Vector<unsigned char>;

// C(i, 2), C(i, 3) and C(i, 4) for every taxon i of the store, so that the
// puzzling step, which reads every quartet once per inserted taxon, finds a
// quartet's number by three lookups.
struct QuartetNumbers {
  std::vector<std::uint64_t> b2, b3, b4;
};

// The store of a quartet-puzzling analysis, made by callocquartets.
struct QuartetStore {
  ucvector quartetinfo;        // ceil(Numquartets / 2) bytes
  QuartetNumbers numbers;      // the tables of its taxa
  std::uint64_t Numquartets = 0;  // C(n, 4) for its n taxa
};

// The stored code of quartet a < b < c < d (not checked), by the tables.
inline unsigned char readsortedquartet(const QuartetStore& store, int a, int b, int c, int d) {
  const QuartetNumbers& t = store.numbers;
  const std::uint64_t q = static_cast<std::uint64_t>(a) + t.b2[static_cast<std::size_t>(b)] +
                          t.b3[static_cast<std::size_t>(c)] + t.b4[static_cast<std::size_t>(d)];
  const unsigned char byte = store.quartetinfo[static_cast<std::size_t>(q >> 1)];
  return static_cast<unsigned char>((q & 1) ? byte >> 4 : byte & 0x0F);
}

// Bytes of the store for n taxa: C(n, 4) / 2 rounded up.
std::uint64_t quartetbytes(int n);

// A new zero-filled store for n taxa (all codes 0), its Numquartets C(n, 4)
// and its tables for n taxa. Allocation failure ends through maerror.
QuartetStore callocquartets(int n);

// Whether the first done quartets of store hold codes that an evaluation
// gives (1 to 7) and the rest of their last byte is still 0. Codes read
// from a checkpoint must.
bool soundquartetcodes(const ucvector& store, std::uint64_t done);

// Stores the low 4 bits of code for quartet (a, b, c, d), a < b < c < d
// (not checked), leaving the other code of the byte as it is.
void writequartet(QuartetStore& store, int a, int b, int c, int d, unsigned char code);

// The stored code (0 to 15) of quartet (a, b, c, d). Taxa not strictly
// increasing print "HALT: ... ERROR HS2 ..." to standard error and end the
// run with status 999.
unsigned char readquartet(const QuartetStore& store, int a, int b, int c, int d);

}  // namespace kw
