/*
 * Fills the relative rate matrix R and the starting frequencies f for a model, and derives model
 * settings from the alignment. Rates go above the diagonal first, and rtfdata then mirrors them.
 * On the data side, guessdataandmodel translates the sequences, has estimatebasefreqs count states
 * into the Model, and lets guessmodel set the option flags from those frequencies. The remaining
 * functions convert an F84 ratio, average mirrored doublets and compute expected transition
 * ratios.
 */
#include "model/substitution.hpp"

#include <cstdio>

#include "align/alignment.hpp"
#include "align/datatype.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"
#include "model/aatables.hpp"
#include "model/model.hpp"

namespace kw {

namespace {

constexpr int naa = 20;

// Upper triangle of R from a table kept as a lower triangle.
void filltable(const AaModelTable& t, dmatrix& R, double* f) {
  // k walks the table row by row below the diagonal, and the swapped indices put each entry above
  // it: exch[0] goes to R[0][1], exch[1] and exch[2] to R[0][2] and R[1][2], 190 entries in all.
  int k = 0;
  for (int i = 1; i < naa; i++)
    for (int j = 0; j < i; j++) R[j][i] = t.exch[k++] / t.divisor;
  for (int i = 0; i < naa; i++) f[i] = t.freq[i];
}

void aminoacidmodel(int aamodel, dmatrix& R, double* f) {
  // The order must match the aamodel numbers given out by currentkind, as aamodel is the index
  // itself and must lie in 0..6.
  static const AaModelTable* const tables[7] = {&dayhofftable, &jtttable,   &mtrev24table,
                                                &blosum62table, &vttable,   &wagtable,
                                                &cprev45table};
  filltable(*tables[aamodel], R, f);
}

// HKY and Tamura-Nei are GTR models whose rates follow from TSparam and
// YRparam (HKY is YRparam = 1); a GTR model has its own rates.
void nucleotidemodel(dmatrix& R, double* f, bool gtr, double TSparam, double YRparam,
                     const double* r) {
  if (gtr) {
    R[0][1] = r[0];
    R[0][2] = r[1];
    R[0][3] = r[2];
    R[1][2] = r[3];
    R[1][3] = r[4];
    R[2][3] = r[5];
  } else {
    // Scaled so that the A-G and C-T rates average 2 TSparam whatever YRparam is: TSparam 2 with
    // YRparam 3 gives k = 2, rates 2 and 6, mean 4.
    const double k = 4.0 * TSparam / (YRparam + 1.0);
    R[0][1] = 1.0;
    R[0][2] = k;
    R[0][3] = 1.0;
    R[1][2] = 1.0;
    R[1][3] = YRparam * k;
    R[2][3] = 1.0;
  }
  for (int i = 0; i < 4; i++) f[i] = 0.25;
}

// A and G are 0 and 2, C and T are 1 and 3: two different nucleotides form
// a transition exactly when their codes differ in the second bit only.
bool istransition(int x, int y) { return (x ^ y) == 2; }

// Doublets (4 x first + second): 0 when both positions differ, 2 TSparam
// for one transition, 1 for one transversion.
void doubletmodel(dmatrix& R, double* f, double TSparam) {
  for (int i = 0; i < 16; i++) {
    for (int j = i + 1; j < 16; j++) {
      int a = i / 4, b = i % 4, c = j / 4, d = j % 4;
      // As i < j, at least one position differs, so past this test exactly one does. A skipped
      // pair keeps the zero that rtfdata wrote beforehand.
      if (a != c && b != d) continue;
      bool ts = (a != c) ? istransition(a, c) : istransition(b, d);
      R[i][j] = ts ? 2.0 * TSparam : 1.0;
    }
    f[i] = 1.0 / 16.0;
  }
}

double squareddistance(const double* x, const double* y) {
  double sum = 0.0;
  for (int i = 0; i < naa; i++) sum += (x[i] - y[i]) * (x[i] - y[i]);
  return sum;
}

void f84fails(const char* reason) {
  std::printf("\n\n\nF84 model not possible ");
  std::printf("%s", reason);
  settings.tstvf84 = 0.0;
}

}  // namespace

void dyhfdata(dmatrix& R, double* f) { filltable(dayhofftable, R, f); }
void jttdata(dmatrix& R, double* f) { filltable(jtttable, R, f); }
void mtrevdata(dmatrix& R, double* f) { filltable(mtrev24table, R, f); }
void blosum62data(dmatrix& R, double* f) { filltable(blosum62table, R, f); }
void vtmvdata(dmatrix& R, double* f) { filltable(vttable, R, f); }
void wagdata(dmatrix& R, double* f) { filltable(wagtable, R, f); }
void cprev45data(dmatrix& R, double* f) { filltable(cprev45table, R, f); }

// R needs room for n by n entries and f for n. Mirroring has to come last, because the model
// functions write only above the diagonal.
void rtfdata(const ModelKind& k, dmatrix& R, double* f, const ModelParameters& p) {
  int n = statesof(k);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) R[i][j] = 0.0;

