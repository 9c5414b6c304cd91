// The likelihood-mapping part of the report's second pass: the description
// of the analysis, the key to the triangle's regions, the tables of quartet
// counts per taxon, and the likelihood-mapping table file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "align/alignment.hpp"
#include "base/arrays.hpp"
#include "base/settings.hpp"

namespace kw {

// Writes both sections to the report fp and, when savelmaptab_optn is set,
// the table file outlmaptabname, for a mapping of Numlmquartets quartets.
// The totals are the column sums of the taxon rows of qcountarray, which
// is only read; the taxa are named as in al. The settings s give the
// design, f the table file's name.
void writelmapreport(const Settings& s, FileNames& f, std::FILE* fp, const Alignment& al,
                     const ulimatrix& qcountarray, std::uint64_t Numlmquartets);

// The table file alone: per taxon its number of quartets and the shares of
// resolved, partly resolved and unresolved ones, then the overall line.
void writelmaptable(const Settings& s, FileNames& f, const Alignment& al,
                    const ulimatrix& qcountarray);

}  // namespace kw
