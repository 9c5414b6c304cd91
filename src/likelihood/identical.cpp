/*
 * Prints groups of sequences at distance zero, scanning the upper triangle of the matrix once for
 * a zero and again to form the groups.
 */
#include "likelihood/identical.hpp"

#include "align/phylip.hpp"
#include "base/arrays.hpp"

namespace kw {

void findidenticals(std::FILE* fp, const cmatrix& Identif, const dmatrix& D) {
  const int n = static_cast<int>(D.rows());
  bool anyzero = false;
  for (int i = 0; i < n && !anyzero; i++)
    for (int j = i + 1; j < n; j++)
      if (D[i][j] == 0.0) {
        anyzero = true;
        break;
      }
  if (!anyzero) {
    std::fprintf(fp, " All sequences are unique.\n");
    return;
  }

  ivector listed = new_ivector(n);
  for (int j = 0; j < n; j++) {
    // With zeros at D[0][2], D[0][3] and D[2][3], j = 0 prints 0, 2 and 3 on one line, and j = 2
    // and 3 are skipped here.
    if (listed[j]) continue;
    bool group = false;
    for (int k = j + 1; k < n; k++) {
      if (D[j][k] != 0.0) continue;
      // The group's first name waits for a match, so a sequence without one prints nothing.
      if (!group) {
        fputid(fp, Identif, j);
        listed[j] = 1;
        group = true;
      }
      std::fprintf(fp, ", ");
      fputid(fp, Identif, k);
      listed[k] = 1;
    }
    if (group) std::fprintf(fp, ".\n");
  }
  std::fprintf(fp, "\nNote: Identical sequences are identified by zero distance.\n");
  std::fprintf(fp, "Hence, two 'identical' sequences might differ by gaps or\n");
  std::fprintf(fp, "ambiguous characters.\n");
}

}  // namespace kw
