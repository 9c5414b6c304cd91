/*
 * Reduces the translated alignment to its distinct columns, so that later work can handle a
 * repeated column once and multiply by its weight. evaluateseqs drives the steps, and their order
 * matters: sorting brings equal columns together and counts them, the count sizes the pattern
 * tables, condenceseq fills those, and the two marking passes read the finished patterns and
 * weights. countinformativesites stands apart from this chain and works on the uncompressed sites.
 * Throughout, the code equal to tpmradix means an unknown character.
 */
#include "align/patterns.hpp"

#include <cstdio>
#include <utility>

#include "align/alignment.hpp"
#include "base/exit.hpp"
#include "base/settings.hpp"

namespace kw {

namespace {

// The cast keeps a code from turning negative where char is signed, as the result also serves as
// an array index.
inline int codeat(const cmatrix& m, int i, int j) { return static_cast<unsigned char>(m[i][j]); }

[[noreturn]] void haltpatterns() {
  std::printf("\n\n\nHALT: PLEASE REPORT ERROR A TO DEVELOPERS\n\n\n");
  kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
}

}  // namespace

void convfreq(double* freqs, int n) {
  const double minfreq = 0.0001;
  const double split = 0.00001;

  int largest = 0;  // the first of equal largest entries, judged before raising
  for (int i = 1; i < n; i++)
    if (freqs[i] > freqs[largest]) largest = i;
  for (int i = 0; i < n; i++)
    if (freqs[i] < minfreq) freqs[i] = minfreq;
  double sum = 0.0;
  for (int i = 0; i < n; i++) sum += freqs[i];
  // The largest entry absorbs what the raising added, being the one least disturbed by it: 0.7,
  // 0.3, 0 first becomes 0.7, 0.3, 0.0001 with sum 1.0001, and then 0.7 drops to 0.6999.
  freqs[largest] += 1.0 - sum;

  // Equal frequencies would give the rate matrix repeated eigenvalues; pull them apart.
  for (int i = 0; i < n - 1; i++)
    for (int k = i + 1; k < n; k++)
      if (freqs[i] == freqs[k]) {
        // One entry gains what the other loses, so the sum of 1 set above is kept.
        freqs[i] += split;
        freqs[k] -= split;
      }
}

void kw_radixsort(const cmatrix& Seqchar, ivector& order, int Maxspc, int Maxsite, int* Numptrn,
                  int tpmradix) {
  // One bucket more than there are states, for the ambiguous code.
  const int buckets = tpmradix + 1;
  ivector count = new_ivector(buckets);
  ivector sorted = new_ivector(Maxsite);
  for (int k = 0; k < Maxsite; k++) order[k] = k;

  // Least significant digit first: one stable counting sort per sequence,
  // from the last sequence to the first.
  for (int i = Maxspc - 1; i >= 0; i--) {
    const char* row = Seqchar[i];
    for (int c = 0; c < buckets; c++) count[c] = 0;
    for (int k = 0; k < Maxsite; k++) count[static_cast<unsigned char>(row[order[k]])]++;
    // Running sums turn each count into the end of its bucket in sorted. Codes 1, 0, 1 give counts
    // 1, 2 and then ends 1, 3.
    for (int c = 1; c < buckets; c++) count[c] += count[c - 1];
    // Going backwards while the ends count down keeps sites with equal codes in their previous
    // order. Without that stability a pass would undo the order made by the passes for later
    // sequences.
    for (int k = Maxsite - 1; k >= 0; k--)
      sorted[--count[static_cast<unsigned char>(row[order[k]])]] = order[k];
    // The result of each pass becomes the input of the next, and after the last one order holds
    // the final sequence of sites.
    std::swap(order, sorted);
  }

  // A new pattern starts wherever neighbours in the sorted order differ in
  // some sequence; marked row by row to keep the reads contiguous per row.
  cvector differs = new_cvector(Maxsite);
  for (int i = 0; i < Maxspc; i++) {
    const char* row = Seqchar[i];
    for (int k = 1; k < Maxsite; k++)
      if (row[order[k]] != row[order[k - 1]]) differs[k] = 1;
  }
  // The first site opens a pattern without a neighbour to differ from, hence the start at 1.
  int n = 1;
  for (int k = 1; k < Maxsite; k++) n += differs[k];
  *Numptrn = n;
}

void condenceseq(const cmatrix& Seqchar, const ivector& order, cmatrix& Seqpat, ivector& Weight,
                 ivector& Alias, int Maxspc, int Maxsite, int Numptrn) {
  int made = 0;
  for (int k = 0; k < Maxsite; k++) {
    const int site = order[k];
    // Comparing with the newest pattern alone is enough, because sorting has made equal columns
    // adjacent. On unsorted sites a column could come up again later and be stored twice.
    if (made > 0) {
      const int last = made - 1;
      bool same = true;
      for (int i = 0; i < Maxspc && same; i++) same = Seqchar[i][site] == Seqpat[i][last];
      if (same) {
        Weight[last]++;
        Alias[site] = last;
        continue;
      }
    }
    // More patterns than counted: stop before writing past Seqpat and Weight.
    if (made == Numptrn) haltpatterns();
    for (int i = 0; i < Maxspc; i++) Seqpat[i][made] = Seqchar[i][site];
    Weight[made] = 1;
    Alias[site] = made;
    made++;
  }
  // Fewer patterns than counted would leave unfilled columns at the end of Seqpat, with no sites
  // behind them.
  if (made != Numptrn) haltpatterns();
}

void countconstantsites(const cmatrix& Seqpat, const ivector& Weight, ivector& constpat, int Maxspc,
                        int Numptrn, int* Numconst, int* Numconstpat, int tpmradix) {
  const int ambiguous = tpmradix;
  // The first sequence sets the candidates, and any sequence with another code then strikes the
  // pattern out. As the first code is known, an ambiguous code further down counts as a difference
  // too.
  for (int p = 0; p < Numptrn; p++) constpat[p] = codeat(Seqpat, 0, p) != ambiguous;
  for (int i = 1; i < Maxspc; i++)
    for (int p = 0; p < Numptrn; p++)
      if (Seqpat[i][p] != Seqpat[0][p]) constpat[p] = 0;

  *Numconst = 0;
  *Numconstpat = 0;
  for (int p = 0; p < Numptrn; p++) {
    if (!constpat[p]) continue;
    (*Numconstpat)++;
    *Numconst += Weight[p];
  }
}

void countinvariablesites(const cmatrix& Seqpat, const ivector& Weight, ivector& invpat,
                          cvector& invstate, int Maxspc, int Numptrn, int* Numinv, int tpmradix) {
  const char ambiguous = static_cast<char>(tpmradix);
  *Numinv = 0;
  for (int p = 0; p < Numptrn; p++) {
    char state = ambiguous;
    bool one = true;
    // With tpmradix 4, the codes 2, 4, 2 settle on state 2 and pass, though the pattern is not
    // constant; 2, 4, 1 fails at the 1, and a column of nothing but 4 never finds a state.
    for (int i = 0; i < Maxspc && one; i++) {
      const char c = Seqpat[i][p];
      if (c == ambiguous) continue;
      if (state == ambiguous) state = c;
      else if (c != state) one = false;
    }
    invpat[p] = one && state != ambiguous;
    // Since 0 is also a real state code, invstate can be read only together with invpat.
    invstate[p] = invpat[p] ? state : 0;
    if (invpat[p]) *Numinv += Weight[p];
  }
}

void countinformativesites(const Alignment& al, std::uint64_t* inform, std::uint64_t* fullinform,
                           std::uint64_t* partinform, std::uint64_t* noninform,
                           std::uint64_t* varnoninform, std::uint64_t* constantgaps,
                           std::uint64_t* constant, ulivector* taxinform, ulivector* taxnoninform,
                           int tpmradix) {
  const int ambiguous = tpmradix;
  *inform = *fullinform = *partinform = *noninform = *varnoninform = 0;
  *constantgaps = *constant = 0;
  *taxinform = new_ulivector(al.Maxspc);
  *taxnoninform = new_ulivector(al.Maxspc);
  ivector count = new_ivector(ambiguous + 1);

  for (int j = 0; j < al.Maxsite; j++) {
    for (int c = 0; c <= ambiguous; c++) count[c] = 0;
    for (int i = 0; i < al.Maxspc; i++) count[codeat(al.Seqchar, i, j)]++;
    int shared = 0;  // states carried by at least two sequences
    int single = 0;  // states carried by exactly one sequence
    for (int c = 0; c < ambiguous; c++) {
      if (count[c] >= 2) shared++;
      else if (count[c] == 1) single++;
    }
    const bool hasambiguous = count[ambiguous] > 0;

    // A site is informative when two states or more each occur in at least two sequences. Codes 0,
    // 0, 1, 1 are fully informative; 0, 0, 1, 1, 2 only partly, and there the fifth sequence is
    // counted as noninformative.
    if (shared >= 2) {
      (*inform)++;
      if (single == 0 && !hasambiguous) {
        (*fullinform)++;
        for (int i = 0; i < al.Maxspc; i++) (*taxinform)[i]++;
      } else {
        (*partinform)++;
        for (int i = 0; i < al.Maxspc; i++) {
          if (count[codeat(al.Seqchar, i, j)] > 1) (*taxinform)[i]++;
          else (*taxnoninform)[i]++;
        }
      }
    } else {
      (*noninform)++;
      for (int i = 0; i < al.Maxspc; i++) (*taxnoninform)[i]++;
      // Among the other sites, with tpmradix 4, codes 0, 0, 0 are constant, 0, 0, 4 constant with
      // gaps, and 0, 0, 1 variable.
      if (single == 0 && shared == 1) {
        if (hasambiguous) (*constantgaps)++;
        else (*constant)++;
      } else {
        (*varnoninform)++;
      }
    }
  }
}

void evaluateseqs(const Alignment& al, double* freqs, int tpmradix, Patterns& pt) {
  // This changes the caller's frequencies in place; the pattern steps below do not use them.
  convfreq(freqs, tpmradix);

  ivector order = new_ivector(al.Maxsite);
  kw_radixsort(al.Seqchar, order, al.Maxspc, al.Maxsite, &pt.Numptrn, tpmradix);

  pt.Seqpat = new_cmatrix(al.Maxspc, pt.Numptrn);
  pt.constpat = new_ivector(pt.Numptrn);
  pt.invpat = new_ivector(pt.Numptrn);
  pt.invstate = new_cvector(pt.Numptrn);
  pt.Weight = new_ivector(pt.Numptrn);
  condenceseq(al.Seqchar, order, pt.Seqpat, pt.Weight, pt.Alias, al.Maxspc, al.Maxsite, pt.Numptrn);
  // Alias now links each site to its pattern, so the sorted order is no longer needed.
  free_ivector(order);

  countconstantsites(pt.Seqpat, pt.Weight, pt.constpat, al.Maxspc, pt.Numptrn, &pt.Numconst,
                     &pt.Numconstpat, tpmradix);
  // This fraction is taken over patterns, whereas fracconst and fracinvsites are taken over sites,
  // where each pattern counts by its weight.
  pt.fracconstpat = static_cast<double>(pt.Numconstpat) / pt.Numptrn;
  pt.fracconst = static_cast<double>(pt.Numconst) / al.Maxsite;
  countinvariablesites(pt.Seqpat, pt.Weight, pt.invpat, pt.invstate, al.Maxspc, pt.Numptrn,
                       &pt.Numinv, tpmradix);
  pt.fracinvsites = static_cast<double>(pt.Numinv) / al.Maxsite;
}

}  // namespace kw
