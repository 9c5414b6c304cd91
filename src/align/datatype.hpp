// Data types and state codes: guessing the type, translating characters
// into codes, and codes back into letters.
#pragma once

#include "base/arrays.hpp"

namespace kw {

// 0 nucleotides, 1 amino acids, 2 binary states.
int guessdatatype(const cmatrix& Seqchars, int Maxspc, int Maxseqc);

// (Re)builds Maxsite, Seqchar and the two ambiguity counters under the
// current data_optn, nuc_optn, SH_optn, SHcodon and codon_optn.
void translatedataset(int Maxspc, int Maxseqc, int* Maxsite, const cmatrix& Seqchars,
                      cmatrix* Seqchar, ivector* Seqgapchar, ivector* Seqotherchar);

// Code of one site (one character, or two for a doublet); adds 1 to gaps or
// others when the code is ambiguous.
int code2int(const char* chars, int* gaps, int* others);

// Constant text of a code ("?" or "??" for the ambiguous code).
const char* int2code(int code);

// Number of states of the current data type and model.
int gettpmradix();

}  // namespace kw
