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

// Writes into order the indices of the three values from the largest to the
// smallest. Strict comparisons only: among equal largest values of indices 0
// and 1 the first is 1, among equal smallest values the last is the lowest
// index.
void sort3doubles(const double* values, int* order);

}  // namespace kw
