/*
 * Writes the main report in two parts: first the input, alignment, model and distance sections,
 * then the likelihood mapping or the tree analysis. writeoutputfile picks the parts, and each
 * section function appends its text to the open file, so the order of calls is the order of
 * sections. Settings decide which lines appear; the numbers come from the run's inputs and from
 * the estimates, whose standard errors are printed only for parameters marked as estimated. On
 * request the alignment section also writes a separate statistics file, which shares its
 * per-sequence rows with the report.
 */
#include "report/report.hpp"

#include <cmath>
#include <cstdint>

#include "align/alignment.hpp"
#include "align/datatype.hpp"
#include "align/patterns.hpp"
#include "align/phylip.hpp"
#include "base/arrays.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"
#include "estimate/estimate.hpp"
#include "estimate/modelselect.hpp"
#include "estimate/parameters.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/identical.hpp"
#include "likelihood/workspace.hpp"
#include "lmap/lmapdata.hpp"
#include "model/gamma.hpp"
#include "model/substitution.hpp"
#include "report/distfiles.hpp"
#include "report/lmapreport.hpp"
#include "report/treereport.hpp"

namespace kw {
namespace {

// Warning thresholds, just inside the search ranges of the estimates:
// Ts/Tv in [0.2, 30], Y/R in [0.1, 6], Geta in [0.01, 0.99], the fraction of
// invariable sites below 0.99.
constexpr double tsupperwarn = 30.0 - 1.0;
constexpr double tslowerwarn = 0.2 + 0.1;  // the double just above 0.3: an estimate of 0.3 warns
// An estimate above 5.5 or below 0.2 draws a warning, while the search itself may go on to 6 and
// 0.1.
constexpr double yrupperwarn = 6.0 - 0.5;
constexpr double yrlowerwarn = 0.1 + 0.1;
constexpr double fiupperwarn = 0.94;
// These two apply to Geta, not to the alpha that is printed. As alpha = (1 - Geta) / Geta, a Geta
// above 0.97 means an alpha below about 0.031, and a Geta below 0.02 an alpha above 49.
constexpr double geupperwarn = 0.97;
constexpr double gelowerwarn = 0.02;

const char* const upperwarning = "WARNING --- parameter estimate close to internal upper bound!\n";
const char* const lowerwarning = "WARNING --- parameter estimate close to internal lower bound!\n";

// total is a number of sites or table cells and has to be above 0; 30 of 120 gives 25.
double percentof(double count, double total) { return 100.0 * count / total; }

// The kind of sites, as the composition note and the frequency heading name it.
const char* datakind(const Settings& s, bool capital) {
  // Types 1 and 2 are settled by data_optn alone. Otherwise SH_optn is tested before nuc_optn, so
  // doublets win if both are set; with neither the name is empty.
  switch (s.data_optn) {
    case 1: return capital ? "Amino acid" : "amino acid";
    case 2: return capital ? "Binary state" : "binary state";
    default:
      if (s.SH_optn) return capital ? "Doublet" : "doublet";
      if (s.nuc_optn) return capital ? "Nucleotide" : "nucleotide";
      return "";
  }
}

// One sequence's row of the parsimony table: name, informative and
// non-informative sites with their shares (the report and the Mosaix file).
void writetaxoninform(const RunInputs& in, std::FILE* fp, int i) {
  // The caller has already printed the row number. Both callers write their own heading line, so a
  // change of these columns needs both headings adjusted.
  const Patterns& pt = in.patterns;
  const double sites = in.alignment.Maxsite;
  fputid10(fp, in.alignment.Identif, i);
  std::fputs("  ", fp);
  std::fprintf(fp, "%10lu (%6.2f%%)    %10lu (%6.2f%%)\n", pt.taxinform[i],
               percentof(pt.taxinform[i], sites), pt.taxnoninform[i],
               percentof(pt.taxnoninform[i], sites));
}

// "label[ (estimated from data set)]" + value + "[ (S.E. se)]\n"; valueformat
// is ": %.2f" or, for doublets, ": %.2f\n".
void parameterline(std::FILE* fp, const char* label, int estimated, const char* valueformat,
                   double value, double se) {
  std::fputs(label, fp);
  if (estimated) std::fputs(" (estimated from data set)", fp);
  // valueformat reaches fprintf as its format, so it must consume exactly one double. The doublet
  // form ends in a line break, which puts the S.E. on a line of its own.
  std::fprintf(fp, valueformat, value);
  // se is ignored for a value that was not estimated, so a caller need not sort that case out
  // first.
  if (estimated) std::fprintf(fp, " (S.E. %.2f)", se);
  std::fputs("\n", fp);
}

void boundwarnings(std::FILE* fp, double value, double upper, double lower) {
  // Both tests are strict: a Ts/Tv of 29.0 prints nothing, 29.5 the upper warning. Callers ask
  // only about estimated values, because the thresholds belong to the search and say nothing about
  // a value set by the user.
  if (value > upper) std::fputs(upperwarning, fp);
  if (value < lower) std::fputs(lowerwarning, fp);
}

void writeheader(const RunInputs& in, std::FILE* fp) {
  const Settings& s = in.settings;
  std::fprintf(fp, "KWADRIX %s\n\n", KW_VERSION);
  std::fprintf(fp, "Input file name: %s\n", in.filenames.infilename.c_str());
  // Modes 1 and 2 are the ones that work on user trees, for evaluation and for a consensus.
  if (s.kwadrixmode == 1 || s.kwadrixmode == 2)
    std::fprintf(fp, "User tree file name: %s\n", in.filenames.intreename.c_str());
  // What repeats the run: its command and the seed of its random stream.
  std::fprintf(fp, "Command line: %s\n", s.commandline.c_str());
  std::fprintf(fp, "Random number seed: %d\n", s.randseed);

  std::fputs("Type of analysis: ", fp);
  // The mode matters only for typ_optn 0; any other value is reported as likelihood mapping
  // whatever the mode.
  if (s.typ_optn == 0) {
    if (s.kwadrixmode == 1) std::fputs("user tree evaluation\n", fp);
    else if (s.kwadrixmode == 2) std::fputs("consensus construction\n", fp);
    else std::fputs("tree reconstruction\n", fp);
  } else {
    std::fputs("likelihood mapping\n", fp);
  }

  std::fputs("Parameter estimation: ", fp);
  std::fputs(s.approxp_optn ? "approximate (faster)\n" : "accurate (slow)\n", fp);
  std::fputs("Parameter estimation uses: ", fp);
  // The tests run from the special to the general case: a user tree in use overrides the quartet
  // setting, sampling is named only where it estimates something, and the neighbor-joining tree is
  // what remains.
  if (s.typ_optn == 0 && (s.kwadrixmode == 1 || s.kwadrixmode == 2) && s.utree_optn)
    std::fputs("1st user tree (for substitution process and rate variation)\n", fp);
  // Under GTR sampled quartets estimate nothing: its rates come from the NJ tree.
  else if (s.qcalg_optn && !(gtrestimated() && !s.optim_optn))
    std::fputs("quartet sampling (for substitution process) + NJ tree (for rate variation)\n", fp);
  else
    std::fputs("neighbor-joining tree (for substitution process and rate variation)\n", fp);

  std::fputs("\nStandard errors (S.E.) are obtained by the curvature method.\n", fp);
  std::fputs("The upper and lower bounds of an approximate 95% confidence interval\n", fp);
  std::fputs("for parameter or branch length x are x-1.96*S.E. and x+1.96*S.E.\n", fp);
  std::fputs("\n\n", fp);
}

// The alignment lines of the Mosaix statistics file, in a freshly created file.
void writemosaixalignment(const RunInputs& in) {
  const Alignment& al = in.alignment;
  const Patterns& pt = in.patterns;
  const double sites = al.Maxsite;
  // This file is opened and closed within the function, so the report's own stream is not touched.
  // An existing caller can go on writing to fp afterwards.
  Output mosaix = openfiletowrite(in.filenames.mxstatsfilename, "Mosaix Statistics file",
                                  in.settings.stdinput_fp);
  std::FILE* const mxsfp = mosaix.fp();
  std::fprintf(mxsfp, "ALI sequences: %d\n", al.Maxspc);
  std::fprintf(mxsfp, "ALI sites: %d\n", al.Maxsite);
  // fracconst and fracconstpat are stored as fractions and only scaled, 0.25 to 25.0%. The other
  // shares are computed here from counts and the number of sites.
  std::fprintf(mxsfp, "ALI constant sites: %d (%.1f%%)\n", pt.Numconst, 100.0 * pt.fracconst);
  std::fprintf(mxsfp, "ALI site patterns: %d\n", pt.Numptrn);
  std::fprintf(mxsfp, "ALI constant site patterns: %d (%.1f%%)\n", pt.Numconstpat,
               100.0 * pt.fracconstpat);
  std::fprintf(mxsfp, "ALI informative sites: %lu (%.1f%%)\n", pt.inform,
               percentof(pt.inform, sites));
  std::fprintf(mxsfp, "ALI   fully informative sites: %lu (%.1f%%)\n", pt.fullinform,
               percentof(pt.fullinform, sites));
  std::fprintf(mxsfp, "ALI   partly informative sites: %lu (%.1f%%)\n", pt.partinform,
               percentof(pt.partinform, sites));
  std::fprintf(mxsfp, "ALI non-informative sites: %lu (%.1f%%)\n", pt.noninform,
               percentof(pt.noninform, sites));
  std::fprintf(mxsfp, "ALI   variable but uninformative sites: %lu (%.1f%%)\n", pt.varnoninform,
               percentof(pt.varnoninform, sites));
  std::fprintf(mxsfp, "ALI   completely constant sites: %lu (%.1f%%)\n", pt.constant,
               percentof(pt.constant, sites));
  std::fprintf(mxsfp, "ALI   constant sites (plus gaps/wildcards): %lu (%.1f%%)\n",
               pt.constantgaps, percentof(pt.constantgaps, sites));
  std::fputs("\n", mxsfp);
  // Lines of the statistics file start with ALI and those of this table with ALI TAX, so that they
  // can be picked out by prefix.
  std::fputs("ALI TAX ", mxsfp);
  fputidpad(mxsfp, in.alignment.Identif);
  std::fputs("                   informative sites   non-informative sites\n", mxsfp);
  for (int i = 0; i < al.Maxspc; i++) {
    std::fprintf(mxsfp, "ALI TAX %-3d ", i + 1);
    writetaxoninform(in, mxsfp, i);
  }
  closefile(mosaix);
}

void writealignment(const RunInputs& in, std::FILE* fp) {
  const Settings& s = in.settings;
  const Alignment& al = in.alignment;
  const Patterns& pt = in.patterns;
  const double sites = al.Maxsite;

  std::fputs("SEQUENCE ALIGNMENT\n\n", fp);
  std::fprintf(fp, "Input data: %d sequences with %d ", al.Maxspc, al.Maxsite);
  if (s.data_optn == 1) {
    std::fputs("amino acid", fp);
  } else if (s.data_optn == 0) {
    // A doublet site joins two nucleotides, so 300 doublets are reported together with 600
    // nucleotides.
    if (s.SH_optn) std::fprintf(fp, "doublet (%d nucleotide)", 2 * al.Maxsite);
    else if (s.nuc_optn) std::fputs("nucleotide", fp);
  } else {
    std::fputs("binary state", fp);
  }
  std::fputs(" sites", fp);
  if (s.data_optn == 0) {
    if (s.SH_optn) {
      std::fputs(s.SHcodon ? " (1st and 2nd codon positions)" : " (1st+2nd, 3rd+4th, etc. site)",
                 fp);
    } else if (al.Maxseqc % 3 == 0) {
      // The note appears only when Maxseqc is divisible by 3: with 300 and codon_optn 1 it is
      // printed, with 301 it is not. A codon_optn outside 1 to 4 gets no note either.
      switch (s.codon_optn) {
        case 1: std::fputs(" (1st codon positions)", fp); break;
        case 2: std::fputs(" (2nd codon positions)", fp); break;
        case 3: std::fputs(" (3rd codon positions)", fp); break;
        case 4: std::fputs(" (1st and 2nd codon positions)", fp); break;
        default: break;
      }
    }
  }
  std::fputs("\n", fp);

  std::fprintf(fp, "Number of constant sites: %d (= %.1f%% of all sites)\n", pt.Numconst,
               100.0 * pt.fracconst);
  std::fputs("\n", fp);
  std::fprintf(fp, "Number of site patterns: %d\n", pt.Numptrn);
  std::fprintf(fp, "Number of constant site patterns: %d (= %.1f%% of all site patterns)\n\n",
               pt.Numconstpat, 100.0 * pt.fracconstpat);

  std::fputs("\nConcering parsimony informative sites there are:\n\n", fp);
  // Every share in this block refers to all sites, also in the indented lines, so a subgroup's
  // percentage is not its share of the group above it.
  std::fprintf(fp, "Number of parsimony informative sites: %lu (= %.1f%% of all sites)\n",
               pt.inform, percentof(pt.inform, sites));
  std::fprintf(fp, "  - fully informative sites:  %lu (= %.1f%% of all sites)\n", pt.fullinform,
               percentof(pt.fullinform, sites));
  std::fprintf(fp, "  - partly informative sites: %lu (= %.1f%% of all sites)\n", pt.partinform,
               percentof(pt.partinform, sites));
  std::fprintf(fp, "Number of parsimony uninformative sites: %lu (= %.1f%% of all sites)\n",
               pt.noninform, percentof(pt.noninform, sites));
  std::fprintf(fp, "  - variable, but uninformative sites: %lu (= %.1f%% of all sites)\n",
               pt.varnoninform, percentof(pt.varnoninform, sites));
  std::fprintf(fp, "  - completely constant sites: %lu (= %.1f%% of all sites)\n", pt.constant,
               percentof(pt.constant, sites));
  std::fprintf(fp, "  - constant sites (but with gaps/wildcards): %lu (= %.1f%% of all sites)\n",
               pt.constantgaps, percentof(pt.constantgaps, sites));

  std::fputs(
      "\n\nFor each sequence there are following numbers of parsimony (non-)informative site:\n\n",
      fp);
  fputidpad(fp, in.alignment.Identif);
  std::fputs("                    informative sites   non-informative sites\n", fp);
  for (int i = 0; i < al.Maxspc; i++) {
    std::fprintf(fp, " %-3d ", i + 1);
    writetaxoninform(in, fp, i);
  }
  std::fputs(
      "\nNote: partially informative sites are infrmative only for some sequences. Hence, the "
      "number of informative sites for each sequence can differ.\n\n\n",
      fp);

  if (s.savemxstatsfile_optn) writemosaixalignment(in);
}

void writenucleotidemodel(const Settings& s, std::FILE* fp, const ModelParameters& p,
                          const Estimates& e) {
  // The first option set gives the name, so the order counts if several are set.
  if (s.HKY_optn) std::fputs("HKY (Hasegawa et al. 1985)\n", fp);
  else if (s.TN_optn) std::fputs("TN (Tamura-Nei 1993)\n", fp);
  else if (s.GTR_optn) std::fputs("GTR (e.g. Lanave et al. 1980)\n", fp);
  // HKY and TN share the Ts/Tv line; the Y/R line below belongs to TN alone.
  const bool hkytn = s.HKY_optn || s.TN_optn;
  if (hkytn) {
    parameterline(fp, "Transition/transversion parameter", s.optim_optn, ": %.2f", p.TSparam,
                  e.tserr);
    if (s.optim_optn) boundwarnings(fp, p.TSparam, tsupperwarn, tslowerwarn);
  }
  if (s.TN_optn) {
    parameterline(fp, "Y/R transition parameter", s.optim_optn, ": %.2f", p.YRparam, e.yrerr);
    if (s.optim_optn) boundwarnings(fp, p.YRparam, yrupperwarn, yrlowerwarn);
  }
  // With print_GTR_optn a restricted model shows its rates too. They are then labelled as
  // restricted and not marked as estimated, because the flags of the single rates are read only
  // under GTR.
  if (s.GTR_optn || s.print_GTR_optn) {
    if (hkytn) std::fputs("\n", fp);
    int estimated = 0;
    // Each flag adds 0 or 1, so the sum runs from 0 to 5. Under GTR a sum of 3 gives the mixed
    // wording; the G-T rate has no part in the count.
    for (int k = 0; k < 5; k++) estimated += s.GTR_optn && s.GTRrate_optim[k];
    const char* how = !s.GTR_optn        ? "restricted to selected model"
                      : estimated == 0   ? "set by user"
                      : estimated == 5   ? "estimated from data set"
                                         : "estimated from data set or set by user";
    std::fprintf(fp, "Rate matrix R (parameters %s):\n\n", how);
    static const char* const labels[6] = {" A-C rate", " A-G rate", " A-T rate",
                                          " C-G rate", " C-T rate", " G-T rate"};
    const double* rates = p.GTRrates;
    for (int k = 0; k < 6; k++) {
      // k < 5 is tested before the flag is read, as flags and errors are used for the first five
      // rates only. The sixth, G-T, is printed as a fixed value, and parameterline does not show
      // its error of 0.0.
      const int optim = s.GTR_optn && k < 5 && s.GTRrate_optim[k];
      parameterline(fp, labels[k], optim, ": %.5f", rates[k], k < 5 ? e.gtrerr[k] : 0.0);
    }
    std::fputs("\n", fp);
  }
}

void writesubstitution(const Settings& s, std::FILE* fp, const Model& m, const Estimates& e) {
  const ModelParameters& p = m.params;
  std::fputs("SUBSTITUTION PROCESS\n\n", fp);
  std::fputs("Model of substitution: ", fp);
  if (s.data_optn == 0) {
    if (s.nuc_optn) writenucleotidemodel(s, fp, p, e);
    if (s.SH_optn) {
      std::fprintf(fp, "%s\n", SHmodellabel);
      parameterline(fp, "Transition/transversion parameter", s.optim_optn, ": %.2f\n", p.TSparam,
                    e.tserr);
      if (s.optim_optn) boundwarnings(fp, p.TSparam, tsupperwarn, tslowerwarn);
    }
  } else if (s.data_optn == 1) {
    // The flags are tried in turn and the first one set names the matrix; with none set the line
    // stays without a name.
    if (s.Dayhf_optn) std::fputs("Dayhoff (Dayhoff et al. 1978)\n", fp);
    else if (s.Jtt_optn) std::fputs("JTT (Jones et al. 1992)\n", fp);
    else if (s.mtrev_optn) std::fputs("mtREV24 (Adachi-Hasegawa 1996)\n", fp);
    else if (s.cprev_optn) std::fputs("cpREV45 (Adachi et al. 2000)\n", fp);
    else if (s.blosum62_optn) std::fputs("BLOSUM 62 (Henikoff-Henikoff 1992)\n", fp);
    else if (s.vtmv_optn) std::fputs("VT (Mueller-Vingron 2000)\n", fp);
    else if (s.wag_optn) std::fputs("WAG (Whelan-Goldman 2000)\n", fp);
  } else {
    std::fputs("Two-state model (Felsenstein 1981)\n", fp);
  }

  std::fprintf(fp, "%s frequencies (", datakind(s, true));
  std::fputs(s.Frequ_optn ? "estimated from data set" : "user specified", fp);
  if (s.data_optn == 0 && s.SH_optn && s.sym_optn) std::fputs(" and symmetrized", fp);
  std::fputs("):\n\n", fp);
  // One line is printed per state of the data type, so Freqtpm must hold at least that many
  // values, as fractions of 1.
  const int states = gettpmradix();
  for (int i = 0; i < states; i++)
    std::fprintf(fp, " pi(%s) = %5.1f%%\n", int2code(i), 100.0 * m.Freqtpm[i]);

  // Doublets get these ratios too, as only data_optn and GTR_optn are tested.
  if (s.data_optn == 0 && !s.GTR_optn) {
    std::fprintf(fp, "\nExpected transition/transversion ratio: %.2f", m.tstvratio);
    // tstvf84 acts as a switch here: 0.0 means that no F84 parameter is in use.
    std::fputs(s.tstvf84 != 0.0 ? " (= F84 parameter)\n" : "\n", fp);
    std::fputs("Expected pyrimidine transition/purine transition", fp);
    std::fprintf(fp, " ratio: %.2f\n", m.yrtsratio);
    if (s.tstvf84 != 0.0 && s.TN_optn)
      std::fputs("This TN model is equivalent to a F84 model (Felsenstein 1984).\n", fp);
  }
}

// One row of the ambiguity table: gaps, wildcards, their sum and its share of
// `cells` sites, marked when more than half of them are ambiguous.
void ambiguityrow(std::FILE* fp, long gaps, long others, double cells) {
  const long sum = gaps + others;
  // cells is a double, so the quotient keeps its fraction: 30 gaps and 21 wildcards in 100 sites
  // give 0.51 and a '!', while exactly 50 of 100 stays unmarked.
  std::fprintf(fp, "%6ld     %6ld     %6ld      %6.2f%%  %c\n", gaps, others, sum,
               percentof(sum, cells), sum / cells > 0.5 ? '!' : ' ');
}

void writeambiguities(const RunInputs& in, std::FILE* fp) {
  const Alignment& al = in.alignment;
  std::fputs("\n\nAMBIGUOUS CHARACTERS IN THE SEQUENCE (SEQUENCES IN INPUT ORDER)\n\n", fp);
  fputidpad(fp, in.alignment.Identif);
  std::fputs("                   gaps  wildcards        sum   % sequence\n", fp);
  // Collected over the sequences for the last row, whose share refers to the whole alignment and
  // not to one sequence.
  long gapsum = 0, othersum = 0;
  for (int i = 0; i < al.Maxspc; i++) {
    std::fprintf(fp, " %-3d ", i + 1);
    fputid10(fp, in.alignment.Identif, i);
    std::fputs("  ", fp);
    ambiguityrow(fp, al.Seqgapchar[i], al.Seqotherchar[i], al.Maxsite);
    gapsum += al.Seqgapchar[i];
    othersum += al.Seqotherchar[i];
  }
  std::fputs(" -----------------------------------------------------------\n", fp);
  std::fputs(" Sum", fp);
  fputidpad(fp, in.alignment.Identif);
  std::fputs("             ", fp);
  // One factor is converted before multiplying, since an int product could overflow: 50000
  // sequences of 50000 sites make 2.5e9 cells, more than a 32-bit int holds.
  ambiguityrow(fp, gapsum, othersum, static_cast<double>(al.Maxspc) * al.Maxsite);

  std::fputs("\n\n", fp);
  std::fputs("The table above shows the amount of gaps ('-') and other 'wildcard'\n", fp);
  std::fprintf(fp, "characters ('X', '?', etc.) and their percentage of the %d columns\n",
               al.Maxsite);
  std::fputs("in the alignment.\n", fp);
  std::fputs("Sequences with more than 50% ambiguous characters are marked with a '!' and \n", fp);
  std::fputs("should be checked, whether they have sufficient overlap to other sequences.\n", fp);
  std::fputs("Sequences with 100% ambiguous characters do not hold any phylogenetic\n", fp);
  std::fputs("information and had to be discarded from the analysis.\n\n", fp);
}

void writecomposition(const RunInputs& in, std::FILE* fp, const Model& m) {
  const Alignment& al = in.alignment;
  const int states = gettpmradix();
  std::fputs("\n\nSEQUENCE COMPOSITION (SEQUENCES IN INPUT ORDER)\n\n", fp);
  fputidpad(fp, in.alignment.Identif);
  std::fputs("                  5% chi-square test  p-value   chi2-value\n", fp);
  bool anyfail = false;
  for (int i = 0; i < al.Maxspc; i++) {
    std::fprintf(fp, " %-3d ", i + 1);
    fputid10(fp, in.alignment.Identif, i);
    // chi2test returns the p-value and reports through chi2 and chi2fail; both start at zero for
    // each sequence so that nothing carries over from the one before.
    double chi2 = 0.0;
    int chi2fail = 0;
    const double p = chi2test(m.Freqtpm.data(), m.Basecomp[i], states, chi2, chi2fail);
    // One doubtful test is enough for the warning under the table, so the flag is never taken
    // back.
    if (chi2fail) anyfail = true;
    // p is a probability here and a percentage in print: 0.03 shows as failed with 3.00%, while
    // exactly 0.05 passes.
    std::fputs(p < 0.05 ? "        failed       " : "        passed       ", fp);
    std::fprintf(fp, "  %6.2f%%  ", 100.0 * p);
    std::fprintf(fp, "   (%.2f)  ", chi2);
    std::fputs("\n", fp);
  }
  std::fputs("\n", fp);
  // The frequencies of the states sum to 1, which leaves one degree of freedom fewer than states:
  // 19 for 20 amino acids.
  std::fprintf(fp, "The chi-square tests with %d degrees of freedom compares the\n", states - 1);
  std::fputs(datakind(in.settings, false), fp);
  std::fputs(" composition of each sequence to the frequency\n", fp);
  std::fputs("distribution assumed in the maximum likelihood model.\n", fp);
  if (anyfail) {
    std::fputs("\nWARNING: Result of chi-square test may not be valid", fp);
    std::fputs(" because of\nsmall maximum likelihood frequencies and", fp);
    std::fputs(" short sequence length!\n", fp);
  }
}

void writeidenticals(const RunInputs& in, std::FILE* fp, const dmatrix& D) {
  std::fputs("\n\nIDENTICAL SEQUENCES\n\n", fp);
  std::fputs("The sequences in each of the following groups are all identical. To speed\n", fp);
  std::fputs("up computation please remove all but one of each group from the data set.\n\n", fp);
  // findidenticals is given the names and the distances but not the sequences, so D must be filled
  // before this section is written.
  findidenticals(fp, in.alignment.Identif, D);
}

void writedistances(const RunInputs& in, std::FILE* fp, const dmatrix& D) {
  std::fputs("\n\nMAXIMUM LIKELIHOOD DISTANCES\n\n", fp);
  std::fputs("Maximum likelihood distances are computed using the ", fp);
  std::fputs("selected model of\nsubstitution and rate heterogeneity.\n\n", fp);
  // putdistance prints each entry divided by 100, so 12.5 in D appears as 0.12500.
  putdistance(fp, in.alignment.Identif, D);
  double mean = 0, min = 0, max = 0, sd = 0, var = 0;
  // The five results come back through pointers, the standard deviation before the variance, while
  // the report prints the variance first. Keep the two orders apart when changing either call.
  averagedist(in.alignment.Maxspc, D, &mean, &min, &max, &sd, &var);
  std::fprintf(fp, "\nAverage distance (over all possible pairs of sequences):  %.5f\n", mean);
  std::fprintf(fp, "                  minimum  : %.5f,  maximum  : %.5f\n", min, max);
  std::fprintf(fp, "                  variance : %.5f,  std.dev. : %.5f\n", var, sd);
}

void writerateheterogeneity(const RunInputs& in, std::FILE* fp, const Model& m,
                            const Estimates& e) {
  const Settings& s = in.settings;
  const ModelParameters& p = m.params;
  std::fputs("\n\nRATE HETEROGENEITY\n\n", fp);
  std::fputs("Model of rate heterogeneity: ", fp);
  switch (s.rhetmode) {
    case 0: std::fputs("uniform rate\n", fp); break;
    case 1: std::fputs("Gamma distributed rates\n", fp); break;
    case 2: std::fputs("two rates (1 invariable + 1 variable)\n", fp); break;
    case 3: std::fprintf(fp, "mixed (1 invariable + %d Gamma rates)\n", s.numcats); break;
    default: break;
  }
  // Mode 3 sets both flags, so a mixed model prints the lines of the two-rate model and then those
  // of the Gamma model.
  const bool invariable = s.rhetmode == 2 || s.rhetmode == 3;
  const bool gamma = s.rhetmode == 1 || s.rhetmode == 3;
  if (invariable) {
    parameterline(fp, "Fraction of invariable sites", s.fracinv_optim, ": %.2f", p.fracinv,
                  e.fierr);
    // boundwarnings is not used because there is no lower threshold for this parameter: an
    // estimate near 0 passes without a warning.
    if (s.fracinv_optim && p.fracinv > fiupperwarn) std::fputs(upperwarning, fp);
    // floor drops the fraction that %.0f would round: 999 sites at 0.25 give 249.75 and print as
    // 249, not 250.
    std::fprintf(fp, "Number of invariable sites: %.0f\n",
                 std::floor(in.alignment.Maxsite * p.fracinv));
  }
  if (gamma) {
    // The model holds Geta and the report shows alpha = (1 - Geta) / Geta. The slope of that
    // formula is -1 / Geta^2, so the error is divided by Geta squared: Geta 0.2 with an error of
    // 0.01 gives alpha 4.00 with S.E. 0.25. Geta must not be 0.
    parameterline(fp, "Gamma distribution parameter alpha", s.grate_optim, ": %.2f",
                  (1.0 - p.Geta) / p.Geta, e.geerr / (p.Geta * p.Geta));
    if (s.grate_optim) boundwarnings(fp, p.Geta, geupperwarn, gelowerwarn);
    std::fprintf(fp, "Number of Gamma rate categories: %d\n", s.numcats);
  }
  if (s.rhetmode == 3) {
    std::fputs("Total rate heterogeneity (invariable sites + Gamma model): ", fp);
    // Equals 1 - (1 - fracinv) * (1 - Geta): a fraction of 0.2 and a Geta of 0.5 give 1 - 0.8 *
    // 0.5 = 0.60.
    std::fprintf(fp, "%.2f", p.fracinv + p.Geta - p.fracinv * p.Geta);
    // Only the errors of estimated parts enter; if neither was estimated, the value stands alone.
    if (s.grate_optim && s.fracinv_optim) std::fprintf(fp, " (S.E. %.2f)", e.geerr + e.fierr);
    else if (s.grate_optim) std::fprintf(fp, " (S.E. %.2f)", e.geerr);
    else if (s.fracinv_optim) std::fprintf(fp, " (S.E. %.2f)", e.fierr);
    std::fputs("\n", fp);
  }
  if (s.rhetmode != 0) {
    std::fputs("\nRates and their respective probabilities used in the likelihood function:\n",
               fp);
    std::fputs("\n Category  Relative rate  Probability\n", fp);
    if (invariable) std::fprintf(fp, "  0         0.0000         %.4f\n", p.fracinv);
    // Categories count from 1, Rates from 0, as 0 is the number of the invariable class. The
    // categories share what that class leaves: with fracinv 0.2 and 4 categories each line shows
    // 0.2000, and the column adds up to 1.
    for (int k = 1; k <= s.numcats; k++)
      std::fprintf(fp, "  %d         %.4f         %.4f\n", k, m.Rates[k - 1],
                   (1.0 - p.fracinv) / s.numcats);
    if (gamma) {
      std::fprintf(fp, "\nCategories 1-%d approximate a continous ", s.numcats);
      std::fputs("Gamma-distribution with expectation 1\n", fp);
      std::fputs("and variance ", fp);
      // Geta / (1 - Geta) is 1 / alpha, the variance of a Gamma distribution with mean 1; Geta 0.2
      // gives 0.25. At Geta 1 the divisor is 0, hence a word instead of a number.
      if (p.Geta == 1.0) std::fputs("infinity", fp);
      else std::fprintf(fp, "%.2f", p.Geta / (1.0 - p.Geta));
      std::fputs(".\n", fp);
    }
  }
}

void writepass1(const RunInputs& in, std::FILE* fp, const Results& settled) {
  const dmatrix& D = in.Distanmat;
  // Takes the place of missing estimates, so that the section functions can work with a reference
  // in either case. Errors are printed for parameters flagged as estimated, so a run that
  // estimates has to hand over its own.
  static const Estimates none;
  const Estimates& e = settled.estimates != nullptr ? *settled.estimates : none;
  writeheader(in, fp);
  writealignment(in, fp);
  // The table of compared models is printed only after a model selection, just before the section
  // on the model in use.
  if (settled.modelselection != nullptr) writemodeltable(fp, *settled.modelselection);
  writesubstitution(in.settings, fp, in.model, e);
  writeambiguities(in, fp);
  writecomposition(in, fp, in.model);
  writeidenticals(in, fp, D);
  writedistances(in, fp, D);
  writerateheterogeneity(in, fp, in.model, e);
}

void writepass2(const RunInputs& in, Workspace& ws, Output& out, const Results& results) {
  // A result marked lmap must carry its counters, because qcountarray is dereferenced at once. The
  // tree branch gets the whole Output and the workspace, not just the stream.
  if (results.analysis == Analysis::lmap)
    writelmapreport(in.settings, in.filenames, out.fp(), in.alignment, *results.qcountarray,
                    results.Numlmquartets);
  else
    writetreeanalysis(in, ws, out, results);
}

}  // namespace

// Pass 0 writes both parts in one call, 1 and 2 write one each, and any other value writes
// nothing. The first part reads only the estimates and the model selection from results, so it can
// be written before the analysis has run; the second needs the analysis results filled in.
void writeoutputfile(const RunInputs& in, Workspace& ws, Output& out, int pass, int /*clockmode*/,
                     const Results& results) {
  if (pass == 0 || pass == 1) writepass1(in, out.fp(), results);
  if (pass == 0 || pass == 2) writepass2(in, ws, out, results);
}

}  // namespace kw
