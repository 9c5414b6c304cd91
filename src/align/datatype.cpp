/*
 * Turns raw alignment characters into small integer state codes and back into text, guided by the
 * process-wide settings. translatedataset works out the number of sites, asks sitecolumn where
 * each site starts and has code2int translate it for every sequence. The state count from
 * gettpmradix doubles as the code for an ambiguous site, one past the last real state. Codes keep
 * their meaning only while the data type and model settings stay as they were, so a change to
 * these calls for a new translation.
 */
#include "align/datatype.hpp"

#include "base/settings.hpp"

namespace kw {
namespace {

// Code of a nucleotide letter, or -1 for anything else.
int nuccode(char c) {
  switch (c) {
    case 'A': return 0;
    case 'C': return 1;
    case 'G': return 2;
    case 'T':
    case 'U': return 3;
    default: return -1;
  }
}

// Code of an amino-acid letter, or -1 for anything else.
int aacode(char c) {
  // A letter's position is its code, so this order has to match the aminoacids table in int2code.
  static const char letters[] = "ARNDCQEGHILKMFPSTWYV";
  for (int i = 0; i < 20; i++)
    if (letters[i] == c) return i;
  return -1;
}

bool doubletmodel() { return settings.data_optn == 0 && settings.SH_optn; }

// Raw column of site j under the current data type and codon selection.
int sitecolumn(int j, int Maxseqc) {
  const Settings& s = settings;
  // With SHcodon a doublet is the first two positions of a codon and the third is passed over;
  // otherwise doublets follow each other without overlap.
  if (doubletmodel()) return s.SHcodon ? 3 * j : 2 * j;
  if (s.data_optn == 0 && s.nuc_optn && Maxseqc % 3 == 0) {
    switch (s.codon_optn) {
      case 1: return 3 * j;
      case 2: return 3 * j + 1;
      case 3: return 3 * j + 2;
      // Keeps codon positions 1 and 2: sites 0, 1, 2, 3 come from columns 0, 1, 3, 4.
      case 4: return j % 2 == 0 ? 3 * (j / 2) : 3 * ((j - 1) / 2) + 1;
      default: return j;
    }
  }
  return j;
}

}  // namespace

int gettpmradix() {
  switch (settings.data_optn) {
    case 1: return 20;
    case 2: return 2;
    default: return settings.SH_optn ? 16 : 4;
  }
}

// Gaps and '?' stay out of the total n, while N counts as nucleotide evidence. The nucleotide test
// comes first and is strict: 86 of 100 characters pass, 85 do not.
int guessdatatype(const cmatrix& Seqchars, int Maxspc, int Maxseqc) {
  long n = 0, k = 0, b = 0;
  for (int i = 0; i < Maxspc; i++) {
    for (int j = 0; j < Maxseqc; j++) {
      char c = Seqchars[i][j];
      if (c != '-' && c != '?') n++;
      if (nuccode(c) >= 0 || c == 'N') k++;
      if (c == '0' || c == '1') b++;
    }
  }
  if (n > 0 && static_cast<double>(k) / static_cast<double>(n) > 0.85) return 0;
  // Avoids dividing by zero when there are only gaps and '?'; b is then 0 too, so the answer is
  // amino acids.
  if (n == 0) n = 1;
  if (static_cast<double>(b) / static_cast<double>(n) > 0.2) return 2;
  return 1;
}

// Under the doublet model chars[1] is read as well, so the caller must pass a pointer with a
// second character behind it.
int code2int(const char* chars, int* gaps, int* others) {
  int code = -1;
  char culprit = chars[0];  // the character that makes the site ambiguous
  if (doubletmodel()) {
    int first = nuccode(chars[0]);
    int second = nuccode(chars[1]);
    // C and G give 4 * 1 + 2 = 6, the place of "CG" in int2code's table. If just the second letter
    // fails it takes the blame: "A-" counts as a gap, "N-" as another character.
    if (first >= 0 && second >= 0) code = 4 * first + second;
    else if (first >= 0) culprit = chars[1];
  } else {
    switch (settings.data_optn) {
      case 1: code = aacode(chars[0]); break;
      case 2: code = chars[0] == '0' ? 0 : chars[0] == '1' ? 1 : -1; break;
      default: code = nuccode(chars[0]); break;
    }
  }
  if (code >= 0) return code;
  if (culprit == '-') (*gaps)++;
  else (*others)++;
  return gettpmradix();
}

const char* int2code(int code) {
  static const char* const nucleotides[] = {"A", "C", "G", "T"};
  static const char* const aminoacids[] = {"A", "R", "N", "D", "C", "Q", "E", "G", "H", "I",
                                           "L", "K", "M", "F", "P", "S", "T", "W", "Y", "V"};
  static const char* const binary[] = {"0", "1"};
  static const char* const doublets[] = {"AA", "AC", "AG", "AT", "CA", "CC", "CG", "CT",
                                         "GA", "GC", "GG", "GT", "TA", "TC", "TG", "TT"};
  if (doubletmodel()) return code >= 0 && code < 16 ? doublets[code] : "??";
  switch (settings.data_optn) {
    case 1: return code >= 0 && code < 20 ? aminoacids[code] : "?";
    case 2: return code >= 0 && code < 2 ? binary[code] : "?";
    default: return code >= 0 && code < 4 ? nucleotides[code] : "?";
  }
}

void translatedataset(int Maxspc, int Maxseqc, int* Maxsite, const cmatrix& Seqchars,
                      cmatrix* Seqchar, ivector* Seqgapchar, ivector* Seqotherchar) {
  const Settings& s = settings;
  free_cmatrix(*Seqchar);
  free_ivector(*Seqgapchar);
  free_ivector(*Seqotherchar);

  // These cases must mirror sitecolumn, or sites would read the wrong columns. Nine columns with
  // codon_optn 4 give 6 sites, the last from column 7.
  int sites = Maxseqc;
  if (doubletmodel()) {
    // Integer division drops an incomplete codon or doublet at the end.
    sites = s.SHcodon ? Maxseqc / 3 : Maxseqc / 2;
  } else if (s.data_optn == 0 && s.nuc_optn && Maxseqc % 3 == 0) {
    if (s.codon_optn >= 1 && s.codon_optn <= 3) sites = Maxseqc / 3;
    else if (s.codon_optn == 4) sites = (Maxseqc / 3) * 2;
  }
  *Maxsite = sites;

  *Seqchar = new_cmatrix(Maxspc, sites);
  *Seqgapchar = new_ivector(Maxspc);
  *Seqotherchar = new_ivector(Maxspc);
  for (int j = 0; j < sites; j++) {
    // A doublet's two columns are adjacent, so the site's characters start at col.
    int col = sitecolumn(j, Maxseqc);
    for (int i = 0; i < Maxspc; i++)
      (*Seqchar)[i][j] =
          static_cast<char>(code2int(&Seqchars[i][col], &(*Seqgapchar)[i], &(*Seqotherchar)[i]));
  }
}

}  // namespace kw
