/*
 * Writes the tree part of the report from the finished results, and along the way the side files
 * that draw on the same counts. writetreeanalysis is the entry point: it picks the sections by the
 * analysis that ran and by the settings. Results holds plain pointers, and which of them are set
 * depends on the analysis, so a section may run only where its pointer was filled. The order of
 * the sections also fixes the order of lines in the Mosaix file, which is appended to twice. The
 * rate combination is the one result that may still be computed here, on the tree in ws, when the
 * evaluation left none.
 */
#include "report/treereport.hpp"

#include <cstdint>

#include "align/alignment.hpp"
#include "align/phylip.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"
#include "consensus/consout.hpp"
#include "consensus/splits.hpp"
#include "likelihood/sitefiles.hpp"
#include "likelihood/treelkl.hpp"
#include "likelihood/treeout.hpp"
#include "quartets/qstats.hpp"
#include "quartets/quartetnum.hpp"
#include "usertrees/evaltree.hpp"

namespace kw {

namespace {

// Takes doubles so that 64-bit counters convert at the call and the division is not an integer
// one: 3 of 8 gives 37.5. The total is not checked for zero here.
double percent(double count, double total) { return 100.0 * count / total; }

// The quartets of taxon i by kind: resolved, partly resolved, unresolved,
// all.
struct TaxonQuartets {
  std::uint64_t resolved, partly, unresolved, total;
};

// The first index of qinfomatr is the kind of quartet and the second the taxon. Kinds 1, 2 and 4
// have a single bit set and count as resolved, 3, 5 and 6 have two bits and count as partly
// resolved, and 7 has all three and counts as unresolved. The total is read from row 8, not summed
// from the others.
TaxonQuartets taxonquartets(const Results& r, int i) {
  const ulimatrix& m = r.quartetstats->qinfomatr;
  return {m[1][i] + m[2][i] + m[4][i], m[3][i] + m[5][i] + m[6][i], m[7][i], m[8][i]};
}

// Missing quartets are part of this sum, although the totals row has no column for them. The three
// percentages taken against it therefore add up to less than 100 when quartets are missing.
std::uint64_t allcounted(const Results& r) {
  const QuartetStats& q = *r.quartetstats;
  return q.fullresqs + q.partresqs + q.unresqs + q.missingqs;
}

// One taxon's row of the quartet statistics (report and Mosaix file).
void writetaxonquartets(const Alignment& al, const Results& r, std::FILE* fp, int i) {
  // Percentages are relative to the taxon's own total, not to the number of quartets in the run.
  // The taxon index counts from 0 inside the program and is printed from 1.
  const TaxonQuartets t = taxonquartets(r, i);
  const double total = static_cast<double>(t.total);
  std::fprintf(fp, " %-3d %-*s  %7ld [%6.2f%%] %7ld [%6.2f%%] %7ld [%6.2f%%] %7ld\n", i + 1,
               idwidth(al.Identif), al.Namestr[i], static_cast<long>(t.resolved), percent(t.resolved, total),
               static_cast<long>(t.partly), percent(t.partly, total),
               static_cast<long>(t.unresolved), percent(t.unresolved, total),
               static_cast<long>(t.total));
}

// The totals row of the quartet statistics after its label.
void writequartettotals(const Results& r, std::FILE* fp) {
  const QuartetStats& q = *r.quartetstats;
  const double S = static_cast<double>(allcounted(r));
  // The three kinds come in the order of the column headings that the callers print, so a change
  // of order here must be made there too. No line end is written; the callers add it.
  for (std::uint64_t v : {q.fullresqs, q.partresqs, q.unresqs})
    std::fprintf(fp, "%7ld [%6.2f%%] ", static_cast<long>(v), percent(v, S));
  std::fprintf(fp, "%7ld", static_cast<long>(allcounted(r)));
}

// The most likely rate categories the evaluation of the first tree left,
// else computed on ws's tree into computed (once, and said so).
const ivector& bestrateof(const Results& r, Workspace& ws, ivector& computed) {
  // The returned reference points either into the results or at the caller's own vector, so
  // computed must outlive its use. A null data pointer marks computed as not filled yet, which is
  // how a second call with the same vector skips the computation.
  if (r.treeresults != nullptr && r.treeresults->bestratefound) return r.treeresults->bestrate;
  if (computed.data() == nullptr) {
    std::printf("ERROR: no rate combination computed before output!!!\n");
    computed = findbestratecombination(ws);
  }
  return computed;
}

// Serves two outputs that are switched separately: the section in the report needs rate
// heterogeneity (rhetmode not 0), the site rates file needs savesiterate_optn.
void writeratecombination(const RunInputs& in, const Results& r, Workspace& ws, std::FILE* fp) {
  const Settings& s = in.settings;
  // Declared outside both blocks so that they share it: if the report section had to compute the
  // combination, the file below reuses it.
  ivector best;
  if (s.rhetmode != 0) {
    std::fputs("\nCombination of categories that contributes", fp);
    std::fputs(" the most to the likelihood\n", fp);
    std::fputs("(computation done without clock assumption assuming ", fp);
    if (r.analysis == Analysis::puzzling) std::fputs("quartet-puzzling tree", fp);
    else std::fputs(s.utree_optn ? "1st user tree" : "NJ tree", fp);
    std::fputs("):\n\n", fp);
    printbestratecombination(bestrateof(r, ws, best), in.patterns.Alias, in.alignment.Maxsite, fp);
  }
  if (s.savesiterate_optn) {
    Output ratefile = openfiletowrite(in.filenames.outsiteratename, "site rates", s.stdinput_fp);
    std::FILE* const rfp = ratefile.fp();
    // Without rate heterogeneity no combination is looked up or computed. The vector is then
    // passed on empty, together with a rhetmode of 0.
    const ivector& rates = s.rhetmode != 0 ? bestrateof(r, ws, best) : best;
    printbestratecombinationtofile(in.model.Rates, rates, in.patterns.Alias, in.alignment.Maxsite,
                                   rfp, s.rhetmode);
    closefile(ratefile);
  }
}

// Appends, because the first pass has already begun this file with its own lines; opening it for
// writing would lose them. Every line of the table starts with QUART TAX, and the rows themselves
// come from the same function as those of the report.
void writemosaixtaxa(const Settings& s, FileNames& f, const Alignment& al, const Results& r) {
  Output mosaix = openfiletoappend(f.mxstatsfilename, "Mosaix Statistics file", s.stdinput_fp);
  std::FILE* const mfp = mosaix.fp();
  std::fputs("\n", mfp);
  std::fputs("QUART TAX      name", mfp);
  fputidpad(mfp, al.Identif);
  std::fputs("       | resolved        | partly resolved | unresolved      | sum\n", mfp);
  for (int i = 0; i < al.Maxspc; i++) {
    std::fputs("QUART TAX ", mfp);
    writetaxonquartets(al, r, mfp, i);
  }
  std::fputs("QUART TAX      #quartets", mfp);
  fputidpad(mfp, al.Identif);
  std::fputs(" : ", mfp);
  writequartettotals(r, mfp);
  std::fputs("\n", mfp);
  closefile(mosaix);
}

// The likelihood-mapping table of a puzzling run, from the quartet statistics
// (the mapping analysis writes its own from its counters).
void writepuzzlinglmaptable(const Settings& s, FileNames& f, const Alignment& al,
                            const Results& r) {
  // Tab-separated, one line per taxon: name, number of quartets, then the percentages resolved,
  // partly resolved and unresolved with four decimals. The line labelled Overall has the same
  // columns.
  Output table = openfiletowrite(f.outlmaptabname, "likelihood mapping table", s.stdinput_fp);
  std::FILE* const tfp = table.fp();
  for (int i = 0; i < al.Maxspc; i++) {
    const TaxonQuartets t = taxonquartets(r, i);
    const double total = static_cast<double>(t.total);
    std::fprintf(tfp, "%s\t%ld\t%.4f\t%.4f\t%.4f\n", al.Namestr[i], static_cast<long>(t.total),
                 percent(t.resolved, total), percent(t.partly, total),
                 percent(t.unresolved, total));
  }
  const QuartetStats& q = *r.quartetstats;
  // The overall percentages use the same total as the last row of the report's table, missing
  // quartets included.
  const double S = static_cast<double>(allcounted(r));
  std::fprintf(tfp, "Overall");
  std::fprintf(tfp, "\t%ld", static_cast<long>(allcounted(r)));
  for (std::uint64_t v : {q.fullresqs, q.partresqs, q.unresqs})
    std::fprintf(tfp, "\t%.4f", percent(v, S));
  closefile(table);
}

// Needs quartetstats, so it is for puzzling runs. The two side files at the end repeat the counts
// of this table in other layouts.
void writequartetstatistics(const Settings& s, FileNames& f, const Alignment& al, const Results& r,
                            std::FILE* fp) {
  std::fputs("\n\nQUARTET STATISTICS (SEQUENCES IN INPUT ORDER)\n\n", fp);
  std::fputs("\n", fp);
  std::fputs("     name", fp);
  fputidpad(fp, al.Identif);
  std::fputs("       | resolved        | partly resolved | unresolved      | sum\n", fp);
  std::fputs(" ------------------------------------------------------------------------------\n",
             fp);
  for (int i = 0; i < al.Maxspc; i++) writetaxonquartets(al, r, fp, i);
  std::fputs(" --------------------------------------------------------------------------\n", fp);
  std::fputs("     #quartets", fp);
  fputidpad(fp, al.Identif);
  std::fputs(" : ", fp);
  writequartettotals(r, fp);
  std::fputs("\n\n", fp);
  std::fputs("The table shows the occurrences of fully resolved, partially, and\n", fp);
  std::fputs("completely unresolved quartets for each sequence and their percentage\n", fp);
  std::fputs("relative to the number of times the sequence occurs in the list of \n", fp);
  // Each quartet holds 4 taxa, so a taxon occurs in 4 * quartets / taxa of them. With 8 taxa there
  // are 70 quartets, and 4 * 70 / 8 = 35, which is the number of ways to pick 3 partners out of 7.
  // The multiplication has to come first: 70 / 8 in integers is 8, which would give 32.
  std::fprintf(fp, "quartets (i.e. %ld quartets out of %ld in total).\n",
               static_cast<long>(4 * r.Numquartets / static_cast<std::uint64_t>(al.Maxspc)),
               static_cast<long>(r.Numquartets));
  std::fputs("In fully resolved quartet one single topology is supported, while for\n", fp);
  std::fputs("partially resolved quartets two and for completely unresolved quartets\n", fp);
  std::fputs("none of the topologies (AB||CD, AC||BD, AD||BC) are favoured.\n", fp);
  std::fputs("Note: Because 4 sequences are involved in one quartet numbers add up\n", fp);
  std::fputs("to a four-fold of the existing quartets.\n", fp);
  std::fputs("\n", fp);
  std::fputs("Hint: The overall numbers in the last row give information about the\n", fp);
  std::fputs("phylogenetic content of the dataset. The higher the percentage of partially\n", fp);
  std::fputs("and unresolved quartets, the lower the content of phylogenetic information.\n", fp);
  std::fputs("This can be visualized in more detail by likelihood mapping analysis.\n", fp);
  std::fputs("\n", fp);
  if (s.savemxstatsfile_optn) writemosaixtaxa(s, f, al, r);
  if (s.savelmaptab_optn) writepuzzlinglmaptable(s, f, al, r);
}

// Percentages here are relative to Numquartets, as in the tree search section of the report, while
// the totals row of the taxon table divides by the sum of the counters.
void writemosaixsummary(const Settings& s, FileNames& f, const Results& r) {
  const QuartetStats& q = *r.quartetstats;
  const double N = static_cast<double>(r.Numquartets);
  Output mosaix = openfiletoappend(f.mxstatsfilename, "Mosaix Statistics file", s.stdinput_fp);
  std::FILE* const mfp = mosaix.fp();
  std::fputs("\n", mfp);
  std::fprintf(mfp, "QUART Analysed quartets: %lu\n", static_cast<unsigned long>(r.Numquartets));
  std::fprintf(mfp, "QUART Fully resolved quartets: %lu (%.1f%%)\n",
               static_cast<unsigned long>(q.fullresqs), percent(q.fullresqs, N));
  std::fprintf(mfp, "QUART Partly resolved quartets: %lu (%.1f%%)\n",
               static_cast<unsigned long>(q.partresqs), percent(q.partresqs, N));
  std::fprintf(mfp, "QUART Unresolved quartets: %lu (%.1f%%)\n",
               static_cast<unsigned long>(q.unresqs), percent(q.unresqs, N));
  closefile(mosaix);
}

// Says how the trees were obtained. The puzzling branch reads quartetstats and the user tree
// branch reads treeresults, so those pointers must be set for these analyses.
void writetreesearch(const Settings& s, FileNames& f, const Results& r, std::FILE* fp) {
  std::fputs("\n\nTREE SEARCH\n\n", fp);
  if (r.analysis == Analysis::puzzling) {
    const QuartetStats& q = *r.quartetstats;
    const double N = static_cast<double>(r.Numquartets);
    std::fputs("Quartet puzzling is used to choose from the possible tree topologies\n", fp);
    std::fputs("and to simultaneously infer support values for internal branches.\n\n", fp);
    std::fprintf(fp, "Number of puzzling steps: %lu\n", s.Numtrial);
    std::fprintf(fp, "Analysed quartets: %lu\n", static_cast<unsigned long>(r.Numquartets));
    std::fprintf(fp, "Fully resolved quartets:  %lu (= %.1f%%)\n",
                 static_cast<unsigned long>(q.fullresqs), percent(q.fullresqs, N));
    std::fprintf(fp, "Partly resolved quartets: %lu (= %.1f%%)\n",
                 static_cast<unsigned long>(q.partresqs), percent(q.partresqs, N));
    std::fprintf(fp, "Unresolved quartets:      %lu (= %.1f%%)\n",
                 static_cast<unsigned long>(q.unresqs), percent(q.unresqs, N));
    // The taxon rows were appended and their file closed before this call, so the summary follows
    // them in the Mosaix file.
    if (s.savemxstatsfile_optn) writemosaixsummary(s, f, r);
    std::fprintf(fp, "\nQuartet trees are based on %s maximum likelihood values\n",
                 s.approxqp_optn ? "approximate" : "exact");
    std::fputs("using the selected model of substitution and rate heterogeneity.\n", fp);
  } else if (r.analysis == Analysis::usertrees || r.analysis == Analysis::consensus) {
    std::fprintf(fp, "%d tree topologies were specified by the user.\n", r.treeresults->numutrees);
  } else {
    std::fputs("No tree search performed (maximum likelihood distances only).\n", fp);
  }
}

// The number of trees whose splits were counted: user trees or puzzling
// steps; the denominator of the split ratios.
std::uint64_t splittrees(const Settings& s, const Results& r) {
  return r.analysis != Analysis::puzzling ? static_cast<std::uint64_t>(r.treeresults->numutrees) : s.Numtrial;
}

// As a double, so that dividing a count by it keeps the fraction: a split seen 620 times in 1000
// puzzling steps has the ratio 0.620.
double splitdenominator(const Settings& s, const Results& r) {
  return static_cast<double>(splittrees(s, r));
}

// Shared by quartet puzzling and the consensus of user trees, which differ here in wording alone;
// the tree comes from r.consensus in both cases.
void writeconsensustreesection(const Settings& s, const Alignment& al, const Results& r,
                               std::FILE* fp) {
  const Consensus& c = *r.consensus;
  // An unrooted tree with n taxa has at most n - 3 internal branches, and each included split
  // stands for one of them. With 8 taxa the tree is fully resolved when 5 splits are included;
  // fewer leave a node with more than three branches.
  const bool resolved = al.Maxspc == c.consincluded + 3;
  if (r.analysis == Analysis::puzzling) {
    std::fputs("\n\nQUARTET PUZZLING TREE\n\n", fp);
    std::fputs("Support for the internal branches of the unrooted quartet puzzling\n", fp);
    std::fputs("tree topology is shown in percent.\n", fp);
    std::fputs(resolved ? "\nThis quartet puzzling tree is completely resolved.\n"
                        : "\nThis quartet puzzling tree is not completely resolved!\n",
               fp);
  } else {
    std::fputs("\n\nCONSENSUS TREE\n\n", fp);
    std::fputs("Support for the internal branches of the unrooted consensus tree\n", fp);
    std::fputs("topology is shown in percent.\n", fp);
    std::fputs(resolved ? "\nThis consensus tree is completely resolved.\n"
                        : "\nThis consensus tree is not completely resolved!\n",
               fp);
  }
  std::fputs("\n\n", fp);
  plotconsensustree(fp, al.Identif, c);
  std::fputs(r.analysis == Analysis::puzzling ? "\n\nQuartet puzzling tree (in CLUSTAL W notation):\n\n"
                                : "\n\nConsensus tree (in CLUSTAL W notation):\n\n",
             fp);
  writeconsensustree(fp, al.Identif, 0, c);
  if (s.qsupport_optn) writeconsensustree(fp, al.Identif, 1, c);
}

// One split's line of the bipartition lists, without its line end.
void writesplitcount(const Settings& s, const Alignment& al, const Results& r, std::FILE* fp,
                     std::uint64_t j) {
  const Consensus& c = *r.consensus;
  const SplitFreq& f = c.splitfreqs[j];
  std::fputs(" ", fp);
  // The pattern is found through f.index and not through j, since j is the position in the list of
  // frequencies. Sorting or cutting that list must keep each count together with its index.
  fprintfsplit(fp, f.index, c.splitpatterns, c.splitlength, al.Maxspc, 1);
  std::fprintf(fp, " : %5lu (%.3f)", static_cast<unsigned long>(f.count),
               static_cast<double>(f.count) / splitdenominator(s, r));
}

// The quartet support of split j (f+, p+, f-, p-, ur, md in percent of
// the total), or just a line end.
void writesplitsupport(const Settings& s, const Results& r, std::FILE* fp, std::uint64_t j,
                       const char* first) {
  // writesplitcount leaves its line open and this function ends it in both cases, so the two are
  // called as a pair.
  if (!s.qsupport_optn) {
    std::fputs("\n", fp);
    return;
  }
  const ulimatrix& q = r.consensus->qsupportarr;
  const double total = static_cast<double>(q[j][QS_TOTAL]);
  auto pc = [&](int k) { return 100.0 * static_cast<double>(q[j][k]) / total; };
  // The parameter first is itself the format and must hold exactly one conversion for a double.
  // The callers use it to choose the space before the f+ field.
  std::fprintf(fp, first, pc(QS_FPLUS));
  std::fprintf(fp, "p+=%.0f|", pc(QS_PPLUS));
  std::fprintf(fp, "f-=%.0f|", pc(QS_FMINUS));
  std::fprintf(fp, "p-=%.0f|", pc(QS_PMINUS));
  std::fprintf(fp, "ur=%.0f", pc(QS_UR));
  if (q[j][QS_MD] != 0) std::fprintf(fp, "|md=%.0f", pc(QS_MD));
  // The quartet total closes the line, so the percentages can be turned back into counts. With 40
  // quartets split 32, 4, 2, 0 and 2 the line ends in f+=80|p+=10|f-=5|p-=0|ur=5/40; md appears
  // only when it is not zero.
  std::fprintf(fp, "/%ld\n", static_cast<long>(q[j][QS_TOTAL]));
}

// Walks splitfreqs as three ranges that follow one another: up to consfifty, from there to
// conscongruent, and from there to numbiparts. With 5, 8 and 40 for these limits the lists take
// splits 0 to 4, 5 to 7, and from 8 on. The list must already be in this order, as nothing is
// sorted here.
void writebipartitions(const Settings& s, const Alignment& al, const Results& r, std::FILE* fp) {
  const Consensus& c = *r.consensus;
  const char* legend = "(bipartition with sequences in input order : number of times seen (and ratio))\n\n";
  std::fputs("\n\nBIPARTITIONS\n\n", fp);
  std::fputs("The following bipartitions occured at least once", fp);
  if (r.analysis == Analysis::consensus) {
    std::fprintf(fp, " in the specified set\n of %d usertrees tree topologies.\n",
                 r.treeresults->numutrees);
    std::fputs("Bipartitions included in the consensus tree:\n", fp);
  } else {
    std::fputs(" in all intermediate\ntrees that have been generated ", fp);
    std::fprintf(fp, "in the %lu puzzling steps.\n", s.Numtrial);
    std::fputs("Bipartitions included in the quartet puzzling tree:\n", fp);
  }
  std::fputs(legend, fp);
  for (int i = 0; i < c.consfifty; i++) {
    writesplitcount(s, al, r, fp, static_cast<std::uint64_t>(i));
    writesplitsupport(s, r, fp, static_cast<std::uint64_t>(i), "   f+=%.0f|");
  }
  if (c.consincluded == 0) std::fputs(" None (no bipartition included)\n", fp);

  std::fputs(s.conssub50_optn
                 ? "\nCongruent bipartitions occurred in 50% or less, included in \nthe consensus tree:\n"
                 : "\nCongruent bipartitions occurred in 50% or less, not included in \nthe consensus tree:\n",
             fp);
  std::fputs(legend, fp);
  const std::uint64_t fifty = static_cast<std::uint64_t>(c.consfifty);
  const std::uint64_t congruent = static_cast<std::uint64_t>(c.conscongruent);
  // When the first range covers the whole list nothing is left for the other two, so the function
  // ends here and the heading for incongruent splits is not printed.
  if (fifty == c.numbiparts) {
    std::fputs(" None (all bipartitions are included)\n", fp);
    return;
  }
  // With this line printed the loop below makes no pass, since it starts at the limit or beyond
  // it.
  if (fifty >= congruent) std::fputs(" None (No congruent split not included)\n", fp);
  for (std::uint64_t j = fifty; j < c.numbiparts && j < congruent; j++) {
    writesplitcount(s, al, r, fp, j);
    writesplitsupport(s, r, fp, j, "f+=%.0f|");
  }

  std::fputs("\nIncongruent bipartitions not included in the consensus tree:\n", fp);
  std::fputs(legend, fp);
  std::uint64_t j = congruent;
  // At most 20 incongruent splits are listed. They get no quartet support, which is why the line
  // end is written here and not by writesplitsupport.
  for (; j < c.numbiparts && j < congruent + 20; j++) {
    writesplitcount(s, al, r, fp, j);
    std::fputs("\n", fp);
  }
  // Reaching congruent + 20 means the limit was used up; the second test drops the note when the
  // list ends exactly there. With 40 splits and conscongruent at 8, splits 8 to 27 are shown and
  // 40 - 8 - 20 = 12 are reported as not shown.
  if (j == congruent + 20 && c.numbiparts != congruent + 20)
    std::fprintf(fp, "\n(%lu other less frequent bipartitions not shown)\n",
                 static_cast<unsigned long>(c.numbiparts - congruent - 20));
}

// Unlike the lists in the report, the splits file has no limit of 20: it gets every split in the
// order of splitfreqs, with its ratio after a tab.
void writesplitfiles(const Settings& s, FileNames& f, const Alignment& al, const Results& r) {
  const Consensus& c = *r.consensus;
  if (s.saveptsplitsfile_optn) {
    Output splits = openfiletowrite(f.ptsplitsfilename, "splits file", s.stdinput_fp);
    std::FILE* const sfp = splits.fp();
    for (std::uint64_t j = 0; j < c.numbiparts; j++) {
      fprintfsplit(sfp, c.splitfreqs[j].index, c.splitpatterns, c.splitlength, al.Maxspc, 0);
      std::fprintf(sfp, "\t%.4f\n",
                   static_cast<double>(c.splitfreqs[j].count) / splitdenominator(s, r));
    }
    closefile(splits);
  }
  if (s.savenexusptsplits_optn) {
    // Opened for appending, so what the file already holds stays in front of the splits block.
    Output nexus = openfiletoappend(f.nexptsplitsname, "nexus splits file", s.stdinput_fp);
    std::FILE* const nfp = nexus.fp();
    // Gets the number of trees as an integer along with the raw counts, and the same three limits
    // that divide the lists in the report.
    fprintfsplitblocknexus(nfp, c.numbiparts, splittrees(s, r), c.splitfreqs, c.splitpatterns,
                           c.splitlength, c.consfifty, c.conscongruent, c.consincluded, al.Maxspc);
    closefile(nexus);
  }
}

// Takes no Consensus: the topology and the branch lengths are printed from ws. The consensus tree
// must therefore be the one ws holds when this is called.
void writeconsensuslengths(Workspace& ws, std::FILE* fp) {
  std::fputs("\n\nMAXIMUM LIKELIHOOD BRANCH LENGTHS ON CONSENSUS", fp);
  std::fputs(" TREE (NO CLOCK)\n\nBranch lengths are computed using", fp);
  std::fputs(" the selected model of\nsubstitution and rate heterogeneity.\n\n\n", fp);
  prtopology(ws, fp, 0);
  std::fputs("\n", fp);
  resulttree(ws, fp, 0, 0);
  std::fputs("\n\nConsensus tree with maximum likelihood branch lengths", fp);
  std::fputs("\n(in CLUSTAL W notation):\n\n", fp);
  fputphylogeny(ws, fp, 0, 1);
}

}  // namespace

// The report must be open and the analysis finished before this is called. Sections go to the
// report in the order of the calls, while the side files are opened and closed within their own
// sections.
void writetreeanalysis(const RunInputs& in, Workspace& ws, Output& out, const Results& r) {
  const Settings& s = in.settings;
  FileNames& f = in.filenames;
  std::FILE* const fp = out.fp();
  // A distances run is left out because it has no evaluated tree, and without dotreelh_optn no
  // tree likelihoods were asked for.
  if (r.analysis != Analysis::distances && s.dotreelh_optn) writeratecombination(in, r, ws, fp);
  if (r.analysis == Analysis::puzzling) writequartetstatistics(s, f, in.alignment, r, fp);
  writetreesearch(s, f, r, fp);
  // Everything below reads r.consensus without a check, and these two analyses leave none, so the
  // return must stay ahead of the consensus sections.
  if (r.analysis == Analysis::usertrees || r.analysis == Analysis::distances) return;
  writeconsensustreesection(s, in.alignment, r, fp);
  writebipartitions(s, in.alignment, r, fp);
  writesplitfiles(s, f, in.alignment, r);
  if (s.dotreelh_optn) {
    writeconsensuslengths(ws, fp);
    // The clock part comes after the lengths without a clock and takes its root from treeresults,
    // which must be set whenever both options are on.
    if (s.compclock) {
      writeclockpart(s, ws, fp, 0, r.treeresults->consroot);
      checkwritten(out);
    }
  }
}

}  // namespace kw
