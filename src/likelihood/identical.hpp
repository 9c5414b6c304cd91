// Groups of identical sequences, for the report.
#pragma once

#include <cstdio>

namespace kw {

// Lists the sequences at ML distance exactly 0 from an earlier one (from
// Distanmat), each group on one line, or says that all are unique.
void findidenticals(std::FILE* fp);

}  // namespace kw
