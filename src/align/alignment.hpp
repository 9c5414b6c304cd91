// The alignment as read: its sizes, the sequence names and the raw
// characters. A value of the run (the readers return it; the run owns it
// and hands it on).
#pragma once

#include "base/arrays.hpp"

namespace kw {

struct Alignment {
  int Maxspc = 0;    // number of sequences
  int Maxseqc = 0;   // number of alignment columns
  int Maxbrnch = 0;  // branches of an unrooted binary tree: 2 * Maxspc - 3
  cmatrix Identif;   // [Maxspc][10] names, space-padded, not zero-terminated
  cmatrix Namestr;   // [Maxspc][11] names without trailing spaces, zero-terminated
  cmatrix Seqchars;  // [Maxspc][Maxseqc] characters as read, upper-cased

  // The translated alignment (state codes), rebuilt by translatedataset.
  int Maxsite = 0;       // sites after codon or doublet selection
  cmatrix Seqchar;       // [Maxspc][Maxsite] codes 0..tpmradix-1, tpmradix = ambiguous
  ivector Seqgapchar;    // [Maxspc] sites ambiguous because of '-'
  ivector Seqotherchar;  // [Maxspc] sites ambiguous because of any other character
};

}  // namespace kw
