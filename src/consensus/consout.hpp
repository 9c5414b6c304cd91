// Output of the consensus: the tree in Newick form with the support
// percentages as inner-node labels, its ASCII drawing, split patterns as
// strings of '.' and '*', and the NEXUS Splits block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/arrays.hpp"
#include "consensus/splits.hpp"

namespace kw {

// Writes the consensus tree of cs (after makeconsensus) as a Newick
// string, lines broken after column 60, followed by ";" and a newline. The
// labels are the support percentages in every mode; mode and the quartet
// support leave the tree as it is. The taxa are named as in Identif.
void writeconsensustree(std::FILE* fp, const cmatrix& Identif, int mode, const Consensus& cs);

// Draws the consensus tree of cs: one line per leaf and one between each
// two, the outgroup at the bottom, supports on the branches, names of
// Identif.
void plotconsensustree(std::FILE* fp, const cmatrix& Identif, const Consensus& cs);

// Writes pattern index for n taxa: '.' for a taxon on the stored side (the
// side without the outgroup), '*' otherwise; with blanks set, a blank
// before every tenth taxon.
void fprintfsplit(std::FILE* fp, std::uint64_t index,
                  const std::vector<std::uint32_t>& splitpatterns, int splitlength, int n,
                  int blanks);

// The NEXUS Splits block of every split of the table, trivial splits first,
// the table's splits in frequency order with their relative frequency as
// weight and comment lines where the M_50, congruent and included splits
// end.
void fprintfsplitblocknexus(std::FILE* fp, std::uint64_t numbiparts, std::uint64_t ntrees,
                            const std::vector<SplitFreq>& splitfreqs,
                            const std::vector<std::uint32_t>& splitpatterns, int splitlength,
                            int consfifty, int conscongruent, int consincluded, int ntax);

// One split line of the block: number num, weight, and the taxa of the
// smaller side (the side without the outgroup when they are equal).
void fprintfonesplitnexus(std::FILE* fp, long num, double weight, const std::uint32_t* pattern,
                          int ntax);

}  // namespace kw
