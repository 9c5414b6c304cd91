// Groups of identical sequences, for the report.
#pragma once

#include <cstdio>

#include "base/arrays.hpp"

namespace kw {

// Lists the sequences at ML distance exactly 0 from an earlier one (of the
// distances D), each group on one line, or says that all are unique; the
// sequences are named as in Identif.
void findidenticals(std::FILE* fp, const cmatrix& Identif, const dmatrix& D);

}  // namespace kw
