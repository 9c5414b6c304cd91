#include "report/distfiles.hpp"

#include "align/alignment.hpp"
#include "align/datatype.hpp"
#include "align/phylip.hpp"
#include "base/arrays.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"

namespace kw {

namespace {

// After every 7th value of a row but its last, a line break and the blanks
// of a name field so that continuation lines stand under the values.
void wrapafter(std::FILE* fp, const cmatrix& Identif, int i, int n) {
  if ((i + 1) % 7 == 0 && i + 1 != n) std::fprintf(fp, "\n%*s", idwidth(Identif), "");
}

// One square matrix of counts, names in fields of idwidth(Identif)
// characters (10 for the names of PHYLIP, the longest name otherwise:
// relaxed PHYLIP, as the values follow after two blanks), 7 values per line.
void putcountmatrix(std::FILE* fp, const cmatrix& Identif, const ulimatrix& E, int n) {
  std::fprintf(fp, "  %d\n", n);
  for (int a = 0; a < n; a++) {
    fputid10(fp, Identif, a);
    for (int i = 0; i < n; i++) {
      std::fprintf(fp, "  %7lu", E[a][i]);
      wrapafter(fp, Identif, i, n);
    }
    std::fprintf(fp, "\n");
  }
}

}  // namespace

void putdistance(std::FILE* fp, const cmatrix& Identif, const dmatrix& D) {
  const int n = static_cast<int>(D.rows());
  std::fprintf(fp, "  %d\n", n);
  for (int a = 0; a < n; a++) {
    fputid10(fp, Identif, a);
    for (int i = 0; i < n; i++) {
      std::fprintf(fp, "  %.5f", D[a][i] / 100.0);
      wrapafter(fp, Identif, i, n);
    }
    std::fprintf(fp, "\n");
  }
}

void putdistancenexus(std::FILE* fp, const cmatrix& Identif, const dmatrix& D) {
  const int n = static_cast<int>(D.rows());
  std::fprintf(fp, "BEGIN Distances;\n");
  std::fprintf(fp, "  DIMENSIONS NTAX=%d;\n", n);
  std::fprintf(fp, "  FORMAT TRIANGLE=BOTH DIAGONAL LABELS;\n");
  std::fprintf(fp, "  MATRIX\n");
  for (int i = 0; i < n; i++) {
    std::fprintf(fp, "\t'");
    fputid(fp, Identif, i);
    std::fprintf(fp, "'\t");
    for (int j = 0; j < n; j++) std::fprintf(fp, "  %.5f", D[i][j] / 100.0);
    std::fprintf(fp, "\n");
  }
  std::fprintf(fp, "  ;\n");
  std::fprintf(fp, "  END; [Distances]\n");
}

void puttstv(const Settings& s, FileNames& f, const Alignment& al, const dmatrix& D) {
  const int k = gettpmradix();  // the states of the data type
  const bool nucleotides = s.data_optn == 0;
  std::printf("Writing tstv to file %s\n", f.outtstvname.c_str());
  Output out = openfiletowrite(f.outtstvname, "tstv", s.stdinput_fp);
  std::FILE* const fp = out.fp();

  std::fprintf(fp, nucleotides ? "pair\tdistance\tts\ttv" : "pair\tdistance");
  for (int m = 0; m < k - 1; m++)
    for (int c = m + 1; c < k; c++) std::fprintf(fp, "\t%s%s", int2code(m), int2code(c));
  std::fprintf(fp, "\n");

  // Counts over all codes, the ambiguous one included; only state pairs
  // are written.
  ulimatrix N = new_ulimatrix(k + 1, k + 1);
  for (int i = 0; i < al.Maxspc - 1; i++)
    for (int j = i + 1; j < al.Maxspc; j++) {
      for (int x = 0; x <= k; x++)
        for (int y = 0; y <= k; y++) N[x][y] = 0;
      for (int s = 0; s < al.Maxsite; s++) N[int(al.Seqchar[i][s])][int(al.Seqchar[j][s])]++;
      std::fprintf(fp, "%d-%d", i + 1, j + 1);
      std::fprintf(fp, "\t%.6f", D[i][j] / 100.0);
      if (nucleotides) {
        // A 0, C 1, G 2, T 3: transitions A<->G and C<->T
        unsigned long ts = N[0][2] + N[2][0] + N[1][3] + N[3][1];
        unsigned long tv = N[0][1] + N[1][0] + N[0][3] + N[3][0] + N[2][1] + N[1][2] +
                           N[2][3] + N[3][2];
        std::fprintf(fp, "\t%lu", ts);
        std::fprintf(fp, "\t%lu", tv);
      }
      for (int m = 0; m < k - 1; m++)
        for (int c = m + 1; c < k; c++) std::fprintf(fp, "\t%lu", N[m][c] + N[c][m]);
      std::fprintf(fp, "\n");
    }
  free_ulimatrix(N);
  closefile(out);
}

void puteditdist(const Settings& s, FileNames& f, const Alignment& al) {
  const int n = al.Maxspc;
  const int k = gettpmradix();  // the states of the data type
  std::printf("Writing edit distances to file %s\n", f.outeditdistname.c_str());
  Output out = openfiletowrite(f.outeditdistname, "edit distances", s.stdinput_fp);
  std::FILE* const fp = out.fp();

  ulimatrix Eall = new_ulimatrix(n, n);
  ulimatrix Estates = new_ulimatrix(n, n);
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      for (int s = 0; s < al.Maxsite; s++) {
        const int a = al.Seqchar[i][s];
        const int b = al.Seqchar[j][s];
        if (a != b) {
          Eall[i][j]++;
          if (a < k && b < k) Estates[i][j]++;
        }
      }
      Eall[j][i] = Eall[i][j];
      Estates[j][i] = Estates[i][j];
    }

  std::fprintf(fp, "\n\nObserved pairwise edit distance (excl. columns with gaps+wildcards):\n");
  putcountmatrix(fp, al.Identif, Estates, n);
  std::fprintf(fp, "Pairwise edit distance (incl. gaps+wildcards as separate state):\n");
  putcountmatrix(fp, al.Identif, Eall, n);
  free_ulimatrix(Eall);
  free_ulimatrix(Estates);
  closefile(out);
}

}  // namespace kw
