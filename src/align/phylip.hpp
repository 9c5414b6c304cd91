// Reader for interleaved (strict) PHYLIP alignments, the checks of sizes and
// names that every alignment reader shares, and the two name writers.
#pragma once

#include <cstdio>
#include <string>

#include "align/alignment.hpp"

namespace kw {

// Reads a whole strict PHYLIP alignment from an open file (named
// settings.filenames.infilename in the messages); every format violation ends the run
// with its message and status 1. Names holding characters that trees reserve
// are changed, with a warning; two names that become equal end the run.
Alignment readstrictphylip(std::FILE* fp);
// Whether readstrictphylip would read fp without a fault; tried without a
// word printed or a setting changed, and fp is rewound.
bool trystrictphylip(std::FILE* fp);

void getsizesites(std::FILE* fp, int* numspc, int* numsites);
// The checks of the numbers of sequences and sites that every format gets,
// with their messages, warnings and the settings they imply (seqnumcheck).
void settlesizes(long long spc, long long sites);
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

// The characters that trees reserve, which no name may hold.
extern const char* const NEWICKSPECIAL;
// Replaces each of them in a name field (10 characters unless told) by '_';
// true when there was one. The alignment's names get this (with a warning)
// as they are read; names of other files are matched after it.
bool newicksafename(char* id, std::size_t width = 10);
// Does that to every row of Identif, with the warnings; two names that
// become equal end the run.
void newicknames(int n, cmatrix& Identif);

// Name fields are as wide as the longest name of Identif (the names' field
// of an alignment), and 10 characters at least (the width of the strict
// format's field).
int idwidth(const cmatrix& Identif);
// Name i of Identif up to its first space; returns the number of
// characters written.
int fputid(std::FILE* fp, const cmatrix& Identif, int i);
// Name i as a NEXUS word: in single quotes when it holds a character that
// NEXUS takes for punctuation (a '-' or '*', for instance).
void fputnexusid(std::FILE* fp, const cmatrix& Identif, int i);
// The whole name field, padding included (idwidth(Identif) characters).
void fputid10(std::FILE* fp, const cmatrix& Identif, int i);
// The blanks by which the name fields of Identif exceed 10 characters:
// written into a table's heading (written for fields of 10), it keeps the
// heading over its columns; nothing when every name fits in 10.
void fputidpad(std::FILE* fp, const cmatrix& Identif);

}  // namespace kw
