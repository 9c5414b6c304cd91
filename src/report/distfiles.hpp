// The pairwise comparison of the sequences in files other programs read:
// the ML distance matrix (PHYLIP square form and NEXUS Distances block), the
// table of state pairs per sequence pair, and the two edit-distance matrices.
#pragma once

#include <cstdio>

#include "align/alignment.hpp"
#include "base/arrays.hpp"
#include "base/settings.hpp"

namespace kw {

// PHYLIP square distance matrix (10-character names, 7 values per line) of
// the run's distances D in substitutions per site.
void putdistance(std::FILE* fp, const cmatrix& Identif, const dmatrix& D);

// The same matrix as a NEXUS Distances block.
void putdistancenexus(std::FILE* fp, const cmatrix& Identif, const dmatrix& D);

// Writes outtstvname: for every pair of sequences the ML distance (of D)
// and the number of sites showing each pair of different states (with
// transitions and transversions for nucleotides), over the translated
// alignment al.
// The settings s give the data type and the input of typed names, f the
// file's name.
void puttstv(const Settings& s, FileNames& f, const Alignment& al, const dmatrix& D);

// Writes outeditdistname: the pairwise counts of differing sites, once over
// known states only and once with the ambiguous code as a state of its own,
// over the translated alignment al.
void puteditdist(const Settings& s, FileNames& f, const Alignment& al);

}  // namespace kw
