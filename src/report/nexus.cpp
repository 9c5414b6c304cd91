/*
 * Writes the taxon names as a NEXUS Taxa block, taking the number of taxa from the rows of
 * Identif.
 */
#include "report/nexus.hpp"

#include "align/phylip.hpp"

namespace kw {

void fprintfnexustaxablock(std::FILE* fp, const cmatrix& Identif) {
  const int ntax = static_cast<int>(Identif.rows());
  std::fprintf(fp, "BEGIN Taxa;\n");
  std::fprintf(fp, "  DIMENSIONS NTAX=%d;\n", ntax);
  std::fprintf(fp, "  TAXLABELS\n");
  for (int j = 1; j <= ntax; j++) {
    std::fprintf(fp, "    [%d] ", j);
    // Printed numbers count from 1, rows from 0.
    fputnexusid(fp, Identif, j - 1);
    std::fprintf(fp, "\n");
  }
  std::fprintf(fp, "  ;\n");
  std::fprintf(fp, "END; [Taxa]\n");
}

}  // namespace kw
