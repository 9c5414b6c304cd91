// Counters of a likelihood-mapping analysis: for every taxon and in total,
// how many quartets fell into each of the seven areas and each of the three
// basins of the mapping triangle. The analysis fills them; the diagrams and
// the report read them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/arrays.hpp"

namespace kw {

// The columns of a counter row.
enum LmapCount : std::size_t {
  LMAREA1 = 0,  // corner of topology 1
  LMAREA2,      // corner of topology 2
  LMAREA3,      // corner of topology 3
  LMAREA4,      // side between topologies 1 and 2
  LMAREA5,      // side between topologies 2 and 3
  LMAREA6,      // side between topologies 1 and 3
  LMAREA7,      // centre
  LMBASIN1,     // topology 1 has the highest likelihood
  LMBASIN2,     // topology 2 has the highest likelihood
  LMBASIN3,     // topology 3 has the highest likelihood
  LMNUMCOUNTS
};

static_assert(sizeof(unsigned long) == 8, "the quartet counters are 64 bits wide");

// The counters of a mapping, qcountarray: Maxspc + 1 rows of LMNUMCOUNTS
// counters. Row t (0 .. Maxspc-1) counts the quartets that contain taxon t,
// row Maxspc counts every quartet once.
// A zero-filled counter table for maxspc taxa.
ulimatrix new_qcountarray(int maxspc);

// The taxa the table counts for: the row of all quartets.
inline int totalrow(const ulimatrix& qcountarray) {
  return static_cast<int>(qcountarray.rows()) - 1;
}

// Whether the table can hold the counts of done quartets of maxspc taxa:
// in the last row the areas and the basins count done quartets each; in a
// taxon's row they count the same number (at most done) of them; and every
// column of the taxa rows adds up to four times the last row's. A table
// read from a checkpoint must.
bool soundqcountarray(const ulimatrix& qcountarray, int maxspc, std::uint64_t done);

}  // namespace kw
