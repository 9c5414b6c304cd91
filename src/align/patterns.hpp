// Site patterns: the translated alignment compressed into weighted
// distinct columns, constant patterns, and the parsimony statistics.
#pragma once

#include <cstdint>

#include "base/arrays.hpp"

namespace kw {

struct Patterns {
  int Numptrn = 0;   // number of distinct site patterns
  cmatrix Seqpat;    // [Maxspc][Numptrn] codes of each pattern, in pattern order
  ivector Weight;    // [Numptrn] sites showing each pattern
  ivector Alias;     // [Maxsite] pattern index of each site
  ivector constpat;  // [Numptrn] 1 for a constant pattern
  int Numconst = 0, Numconstpat = 0;
  double fracconst = 0, fracconstpat = 0;

  // Parsimony statistics
  std::uint64_t inform = 0, fullinform = 0, partinform = 0, noninform = 0, varnoninform = 0;
  std::uint64_t constant = 0, constantgaps = 0;
  ulivector taxinform, taxnoninform;  // [Maxspc]
};

extern Patterns patterns;

// Conditions a frequency vector of tpmradix entries in place: no entry below
// 0.0001, equal entries pulled apart.
void convfreq(double* freqs);

}  // namespace kw
