// NEXUS blocks shared by several output files.
#pragma once

#include <cstdio>

namespace kw {

// A Taxa block listing the first ntax sequence names, numbered from 1.
void fprintfnexustaxablock(std::FILE* fp, int ntax);

}  // namespace kw
