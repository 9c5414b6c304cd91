/*
 * Writes per-site results as text by mapping a site through Alias to its pattern and reading the
 * value stored for that pattern, so sites sharing a pattern print the same value. Two functions
 * print best rate categories, as indices or as rates. The other two write log-likelihoods, the
 * matrix writer emitting a header and then handing its rows to the vector writer.
 */
#include "likelihood/sitefiles.hpp"

#include <cerrno>

#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"

namespace kw {

void printbestratecombination(const ivector& bestrate, const ivector& Alias, int nsites,
                              std::FILE* fp) {
  for (int s = 0; s < nsites; s++) {
    std::fprintf(fp, "%2d", bestrate[Alias[s]]);
    // The test for 30 comes first because multiples of 30 are also multiples of 10.
    if ((s + 1) % 30 == 0)
      std::fprintf(fp, "\n");
    else if ((s + 1) % 10 == 0)
      std::fprintf(fp, "  ");
  }
  // A full last line was already ended in the loop; 60 sites need no further newline, 65 do.
  if (nsites % 30 != 0) std::fprintf(fp, "\n");
}

void printbestratecombinationtofile(const dvector& Rates, const ivector& bestrate,
                                    const ivector& Alias, int nsites, std::FILE* fp, int type) {
  const int numcats = settings.numcats;
  std::fprintf(fp, " 1 %d %d \n", nsites, numcats);
  char name[32];
  switch (type) {
    case 0: std::snprintf(name, sizeof name, "uniform"); break;
    case 1: std::snprintf(name, sizeof name, "%drates", numcats); break;
    case 2: std::snprintf(name, sizeof name, "1inv+1var"); break;
    default: std::snprintf(name, sizeof name, "1inv+%d", numcats); break;
  }
  std::fprintf(fp, "%-10s", name);
  for (int s = 0; s < nsites; s++) {
    if (type == 0) {
      std::fprintf(fp, " 1.0");
    } else {
      // Category 0 is the invariable one, with rate 0; category 1 reads Rates[0].
      const int best = bestrate[Alias[s]];
      std::fprintf(fp, " %.5f", best == 0 ? 0.0 : Rates[best - 1]);
    }
  }
  std::fprintf(fp, "\n");
}

void writesitelklmatrixphy(Workspace& ws, const ivector& Alias, const Output& out, int ntrees,
                           int nsites, const dmatrix& lh, const dmatrix& lhc, int clock) {
  // The header counts rows, so 3 trees with clock give 6.
  std::fprintf(out.fp(), " %d %d \n", clock ? 2 * ntrees : ntrees, nsites);
  char name[32];
  for (int i = 1; i <= ntrees; i++) {
    std::snprintf(name, sizeof name, "tr%-7d  ", i);
    writesitelklvectorphy(ws, Alias, out, name, nsites, lh[i - 1]);
  }
  if (clock) {
    for (int i = 1; i <= ntrees; i++) {
      // Padded to 11 characters like the tr names, so the columns line up.
      std::snprintf(name, sizeof name, "ctr%-7d ", i);
      writesitelklvectorphy(ws, Alias, out, name, nsites, lhc[i - 1]);
    }
  }
}

void writesitelklvectorphy(Workspace&, const ivector& Alias, const Output& out,
                           const char* name, int nsites, const double* vec) {
  std::FILE* const fp = out.fp();
  std::fprintf(fp, "%s", name);
  for (int s = 0; s < nsites; s++) {
    if (std::fprintf(fp, " %.5f", vec[Alias[s]]) < 0) {
      // Saved at once, since the message to stderr may change errno.
      const int error = errno;
      std::fprintf(stderr, "ERROR writing log-likelihood of site %d for '%s' to file!!!\n", s + 1,
                   name);
      checkwritten(out, error);  // names the file and the reason
      kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
    }
  }
  std::fprintf(fp, "\n");
}

}  // namespace kw
