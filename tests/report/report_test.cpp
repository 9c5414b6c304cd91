/*
 * Checks the text of the run report exactly: the tests build an engine from a small alignment, set
 * options or model values by hand, have report() write a pass into a string, and compare pieces
 * cut out by section() with text assembled beside them. Expected numbers come from hand counts,
 * literals or chi-square arithmetic repeated here. Options live in the global kw::settings, which
 * report() reads at each call, so one engine can serve many cases. Distances, rates and standard
 * errors planted by a test must be in place before that call.
 */
#include "report/report.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <filesystem>
#include <string>
#include <vector>

#include "estimate/estimate.hpp"
#include "likelihood/setup.hpp"
#include "model/model.hpp"
#include "model/substitution.hpp"

namespace {

// Formats like printf into a fixed buffer of 512 bytes, so a longer result is cut at 511
// characters; callers build one line or a piece of a row at a time. The arguments must match the
// format in type: the unsigned long counts below go with %lu.
std::string fmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[512];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// The report text of one pass, on the data and the model engine was set up
// on, with the errors of the estimates est.
std::string report(const kwtest::Engine& engine, int pass,
                   const kw::Estimates& est = kw::Estimates{}) {
  // The workspace belongs to the engine passed in, but the options come from the global
  // kw::settings, which describe the engine set up last. Reports on an older engine are therefore
  // taken before the next one is set up.
  kw::Workspace& ws = *engine;
  std::string text;
  const std::vector<double> nolengths;
  // Derived from the settings at each call, not kept from set-up, so a test that changes typ_optn
  // or kwadrixmode afterwards gets the matching analysis without a new engine.
  const kw::Analysis analysis = kw::analysisof(kw::settings);
  const kw::RunInputs in{kw::settings,
                         engine.A(),
                         kwtest::patternsof(ws),
                         *ws.ctx().Distanmat,
                         engine.M(),
                         analysis,
                         nullptr,
                         0,
                         nolengths,
                         kw::settings.filenames,
                         kw::randstream};
  // The write runs inside capture so that an exit shows up as o.exited, with the captured output
  // as the failure message. text is assigned after writtenoutput returns, so a run that exits
  // leaves it empty and the caller's comparison fails as well.
  kwtest::Outcome o = kwtest::capture([&] {
    kw::Results results{analysis};
    // Only the address of est is kept. A default argument lives until the end of the caller's full
    // expression, so the pointer stays valid for the whole write.
    results.estimates = &est;
    text = kwtest::writtenoutput(
        [&](kw::Output& out) { kw::writeoutputfile(in, ws, out, pass, 0, results); });
  });
  EXPECT_FALSE(o.exited) << o.out;
  return text;
}

// From the first `from` up to the next `to` after it (to the end when `to`
// is empty or missing).
std::string section(const std::string& text, const std::string& from, const std::string& to) {
  std::size_t begin = text.find(from);
  // A missing start gives a marker such as "<no Input data:>" instead of an empty string, so the
  // failed comparison shows which heading was not found.
  if (begin == std::string::npos) return "<no " + from + ">";
  // The end is searched for behind the whole of `from`, so it cannot match inside the heading
  // itself. The result includes `from` but not `to`: from "Input data:" to "\n" gives that line
  // without its newline.
  std::size_t end = to.empty() ? std::string::npos : text.find(to, begin + from.size());
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Both warnings carry their newline, so an expected text can place them directly behind the line
// of the parameter they belong to.
const char* const upperwarning = "WARNING --- parameter estimate close to internal upper bound!\n";
const char* const lowerwarning = "WARNING --- parameter estimate close to internal lower bound!\n";

// Set-up with a callback for the settings, used for options such as codon_optn and SH_optn that
// are chosen together with the alignment. Other options are changed on kw::settings after set-up.
template <class Configure>
kwtest::Engine setup(const std::string& text, Configure&& configure) {
  return kwtest::setupengine(text, configure);
}
kwtest::Engine setup(const std::string& text) {
  return setup(text, [](kw::Settings&) {});
}

// Columns c1..c10 of six sequences, with their parsimony classes worked out
// by hand (m: states seen at least twice, s: states seen once):
//   c1  A A A A A A  m=1 s=0            completely constant
//   c2  A A A A A -  m=1 s=0 with gap   constant with gaps
//   c3  A A C C G G  m=3 s=0            fully informative: all six informative
//   c4  A A C C C T  m=2 s=1            partly: t1-t5 informative, t6 not
//   c5  A A C C - -  m=2 s=0 two gaps   partly: all six (the gap code is seen twice)
//   c6  A A C C G -  m=2 s=1 one gap    partly: t1-t4 informative, t5 and t6 not
//   c7  A C G T A C  m=2 s=2            partly: t1 t2 t5 t6 informative, t3 t4 not
//   c8  A C G T A A  m=1 s=3            variable, uninformative
//   c9  - - - - - -  only gaps          variable, uninformative
//   c10 A A A A A C  m=1 s=1            variable, uninformative
// Totals: informative 5 (fully 1, partly 4); uninformative 5 (variable 3,
// constant 1, constant with gaps 1).
// Per sequence (informative/non-informative): t1 5/5, t2 5/5, t3 4/6,
// t4 4/6, t5 4/6, t6 3/7.
// Only c1 is a constant pattern; all ten columns differ, so 10 patterns.
const std::string parsimony =
    "6 10\n"
    "t1        AAAAAAAA-A\n"
    "t2        AAAAAACC-A\n"
    "t3        AACCCCGG-A\n"
    "t4        AACCCCTT-A\n"
    "t5        AAGC-GAA-A\n"
    "t6        A-GT--CA-C\n";
// Padded to ten characters, the width of the name field in the alignment and in the report's
// tables, so a name can be joined to a row unchanged.
const std::vector<std::string> parsimonynames = {"t1        ", "t2        ", "t3        ",
                                                 "t4        ", "t5        ", "t6        "};
// Informative columns of t1 to t6. They add up to 25, as do the informative sequences counted by
// column: c3 6, c4 5, c5 6, c6 4, c7 4. A change to the alignment has to keep both counts in step.
const unsigned long parsimonyinform[] = {5, 5, 4, 4, 4, 3};

// 40 sites each; base counts (A C G T): s1 10 10 10 10, s2 12 8 10 10,
// s3 9 11 10 10, s4 25 5 5 5.
const std::vector<std::string> compseqs = {
    "ACGTACGTACGTACGTACGTACGTACGTACGTACGTACGT",
    "AAAAAAAAAAAACCCCCCCCGGGGGGGGGGTTTTTTTTTT",
    "AAAAAAAAACCCCCCCCCCCGGGGGGGGGGTTTTTTTTTT",
    "AAAAAAAAAAAAAAAAAAAAAAAAACCCCCGGGGGTTTTT"};
// Built from compseqs so that the composition test counts letters in the very sequences the engine
// reads.
const std::string comp = "4 40\ns1        " + compseqs[0] + "\ns2        " + compseqs[1] +
                         "\ns3        " + compseqs[2] + "\ns4        " + compseqs[3] + "\n";

// Sequence b: 2 gaps + 2 wildcards of 6 (marked); c: 1 gap + 2 wildcards,
// exactly half (not marked).
const std::vector<std::string> ambigseqs = {"ACGTAC", "AC--NN", "ACG-?N", "ACGTAC"};
// Repeats the rows of ambigseqs by hand. The engine reads this text while the composition test
// counts letters in ambigseqs, so the two must be changed together.
const std::string ambig = "4 6\na         ACGTAC\nb         AC--NN\nc         ACG-?N\n"
                          "d         ACGTAC\n";

// Upper tail of the chi-square distribution for odd degrees of freedom k:
// erfc(sqrt(x/2)) + sqrt(2x/pi) exp(-x/2) sum_{j=1}^{(k-1)/2} x^(j-1) / (1*3*...*(2j-1)).
double chi2upper(double x, int k) {
  // For k = 1 the loop below does not run, sum stays 0 and this term is the whole result. k has to
  // be odd, since the finite sum does not hold for even k; alphabets of 2 and 4 letters give 1 and
  // 3.
  double q = std::erfc(std::sqrt(x / 2.0));
  double term = 1.0, sum = 0.0;
  for (int j = 1; j <= (k - 1) / 2; j++) {
    // Each term comes from the one before: j = 2 multiplies by x/3 and j = 3 by x/5, which gives
    // x^2 / (1*3*5) without powers. For k = 3 just the first term, 1, is used; x = 7.81 then gives
    // about 0.05, the edge between passed and failed.
    if (j > 1) term *= x / (2 * j - 1);
    sum += term;
  }
  return q + std::sqrt(2.0 * x / M_PI) * std::exp(-x / 2.0) * sum;
}

// The composition table row of one sequence, from its letters counted here
// and the model frequencies.
std::string compositionrow(const kw::Model& model, int i, const std::string& name,
                           const std::string& seq, const std::string& letters) {
  // letters must list the states in the order of model.Freqtpm, because the position in it selects
  // both the count and the frequency.
  const int k = static_cast<int>(letters.size());
  std::vector<int> count(k, 0);
  int n = 0;
  for (char c : seq) {
    std::size_t code = letters.find(c);
    // Gaps and wildcards are not in letters and stay out of n too, so the expected counts refer to
    // known letters: AC--NN gives n = 2, not 6. A sequence needs at least one known letter, or e
    // is zero and chi2 becomes NaN.
    if (code == std::string::npos) continue;
    count[code]++;
    n++;
  }
  double chi2 = 0.0;
  for (int j = 0; j < k; j++) {
    double e = n * model.Freqtpm[j];
    chi2 += (count[j] - e) * (count[j] - e) / e;
  }
  // The k counts are tied by their sum n, which leaves k - 1 degrees of freedom. The limit in the
  // row is strict: a p of exactly 0.05 passes.
  double p = chi2upper(chi2, k - 1);
  return fmt(" %-3d ", i + 1) + name + (p < 0.05 ? "        failed       " : "        passed       ") +
         fmt("  %6.2f%%  ", 100.0 * p) + fmt("   (%.2f)  ", chi2) + "\n";
}

// codes gives the labels in the order of model.Freqtpm. The numbers are read from the engine's own
// model, so these lines check labels, order and format of the report, not the estimate of the
// frequencies.
std::string frequencylines(const kw::Model& model, const std::vector<std::string>& codes) {
  std::string s;
  for (std::size_t i = 0; i < codes.size(); i++)
    s += fmt(" pi(%s) = %5.1f%%\n", codes[i].c_str(), 100.0 * model.Freqtpm[i]);
  return s;
}

const std::vector<std::string> nucleotides = {"A", "C", "G", "T"};

TEST(Report, HeaderNamesFilesAnalysisAndEstimation) {
  struct Case {
    int typ, mode, approxp, qcalg, utree;
    const char* treeline;  // "" when no tree file is named
    const char* analysis;
    const char* estimation;
    const char* uses;
  };
  const char* nj = "neighbor-joining tree (for substitution process and rate variation)\n";
  const char* quart = "quartet sampling (for substitution process) + NJ tree (for rate variation)\n";
  const char* first = "1st user tree (for substitution process and rate variation)\n";
  // The rows show what decides the tree used for estimation. With typ 0 and mode 1 or 2, utree 1
  // gives the first user tree even when qcalg is 1. In the other rows qcalg picks quartet sampling
  // (1) or the neighbor-joining tree (0). The last row, likelihood mapping, names the tree file
  // but still estimates on the neighbor-joining tree, although utree is 1.
  const Case cases[] = {
      {0, 0, 1, 0, 1, "", "tree reconstruction\n", "approximate (faster)\n", nj},
      {0, 1, 0, 0, 1, "User tree file name: trees.tre\n", "user tree evaluation\n",
       "accurate (slow)\n", first},
      {0, 2, 0, 1, 0, "User tree file name: trees.tre\n", "consensus construction\n",
       "accurate (slow)\n", quart},
      {0, 2, 1, 1, 1, "User tree file name: trees.tre\n", "consensus construction\n",
       "approximate (faster)\n", first},
      {0, 3, 1, 1, 1, "", "tree reconstruction\n", "approximate (faster)\n", quart},
      {1, 1, 1, 0, 1, "User tree file name: trees.tre\n", "likelihood mapping\n",
       "approximate (faster)\n", nj},
  };
  auto ws = setup(ambig);
  kw::settings.filenames.infilename = "data.phy";
  // The tree file is named for every case, so an empty treeline checks that the header leaves it
  // out when the analysis does not use it.
  kw::settings.filenames.intreename = "trees.tre";
  kw::settings.commandline = "kwadrix -randseed=77 'my data.phy'";
  kw::settings.randseed = 77;
  for (const Case& c : cases) {
    kw::Settings& s = kw::settings;
    // Each case writes all five options, so nothing carries over from the row before.
    s.typ_optn = c.typ;
    s.kwadrixmode = c.mode;
    s.approxp_optn = c.approxp;
    s.qcalg_optn = c.qcalg;
    s.utree_optn = c.utree;
    std::string expected = std::string("KWADRIX ") + KW_VERSION + "\n\n" +
                           "Input file name: data.phy\n" + c.treeline +
                           "Command line: kwadrix -randseed=77 'my data.phy'\n"
                           "Random number seed: 77\n"
                           "Type of analysis: " +
                           c.analysis + "Parameter estimation: " + c.estimation +
                           "Parameter estimation uses: " + c.uses +
                           "\nStandard errors (S.E.) are obtained by the curvature method.\n"
                           "The upper and lower bounds of an approximate 95% confidence interval\n"
                           "for parameter or branch length x are x-1.96*S.E. and x+1.96*S.E.\n"
                           "\n\n";
    EXPECT_EQ(section(report(ws, 1), "KWADRIX", "SEQUENCE ALIGNMENT"), expected)
        << "typ " << c.typ << " mode " << c.mode;
  }
}

TEST(Report, AlignmentSectionCountsParsimonySitesPerSequence) {
  // 10 columns are not a multiple of 3: no codon note whatever codon_optn holds.
  auto ws = setup(parsimony, [](kw::Settings& s) { s.codon_optn = 1; });
  // Two splits of the same 10 sites: 5 informative (1 + 4) and 5 uninformative (3 + 1 + 1). The
  // line on constant sites counts c1 alone, because c2 has a gap and is counted in the last line.
  // The text is compared letter by letter, spelling included, so a change of wording must be made
  // here and in the report together.
  std::string expected =
      "SEQUENCE ALIGNMENT\n\n"
      "Input data: 6 sequences with 10 nucleotide sites\n"
      "Number of constant sites: 1 (= 10.0% of all sites)\n"
      "\n"
      "Number of site patterns: 10\n"
      "Number of constant site patterns: 1 (= 10.0% of all site patterns)\n\n"
      "\nConcering parsimony informative sites there are:\n\n"
      "Number of parsimony informative sites: 5 (= 50.0% of all sites)\n"
      "  - fully informative sites:  1 (= 10.0% of all sites)\n"
      "  - partly informative sites: 4 (= 40.0% of all sites)\n"
      "Number of parsimony uninformative sites: 5 (= 50.0% of all sites)\n"
      "  - variable, but uninformative sites: 3 (= 30.0% of all sites)\n"
      "  - completely constant sites: 1 (= 10.0% of all sites)\n"
      "  - constant sites (but with gaps/wildcards): 1 (= 10.0% of all sites)\n"
      "\n\nFor each sequence there are following numbers of parsimony (non-)informative site:\n\n"
      "                    informative sites   non-informative sites\n";
  for (int i = 0; i < 6; i++) {
    // With 10 sites one site is 10%, which is why 10.0 * inf is already the percentage. t6 gives 3
    // (30.00%) and 7 (70.00%).
    unsigned long inf = parsimonyinform[i], non = 10 - inf;
    expected += fmt(" %-3d ", i + 1) + parsimonynames[i] + "  " +
                fmt("%10lu (%6.2f%%)    %10lu (%6.2f%%)\n", inf, 10.0 * inf, non, 10.0 * non);
  }
  expected +=
      "\nNote: partially informative sites are infrmative only for some sequences. Hence, the "
      "number of informative sites for each sequence can differ.\n\n\n";
  EXPECT_EQ(section(report(ws, 1), "SEQUENCE ALIGNMENT", "SUBSTITUTION PROCESS"), expected);
  // The report only reads the counts, which the set-up made.
  EXPECT_EQ(kwtest::patternsof(*ws).taxinform.size(), 6u);
  EXPECT_EQ(kwtest::patternsof(*ws).taxnoninform.size(), 6u);
  // A second report from the same workspace must give the same text. If writing added to the
  // counts, they would have grown here.
  EXPECT_EQ(section(report(ws, 1), "SEQUENCE ALIGNMENT", "SUBSTITUTION PROCESS"), expected);
}

TEST(Report, InputLineNamesTheSitesAndCodonPositions) {
  const std::string twelve = "4 12\na         ACGTACGTACGT\nb         ACGTACGTACGA\n"
                             "c         ACGAACGTACGA\nd         TCGAACGTACGA\n";
  struct Case {
    int codon, sh, shcodon;
    const char* line;
  };
  // Twelve sites hold four codons: one codon position leaves 4 sites, two positions leave 8.
  // Doublets pair neighbouring sites, 12 / 2 = 6, or with shcodon the first two positions of each
  // codon, which makes 4 pairs from 8 nucleotides.
  const Case cases[] = {
      {0, 0, 0, "Input data: 4 sequences with 12 nucleotide sites\n"},
      {1, 0, 0, "Input data: 4 sequences with 4 nucleotide sites (1st codon positions)\n"},
      {2, 0, 0, "Input data: 4 sequences with 4 nucleotide sites (2nd codon positions)\n"},
      {3, 0, 0, "Input data: 4 sequences with 4 nucleotide sites (3rd codon positions)\n"},
      {4, 0, 0, "Input data: 4 sequences with 8 nucleotide sites (1st and 2nd codon positions)\n"},
      {0, 1, 0,
       "Input data: 4 sequences with 6 doublet (12 nucleotide) sites (1st+2nd, 3rd+4th, etc. "
       "site)\n"},
      {0, 1, 1,
       "Input data: 4 sequences with 4 doublet (8 nucleotide) sites (1st and 2nd codon "
       "positions)\n"},
  };
  for (const Case& c : cases) {
    // Each case needs its own engine, because these options change which sites of the input are
    // used and how they are grouped. nuc_optn is set opposite to SH_optn so that one of the two is
    // selected, not both.
    auto ws = setup(twelve, [&](kw::Settings& s) {
      s.codon_optn = c.codon;
      s.SH_optn = c.sh;
      s.nuc_optn = !c.sh;
      s.SHcodon = c.shcodon;
    });
    EXPECT_EQ(section(report(ws, 1), "Input data:", "Number of constant"), c.line);
  }
}

TEST(Report, MosaixStatisticsFileOnlyWithTheOption) {
  kwtest::TempDir dir;
  auto ws = setup(parsimony);
  // Naming the file is not enough to get it: savemxstatsfile_optn still has its value from set-up,
  // and no file may appear.
  kw::settings.filenames.mxstatsfilename = dir.file("mx");
  report(ws, 1);
  EXPECT_FALSE(std::filesystem::exists(dir.file("mx")));

  // With the option an existing file is replaced.
  dir.write("mx", "old contents\n");
  kw::settings.savemxstatsfile_optn = 1;
  report(ws, 1);
  // The same counts as in the alignment section, with ALI before each line of text. The totals
  // have one decimal here, while the rows per sequence keep two. The whole file is compared, so a
  // remainder of the old contents or a second copy of the table would fail.
  std::string expected =
      "ALI sequences: 6\n"
      "ALI sites: 10\n"
      "ALI constant sites: 1 (10.0%)\n"
      "ALI site patterns: 10\n"
      "ALI constant site patterns: 1 (10.0%)\n"
      "ALI informative sites: 5 (50.0%)\n"
      "ALI   fully informative sites: 1 (10.0%)\n"
      "ALI   partly informative sites: 4 (40.0%)\n"
      "ALI non-informative sites: 5 (50.0%)\n"
      "ALI   variable but uninformative sites: 3 (30.0%)\n"
      "ALI   completely constant sites: 1 (10.0%)\n"
      "ALI   constant sites (plus gaps/wildcards): 1 (10.0%)\n"
      "\n"
      "ALI TAX                    informative sites   non-informative sites\n";
  for (int i = 0; i < 6; i++) {
    unsigned long inf = parsimonyinform[i], non = 10 - inf;
    expected += fmt("ALI TAX %-3d ", i + 1) + parsimonynames[i] + "  " +
                fmt("%10lu (%6.2f%%)    %10lu (%6.2f%%)\n", inf, 10.0 * inf, non, 10.0 * non);
  }
  EXPECT_EQ(kwtest::readfile(dir.file("mx")), expected);
}

// The substitution section of nucleotide models: the lines from the model
// name to the frequency heading, and whether the expected ratios follow.
TEST(Report, NucleotideModelsWithTheirParametersAndBoundWarnings) {
  // optim marks ts and yr as estimated, which brings in the standard error and the check against
  // the bounds. printgtr adds the rate matrix under HKY and TN. A nonzero f84 adds two remarks on
  // the F84 model, and ratios is false for GTR, where no expected ratios are reported.
  struct Case {
    const char* name;
    int hky, tn, gtr, optim, printgtr;
    double ts, yr, f84;
    std::string model;
    bool ratios;
  };
  const char* restricted =
      "\nRate matrix R (parameters restricted to selected model):\n\n"
      " A-C rate: 1.00000\n A-G rate: 2.50000\n A-T rate: 1.00000\n"
      " C-G rate: 1.00000\n C-T rate: 3.75000\n G-T rate: 1.00000\n\n";
  const std::string ts = "Transition/transversion parameter (estimated from data set): ";
  const std::string yr = "Y/R transition parameter (estimated from data set): ";
  const std::string hky = "HKY (Hasegawa et al. 1985)\n";
  const std::string tn = "TN (Tamura-Nei 1993)\n";
  // The cases lie on both sides of the limits. ts warns low at 0.3 but not at 0.31, and high at
  // 29.01 but not at 29. yr warns low at 0.19 but not at 0.2, and high at 5.6. A value set by the
  // user gets no warning, as ts 0.25 shows. When both parameters are near a bound, each warning
  // follows its own parameter's line.
  const Case cases[] = {
      {"ts exactly 0.3 warns low", 1, 0, 0, 1, 1, 0.3, 1.0, 0,
       (hky + ts + "0.30 (S.E. 0.05)\n" + lowerwarning + restricted), true},
      {"ts exactly 29.0 does not warn", 1, 0, 0, 1, 1, 29.0, 1.0, 0,
       (hky + ts + "29.00 (S.E. 0.05)\n" + restricted), true},
      {"ts above 29 warns high", 1, 0, 0, 1, 1, 29.01, 1.0, 0,
       (hky + ts + "29.01 (S.E. 0.05)\n" + upperwarning + restricted), true},
      {"ts 0.31 does not warn", 1, 0, 0, 1, 1, 0.31, 1.0, 0,
       (hky + ts + "0.31 (S.E. 0.05)\n" + restricted), true},
      {"user ts, no matrix", 1, 0, 0, 0, 0, 0.25, 1.0, 0,
       (hky + "Transition/transversion parameter: 0.25\n"), true},
      {"tn, yr below 0.2 warns low", 0, 1, 0, 1, 1, 4.0, 0.19, 0,
       (tn + ts + "4.00 (S.E. 0.05)\n" + yr + "0.19 (S.E. 0.02)\n" + lowerwarning + restricted),
       true},
      {"tn, yr exactly 0.2 does not warn", 0, 1, 0, 1, 1, 4.0, 0.2, 0,
       (tn + ts + "4.00 (S.E. 0.05)\n" + yr + "0.20 (S.E. 0.02)\n" + restricted), true},
      {"tn, yr above 5.5 warns high", 0, 1, 0, 1, 1, 4.0, 5.6, 0,
       (tn + ts + "4.00 (S.E. 0.05)\n" + yr + "5.60 (S.E. 0.02)\n" + upperwarning + restricted),
       true},
      {"tn, both at the bounds", 0, 1, 0, 1, 0, 29.5, 0.15, 0,
       (tn + ts + "29.50 (S.E. 0.05)\n" + upperwarning + yr + "0.15 (S.E. 0.02)\n" +
        lowerwarning),
       true},
      {"tn as f84", 0, 1, 0, 0, 0, 3.55, 0.71, 3.0,
       (tn + "Transition/transversion parameter: 3.55\nY/R transition parameter: 0.71\n"),
       true},
      {"gtr", 0, 0, 1, 0, 1, 2.0, 1.0, 0,
       "GTR (e.g. Lanave et al. 1980)\n"
       "Rate matrix R (parameters set by user):\n\n"
       " A-C rate: 1.00000\n A-G rate: 2.50000\n A-T rate: 1.00000\n"
       " C-G rate: 1.00000\n C-T rate: 3.75000\n G-T rate: 1.00000\n\n",
       false},
  };
  auto ws = setup(comp);
  for (const Case& c : cases) {
    kw::Settings& s = kw::settings;
    s.HKY_optn = c.hky;
    s.TN_optn = c.tn;
    s.GTR_optn = c.gtr;
    s.optim_optn = c.optim;
    s.print_GTR_optn = c.printgtr;
    s.TSparam = c.ts;
    s.YRparam = c.yr;
    s.tstvf84 = c.f84;
    // The matrix prints these six fields as they stand, whatever TSparam and YRparam hold, so one
    // expected block serves all the HKY and TN cases. A-G and C-T differ from each other and from
    // 1, which would reveal rows in the wrong order.
    s.GTR_ACrate = s.GTR_ATrate = s.GTR_CGrate = s.GTR_GTrate = 1.0;
    s.GTR_AGrate = 2.5;
    s.GTR_CTrate = 3.75;
    // This has to come after the assignments above; taken earlier, the parameters would still be
    // those of the previous case.
    ws.M().params = kw::currentparameters();  // the parameters the run settled
    kw::Estimates est;
    est.tserr = 0.05;
    est.yrerr = 0.02;
    // The two ratios are planted instead of being computed from the rates, so 2.50 and 0.75 can
    // stand as fixed text in every case that reports them.
    ws.M().tstvratio = 2.5;
    ws.M().yrtsratio = 0.75;
    std::string expected = std::string("SUBSTITUTION PROCESS\n\nModel of substitution: ") +
                           c.model + "Nucleotide frequencies (estimated from data set):\n\n" +
                           frequencylines(ws.M(), nucleotides);
    if (c.ratios) {
      expected += c.f84 != 0 ? "\nExpected transition/transversion ratio: 2.50 (= F84 parameter)\n"
                             : "\nExpected transition/transversion ratio: 2.50\n";
      expected += "Expected pyrimidine transition/purine transition ratio: 0.75\n";
      if (c.f84 != 0) expected += "This TN model is equivalent to a F84 model (Felsenstein 1984).\n";
    }
    EXPECT_EQ(section(report(ws, 1, est), "SUBSTITUTION PROCESS", "\n\nAMBIGUOUS"), expected)
        << c.name;
  }
}

// GTR rates left to the data are reported as the other estimated
// parameters are, with their standard errors; typed ones as before.
TEST(Report, EstimatedGtrRatesCarryTheirStandardErrors) {
  auto ws = setup(comp);
  struct Case {
    const char* name;
    // Estimation flags in the order A-C, A-G, A-T, C-G, C-T. G-T has no flag: it is 1 in both
    // cases and is printed without a standard error.
    int optim[5];
    const char* rates;
  };
  const Case cases[] = {
      {"all five estimated", {1, 1, 1, 1, 1},
       "Rate matrix R (parameters estimated from data set):\n\n"
       " A-C rate (estimated from data set): 3.46125 (S.E. 0.14)\n"
       " A-G rate (estimated from data set): 4.59479 (S.E. 0.16)\n"
       " A-T rate (estimated from data set): 3.58496 (S.E. 0.15)\n"
       " C-G rate (estimated from data set): 0.53950 (S.E. 0.08)\n"
       " C-T rate (estimated from data set): 8.71752 (S.E. 0.30)\n"
       " G-T rate: 1.00000\n\n"},
      {"A-C and C-T typed", {0, 1, 1, 1, 0},
       "Rate matrix R (parameters estimated from data set or set by user):\n\n"
       " A-C rate: 3.46125\n"
       " A-G rate (estimated from data set): 4.59479 (S.E. 0.16)\n"
       " A-T rate (estimated from data set): 3.58496 (S.E. 0.15)\n"
       " C-G rate (estimated from data set): 0.53950 (S.E. 0.08)\n"
       " C-T rate: 8.71752\n"
       " G-T rate: 1.00000\n\n"},
  };
  for (const Case& c : cases) {
    kw::Settings& s = kw::settings;
    s.HKY_optn = s.TN_optn = 0;
    s.GTR_optn = 1;
    // The general flag is off, so the words "estimated from data set" must come from the flags of
    // the single rates.
    s.optim_optn = 0;
    s.GTR_ACrate = 3.46125;
    s.GTR_AGrate = 4.59479;
    s.GTR_ATrate = 3.58496;
    s.GTR_CGrate = 0.5395;
    s.GTR_CTrate = 8.71752;
    s.GTR_GTrate = 1.0;
    ws.M().params = kw::currentparameters();  // the parameters the run settled
    const double se[5] = {0.14, 0.16, 0.15, 0.08, 0.3};
    kw::Estimates est;
    for (int k = 0; k < 5; k++) {
      s.GTRrate_optim[k] = c.optim[k];
      // Errors are stored for all five rates, also for those typed by the user. In the second case
      // 0.14 and 0.30 must not be printed, which shows that the flag decides and not a nonzero
      // error.
      est.gtrerr[k] = se[k];
    }
    const std::string expected = std::string("SUBSTITUTION PROCESS\n\nModel of substitution: ") +
                                 "GTR (e.g. Lanave et al. 1980)\n" + c.rates +
                                 "Nucleotide frequencies (estimated from data set):\n\n" +
                                 frequencylines(ws.M(), nucleotides);
    EXPECT_EQ(section(report(ws, 1, est), "SUBSTITUTION PROCESS", "\n\nAMBIGUOUS"), expected)
        << c.name;
  }
}

TEST(Report, DoubletModelPutsTheStandardErrorOnTheNextLine) {
  auto ws = setup(comp, [](kw::Settings& s) {
    s.SH_optn = 1;
    s.nuc_optn = 0;
    s.SHcodon = 0;
  });
  std::vector<std::string> doublets;
  // The first letter is the outer loop: AA, AC, AG, AT, CA and so on up to TT, in the order of the
  // model's frequencies. These 16 states also give the 15 degrees of freedom expected below.
  for (const char* a : {"A", "C", "G", "T"})
    for (const char* b : {"A", "C", "G", "T"}) doublets.push_back(std::string(a) + b);
  kw::Settings& s = kw::settings;
  // Adds "and symmetrized" to the frequency heading. optim_optn stays as set-up left it, and the
  // first expected text relies on that when it calls the parameter estimated. ts 0.3 lies at the
  // low limit, so the warning follows the line with the standard error.
  s.sym_optn = 1;
  s.TSparam = 0.3;
  ws.M().params = kw::currentparameters();  // the parameters the run settled
  kw::Estimates est;
  est.tserr = 0.04;
  ws.M().tstvratio = 2.5;
  ws.M().yrtsratio = 0.75;
  // The end of the section, shared by both reports of this test. The frequencies are read from the
  // model at this point, so the model must keep them until the second comparison.
  const std::string tail = "Doublet frequencies (estimated from data set and symmetrized):\n\n" +
                           frequencylines(ws.M(), doublets) +
                           "\nExpected transition/transversion ratio: 2.50\n"
                           "Expected pyrimidine transition/purine transition ratio: 0.75\n";
  std::string text = report(ws, 1, est);
  EXPECT_EQ(section(text, "SUBSTITUTION PROCESS", "\n\nAMBIGUOUS"),
            "SUBSTITUTION PROCESS\n\nModel of substitution: SH (doublet model, 1999)\n"
            "Transition/transversion parameter (estimated from data set): 0.30\n (S.E. 0.04)\n" +
                std::string(lowerwarning) + tail);
  // 40 nucleotides read in pairs make 20 doublets, and the line gives both numbers.
  EXPECT_EQ(section(text, "Input data:", "\n"), "Input data: 4 sequences with 20 doublet (40 "
                                                "nucleotide) sites (1st+2nd, 3rd+4th, etc. site)");
  EXPECT_NE(text.find("The chi-square tests with 15 degrees of freedom compares the\n"
                      "doublet composition of each sequence to the frequency\n"),
            std::string::npos);

  // A typed value has no standard error and no warning. An empty line follows it, at the place
  // where the estimated form puts the line with the error.
  s.optim_optn = 0;
  s.TSparam = 2.0;
  ws.M().params = kw::currentparameters();
  EXPECT_EQ(section(report(ws, 1), "SUBSTITUTION PROCESS", "\n\nAMBIGUOUS"),
            "SUBSTITUTION PROCESS\n\nModel of substitution: SH (doublet model, 1999)\n"
            "Transition/transversion parameter: 2.00\n\n" + tail);
}

TEST(Report, AminoAcidModelsAndFrequencies) {
  const std::string aa =
      "4 20\n"
      "a         ARNDCQEGHILKMFPSTWYV\n"
      "b         ARNDCQEGHILKMFPSTWYA\n"
      "c         ARNDCQEGHILKMFPSAAYV\n"
      "d         AANDCQEGHIKKMFPSTWYV\n";
  std::vector<std::string> letters;
  // The usual one-letter order of amino acid models, not the alphabet; frequencylines needs the
  // labels in the order of the stored frequencies.
  for (char c : std::string("ARNDCQEGHILKMFPSTWYV")) letters.push_back(std::string(1, c));
  struct Case {
    // Pointer to the settings member that selects the model, so the loop can clear and set the
    // flags without naming them one by one.
    int kw::Settings::*flag;
    const char* line;
  };
  const Case cases[] = {
      {&kw::Settings::Dayhf_optn, "Dayhoff (Dayhoff et al. 1978)\n"},
      {&kw::Settings::Jtt_optn, "JTT (Jones et al. 1992)\n"},
      {&kw::Settings::mtrev_optn, "mtREV24 (Adachi-Hasegawa 1996)\n"},
      {&kw::Settings::cprev_optn, "cpREV45 (Adachi et al. 2000)\n"},
      {&kw::Settings::blosum62_optn, "BLOSUM 62 (Henikoff-Henikoff 1992)\n"},
      {&kw::Settings::vtmv_optn, "VT (Mueller-Vingron 2000)\n"},
      {&kw::Settings::wag_optn, "WAG (Whelan-Goldman 2000)\n"},
  };
  auto ws = setup(aa);
  kw::Settings& s = kw::settings;
  for (const Case& c : cases) {
    // The flags stand for alternatives. All seven are cleared first, otherwise the model of the
    // previous case would stay selected beside the new one.
    for (const Case& other : cases) s.*other.flag = 0;
    s.*c.flag = 1;
    std::string text = report(ws, 1);
    EXPECT_EQ(section(text, "SUBSTITUTION PROCESS", "\n\nAMBIGUOUS"),
              std::string("SUBSTITUTION PROCESS\n\nModel of substitution: ") + c.line +
                  "Amino acid frequencies (estimated from data set):\n\n" +
                  frequencylines(ws.M(), letters));
  }
  std::string text = report(ws, 1);
  EXPECT_EQ(section(text, "Input data:", "\n"), "Input data: 4 sequences with 20 amino acid sites");
  // The frequencies in the model are left alone, so only the option decides whether the heading
  // says estimated or user specified.
  s.Frequ_optn = 0;
  EXPECT_NE(report(ws, 1).find("Amino acid frequencies (user specified):\n\n pi(A) = "),
            std::string::npos);
}

TEST(Report, BinaryDataHasTheTwoStateModelAndOneDegreeOfFreedom) {
  const std::vector<std::string> seqs = {"000011110000", "000011110011", "001111110011",
                                         "111100001111"};
  const std::vector<std::string> names = {"a         ", "b         ", "c         ",
                                          "d         "};
  std::string text = "4 12\n";
  for (int i = 0; i < 4; i++) text += names[i] + seqs[i] + "\n";
  auto ws = setup(text);
  // The test sets no data type; it has to follow from the characters 0 and 1. ASSERT stops here if
  // it does not, since the two-state texts expected below would then be pointless to compare.
  ASSERT_EQ(kw::settings.data_optn, 2);
  std::string r = report(ws, 1);
  EXPECT_EQ(section(r, "Input data:", "\n"), "Input data: 4 sequences with 12 binary state sites");
  EXPECT_EQ(section(r, "SUBSTITUTION PROCESS", "\n\nAMBIGUOUS"),
            "SUBSTITUTION PROCESS\n\nModel of substitution: Two-state model (Felsenstein 1981)\n"
            "Binary state frequencies (estimated from data set):\n\n" +
                frequencylines(ws.M(), {"0", "1"}));
  std::string expected = "\n\nSEQUENCE COMPOSITION (SEQUENCES IN INPUT ORDER)\n\n"
                         "                  5% chi-square test  p-value   chi2-value\n";
  // Two states leave one degree of freedom, where chi2upper is erfc(sqrt(x/2)) alone. The data
  // hold 22 zeros and 26 ones in 48 cells. At those shares 12 sites would give expected counts of
  // 5.5 and 6.5, both above 5, and the text below has no warning about small counts.
  for (int i = 0; i < 4; i++) expected += compositionrow(ws.M(), i, names[i], seqs[i], "01");
  expected += "\nThe chi-square tests with 1 degrees of freedom compares the\n"
              "binary state composition of each sequence to the frequency\n"
              "distribution assumed in the maximum likelihood model.\n";
  EXPECT_EQ(section(r, "\n\nSEQUENCE COMPOSITION", "\n\nIDENTICAL SEQUENCES"), expected);
}

TEST(Report, AmbiguousCharactersMarkSequencesAboveHalf) {
  auto ws = setup(ambig);
  const char* names[] = {"a         ", "b         ", "c         ", "d         "};
  // Sequence b has 4 ambiguous characters of 6, or 66.67%, and is marked. Sequence c has 3 of 6,
  // exactly 50.00%, and is not, because the limit is strict. The sum row adds them up to 3 gaps
  // and 4 wildcards, 7 of 24 cells or 29.17%.
  const int gaps[] = {0, 2, 1, 0}, others[] = {0, 2, 2, 0};
  const char marks[] = {' ', '!', ' ', ' '};
  std::string expected =
      "\n\nAMBIGUOUS CHARACTERS IN THE SEQUENCE (SEQUENCES IN INPUT ORDER)\n\n"
      "                   gaps  wildcards        sum   % sequence\n";
  for (int i = 0; i < 4; i++) {
    int sum = gaps[i] + others[i];
    expected += fmt(" %-3d ", i + 1) + names[i] + "  " +
                fmt("%6d     %6d     %6d      %6.2f%%  %c\n", gaps[i], others[i], sum,
                    100.0 * sum / 6, marks[i]);
  }
  expected += " -----------------------------------------------------------\n";
  expected += " Sum             " + fmt("%6d     %6d     %6d      %6.2f%%  %c\n", 3, 4, 7,
                                        100.0 * 7 / 24, ' ');
  expected +=
      "\n\nThe table above shows the amount of gaps ('-') and other 'wildcard'\n"
      "characters ('X', '?', etc.) and their percentage of the 6 columns\n"
      "in the alignment.\n"
      "Sequences with more than 50% ambiguous characters are marked with a '!' and \n"
      "should be checked, whether they have sufficient overlap to other sequences.\n"
      "Sequences with 100% ambiguous characters do not hold any phylogenetic\n"
      "information and had to be discarded from the analysis.\n\n";
  EXPECT_EQ(section(report(ws, 1), "\n\nAMBIGUOUS", "\n\nSEQUENCE COMPOSITION"), expected);

  // The sum row follows the same rule: 9 of 16 cells marks it, 8 of 16 not.
  for (const char* last : {"AC-T", "ACGT"}) {
    // The first three rows hold 2 + 3 + 3 = 8 gaps. AC-T adds a ninth, 56.25% of 16 cells, while
    // ACGT leaves 8, exactly 50%. The report on ws is finished before this second set-up.
    auto ws2 = setup(std::string("4 4\na         AC--\nb         A---\nc         C---\nd         ") +
                     last + "\n");
    const bool above = std::string(last) == "AC-T";
    const int total = above ? 9 : 8;
    // The search distinguishes case, so " Sum" passes over the column heading "sum" and finds the
    // last row. It stops before the newline, which is why the expected row has none.
    EXPECT_EQ(section(report(ws2, 1), " Sum", "\n"),
              " Sum             " + fmt("%6d     %6d     %6d      %6.2f%%  %c", total, 0, total,
                                        100.0 * total / 16, above ? '!' : ' '));
  }
}

TEST(Report, CompositionTestPerSequence) {
  const char* names[] = {"s1        ", "s2        ", "s3        ", "s4        "};
  auto ws = setup(comp);
  // Expected counts are 7 or more at 40 sites: the test is valid; s4 fails it.
  std::string expected = "\n\nSEQUENCE COMPOSITION (SEQUENCES IN INPUT ORDER)\n\n"
                         "                  5% chi-square test  p-value   chi2-value\n";
  // With pooled shares (A 56, C 34, G 35, T 35 of 160) the expected counts at 40 sites would be
  // 14, 8.5, 8.75 and 8.75. s4 with 25 5 5 5 would then reach a chi2 of about 13.3, well beyond
  // the 5% limit of 7.81, and s1 with ten of each only about 1.8.
  for (int i = 0; i < 4; i++) expected += compositionrow(ws.M(), i, names[i], compseqs[i], "ACGT");
  expected += "\nThe chi-square tests with 3 degrees of freedom compares the\n"
              "nucleotide composition of each sequence to the frequency\n"
              "distribution assumed in the maximum likelihood model.\n";
  std::string text = report(ws, 1);
  EXPECT_EQ(section(text, "\n\nSEQUENCE COMPOSITION", "\n\nIDENTICAL SEQUENCES"), expected);
  // These two lines check the expected text itself: both verdicts must occur in it, or the data
  // would no longer cover both outcomes of the test.
  EXPECT_NE(expected.find("failed"), std::string::npos);
  EXPECT_NE(expected.find("passed"), std::string::npos);

  // Six sites give expected counts below 5: the warning follows.
  const char* anames[] = {"a         ", "b         ", "c         ", "d         "};
  auto ws2 = setup(ambig);
  expected = "\n\nSEQUENCE COMPOSITION (SEQUENCES IN INPUT ORDER)\n\n"
             "                  5% chi-square test  p-value   chi2-value\n";
  // Ambiguous characters drop out of the counts, so the row of b rests on 2 letters and that of c
  // on 3, although each sequence has 6 columns.
  for (int i = 0; i < 4; i++) expected += compositionrow(ws2.M(), i, anames[i], ambigseqs[i], "ACGT");
  expected += "\nThe chi-square tests with 3 degrees of freedom compares the\n"
              "nucleotide composition of each sequence to the frequency\n"
              "distribution assumed in the maximum likelihood model.\n"
              "\nWARNING: Result of chi-square test may not be valid because of\n"
              "small maximum likelihood frequencies and short sequence length!\n";
  EXPECT_EQ(section(report(ws2, 1), "\n\nSEQUENCE COMPOSITION", "\n\nIDENTICAL SEQUENCES"), expected);
}

TEST(Report, IdenticalSequencesAndDistanceSummary) {
  auto ws = setup(ambig);
  // Distances (substitutions per site): ab 0, ac 0.1, ad 0.2, bc 0.1, bd 0.2,
  // cd 0.3. Mean 0.9 / 6 = 0.15; deviations -0.15 -0.05 0.05 -0.05 0.05 0.15,
  // squares sum to 0.055, variance 0.055 / 5 = 0.011, std.dev. 0.104881.
  const double d[4][4] = {{0, 0, 10, 20}, {0, 0, 10, 20}, {10, 10, 0, 30}, {20, 20, 30, 0}};
  // Replaces the distances from set-up. The expected text depends on the report using the stored
  // matrix as it is, without computing it again.
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) ws.D()[i][j] = d[i][j];
  const char* names[] = {"a         ", "b         ", "c         ", "d         "};
  std::string matrix = "  4\n";
  for (int i = 0; i < 4; i++) {
    matrix += names[i];
    for (int j = 0; j < 4; j++) matrix += fmt("  %.5f", d[i][j] / 100);
    matrix += "\n";
  }
  // Names lose their padding in the list of identical sequences ("a, b.") but keep it in the
  // matrix. The average runs over the 6 pairs of different sequences, without the zeros on the
  // diagonal.
  std::string expected =
      "\n\nIDENTICAL SEQUENCES\n\n"
      "The sequences in each of the following groups are all identical. To speed\n"
      "up computation please remove all but one of each group from the data set.\n\n"
      "a, b.\n"
      "\nNote: Identical sequences are identified by zero distance.\n"
      "Hence, two 'identical' sequences might differ by gaps or\n"
      "ambiguous characters.\n"
      "\n\nMAXIMUM LIKELIHOOD DISTANCES\n\n"
      "Maximum likelihood distances are computed using the selected model of\n"
      "substitution and rate heterogeneity.\n\n" +
      matrix +
      "\nAverage distance (over all possible pairs of sequences):  0.15000\n"
      "                  minimum  : 0.00000,  maximum  : 0.30000\n"
      "                  variance : 0.01100,  std.dev. : 0.10488\n";
  EXPECT_EQ(section(report(ws, 1), "\n\nIDENTICAL SEQUENCES", "\n\nRATE HETEROGENEITY"), expected);
}

TEST(Report, RateHeterogeneityForEachModel) {
  // geta is the stored form of the Gamma shape: alpha = (1 - geta) / geta, so 0.5 gives 1.00 and
  // 0.015 gives 65.67. The printed error of alpha is geerr / geta^2: 0.05 / 0.25 = 0.20, and 0.001
  // / 0.000225 = 4.44.
  struct Case {
    const char* name;
    int rhetmode, numcats, grate, finv;
    double geta, fracinv, geerr, fierr;
    std::vector<double> rates;
    std::string expected;  // after "Model of rate heterogeneity: "
  };
  const std::string rateshead =
      "\nRates and their respective probabilities used in the likelihood function:\n"
      "\n Category  Relative rate  Probability\n";
  // Four categories of equal weight, 1 / 4 each. In the mixed cases they share what the invariable
  // sites leave, (1 - 0.2) / 4 = 0.2, so those rows are written out separately.
  const std::string gammarows = "  1         0.1367         0.2500\n"
                                "  2         0.4767         0.2500\n"
                                "  3         1.0000         0.2500\n"
                                "  4         2.3866         0.2500\n";
  // The variance is 1 / alpha, which equals geta / (1 - geta): 0.97 gives 32.33 and 0.98 gives
  // 49.00. At geta 1 alpha is 0, and the text says infinity in place of a number.
  const std::string cats4 = "\nCategories 1-4 approximate a continous Gamma-distribution with "
                            "expectation 1\nand variance ";
  // The four rates add up to 4, so their mean is 1, in line with the expectation named in the
  // text.
  const std::vector<double> g4 = {0.1367, 0.4767, 1.0, 2.3866};
  const std::string alpha = "Gamma distribution parameter alpha";
  const std::string est = " (estimated from data set)";
  // geta above 0.97 warns about the upper bound and below 0.02 about the lower; the two limits
  // themselves do not warn. The warning follows geta and not alpha, so "upper" comes with a small
  // alpha (0.02) and "lower" with a large one (65.67). For the invariable fraction 0.94 gives no
  // warning and 0.96 does.
  const Case cases[] = {
      {"uniform", 0, 1, 0, 0, 0.05, 0, 0, 0, {1.0}, "uniform rate\n"},
      {"gamma estimated", 1, 4, 1, 0, 0.5, 0, 0.05, 0, g4,
       "Gamma distributed rates\n" + alpha + est + ": 1.00 (S.E. 0.20)\n" +
           "Number of Gamma rate categories: 4\n" + rateshead + gammarows + cats4 + "1.00.\n"},
      {"gamma with eta 1", 1, 4, 0, 0, 1.0, 0, 0, 0, g4,
       "Gamma distributed rates\n" + alpha + ": 0.00\n" + "Number of Gamma rate categories: 4\n" +
           rateshead + gammarows + cats4 + "infinity.\n"},
      {"gamma near the upper bound", 1, 4, 1, 0, 0.98, 0, 0.01, 0, g4,
       "Gamma distributed rates\n" + alpha + est + ": 0.02 (S.E. 0.01)\n" + upperwarning +
           "Number of Gamma rate categories: 4\n" + rateshead + gammarows + cats4 + "49.00.\n"},
      {"gamma near the lower bound", 1, 4, 1, 0, 0.015, 0, 0.001, 0, g4,
       "Gamma distributed rates\n" + alpha + est + ": 65.67 (S.E. 4.44)\n" + lowerwarning +
           "Number of Gamma rate categories: 4\n" + rateshead + gammarows + cats4 + "0.02.\n"},
      {"gamma at the thresholds", 1, 4, 1, 0, 0.97, 0, 0.01, 0, g4,
       "Gamma distributed rates\n" + alpha + est + ": 0.03 (S.E. 0.01)\n" +
           "Number of Gamma rate categories: 4\n" + rateshead + gammarows + cats4 + "32.33.\n"},
      {"gamma at the lower threshold", 1, 4, 1, 0, 0.02, 0, 0.001, 0, g4,
       "Gamma distributed rates\n" + alpha + est + ": 49.00 (S.E. 2.50)\n" +
           "Number of Gamma rate categories: 4\n" + rateshead + gammarows + cats4 + "0.02.\n"},
      {"two rates at the threshold", 2, 1, 0, 1, 0.05, 0.94, 0, 0.01, {1.0 / 0.06},
       "two rates (1 invariable + 1 variable)\n"
       "Fraction of invariable sites (estimated from data set): 0.94 (S.E. 0.01)\n"
       "Number of invariable sites: 37\n" +
           rateshead +
           "  0         0.0000         0.9400\n"
           "  1         16.6667         0.0600\n"},
      {"two rates near the upper bound", 2, 1, 0, 1, 0.05, 0.96, 0, 0.01, {25.0},
       "two rates (1 invariable + 1 variable)\n"
       "Fraction of invariable sites (estimated from data set): 0.96 (S.E. 0.01)\n" +
           std::string(upperwarning) + "Number of invariable sites: 38\n" + rateshead +
           "  0         0.0000         0.9600\n"
           "  1         25.0000         0.0400\n"},
      {"two rates, user fraction", 2, 1, 0, 0, 0.05, 0.25, 0, 0.01, {1.0 / 0.75},
       "two rates (1 invariable + 1 variable)\n"
       "Fraction of invariable sites: 0.25\n"
       "Number of invariable sites: 10\n" +
           rateshead +
           "  0         0.0000         0.2500\n"
           "  1         1.3333         0.7500\n"},
      {"mixed, both estimated", 3, 4, 1, 1, 0.5, 0.2, 0.04, 0.03, g4,
       "mixed (1 invariable + 4 Gamma rates)\n"
       "Fraction of invariable sites (estimated from data set): 0.20 (S.E. 0.03)\n"
       "Number of invariable sites: 8\n" +
           alpha + est + ": 1.00 (S.E. 0.16)\n" + "Number of Gamma rate categories: 4\n" +
           "Total rate heterogeneity (invariable sites + Gamma model): 0.60 (S.E. 0.07)\n" +
           rateshead + "  0         0.0000         0.2000\n" +
           "  1         0.1367         0.2000\n"
           "  2         0.4767         0.2000\n"
           "  3         1.0000         0.2000\n"
           "  4         2.3866         0.2000\n" +
           cats4 + "1.00.\n"},
      {"mixed, only alpha estimated", 3, 4, 1, 0, 0.5, 0.2, 0.04, 0.03, g4,
       "mixed (1 invariable + 4 Gamma rates)\n"
       "Fraction of invariable sites: 0.20\n"
       "Number of invariable sites: 8\n" +
           alpha + est + ": 1.00 (S.E. 0.16)\n" + "Number of Gamma rate categories: 4\n" +
           "Total rate heterogeneity (invariable sites + Gamma model): 0.60 (S.E. 0.04)\n" +
           rateshead + "  0         0.0000         0.2000\n" +
           "  1         0.1367         0.2000\n"
           "  2         0.4767         0.2000\n"
           "  3         1.0000         0.2000\n"
           "  4         2.3866         0.2000\n" +
           cats4 + "1.00.\n"},
      {"mixed, only the fraction estimated", 3, 4, 0, 1, 0.5, 0.2, 0.04, 0.03, g4,
       "mixed (1 invariable + 4 Gamma rates)\n"
       "Fraction of invariable sites (estimated from data set): 0.20 (S.E. 0.03)\n"
       "Number of invariable sites: 8\n" +
           alpha + ": 1.00\n" + "Number of Gamma rate categories: 4\n" +
           "Total rate heterogeneity (invariable sites + Gamma model): 0.60 (S.E. 0.03)\n" +
           rateshead + "  0         0.0000         0.2000\n" +
           "  1         0.1367         0.2000\n"
           "  2         0.4767         0.2000\n"
           "  3         1.0000         0.2000\n"
           "  4         2.3866         0.2000\n" +
           cats4 + "1.00.\n"},
      {"mixed, nothing estimated", 3, 4, 0, 0, 0.5, 0.2, 0.04, 0.03, g4,
       "mixed (1 invariable + 4 Gamma rates)\n"
       "Fraction of invariable sites: 0.20\n"
       "Number of invariable sites: 8\n" +
           alpha + ": 1.00\n" + "Number of Gamma rate categories: 4\n" +
           "Total rate heterogeneity (invariable sites + Gamma model): 0.60\n" + rateshead +
           "  0         0.0000         0.2000\n" +
           "  1         0.1367         0.2000\n"
           "  2         0.4767         0.2000\n"
           "  3         1.0000         0.2000\n"
           "  4         2.3866         0.2000\n" +
           cats4 + "1.00.\n"},
  };
  // The number of invariable sites is the fraction times 40, cut to a whole number and not
  // rounded: 0.94 gives 37.6 and prints 37, 0.96 gives 38.4 and prints 38.
  auto ws = setup(comp);  // 40 sites
  for (const Case& c : cases) {
    kw::Settings& s = kw::settings;
    s.rhetmode = c.rhetmode;
    s.numcats = c.numcats;
    s.grate_optim = c.grate;
    s.fracinv_optim = c.finv;
    s.Geta = c.geta;
    s.fracinv = c.fracinv;
    ws.M().params = kw::currentparameters();  // the parameters the run settled
    kw::Estimates est;
    // Errors are stored even where nothing was estimated and must not be printed then. In the
    // mixed model the total is f + geta - f * geta, here 0.2 + 0.5 - 0.1 = 0.60. Its error adds
    // those of the estimated parts: 0.04 + 0.03 = 0.07 for both, 0.04 or 0.03 for one, and none at
    // all without estimation.
    est.geerr = c.geerr;
    est.fierr = c.fierr;
    // Rates holds the variable categories; category 0 with rate 0 is a row of the report, not an
    // entry here. In the two-rate model the single entry is 1 / (1 - fracinv), such as 1 / 0.06 =
    // 16.6667, which keeps the mean rate over all sites at 1. The vector is made anew because the
    // number of rates differs between cases.
    ws.M().Rates = kw::new_dvector(c.rates.size());
    for (std::size_t k = 0; k < c.rates.size(); k++) ws.M().Rates[k] = c.rates[k];
    // The empty end takes the text up to its last character, so this also checks that the first
    // pass ends with the rate section.
    EXPECT_EQ(section(report(ws, 1, est), "\n\nRATE HETEROGENEITY", ""),
              "\n\nRATE HETEROGENEITY\n\nModel of rate heterogeneity: " + c.expected)
        << c.name;
  }
}

TEST(Report, SecondPassOfTheDistanceOnlyMode) {
  auto ws = setup(ambig);
  kw::settings.typ_optn = 0;
  // Together with typ_optn 0 this selects the run that stops at the distances. The options are
  // changed after set-up, before the first report, so the three reports of this test describe the
  // same run.
  kw::settings.kwadrixmode = 3;
  const std::string pass2 = report(ws, 2);
  // The whole text of the pass is compared, not a section, so the second pass must not repeat the
  // header or an earlier table.
  EXPECT_EQ(pass2, "\n\nTREE SEARCH\n\nNo tree search performed (maximum likelihood distances "
                   "only).\n");
  // Pass 0 writes both passes in one call.
  EXPECT_EQ(report(ws, 0), report(ws, 1) + pass2);
}

}  // namespace
