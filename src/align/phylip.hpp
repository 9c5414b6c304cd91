// Reader for interleaved PHYLIP alignments, and the two name writers.
#pragma once

#include <cstdio>
#include <string>

#include "align/alignment.hpp"

namespace kw {

// Reads the whole alignment from an open file (named filenames.infilename
// in the messages); every format violation ends the run with its message
// and status 1. Names holding characters that trees reserve are changed,
// with a warning; two names that become equal end the run.
void readsequencefile(std::FILE* fp, int* Maxspc, int* Maxseqc, cmatrix* Identif, cmatrix* Namestr,
                      cmatrix* Seqchars);

void getsizesites(std::FILE* fp, int* numspc, int* numsites);
void initid(int n, cmatrix* Identif, cmatrix* Namestr);
// Reads names into Identif and characters into Seqchars; the names in its
// messages are those of Identif, so that another file in the same format
// (the taxon subsets) is reported with its own names, and file is the name
// its messages give the file, with the line. Every line must fit its block
// and the sites declared, later blocks carry no names, and nothing but
// blanks may follow the last block.
void getseqs(std::FILE* fp, int n, int len, cmatrix* Seqchars, cmatrix& Identif,
             const std::string& file);
void identif2namestr(int n, const cmatrix& Identif, cmatrix& Namestr);
void readid(std::FILE* fp, int i, cmatrix& Identif);
// The reading helpers name sequence i of the alignment in their messages.
int readnextcharacter(std::FILE* fp, int i, int pos);
void skipcntrl(std::FILE* fp, int i, int pos);
void skiprestofline(std::FILE* fp, int i, int pos);

// The characters that trees reserve, which no name may hold.
extern const char* const NEWICKSPECIAL;
// Replaces each of them in a 10-character name field by '_'; true when
// there was one. The alignment's names get this (with a warning) as they
// are read; names of other files are matched after it.
bool newicksafename(char* id);

// Name of sequence i up to its first space (at most 10 characters); returns
// the number of characters written.
int fputid(std::FILE* fp, int i);
// All 10 characters of the name field, padding included.
void fputid10(std::FILE* fp, int i);

}  // namespace kw
