/*
 * Tallies quartet codes per taxon and over all quartets. The counters must be sized by
 * clearquartetstats before countquartet indexes them by taxon, and recountquartets does both.
 */
#include "quartets/qstats.hpp"

#include "align/phylip.hpp"
#include "quartets/store.hpp"

namespace kw {

void clearquartetstats(QuartetStats& stats, int n) {
  stats.qinfomatr = new_ulimatrix(9, static_cast<std::size_t>(n));
  stats.badtaxon = new_ulivector(static_cast<std::size_t>(n));
  stats.badqs = 0;
  stats.fullresqs = 0;
  stats.partresqs = 0;
  stats.unresqs = 0;
  stats.missingqs = 0;
}

void countquartet(QuartetStats& stats, unsigned char code, int a, int b, int c, int d,
                  std::FILE* unresolvedfp, const cmatrix& Identif) {
  if (code > 7) code = 0;
  // Each quartet adds 1 in four columns of row 8 and of its code's row, so in every column rows 0
  // to 7 add up to row 8.
  for (int t : {a, b, c, d}) {
    stats.qinfomatr[8][t]++;
    stats.qinfomatr[code][t]++;
  }
  // The class follows the bits set in the code: one in 1, 2 and 4, two in 3, 5 and 6, three in 7.
  switch (code) {
    case 1:
    case 2:
    case 4:
      stats.fullresqs++;
      break;
    case 3:
    case 5:
    case 6:
      stats.partresqs++;
      break;
    case 7:
      stats.unresqs++;
      stats.badqs++;
      for (int t : {a, b, c, d}) stats.badtaxon[t]++;
      if (unresolvedfp != nullptr) {
        fputid10(unresolvedfp, Identif, a);
        std::fputs("  ", unresolvedfp);
        fputid10(unresolvedfp, Identif, b);
        std::fputs("  ", unresolvedfp);
        fputid10(unresolvedfp, Identif, c);
        std::fputs("  ", unresolvedfp);
        fputid(unresolvedfp, Identif, d);
        std::fputc('\n', unresolvedfp);
      }
      break;
    default:
      stats.missingqs++;
      break;
  }
}

void recountquartets(QuartetStats& stats, const QuartetStore& store, int n,
                     std::FILE* unresolvedfp, const cmatrix& Identif) {
  // Clearing first keeps a second recount from adding to the earlier one.
  clearquartetstats(stats, n);
  for (int d = 3; d < n; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++)
          countquartet(stats, readquartet(store, a, b, c, d), a, b, c, d, unresolvedfp, Identif);
}

}  // namespace kw
