// Site patterns: the translated alignment compressed into weighted
// distinct columns, constant patterns, and the parsimony statistics.
#pragma once

#include <cstdint>

#include "align/alignment.hpp"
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

  // The patterns that can be invariable sites: their known codes are all
  // one state (unknown codes aside, at least one known code). Such a
  // pattern has the invariable part fracinv * pi(state) in every
  // likelihood; a constant pattern is one of them.
  ivector invpat;    // [Numptrn] 1 for a pattern that can be invariable
  cvector invstate;  // [Numptrn] its state where invpat is 1, else 0
  int Numinv = 0;    // sites whose pattern can be invariable
  double fracinvsites = 0;  // Numinv / Maxsite: the largest fraction of invariable sites

  // Parsimony statistics
  std::uint64_t inform = 0, fullinform = 0, partinform = 0, noninform = 0, varnoninform = 0;
  std::uint64_t constant = 0, constantgaps = 0;
  ulivector taxinform, taxnoninform;  // [Maxspc]
};

// The alignment layer knows nothing of the model: the number of states
// (codes 0..tpmradix-1 for the states, tpmradix for the unknown code) and
// the frequencies come in as parameters.

// Conditions a frequency vector of n entries in place: no entry below
// 0.0001, equal entries pulled apart.
void convfreq(double* freqs, int n);

// Compresses the translated alignment al of tpmradix states into the
// patterns pt: conditions the model's frequencies freqs [tpmradix], sorts
// the sites, builds Seqpat, Weight and Alias (which must already hold
// Maxsite entries) and marks the constant patterns.
void evaluateseqs(const Alignment& al, double* freqs, int tpmradix, Patterns& pt);

// Fills order [Maxsite] with the site indices sorted by their columns (first
// sequence most significant, smaller codes first; equal columns in site
// order) and counts the distinct columns. Codes must lie in 0..tpmradix.
void kw_radixsort(const cmatrix& Seqchar, ivector& order, int Maxspc, int Maxsite, int* Numptrn,
                  int tpmradix);

// Writes the distinct columns of the sorted sites into Seqpat [Maxspc][Numptrn],
// their multiplicities into Weight [Numptrn] and each site's pattern into
// Alias [Maxsite]; stops with HALT A when the columns do not make Numptrn patterns.
void condenceseq(const cmatrix& Seqchar, const ivector& order, cmatrix& Seqpat, ivector& Weight,
                 ivector& Alias, int Maxspc, int Maxsite, int Numptrn);

// Marks constpat [Numptrn] (one state, no ambiguous code tpmradix) and
// counts the constant sites and patterns.
void countconstantsites(const cmatrix& Seqpat, const ivector& Weight, ivector& constpat, int Maxspc,
                        int Numptrn, int* Numconst, int* Numconstpat, int tpmradix);

// Marks invpat and invstate [Numptrn] (known codes all one state, at least
// one known code) and counts their sites.
void countinvariablesites(const cmatrix& Seqpat, const ivector& Weight, ivector& invpat,
                          cvector& invstate, int Maxspc, int Numptrn, int* Numinv, int tpmradix);

// Parsimony statistics over the sites of al.Seqchar (codes of tpmradix
// states); (re)allocates the two per-sequence vectors.
void countinformativesites(const Alignment& al, std::uint64_t* inform, std::uint64_t* fullinform,
                           std::uint64_t* partinform, std::uint64_t* noninform,
                           std::uint64_t* varnoninform, std::uint64_t* constantgaps,
                           std::uint64_t* constant, ulivector* taxinform, ulivector* taxnoninform,
                           int tpmradix);

}  // namespace kw
