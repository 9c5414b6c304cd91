/*
 * Turns a voting scheme number into its fixed display name; a number outside 1 to 12 prints an
 * error and goes to kw_exit.
 */
#include "puzzling/voting.hpp"

#include <cstdio>

#include "base/exit.hpp"
#include "base/settings.hpp"

namespace kw {

const char* voting_string(int scheme) {
  static const char* const names[NUMVOTINGSCHEMES] = {
      "absolute (path-penalty) = QP",
      "absolute (path-bonus)",
      "absolute (path-bonus - path-penalty)",
      "normalized (path-penalty)",
      "normalized (path-bonus)",
      "normalized (path-bonus - path-penalty) = SQP",
      "absolute (subtree-penalty)",
      "absolute (subtree-bonus)",
      "absolute (subtree-bonus - subtree-penalty)",
      "normalized (subtree-penalty)",
      "normalized (subtree-bonus)",
      "normalized (subtree-bonus - subtree-penalty)",
  };
  if (scheme < 1 || scheme > NUMVOTINGSCHEMES) {
    std::printf("\n\n\nHALT: PLEASE REPORT ERROR VOT1 TO DEVELOPERS\n\n\n");
    kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
  }
  // Schemes count from 1 but the array from 0: scheme 6 gives names[5], the SQP entry, so the
  // order of the names must stay fixed.
  return names[scheme - 1];
}

}  // namespace kw