  if (k.data_optn == 2) {
    R[0][1] = 1.0;
    f[0] = f[1] = 0.5;
  } else if (k.data_optn == 1) {
    aminoacidmodel(k.aamodel, R, f);
  } else if (k.SH_optn) {
    doubletmodel(R, f, p.TSparam);
  } else {
    nucleotidemodel(R, f, k.GTR_optn != 0, p.TSparam, p.YRparam, p.GTRrates);
  }

  for (int i = 0; i < n; i++) {
    R[i][i] = 0.0;
    for (int j = i + 1; j < n; j++) R[j][i] = R[i][j];
  }
}

// Uses the same formula as nucleotidemodel, so the two must change together. TSparam 2 and YRparam
// 1 give 1, 4, 1, 1, 4, 1.
void restrictgtrrates(const ModelKind& k, ModelParameters& p) {
  if (k.data_optn != 0 || k.SH_optn || k.GTR_optn) return;
  const double ts = 4.0 * p.TSparam / (p.YRparam + 1.0);
  const double rates[6] = {1.0, ts, 1.0, 1.0, p.YRparam * ts, 1.0};
  for (int r = 0; r < 6; r++) p.GTRrates[r] = rates[r];
}

void estimatebasefreqs(const Alignment& al, Model& m) {
  int n = gettpmradix();
  free_dvector(m.Freqtpm);
  free_imatrix(m.Basecomp);
  m.Freqtpm = new_dvector(n);
  m.Basecomp = new_imatrix(al.Maxspc, n);

  // Counts of the codes 0..n over the whole alignment (n: unknown or gap).
  ulivector gene(n + 1, "gene in estimatebasefreqs");
  ivector sitefreqs;
  Output sitefile;
  if (settings.savesitefreqs_optn) {
    sitefreqs = ivector(n + 1, "sitefreqs in estimatebasefreqs");
    sitefile = openfiletowrite(settings.filenames.outsitefreqsname, "site frequencies",
                               settings.stdinput_fp);
  }
  std::FILE* sffp = sitefile.fp();
  if (sffp != nullptr) {
    std::fprintf(sffp, "site");
    for (int i = 0; i < n; i++) std::fprintf(sffp, "\t%s", int2code(i));
    std::fprintf(sffp, "\tother\n");
  }

  for (int site = 0; site < al.Maxsite; site++) {
    if (sffp != nullptr)
      for (int i = 0; i <= n; i++) sitefreqs[i] = 0;
    for (int seq = 0; seq < al.Maxspc; seq++) {
      // The code must lie in 0..n. Code n counts in gene and in the site's last column, but not in
      // Basecomp, whose rows have n entries.
      int code = al.Seqchar[seq][site];
      gene[code]++;
      if (code < n) m.Basecomp[seq][code]++;
      if (sffp != nullptr) sitefreqs[code]++;
    }
    if (sffp != nullptr) {
      std::fprintf(sffp, "%d", site + 1);
      for (int i = 0; i <= n; i++)
        std::fprintf(sffp, "\t%.4f", static_cast<double>(sitefreqs[i]) / al.Maxspc);
      std::fprintf(sffp, "\n");
    }
  }

  // Unknowns leave the denominator: 40 characters with 4 unknown and 9 of code 0 give 9 / 36 =
  // 0.25. With nothing known the frequencies are uniform, which avoids dividing by zero.
  unsigned long total = static_cast<unsigned long>(al.Maxsite) * al.Maxspc;
  unsigned long known = total - gene[n];
  for (int i = 0; i < n; i++)
    m.Freqtpm[i] = known == 0 ? 1.0 / n : static_cast<double>(gene[i]) / known;

  closefile(sitefile);
  settings.Frequ_optn = 1;
}

