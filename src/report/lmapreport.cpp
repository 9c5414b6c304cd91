/*
 * Turns the per-taxon quartet counters of a likelihood mapping into report text and, on request,
 * into a tab-separated table. A quartet is counted in the rows of its four taxa, so column sums
 * are four times the quartet numbers and are divided by 4 when a total count is printed. The basin
 * table runs first because it derives T, which the area table takes over. Resolution figures are
 * worked out again from the area counters, by the same helpers for the report and the table file.
 * The counters are only read, so the table file can also be written alone.
 */
#include "report/lmapreport.hpp"

#include "align/phylip.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"
#include "lmap/lmapdata.hpp"

namespace kw {

namespace {

constexpr const char* RULE77 =
    "-----------------------------------------------------------------------------\n";

// 100 * part / whole; a taxon that lies in no quartet (excluded from every
// cluster, or never drawn) has no share of anything rather than 0/0.
double percent(unsigned long part, unsigned long whole) {
  if (whole == 0) return 0.0;
  // 3 of 12 quartets give 300.0 / 12 = 25.0, computed in double so that the fraction survives.
  return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// Share of a total of taxon counts (each quartet counted for its four taxa)
// among the quarts quartets.
double percentoftotal(unsigned long total, unsigned long quarts) {
  if (quarts == 0) return 0.0;
  // The factor is 100 / 4: a column sum of 80 among 40 quartets stands for 20 quartets, and 80 *
  // 25 / 40 = 50%.
  return static_cast<double>(total) * 25.0 / static_cast<double>(quarts);
}

// The count tables leave their total line open, so the first of the four breaks closes that line
// and the other three leave blank lines. A break at the end of a table would add one more.
void heading(std::FILE* fp, const char* text) { std::fprintf(fp, "\n\n\n\n%s\n", text); }

// The length is fixed, so the rule does not grow with long names as the rows do.
void rule145(std::FILE* fp) {
  for (int k = 0; k < 145; k++) std::fputc('-', fp);
  std::fprintf(fp, "\n");
}

// Both ends belong to the range: from 2 to 4 adds row[2], row[3] and row[4]. Callers name a group
// by its first and last counter, which works only while the counters of a group stay adjacent in
// the row. A from above to gives 0.
unsigned long sum(const unsigned long* row, std::size_t from, std::size_t to) {
  unsigned long s = 0;
  for (std::size_t k = from; k <= to; k++) s += row[k];
  return s;
}

// Resolved (areas 1-3), partly resolved (areas 4-6) and unresolved (area 7)
// quartets of one counter row.
struct Resolution {
  unsigned long resolved, partly, unresolved;
  // The denominator of the shares. For one taxon it is that taxon's number of quartets, for summed
  // rows four times the number of quartets.
  unsigned long all() const { return resolved + partly + unresolved; }
};

// The braces fill the fields in declared order, so reordering the fields of Resolution would swap
// the figures without a compiler error.
Resolution resolution(const unsigned long* row) {
  return {sum(row, LMAREA1, LMAREA3), sum(row, LMAREA4, LMAREA6), row[LMAREA7]};
}

// Column sums of the taxon rows: every quartet counted for its four taxa.
struct ColumnSums {
  // Starts at zero because columnsums only adds to it; indexed by the same LM constants as a
  // counter row.
  unsigned long k[LMNUMCOUNTS] = {};
};

ColumnSums columnsums(const ulimatrix& qcountarray) {
  ColumnSums t;
  // Only rows below totalrow are added. One more row in the sum would break the division by 4 in
  // the tables.
  for (int i = 0; i < totalrow(qcountarray); i++) {
    const unsigned long* row = qcountarray[static_cast<std::size_t>(i)];
    for (std::size_t c = 0; c < LMNUMCOUNTS; c++) t.k[c] += row[c];
  }
  return t;
}

// The sums R, P, U over all taxa.
Resolution totalresolution(const ulimatrix& qcountarray) {
  // Shares can use these sums as they are, since the factor 4 cancels, but counts must be divided
  // by 4 before printing.
  Resolution t{0, 0, 0};
  for (int i = 0; i < totalrow(qcountarray); i++) {
    const Resolution r = resolution(qcountarray[static_cast<std::size_t>(i)]);
    t.resolved += r.resolved;
    t.partly += r.partly;
    t.unresolved += r.unresolved;
  }
  return t;
}

// members holds taxon numbers from 0, of which the first size are used, each picking a row of
// Identif. With size 0 only the cluster's heading is printed.
void writeclusterlist(std::FILE* fp, const Alignment& al, char name, int size, const ivector& members) {
  std::fprintf(fp, "\nCluster %c: %d sequences\n\n", name, size);
  for (int k = 0; k < size; k++) {
    std::fprintf(fp, " ");
    fputid(fp, al.Identif, members[static_cast<std::size_t>(k)]);
    std::fprintf(fp, "\n");
  }
}

void writeanalysis(const Settings& s, std::FILE* fp, const Alignment& al,
                   std::uint64_t Numlmquartets) {
  std::fprintf(fp, "\n\nLIKELIHOOD MAPPING ANALYSIS\n\n");
  std::fprintf(fp, "Number of quartets: %lu", Numlmquartets);
  // lmqts serves only as a switch here: 0 means that all possible quartets were used.
  if (s.lmqts != 0)
    std::fprintf(fp, " (random choice)\n");
  else
    std::fprintf(fp, " (all possible)\n");
  std::fprintf(fp, "\nQuartet trees are based on approximate maximum likelihood values\n");
  std::fprintf(fp, "using the selected model of substitution and rate heterogeneity.\n\n\n");
  // A single cluster has no member lists and no drawing scheme to describe. The return also keeps
  // numclust 1 away from the last else below, which describes four clusters.
  if (s.numclust == 1) {
    std::fprintf(fp, "Sequences are not grouped in clusters.\n");
    return;
  }
  std::fprintf(fp, "Sequences are grouped in %d clusters.\n", s.numclust);
  writeclusterlist(fp, al, 'a', s.clustA, s.clusterA);
  writeclusterlist(fp, al, 'b', s.clustB, s.clusterB);
  // Cluster c is listed for three and for four clusters, d for four only, hence the different
  // tests.
  if (s.numclust > 2) writeclusterlist(fp, al, 'c', s.clustC, s.clusterC);
  if (s.numclust == 4) writeclusterlist(fp, al, 'd', s.clustD, s.clusterD);
  std::fprintf(fp, "\nQuartets of sequences used in the likelihood");
  std::fprintf(fp, " mapping analysis are generated\n");
  if (s.numclust == 2)
    std::fprintf(fp, "by drawing two sequences from cluster a and two from cluster b.");
  else if (s.numclust == 3)
    std::fprintf(fp, "by drawing one sequence from clusters a and b and two from cluster c.");
  else
    std::fprintf(fp, "by drawing one sequence from each of the clusters a, b, c, and d.");
}

// Draws two triangles side by side, the left one with the three basins and the right one with the
// seven areas, which are the regions counted in the two support tables. The labels at the corners
// depend on the design; numclust 1 takes the same branch as 4.
void writekey(std::FILE* fp, int numclust) {
  std::fprintf(fp, "\n\nLIKELIHOOD MAPPING STATISTICS\n\n");
  if (numclust == 3)
    std::fprintf(fp, "           (a,b)-(c,c')                            (a,b)-(c,c')      \n");
  else if (numclust == 2)
    std::fprintf(fp, "          (a,a')-(b,b')                           (a,a')-(b,b')      \n");
  else
    std::fprintf(fp, "           (a,b)-(c,d)                             (a,b)-(c,d)       \n");
  // Each doubled backslash prints as one character, so the drawing is narrower in the report than
  // in the source. Compare columns in the output when changing a line.
  std::fprintf(fp, "                /\\                                      /\\           \n");
  std::fprintf(fp, "               /  \\                                    /  \\          \n");
  std::fprintf(fp, "              /    \\                                  /  1 \\         \n");
  std::fprintf(fp, "             /  a1  \\                                / \\  / \\        \n");
  std::fprintf(fp, "            /\\      /\\                              /   \\/   \\       \n");
  std::fprintf(fp, "           /  \\    /  \\                            /    /\\    \\      \n");
  std::fprintf(fp, "          /    \\  /    \\                          / 6  /  \\  4 \\     \n");
  std::fprintf(fp, "         /      \\/      \\                        /\\   /  7 \\   /\\    \n");
  std::fprintf(fp, "        /        |       \\                      /  \\ /______\\ /  \\   \n");
  std::fprintf(fp, "       /   a3    |    a2  \\                    / 3  |    5   |  2 \\  \n");
  std::fprintf(fp, "      /__________|_________\\                  /_____|________|_____\\ \n");
  if (numclust == 3)
    std::fprintf(fp,
                 "(a,c')-(b,c)          (a,c)-(b,c')      (a,c')-(b,c)          (a,c)-(b,c')\n");
  else if (numclust == 2)
    std::fprintf(fp,
                 "(a,b')-(a',b)        (a,b)-(a',b')      (a,b')-(a',b)        (a,b)-(a',b')\n");
  else
    std::fprintf(fp,
                 "(a,d)-(b,c)            (a,c)-(b,d)      (a,b)-(c,d)            (a,c)-(b,d)\n");
  std::fprintf(fp, "\n\n");
  std::fprintf(fp, "For more information about likelihood-mapping refer to\n");
  std::fprintf(fp,
               "   Likelihood mapping, a method to visualize the phylogenetic content of an "
               "alignment (1997)\n");
  std::fprintf(fp, "and/or\n");
  std::fprintf(fp,
               "   Maximum-likelihood analysis with quartet puzzling and likelihood mapping,\n");
  std::fprintf(fp, "   book chapter (2003)\n");
}

// Table of the basins a1, a2, a3. Returns T, the number of quartets.
unsigned long writebasintable(std::FILE* fp, const Alignment& al, const ulimatrix& qcountarray) {
  const int n = totalrow(qcountarray);
  const ColumnSums sums = columnsums(qcountarray);
  const unsigned long* total = sums.k;
  heading(fp, "Quartet support of regions a1, a2, a3:\n");
  fputidpad(fp, al.Identif);
  std::fprintf(fp, "     name       ");
  std::fprintf(fp, "#quartets ");
  // These headings are passed to fprintf as formats, so a literal percent sign has to be doubled.
  std::fprintf(fp, "   a1 (%% a1)    ");
  std::fprintf(fp, "   a2 (%% a2)    ");
  std::fprintf(fp, "   a3 (%% a3)  \n");
  std::fprintf(fp, "%s", RULE77);
  for (int i = 0; i < n; i++) {
    const unsigned long* row = qcountarray[static_cast<std::size_t>(i)];
    // A quartet falls into one of the three basins, so their sum is the number of quartets with
    // this taxon and the divisor of the row's shares.
    const unsigned long quarts = sum(row, LMBASIN1, LMBASIN3);
    std::fprintf(fp, "%3d %*s ", i + 1, idwidth(al.Identif), al.Namestr[static_cast<std::size_t>(i)]);
    std::fprintf(fp, "%9lu ", quarts);
    for (std::size_t k = LMBASIN1; k <= LMBASIN3; k++)
      std::fprintf(fp, "%6lu (%6.2f) ", row[k], percent(row[k], quarts));
    std::fprintf(fp, "\n");
  }
  // With 5 taxa and all 5 quartets, each taxon lies in 4 of them; the rows sum to 20 and T is 20 /
  // 4 = 5.
  const unsigned long T = sum(total, LMBASIN1, LMBASIN3) / 4;
  std::fprintf(fp, "%s", RULE77);
  fputidpad(fp, al.Identif);
  std::fprintf(fp, "               ");
  std::fprintf(fp, "%9lu ", T);
  // A column sum divides by 4 without remainder, as a quartet adds one to the same column in four
  // rows.
  for (std::size_t k = LMBASIN1; k <= LMBASIN3; k++)
    std::fprintf(fp, "%6lu (%6.2f) ", total[k] / 4, percentoftotal(total[k], T));
  return T;
}

// Table of the seven areas, with T from the basin table.
void writeareatable(std::FILE* fp, const Alignment& al, const ulimatrix& qcountarray,
                    unsigned long T) {
  const int n = totalrow(qcountarray);
  const ColumnSums sums = columnsums(qcountarray);
  const unsigned long* total = sums.k;
  heading(fp, "Quartet support of areas 1-7:\n");
  fputidpad(fp, al.Identif);
  // The first heading line names the groups over areas 1-3, 4-6 and 7; the blank fields keep the
  // place of the columns in between.
  std::fprintf(fp, "                ");
  std::fprintf(fp, "          ");
  std::fprintf(fp, "    resolved    ");
  std::fprintf(fp, "                ");
  std::fprintf(fp, "                ");
  std::fprintf(fp, "    partly      ");
  std::fprintf(fp, "                ");
  std::fprintf(fp, "                ");
  std::fprintf(fp, "    unresolved  \n");
  fputidpad(fp, al.Identif);
  std::fprintf(fp, "     name       ");
  std::fprintf(fp, "#quartets ");
  std::fprintf(fp, "    1 (%% 1)     ");
  std::fprintf(fp, "    2 (%% 2)     ");
  std::fprintf(fp, "    3 (%% 3)     ");
  std::fprintf(fp, "    4 (%% 4)     ");
  std::fprintf(fp, "    5 (%% 5)     ");
  std::fprintf(fp, "    6 (%% 6)     ");
  std::fprintf(fp, "    7 (%% 7)   \n");
  rule145(fp);
  for (int i = 0; i < n; i++) {
    const unsigned long* row = qcountarray[static_cast<std::size_t>(i)];
    // The number of quartets is still taken from the basins. The shares of the seven areas
    // therefore add up to 100% only if each quartet was counted once in a basin and once in an
    // area.
    const unsigned long quarts = sum(row, LMBASIN1, LMBASIN3);
    std::fprintf(fp, "%3d %*s ", i + 1, idwidth(al.Identif), al.Namestr[static_cast<std::size_t>(i)]);
    std::fprintf(fp, "%9lu ", quarts);
    for (std::size_t k = LMAREA1; k <= LMAREA7; k++)
      std::fprintf(fp, "%6lu (%6.2f) ", row[k], percent(row[k], quarts));
    std::fprintf(fp, "\n");
  }
  rule145(fp);
  fputidpad(fp, al.Identif);
  std::fprintf(fp, "               ");
  std::fprintf(fp, "%9lu ", T);
  for (std::size_t k = LMAREA1; k <= LMAREA7; k++)
    std::fprintf(fp, "%6lu (%6.2f) ", total[k] / 4, percentoftotal(total[k], T));
}

// Resolution per taxon and overall.
void writeresolution(std::FILE* fp, const Alignment& al, const ulimatrix& qcountarray) {
  const int n = totalrow(qcountarray);
  heading(fp, "Quartet resolution per sequence:\n");
  std::fprintf(fp, "\n\n");
  fputidpad(fp, al.Identif);
  std::fprintf(fp, "     name       ");
  std::fprintf(fp, "#quartets ");
  std::fprintf(fp, "   resolved      ");
  std::fprintf(fp, "   partly        ");
  std::fprintf(fp, "   unresolved    \n");
  std::fprintf(fp, "%s", RULE77);
  for (int i = 0; i < n; i++) {
    const Resolution r = resolution(qcountarray[static_cast<std::size_t>(i)]);
    // Here the number of quartets comes from the seven areas, not from the basins as in the two
    // tables before.
    const unsigned long L = r.all();
    std::fprintf(fp, "%3d %*s ", i + 1, idwidth(al.Identif), al.Namestr[static_cast<std::size_t>(i)]);
    std::fprintf(fp, "%9lu ", L);
    std::fprintf(fp, "%6lu (%6.2f) ", r.resolved, percent(r.resolved, L));
    std::fprintf(fp, "%6lu (%6.2f) ", r.partly, percent(r.partly, L));
    std::fprintf(fp, "%6lu (%6.2f) ", r.unresolved, percent(r.unresolved, L));
    std::fprintf(fp, "\n");
  }
  const Resolution t = totalresolution(qcountarray);
  const unsigned long all = t.all();
  std::fprintf(fp, "%s", RULE77);
  fputidpad(fp, al.Identif);
  std::fprintf(fp, "               ");
  std::fprintf(fp, "%9lu ", all / 4);
  // The count is divided by 4 but the share is not: sums of 60 and 80 mean 15 of 20 quartets, and
  // 75% either way.
  std::fprintf(fp, "%6lu (%6.2f) ", t.resolved / 4, percent(t.resolved, all));
  std::fprintf(fp, "%6lu (%6.2f) ", t.partly / 4, percent(t.partly, all));
  std::fprintf(fp, "%6lu (%6.2f) ", t.unresolved / 4, percent(t.unresolved, all));

  // Gives the three totals of the table once more in words, so a change to the total line above
  // belongs here too.
  heading(fp, "Overall quartet resolution:\n");
  std::fprintf(fp, "Number of resolved        quartets (regions 1+2+3): %6lu (= %6.2f%%)\n",
               t.resolved / 4, percent(t.resolved, all));
  std::fprintf(fp, "Number of partly resolved quartets (regions 4+5+6): %6lu (= %6.2f%%)\n",
               t.partly / 4, percent(t.partly, all));
  std::fprintf(fp, "Number of unresolved      quartets (region 7):      %6lu (= %6.2f%%)\n",
               t.unresolved / 4, percent(t.unresolved, all));
}

}  // namespace

void writelmapreport(const Settings& s, FileNames& f, std::FILE* fp, const Alignment& al,
                     const ulimatrix& qcountarray, std::uint64_t Numlmquartets) {
  writeanalysis(s, fp, al, Numlmquartets);
  writekey(fp, s.numclust);
  const unsigned long T = writebasintable(fp, al, qcountarray);
  writeareatable(fp, al, qcountarray, T);
  writeresolution(fp, al, qcountarray);
  // The table file is opened only on this option, after the report sections have been written to
  // fp.
  if (s.savelmaptab_optn) writelmaptable(s, f, al, qcountarray);
}

// Columns are the name, the number of quartets and the three percentages. There is no heading line
// and names are not padded, so a reader must split at the tabs. A taxon in no quartet gets 0 and
// three shares of 0.0000.
void writelmaptable(const Settings& s, FileNames& f, const Alignment& al,
                    const ulimatrix& qcountarray) {
  Output out = openfiletowrite(f.outlmaptabname, "likelihood mapping table", s.stdinput_fp);
  std::FILE* const fp = out.fp();
  for (int i = 0; i < totalrow(qcountarray); i++) {
    const Resolution r = resolution(qcountarray[static_cast<std::size_t>(i)]);
    const unsigned long L = r.all();
    std::fprintf(fp, "%s", al.Namestr[static_cast<std::size_t>(i)]);
    std::fprintf(fp, "\t%lu", L);
    std::fprintf(fp, "\t%.4f", percent(r.resolved, L));
    std::fprintf(fp, "\t%.4f", percent(r.partly, L));
    std::fprintf(fp, "\t%.4f", percent(r.unresolved, L));
    std::fprintf(fp, "\n");
  }
  const Resolution t = totalresolution(qcountarray);
  const unsigned long all = t.all();
  // Keeps the columns of the taxon lines, with a fixed word in place of the name; a reader has to
  // treat the last line apart.
  std::fprintf(fp, "Overall");
  std::fprintf(fp, "\t%lu", all / 4);
  std::fprintf(fp, "\t%.4f", percent(t.resolved, all));
  std::fprintf(fp, "\t%.4f", percent(t.partly, all));
  std::fprintf(fp, "\t%.4f", percent(t.unresolved, all));
  closefile(out);
}

}  // namespace kw
