// The likelihood-mapping diagrams, an Encapsulated PostScript and an SVG
// picture of three triangles side by side: the quartet points, the three
// basins and the seven areas with their percentages. Each is written as a
// prologue, one line per quartet (plotlmpoint) and an epilogue.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "base/arrays.hpp"

namespace kw {

// EPS prologue: header comments (created at starttime), procedures, the
// first triangle and, with clusters (numclust 2 to 4), its corner labels.
void initeps(std::FILE* fp, int numclust, std::time_t starttime);
// EPS epilogue: the basin and area triangles labelled with the percentages
// of the total row (row Maxspc) of qcountarray among the Numlmquartets of
// the mapping.
void finisheps(std::FILE* fp, const ulimatrix& qcountarray, std::uint64_t Numlmquartets);

// SVG prologue and epilogue, the same pictures.
void initsvg(std::FILE* fp, int numclust);
void finishsvg(std::FILE* fp, const ulimatrix& qcountarray, std::uint64_t Numlmquartets);

}  // namespace kw