void guessmodel(const Model& m) {
  Settings& s = settings;
  s.Dayhf_optn = 0;
  s.Jtt_optn = 1;
  s.mtrev_optn = 0;
  s.cprev_optn = 0;
  s.blosum62_optn = 0;
  s.vtmv_optn = 0;
  s.wag_optn = 0;
  s.TSparam = 2.0;
  s.YRparam = 1.0;
  s.optim_optn = 1;
  s.HKY_optn = 1;
  s.GTR_optn = 0;
  s.TN_optn = 0;
  s.print_GTR_optn = 1;

  if (s.data_optn == 1) {
    const double* pi = m.Freqtpm.data();
    double a = squareddistance(pi, dayhofftable.freq);
    double b = squareddistance(pi, jtttable.freq);
    double c = squareddistance(pi, mtrev24table.freq);
    double e = squareddistance(pi, vttable.freq);
    double g = squareddistance(pi, wagtable.freq);
    // Strict comparisons hand a tie to the later table, so equal least a and b select JTT. A table
    // that failed its test is matched or beaten by a later one, so later tests can ignore it.
    s.Jtt_optn = 0;
    if (a < b && a < c && a < e && a < g)
      s.Dayhf_optn = 1;
    else if (b < c && b < e && b < g)
      s.Jtt_optn = 1;
    else if (c < e && c < g)
      s.mtrev_optn = 1;
    else if (e < g)
      s.vtmv_optn = 1;
    else
      s.wag_optn = 1;
    if (s.mtrev_optn)
      std::printf("(consists very likely of amino acids encoded on mtDNA)\n");
    else
      std::printf("(consists very likely of amino acids encoded on nuclear DNA)\n");
  } else if (s.data_optn == 2) {
    std::printf("(consists very likely of binary state data)\n");
  } else {
    std::printf("(consists very likely of nucleotides)\n");
  }
}

// The order matters: estimatebasefreqs reads the translated codes, guessmodel reads the
// frequencies it leaves in m, and the guess copies are taken once the flags are settled.
void guessdataandmodel(Alignment& al, Model& m) {
  Settings& s = settings;
  s.data_optn = guessdatatype(al.Seqchars, al.Maxspc, al.Maxseqc);
  s.nuc_optn = 1;
  s.SH_optn = 0;
  translatedataset(al.Maxspc, al.Maxseqc, &al.Maxsite, al.Seqchars, &al.Seqchar, &al.Seqgapchar,
                   &al.Seqotherchar);
  estimatebasefreqs(al, m);
  guessmodel(m);
  s.auto_datatype = 1;
  s.auto_aamodel = (s.data_optn == 1) ? 1 : 2;
  s.guessDayhf_optn = s.Dayhf_optn;
  s.guessJtt_optn = s.Jtt_optn;
  s.guessmtrev_optn = s.mtrev_optn;
  s.guesscprev_optn = s.cprev_optn;
  s.guessblosum62_optn = s.blosum62_optn;
  s.guessvtmv_optn = s.vtmv_optn;
  s.guesswag_optn = s.wag_optn;
  s.guessauto_aamodel = s.auto_aamodel;
}

