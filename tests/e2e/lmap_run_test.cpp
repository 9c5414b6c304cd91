// Unattended likelihood-mapping runs of the built program: every design,
// sampled and all, exact and approximate, with all their outputs; and the
// same files from one thread and from all.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"

namespace {

using kwtest::runprogram;
using kwtest::TempDir;

// Plain text search, not a pattern, so dots and parentheses in an expected text stand for
// themselves.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The numbers in parentheses on a line: "( 32.35)" and so on.
std::vector<double> bracketed(const std::string& line) {
  std::vector<double> v;
  // std::stod skips the blanks after the parenthesis and stops at the first character that is not
  // part of a number, so "( 32.35)" gives 32.35. A parenthesis with no number behind it makes it
  // throw. A line without parentheses gives an empty vector, which the callers catch by its size.
  for (std::size_t p = line.find('('); p != std::string::npos; p = line.find('(', p + 1))
    v.push_back(std::stod(line.substr(p + 1)));
  return v;
}

// The line after the last rule of the table that follows the heading.
std::string totalline(const std::string& report, const std::string& heading) {
  std::size_t at = report.find(heading);
  if (at == std::string::npos) return "";
  std::istringstream in(report.substr(at));
  int rules = 0;
  for (std::string line; std::getline(in, line);) {
    // Tested before the rules are counted, so that the second rule itself is not returned but the
    // line below it. A missing heading, or a table with fewer than two rules, gives an empty
    // string.
    if (rules == 2) return line;
    if (line.starts_with("-----")) rules++;
  }
  return "";
}

double sum(const std::vector<double>& v) {
  double s = 0;
  for (double x : v) s += x;
  return s;
}

struct LmapRun {
  const char* name;
  const char* file;
  const char* keys;       // settings menu answers
  // The number of quartets the run must report. The test looks for it in four places: the report's
  // heading, the total line of the areas, the Overall row of the table and the dots of the EPS
  // diagram.
  unsigned long quartets;
  const char* design;     // the design line of the report
  const char* sampling;   // " (all possible)" or " (random choice)"
};

TEST(LmapRun, EveryDesignWritesReportDiagramsAndTable) {
  // The counts follow from the design. The 8 sequences of hivrt8 have 70 subsets of four; two
  // clusters of four give 6 * 6 = 36 quartets, four clusters of two give 2 * 2 * 2 * 2 = 16. A
  // sample may be larger than the set it is drawn from: brown5 has only 5 quartets, and 12 are
  // drawn, so some come up more than once.
  const LmapRun runs[] = {
      {"all quartets, approximate", "hivrt8.codon.phy", "b\ny\n", 70,
       "Sequences are not grouped in clusters.\n", " (all possible)\n"},
      {"two clusters, exact", "hivrt8.codon.phy", "b\nv\ng\n2\na\na\na\na\nb\nb\nb\nb\ny\n", 36,
       "by drawing two sequences from cluster a and two from cluster b.", " (all possible)\n"},
      {"three clusters, sampled", "hivrt8.codon.phy",
       "b\ng\n3\na\na\nb\nb\nc\nc\nc\nx\nn\n30\ny\n", 30,
       "by drawing one sequence from clusters a and b and two from cluster c.",
       " (random choice)\n"},
      {"four clusters", "hivrt8.codon.phy", "b\ng\n4\na\na\nb\nb\nc\nc\nd\nd\ny\n", 16,
       "by drawing one sequence from each of the clusters a, b, c, and d.", " (all possible)\n"},
      {"four clusters, sampled", "hivrt8.codon.phy", "b\ng\n4\na\nx\nb\nb\nc\nc\nd\nd\nn\n25\ny\n",
       25, "by drawing one sequence from each of the clusters a, b, c, and d.",
       " (random choice)\n"},
      {"all quartets, exact", "brown5.dna.phy", "b\ny\n", 5,
       "Sequences are not grouped in clusters.\n", " (all possible)\n"},
      {"sampled, exact", "brown5.dna.phy", "b\nn\n12\ny\n", 12,
       "Sequences are not grouped in clusters.\n", " (random choice)\n"},
      {"two clusters, sampled, approximate", "brown5.dna.phy",
       "b\nv\ng\n2\na\na\nb\nb\nb\nn\n20\ny\n", 20,
       "by drawing two sequences from cluster a and two from cluster b.", " (random choice)\n"},
  };
  for (const LmapRun& r : runs) {
    SCOPED_TRACE(r.name);
    TempDir dir;
    dir.write("params", r.keys);
    // The prefix gives the outputs the same names for every alignment, which the file list below
    // relies on. The fixed seed makes the random choices repeatable.
    kwtest::RunResult res =
        runprogram(dir, {"-param=params", "-randseed=11", "-prefix=out", "-wlmaptab",
                         std::string(KW_TESTDATA) + "/" + r.file});
    ASSERT_EQ(res.status, 0) << res.out << res.err;
    EXPECT_TRUE(contains(res.out, "Performing likelihood mapping analysis\n"));
    // Compared as one piece from the heading to the blank line after it, so a file added, left out
    // or listed in another order fails here.
    EXPECT_TRUE(contains(res.out, "\nAll results written to disk:\n"
                                  "       Kwadrix report file:         out.kwadrix\n"
                                  "       Likelihood distances:       out.dist\n"
                                  " Likelihood mapping diagram (EPS): out.eps\n"
                                  " Likelihood mapping diagram (SVG): out.svg\n"
                                  "       Likelihood mapping table:   out.lmaptab\n\n"))
        << res.out;
    // Likelihood mapping must announce neither a tree file nor a maximum-likelihood step.
    EXPECT_FALSE(contains(res.out, "Phylip tree file"));
    EXPECT_FALSE(contains(res.out, "The ML step took"));

    const std::string report = kwtest::readfile(dir.file("out.kwadrix"));
    EXPECT_TRUE(contains(report, "Type of analysis: likelihood mapping\n"));
    // Label, number and sampling text are matched together, so an expected 5 cannot be found
    // inside 25 or 50.
    EXPECT_TRUE(contains(report, "\n\nLIKELIHOOD MAPPING ANALYSIS\n\nNumber of quartets: " +
                                     std::to_string(r.quartets) + r.sampling));
    EXPECT_TRUE(contains(report, r.design));
    EXPECT_TRUE(contains(report, "\n\nLIKELIHOOD MAPPING STATISTICS\n\n"));
    EXPECT_TRUE(contains(report, "Overall quartet resolution:\n"));
    EXPECT_TRUE(contains(report, "\n\nTIME STAMP\n\n"));

    // The seven areas, and resolved, partly and unresolved, add up to all.
    const std::string areas = totalline(report, "Quartet support of areas 1-7:");
    const std::vector<double> areashares = bracketed(areas);
    // Stops the test before the sum and std::stoul below, which would throw on the empty string
    // that totalline gives for a missing table.
    ASSERT_EQ(areashares.size(), 7u) << areas;
    // Shares printed with two decimals are each off by at most 0.005. Seven of them can miss 100
    // by 0.035, hence 0.04; the sums of three below can miss it by 0.015, hence 0.02.
    EXPECT_NEAR(sum(areashares), 100.0, 0.04) << areas;
    // The total line begins with the number of quartets; std::stoul reads that and ignores the
    // shares after it.
    EXPECT_EQ(std::stoul(areas), r.quartets) << areas;
    const std::string basins = totalline(report, "Quartet support of regions a1, a2, a3:");
    ASSERT_EQ(bracketed(basins).size(), 3u) << basins;
    EXPECT_NEAR(sum(bracketed(basins)), 100.0, 0.02) << basins;
    const std::string resolution = totalline(report, "Quartet resolution per sequence:");
    ASSERT_EQ(bracketed(resolution).size(), 3u) << resolution;
    EXPECT_NEAR(sum(bracketed(resolution)), 100.0, 0.02) << resolution;

    const std::string table = kwtest::readfile(dir.file("out.lmaptab"));
    const std::size_t overall = table.find("Overall\t");
    ASSERT_NE(overall, std::string::npos) << table;
    // Skips the 8 characters of "Overall" and its tab, so that the count is read first and the
    // three percentages after it. If a value cannot be read, the remaining ones stay 0 and the
    // checks fail.
    std::istringstream last(table.substr(overall + 8));
    unsigned long n = 0;
    double p1 = 0, p2 = 0, p3 = 0;
    last >> n >> p1 >> p2 >> p3;
    EXPECT_EQ(n, r.quartets);
    EXPECT_NEAR(p1 + p2 + p3, 100.0, 1e-3);

    const std::string eps = kwtest::readfile(dir.file("out.eps"));
    const std::string svg = kwtest::readfile(dir.file("out.svg"));
    // The first and last lines of both pictures are checked to show that they were written to the
    // end.
    EXPECT_TRUE(eps.starts_with("%!PS-Adobe")) << eps.substr(0, 40);
    EXPECT_TRUE(eps.ends_with("%%EOF\n"));
    EXPECT_TRUE(contains(svg, "<svg"));
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
    // One dot is drawn for each quartet, repeated draws included, so the count is that of the
    // quartets and not of the different ones.
    std::size_t points = 0;
    for (std::size_t p = eps.find(" tl dot\n"); p != std::string::npos; p = eps.find(" tl dot\n", p + 1))
      points++;
    EXPECT_EQ(points, r.quartets);
  }
}

// Every line of a text except those that carry the time of the run (and
// the memory estimate, which grows with the threads, and the command line).
std::string withouttimes(const std::string& text) {
  std::istringstream in(text);
  std::string kept, line;
  // Matched only at the start of a line, so leading blanks count. The command line is dropped
  // because the two runs compared differ in their -threads option.
  const char* timed[] = {"%%CreationDate:", "Date and time:", "Runtime (", "The parameter estimation took",
                         "The computation took", "     including input", "The run will need about",
                         "Command line:"};
  while (std::getline(in, line)) {
    bool skip = false;
    for (const char* t : timed) skip = skip || line.starts_with(t);
    // Each kept line gets a line end, even a last line that had none, so a difference in the final
    // line end alone does not show.
    if (!skip) kept += line + "\n";
  }
  return kept;
}

TEST(LmapRun, OneThreadAndSeveralWriteTheSameFiles) {
  struct Case {
    const char* file;
    std::string keys;
    const char* threads;  // the run compared with the one-thread run
  };
  // All 2380 quartets of lungfish17 on 3 threads take several blocks.
  const Case cases[] = {
      {"lungfish17.dna.phy", "b\nn\n0\ny\n", "-threads=3"},
      {"hivrt8.codon.phy", "b\nn\n60\ny\n", "-threads=0"},
      {"hivrt8.codon.phy", "b\ng\n2\na\na\na\nb\nb\nx\nb\nb\ny\n", "-threads=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    TempDir one, several;
    // Both directories hold the same inputs under the same names, because the file names appear in
    // the outputs and would otherwise make them differ.
    for (const TempDir* d : {&one, &several}) {
      d->write("params", c.keys);
      std::filesystem::copy_file(std::string(KW_TESTDATA) + "/" + c.file, d->file("data.phy"));
    }
    // The seed and the other options equal those of the second run; only the number of threads
    // differs, so any other difference in the files comes from the threading.
    kwtest::RunResult r1 = runprogram(one, {"-param=params", "-randseed=99", "-wlmaptab",
                                            "-wsitefreqs", "-threads=1", "data.phy"});
    kwtest::RunResult rn = runprogram(several, {"-param=params", "-randseed=99", "-wlmaptab",
                                                "-wsitefreqs", c.threads, "data.phy"});
    ASSERT_EQ(r1.status, 0) << r1.out << r1.err;
    ASSERT_EQ(rn.status, 0) << rn.out << rn.err;
    EXPECT_EQ(withouttimes(r1.out), withouttimes(rn.out));
    std::vector<std::string> files;
    // The directory is listed in no particular order, which does no harm since the files are
    // compared by name.
    for (const auto& e : std::filesystem::directory_iterator(one.path())) {
      const std::string name = e.path().filename().string();
      if (name[0] != '.') files.push_back(name);
    }
    // alignment, parameters, report, distances, EPS, SVG, table, frequencies
    EXPECT_EQ(files.size(), 8u);
    for (const std::string& name : files) {
      const std::string a = kwtest::readfile(one.file(name));
      const std::string b = kwtest::readfile(several.file(name));
      // Two empty files would compare equal, so each must have some content.
      EXPECT_FALSE(a.empty()) << name;
      EXPECT_EQ(withouttimes(a), withouttimes(b)) << name;
    }
  }
}

}  // namespace
