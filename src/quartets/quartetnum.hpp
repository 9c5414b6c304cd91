// Quartet counting and numbering, and the ranking of three values.
//
// A quartet a < b < c < d has the number a + C(b,2) + C(c,3) + C(d,4)
// (the combinatorial number system), so the quartets of n taxa get the
// numbers 0 to C(n,4) - 1, ordered by d, then c, then b, then a.
#pragma once

#include <cstdint>

namespace kw {

struct Settings;

// C(n, 4); 0 when n < 4.
std::uint64_t numquarts(int n);

// The quartets of a likelihood-mapping analysis of n taxa under the
// settings s: the lmqts drawn, or, when lmqts is 0, all of the design of
// numclust and the cluster sizes (0 for a number of clusters outside 1 to
// 4).
std::uint64_t compnumqts(const Settings& s, int n);

// The number of quartet (a, b, c, d). Requires a <= b <= c <= d; a
// decreasing pair prints "Error PP5 ..." to standard error and ends the run
// with status 1.
std::uint64_t quart2num(int a, int b, int c, int d);

// The inverse of quart2num: the taxa a < b < c < d of quartet number q.
void num2quart(std::uint64_t q, int* a, int* b, int* c, int* d);

// The indices 0, 1, 2 of values in decreasing order of value into order.
// Ties (strict comparisons only): among equal smallest values order[2] is
// the lowest index; with values[0] == values[1] largest, order[0] is 1.
void sort3doubles(const double values[3], int order[3]);

}  // namespace kw
