// Taxon subsets for data with missing parts: which taxa were sequenced for
// which gene ("subset"), the overlap graph of the subsets, and the
// subset-guided insertion orders of the puzzling steps, which walk through
// overlapping subsets so that each new taxon shares data with taxa already
// in the tree.
#pragma once

#include <cstdio>

#include "base/arrays.hpp"
#include "base/random.hpp"

namespace kw {

// S subsets (Maxsubset) of N taxa.
struct TaxonSubsets {
  int Maxsubset = 0;         // S, the number of subsets (genes)
  imatrix ss_matrix;         // [S][N] 1 when taxon j belongs to subset k, else 0
  imatrix ss_list;           // [S][N] the taxa of each subset, increasing
  ivector ss_listsize;       // [S] number of taxa of each subset
  imatrix ss_setoverlaps;    // [S][S] taxa shared by two subsets; diagonal 0
  imatrix ss_setovlgraph;    // [S][S] the shared count where it is at least 3, else 0
  imatrix ss_setovllist;     // [S][S] the subsets each one shares at least 3 taxa with, increasing
  ivector ss_setovllistsize; // [S] their number
};

// Reads the subset matrix from fp (a PHYLIP-style file: taxa as sequences,
// one character per subset, '1'/'X' member, '0'/'-' not) for the Maxspc taxa
// named in Namestr, lists the taxa on standard output and builds all tables
// of ss. A count or name that differs from the alignment's, an unknown
// character, a taxon in no subset and every format error of the alignment
// reader end the run with status 1.
void readsubsetfile(std::FILE* fp, int Maxspc, const cmatrix& Namestr, TaxonSubsets& ss);

// Returns if the overlap graph of ss (edges: at least 3 shared taxa) is
// connected; otherwise lists the visited, seen and lost subsets on standard
// error and ends the run with status 1.
void checkss(const TaxonSubsets& ss);

// Writes a subset-guided random order of the N taxa of ss into order
// ([N]): all taxa of a random subset first, then, whenever those known so
// far are placed, the new taxa of a random subset that overlaps an opened one
// by at least 3 taxa. Draws from rs only; ss is only read, so threads with
// streams of their own may call it at once. ss must have passed
// readsubsetfile and checkss.
void permutetaxa_ss(int N, int* order, const TaxonSubsets& ss, RandomStream& rs);

// Releases the tables of ss.
void freesubsets(TaxonSubsets& ss);

}  // namespace kw
