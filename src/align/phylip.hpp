// Reader for interleaved PHYLIP alignments, and the two name writers.
#pragma once

#include <cstdio>

#include "align/alignment.hpp"

namespace kw {

// Reads the whole alignment from an open file; every format violation ends
// the run with its message and status 1.
void readsequencefile(std::FILE* fp, int* Maxspc, int* Maxseqc, cmatrix* Identif, cmatrix* Namestr,
                      cmatrix* Seqchars);

void getsizesites(std::FILE* fp, int* numspc, int* numsites);
void initid(int n, cmatrix* Identif, cmatrix* Namestr);
// Reads names into Identif and characters into Seqchars; the names in its
// messages are those of Identif, so that another file in the same format
// (the taxon subsets) is reported with its own names.
void getseqs(std::FILE* fp, int n, int len, cmatrix* Seqchars, cmatrix& Identif);
void identif2namestr(int n, const cmatrix& Identif, cmatrix& Namestr);
void readid(std::FILE* fp, int i, cmatrix& Identif);
// The reading helpers name sequence i of the alignment in their messages.
int readnextcharacter(std::FILE* fp, int i, int pos);
void skipcntrl(std::FILE* fp, int i, int pos);
void skiprestofline(std::FILE* fp, int i, int pos);

// Name of sequence i up to its first space (at most 10 characters); returns
// the number of characters written.
int fputid(std::FILE* fp, int i);
// All 10 characters of the name field, padding included.
void fputid10(std::FILE* fp, int i);

}  // namespace kw
