// Unattended distances-only runs under many models write the whole report.
#include <gtest/gtest.h>

#include <filesystem>

#include "support.hpp"

namespace {

// One run and what its report must say. The keys go into the params file, and the two expected
// lines are spliced into the list of report sections. An expected line that ends in a newline must
// match to the end of its line, while one without it, as in the doublets case, matches only the
// beginning.
struct RunCase {
  const char* name;
  const char* alignment;
  std::string keys;        // menu answers after "k k k" (distances only), before "y"
  std::string modelline;   // the model's line in SUBSTITUTION PROCESS
  std::string rateline;    // the model of rate heterogeneity
  // GoogleTest finds this by argument lookup and prints the case's name in place of its raw bytes.
  friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
};

class DistancesOnly : public testing::TestWithParam<RunCase> {};

TEST_P(DistancesOnly, WritesTheReportSectionsInOrderAndTheDistanceFile) {
  const RunCase& c = GetParam();
  kwtest::TempDir dir;
  // With empty keys the file is "k k k y", one answer per line, so the run keeps the other
  // settings it starts with.
  dir.write("params", "k\nk\nk\n" + c.keys + "y\n");
  kwtest::RunResult r = kwtest::runprogram(
      dir, {"-param=params", "-prefix=out", std::string(KW_TESTDATA) + "/" + c.alignment});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string report = kwtest::readfile(dir.file("out.kwadrix"));
  const std::vector<std::string> order = {
      "KWADRIX ",
      "Type of analysis: tree reconstruction\n",
      "SEQUENCE ALIGNMENT\n\n",
      "SUBSTITUTION PROCESS\n\nModel of substitution: " + c.modelline,
      "\n\nAMBIGUOUS CHARACTERS IN THE SEQUENCE (SEQUENCES IN INPUT ORDER)\n\n",
      "\n\nSEQUENCE COMPOSITION (SEQUENCES IN INPUT ORDER)\n\n",
      "\n\nIDENTICAL SEQUENCES\n\n",
      "\n\nMAXIMUM LIKELIHOOD DISTANCES\n\n",
      "\n\nRATE HETEROGENEITY\n\nModel of rate heterogeneity: " + c.rateline,
      "\n\nTREE SEARCH\n\nNo tree search performed (maximum likelihood distances only).\n",
      "\n\nTIME STAMP\n\nDate and time: "};
  // Each search starts where the last match ended, so a part standing too early counts as missing.
  // Other text may stand between parts, but newlines matched by one part cannot serve as the
  // leading newlines of the next.
  size_t p = 0;
  for (const std::string& part : order) {
    size_t q = report.find(part, p);
    ASSERT_NE(q, std::string::npos) << c.name << ": missing or out of order: " << part;
    p = q + part.size();
  }
  // The distance file: the number of sequences, then one row per sequence.
  std::string dist = kwtest::readfile(dir.file("out.dist"));
  // stoi stops at the first character that is not a digit, so this reads just the count that opens
  // the file.
  int n = std::stoi(dist);
  int rows = 0;
  // Counting starts after the first newline, which leaves out the line with the count. A line that
  // begins with a space continues the row above: "2", "A 0", " 1", "B 1", " 0" gives two rows. The
  // bound on at + 1 keeps the final newline from being read as the start of another line.
  for (size_t at = dist.find('\n'); at != std::string::npos && at + 1 < dist.size();
       at = dist.find('\n', at + 1))
    if (dist[at + 1] != ' ') rows++;
  EXPECT_EQ(rows, n) << c.name;
  // "Writing parameters to file" stands four times, around the distance line.
  size_t count = 0;
  // Without at++ the search would find the same match forever.
  for (size_t at = 0; (at = r.out.find("Writing parameters to file out.kwadrix\n", at)) != std::string::npos; at++)
    count++;
  EXPECT_EQ(count, 4u);
  EXPECT_NE(r.out.find("       Likelihood distances:       out.dist\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Phylip tree file"), std::string::npos);
}

// The keys add up: in the protein cases one m gives Dayhoff, three mtREV24, four BLOSUM 62, five
// VT and six WAG; one w gives Gamma rates, two w two rates, three w the mixed model. The names
// become parts of test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Models, DistancesOnly,
    testing::Values(
        RunCase{"hky", "brown5.dna.phy", "", "HKY (Hasegawa et al. 1985)\n", "uniform rate\n"},
        RunCase{"tn_gamma", "brown5.dna.phy", "m\nw\n", "TN (Tamura-Nei 1993)\n", "Gamma distributed rates\n"},
        RunCase{"gtr_tworates", "brown5.dna.phy", "m\nm\nw\nw\n", "GTR (e.g. Lanave et al. 1980)\n",
                "two rates (1 invariable + 1 variable)\n"},
        RunCase{"doublets", "hivrt8.codon.phy", "m\nm\nm\n", "SH (doublet model, 1999)", "uniform rate\n"},
        RunCase{"codon1_mixed", "hivrt8.codon.phy", "h\nw\nw\nw\n", "HKY (Hasegawa et al. 1985)\n",
                "mixed (1 invariable + 4 Gamma rates)\n"},
        // the data's frequencies are nearest those of VT (squared distance
        // 0.009993, JTT 0.010033)
        RunCase{"aa_auto", "hivrt8.aa.phy", "", "VT (Mueller-Vingron 2000)\n", "uniform rate\n"},
        RunCase{"aa_dayhoff_gamma", "hivrt8.aa.phy", "m\nw\n", "Dayhoff (Dayhoff et al. 1978)\n",
                "Gamma distributed rates\n"},
        RunCase{"aa_mtrev", "hivrt8.aa.phy", "m\nm\nm\n", "mtREV24 (Adachi-Hasegawa 1996)\n", "uniform rate\n"},
        RunCase{"aa_blosum", "hivrt8.aa.phy", "m\nm\nm\nm\n", "BLOSUM 62 (Henikoff-Henikoff 1992)\n",
                "uniform rate\n"},
        RunCase{"aa_vt", "hivrt8.aa.phy", "m\nm\nm\nm\nm\n", "VT (Mueller-Vingron 2000)\n", "uniform rate\n"},
        RunCase{"aa_wag_mixed", "hivrt8.aa.phy", "m\nm\nm\nm\nm\nm\nw\nw\nw\n", "WAG (Whelan-Goldman 2000)\n",
                "mixed (1 invariable + 4 Gamma rates)\n"},
        RunCase{"binary_gamma", "hymenoptera107.bin.phy", "w\n", "Two-state model (Felsenstein 1981)\n",
                "Gamma distributed rates\n"}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

}  // namespace