void makeF84model(const Model& m) {
  const double* pi = m.Freqtpm.data();
  double pia = pi[0], pic = pi[1], pig = pi[2], pit = pi[3];
  double pir = pia + pig, piy = pic + pit;
  double T = settings.tstvf84;

  double g = pic * pit * pir + pia * pig * piy;
  if (g == 0.0 || pir == 0.0 || piy == 0.0) {
    f84fails("(bad combination of base frequencies)\n");
    return;
  }
  // Solves for the K at which rates 1 + K / pir for A-G and 1 + K / piy for C-T give the expected
  // ratio T. Equal frequencies and T = 1 give g = 0.0625 and K = 0.5, then ts = 1 and yr = 1.
  double K = pir * piy * (T * pir * piy - (pic * pit + pia * pig)) / g;
  if (pir + K == 0.0) {
    f84fails("(bad combination of base frequencies)\n");
    return;
  }
  double ts = K * 0.25 * (1.0 / pir + 1.0 / piy) + 0.5;
  if (ts < 0.2 || ts > 30.0) {
    f84fails("(bad Ts/Tv parameter)\n");
    return;
  }
  double yr = ((piy + K) / piy) * pir / (pir + K);
  if (yr < 0.1 || yr > 6.0) {
    f84fails("(bad Y/R transition parameter)\n");
    return;
  }
  settings.TSparam = ts;
  settings.YRparam = yr;
  settings.optim_optn = 0;
}

void symdoublets(Model& m) {
  if (settings.data_optn != 0 || !settings.SH_optn || !settings.sym_optn) return;
  // Doublet codes of AC/CA, AG/GA, AT/TA, CG/GC, CT/TC, GT/TG.
  static const int pairs[6][2] = {{1, 4}, {2, 8}, {3, 12}, {6, 9}, {7, 13}, {11, 14}};
  for (const auto& p : pairs) {
    double mean = (m.Freqtpm[p[0]] + m.Freqtpm[p[1]]) / 2.0;
    m.Freqtpm[p[0]] = m.Freqtpm[p[1]] = mean;
    for (std::size_t seq = 0; seq < m.Basecomp.rows(); seq++) {
      int* row = m.Basecomp[seq];
      // Integer halving drops a remainder, so counts 3 and 4 both become 3, while the averaged
      // frequencies keep their sum.
      row[p[0]] = row[p[1]] = (row[p[0]] + row[p[1]]) / 2;
    }
  }
}

void computeexpectations(Model& m) {
  const Settings& s = settings;
  const ModelParameters& p = m.params;
  const double* pi = m.Freqtpm.data();
  if (s.nuc_optn) {
    double k = 4.0 * p.TSparam / (p.YRparam + 1.0);
    double P = pi[0] * k * pi[2];
    double Y = p.YRparam * k * pi[1] * pi[3];
    // The denominator takes transversion rates as 1, so their sum factors into purines times
    // pyrimidines. Equal frequencies, TSparam 2 and YRparam 1 give k = 4 and 0.5 / 0.25 = 2.
    m.tstvratio = (P + Y) / ((pi[0] + pi[2]) * (pi[1] + pi[3]));
    m.yrtsratio = Y / P;
    return;
  }
  // Doublets: pairs differing in one position, by C-T, by A-G or by a
  // transversion.
  double Y = 0.0, P = 0.0, V = 0.0;
  for (int i = 0; i < 16; i++) {
    for (int j = i + 1; j < 16; j++) {
      int a = i / 4, b = i % 4, c = j / 4, d = j % 4;
      if (a != c && b != d) continue;
      // x and y are the nucleotides at the differing position. A transition stays within A and G
      // or within C and T, so x alone tells which.
      int x = (a != c) ? a : b, y = (a != c) ? c : d;
      double w = pi[i] * pi[j];
      if (!istransition(x, y))
        V += w;
      else if (x == 1 || x == 3)
        Y += w;
      else
        P += w;
    }
  }
  // The doublet transition rate is 2 TSparam against 1 for a transversion. With equal frequencies
  // 16 transition pairs face 32 transversion pairs, so the ratio equals TSparam.
  m.tstvratio = 2.0 * p.TSparam * (Y + P) / V;
  m.yrtsratio = Y / P;
}

}  // namespace kw
