// Quartet counting.
#pragma once

#include <cstdint>

namespace kw {

// Number of quartets of the analysis (compnumqts for likelihood mapping).
extern std::uint64_t Numquartets;

// C(n, 4); 0 when n < 4.
std::uint64_t numquarts(int n);

// Sets Numquartets for likelihood mapping from lmqts, numclust and the
// cluster sizes.
void compnumqts();

}  // namespace kw
