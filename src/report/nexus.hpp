// NEXUS blocks shared by several output files.
#pragma once

#include <cstdio>

#include "base/arrays.hpp"

namespace kw {

// A Taxa block listing the names of Identif (one row per taxon), numbered
// from 1.
void fprintfnexustaxablock(std::FILE* fp, const cmatrix& Identif);

}  // namespace kw
