// The site patterns of the four rows of a quartet. Columns that are the same
// in the four taxa of a quartet and have the same invariable part are one
// pattern of the quartet, weighted by the sites they stand for: far fewer
// than the patterns of the whole alignment (at most 2 x 5^4 for nucleotides,
// typically some tens), so a quartet evaluated over them costs a fraction,
// with the same log-likelihood up to the order of summation.
//
// The invariable part of a pattern of the alignment is not decided by the
// four rows: a column of one state in the four taxa can be invariable only
// when no other taxon has another state, and a column unknown in the four
// taxa can be invariable in the state the others show. So the flag
// constpat of the pattern of the alignment and its state are part of what
// makes two columns one pattern of the quartet, and each pattern of the
// quartet keeps them.
#pragma once

#include <cstdint>
#include <vector>

#include "base/arrays.hpp"
#include "likelihood/context.hpp"

namespace kw {

struct QuartetPatterns {
  int taxa[4] = {-1, -1, -1, -1};   // the taxa compressed, in increasing order; -1: none yet
  const cmatrix* Seqpat = nullptr;  // the site patterns they were compressed from
  int Numptrn = 0;                  // patterns of the quartet
  cmatrix rows;                     // [4][patterns] the codes of taxa[0..3]
  ivector Weight;                   // [patterns] sites of each pattern
  ivector constpat;                 // [patterns] 1: one known state in the whole alignment
  cvector conststate;               // [patterns] that state

  // Where the codes are few (at most SMALLCODES, as for nucleotides and
  // binary data), a column's key indexes a table of its pattern (-1: none)
  // directly, and the part of the key from the last three taxa and the
  // invariable state is kept for the next quartet: quartets come in an order in which the
  // smallest taxon changes fastest. Otherwise open addressing from the key
  // (four codes and the invariable state) to the pattern: per slot the key + 1 (0:
  // empty) and the pattern. Either way the entries in use are emptied again
  // after each quartet.
  static constexpr int SMALLCODES = 6;
  int codes = 0;  // the largest code of Seqpat + 1
  std::vector<int> direct;                // [(codes + 1) codes^4] pattern of each key
  std::vector<std::uint16_t> upper;  // [patterns] key part of taxa[1..3], state; times codes
  int uppertaxa[3] = {-1, -1, -1};        // the taxa of upper; -1: none
  std::vector<int> sums;                  // [patterns][4] partial weights
  int bits = 0;  // the hash table has 2^bits slots
  std::vector<std::uint32_t> keys;
  std::vector<int> index;
  std::vector<int> used;
};

// The patterns of the rows of the four taxa given (in any order) in q, unless
// q already holds those of the same taxa and site patterns.
void compressquartet(QuartetPatterns& q, const SitePatterns& sites, const int taxa[4]);

// The row of q that holds taxon t (one of q.taxa).
const char* quartetrow(const QuartetPatterns& q, int t);

// The patterns of q as the engine reads them.
PatternView quartetview(const QuartetPatterns& q);

}  // namespace kw
