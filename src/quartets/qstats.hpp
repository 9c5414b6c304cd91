// Statistics of the quartet codes, counted one quartet at a time while all
// quartets are evaluated, or recounted from the store after a quartet file
// was read. Read by the report.
#pragma once

#include <cstdint>
#include <cstdio>

#include "base/arrays.hpp"
#include "quartets/store.hpp"

namespace kw {

struct QuartetStats {
  // Row c (0..7), column t: quartets of code c that contain taxon t; row 8,
  // column t: all quartets that contain taxon t.
  ulimatrix qinfomatr;
  ulivector badtaxon;           // per taxon, the unresolved quartets (code 7) containing it
  std::uint64_t badqs = 0;      // unresolved quartets
  std::uint64_t fullresqs = 0;  // codes 1, 2, 4
  std::uint64_t partresqs = 0;  // codes 3, 5, 6
  std::uint64_t unresqs = 0;    // code 7
  std::uint64_t missingqs = 0;  // code 0 (and any code outside 1 to 7)
};

// Fresh zero counters, the matrix and vector sized for n taxa.
void clearquartetstats(QuartetStats& stats, int n);

// Counts quartet a < b < c < d with the given code; a code outside 1 to 7
// counts as 0 (missing). An unresolved quartet (code 7) is also listed in
// unresolvedfp when that is not null, its taxa named by Identif.
void countquartet(QuartetStats& stats, unsigned char code, int a, int b, int c, int d,
                  std::FILE* unresolvedfp, const cmatrix& Identif);

// Recounts stats for n taxa from the codes of store, all quartets in
// increasing number; unresolved quartets listed as above.
void recountquartets(QuartetStats& stats, const QuartetStore& store, int n,
                     std::FILE* unresolvedfp, const cmatrix& Identif);

}  // namespace kw
