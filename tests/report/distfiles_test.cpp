/*
 * Compares the distance, NEXUS, state pair and edit distance files with exact expected text. A
 * test starts the engine on a small alignment, fills its distance matrix either by computation or
 * by hand, lets a writer run, and compares the bytes. Writers that take an open stream go through
 * a temporary file; those that open files by name use the names in the global settings, which
 * point into a temporary directory. The matrix holds 100 times the substitutions per site, so
 * hand-set values are scaled on the way in. Each engine is given back with mlfinish.
 */
#include "report/distfiles.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/refdist.hpp"
#include "report/nexus.hpp"

namespace {


// What a writer puts on an open stream.
template <class F>
std::string written(F&& write) {
  // The position after writing is the length of the text, so the writer must leave the stream at
  // its end. The rewind is also what C requires between writing to a stream and reading from it.
  std::FILE* fp = std::tmpfile();
  write(fp);
  std::string text(static_cast<std::size_t>(std::ftell(fp)), '\0');
  std::rewind(fp);
  std::size_t got = std::fread(text.data(), 1, text.size(), fp);
  text.resize(got);
  std::fclose(fp);
  return text;
}

// D from the reference distances of a case, in the program's unit.
void referencematrix(kw::dmatrix& D, const std::string& casename) {
  // Both halves are set, because the writers print full square tables. The diagonal is left as it
  // was.
  for (const kwtest::RefPair& p : kwtest::referencepairs(casename))
    D[p.i][p.j] = D[p.j][p.i] = 100.0 * p.distance;
}

// A symmetric D with the given upper triangle, row by row, in
// substitutions per site.
void setmatrix(kw::dmatrix& D, int n, const std::vector<double>& upper) {
  // The list needs n(n - 1) / 2 values; for n = 3 they go to the pairs (0,1), (0,2), (1,2). With a
  // shorter list, at() throws instead of reading past the end.
  std::size_t u = 0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) D[i][j] = D[j][i] = 100.0 * upper.at(u++);
}

// The engine on n sequences T1..Tn of 4 nucleotide sites.
kwtest::Engine smallalignment(int n) {
  // Builds a PHYLIP text: a line with both sizes, then a name padded to ten characters before each
  // sequence. A name longer than ten would make the unsigned padding length wrap. From the ninth
  // taxon on the sequences repeat.
  std::string text = std::to_string(n) + " 4\n";
  const char* seqs[] = {"ACGT", "ACGA", "ACTT", "AGGT", "CCGT", "ACCT", "TCGT", "AAGT"};
  for (int i = 0; i < n; i++) {
    std::string name = "T" + std::to_string(i + 1);
    text += name + std::string(10 - name.size(), ' ') + seqs[i % 8] + "\n";
  }
  return kwtest::startcase(text);
}

// The case name picks both the reference distances and the .dist file to compare with; the
// alignment supplies the taxon names and their number.
struct DistFile {
  const char* casename;
  const char* alignment;
};

class ReferenceDistanceFile : public testing::TestWithParam<DistFile> {};

// With the reference distances in Distanmat the matrix is the reference
// file byte for byte: 5, 8 (one continuation line per row) and 17 taxa.
TEST_P(ReferenceDistanceFile, SameBytes) {
  auto ws = kwtest::startfile(GetParam().alignment);
  referencematrix(ws.D(), GetParam().casename);
  std::string expect = kwtest::readfile(std::string(KW_TESTDATA) + "/dist/" +
                                        GetParam().casename + ".dist");
  // An unreadable or empty reference is reported here as such, not as a difference in the written
  // text.
  ASSERT_FALSE(expect.empty());
  EXPECT_EQ(written([&](std::FILE* fp) { kw::putdistance(fp, ws.A().Identif, ws.D()); }), expect);
  kw::mlfinish(ws.ws);
}

// The case name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReferenceDistanceFile,
                         testing::Values(DistFile{"lungfish17_hky", "lungfish17.dna.phy"},
                                         DistFile{"hivrt8a_jtt", "hivrt8.aa.phy"},
                                         DistFile{"brown5_hky_inv", "brown5.dna.phy"}),
                         [](const testing::TestParamInfo<DistFile>& info) {
                           return std::string(info.param.casename);
                         });

// The distance file of a run: the reference file byte for byte, every
// distance right to its fifth decimal.
TEST(DistanceFile, RunMatchesReferenceFile) {
  // Here the matrix comes from computedistan and not from stored distances, so the test covers
  // computation and output together.
  auto ws = kwtest::startfile("lungfish17.dna.phy");
  kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
  EXPECT_EQ(written([&](std::FILE* fp) { kw::putdistance(fp, ws.A().Identif, ws.D()); }),
            kwtest::readfile(std::string(KW_TESTDATA) + "/dist/lungfish17_hky.dist"));
  kw::mlfinish(ws.ws);
}

// A row is a name field of 10 characters, seven values of 9 and a newline, 74 bytes in all; the
// heading line adds 4.
TEST(DistanceFile, SevenTaxaNeedNoContinuationLine) {
  auto ws = smallalignment(7);
  setmatrix(ws.D(), 7, std::vector<double>(21, 0.5));
  std::string text = written([&](std::FILE* fp) { kw::putdistance(fp, ws.A().Identif, ws.D()); });
  EXPECT_EQ(text.substr(0, 4 + 74),
            "  7\n"
            "T1          0.00000  0.50000  0.50000  0.50000  0.50000  0.50000  0.50000\n");
  EXPECT_EQ(text.size(), 4u + 7u * 74u);  // one line per row
  kw::mlfinish(ws.ws);
}

// The eighth value moves to a line of its own, 10 blanks + 9 + newline = 20 bytes, so a row takes
// 74 + 20 = 94.
TEST(DistanceFile, EightTaxaBreakOnceAfterTheSeventhValue) {
  auto ws = smallalignment(8);
  std::vector<double> upper;
  for (int i = 0; i < 8; i++)
    for (int j = i + 1; j < 8; j++) upper.push_back(0.01 * (j - i));
  setmatrix(ws.D(), 8, upper);
  std::string text = written([&](std::FILE* fp) { kw::putdistance(fp, ws.A().Identif, ws.D()); });
  const std::string row8 =
      "T8          0.07000  0.06000  0.05000  0.04000  0.03000  0.02000  0.01000\n"
      "            0.00000\n";
  EXPECT_EQ(text.substr(0, 4 + 94),
            "  8\n"
            "T1          0.00000  0.01000  0.02000  0.03000  0.04000  0.05000  0.06000\n"
            "            0.07000\n");
  EXPECT_EQ(text.substr(text.size() - row8.size()), row8);
  EXPECT_EQ(text.size(), 4u + 8u * 94u);
  kw::mlfinish(ws.ws);
}

// The blank inside a name becomes an underscore and the padding after it is dropped. Names are
// quoted in the matrix but not in the taxa block, and 0.123456 is rounded to 0.12346.
TEST(NexusFiles, DistancesBlock) {
  auto ws = kwtest::startcase(
      "3 4\n"
      "Homo sap  ACGT\n"
      "Pan       ACGA\n"
      "Gorilla_g ACTT\n");
  setmatrix(ws.D(), 3, {0.123456, 0.2, 1.5});
  EXPECT_EQ(written([&](std::FILE* fp) { kw::putdistancenexus(fp, ws.A().Identif, ws.D()); }),
            "BEGIN Distances;\n"
            "  DIMENSIONS NTAX=3;\n"
            "  FORMAT TRIANGLE=BOTH DIAGONAL LABELS;\n"
            "  MATRIX\n"
            "\t'Homo_sap'\t  0.00000  0.12346  0.20000\n"
            "\t'Pan'\t  0.12346  0.00000  1.50000\n"
            "\t'Gorilla_g'\t  0.20000  1.50000  0.00000\n"
            "  ;\n"
            "  END; [Distances]\n");
  EXPECT_EQ(written([&](std::FILE* fp) { kw::fprintfnexustaxablock(fp, ws.A().Identif); }),
            "BEGIN Taxa;\n"
            "  DIMENSIONS NTAX=3;\n"
            "  TAXLABELS\n"
            "    [1] Homo_sap\n"
            "    [2] Pan\n"
            "    [3] Gorilla_g\n"
            "  ;\n"
            "END; [Taxa]\n");
  kw::mlfinish(ws.ws);
}

// Three sequences: One and Three differ only where one of them has a gap;
// Two differs from both by two transitions and one transversion.
const char* threeseqs =
    "3 10\n"
    "One       ACGTACGT-A\n"
    "Two       GCGCAAGTAN\n"
    "Three     ACGTACGTA-\n";

// Holds what the two pair tables need: a started engine with computed distances, a directory for
// the output and an empty input stream. The output names and the stream are handed over through
// the global settings, so they must be set before a writer is called.
class PairFiles : public testing::Test {
 protected:
  void SetUp() override {
    ws = kwtest::startcase(threeseqs);
    kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
    kw::settings.filenames.outtstvname = dir.file("out.tstv");
    kw::settings.filenames.outeditdistname = dir.file("out.editdist");
    // Code that reads from this stream meets the end of input at once and does not wait for a
    // terminal.
    kw::settings.stdinput_fp = input;
  }
  void TearDown() override {
    kw::mlfinish(ws.ws);
    std::fclose(input);
  }
  kwtest::TempDir dir;
  std::FILE* input = kwtest::textstream("");
  kwtest::Engine ws;
};

TEST_F(PairFiles, StatePairTable) {
  kw::dmatrix& D = ws.D();
  ASSERT_EQ(D[0][2], 0.0);  // identical where both are known
  // Two distances are replaced by known values to test the scaling: 12.3456789 is printed as
  // 0.123457. Pair 1-3 keeps its computed 0.
  D[0][1] = D[1][0] = 12.3456789;
  D[1][2] = D[2][1] = 45.6;
  kwtest::Outcome o =
      kwtest::capture([&] { kw::puttstv(kw::settings, kw::settings.filenames, ws.A(), ws.D()); });
  ASSERT_FALSE(o.exited);
  EXPECT_EQ(o.out, "Writing tstv to file " + dir.file("out.tstv") + "\n");
  // One and Two differ by A/G, T/C and C/A at sites 1, 4 and 6, hence ts 2, tv 1 and a 1 under AG,
  // CT and AC. Sites with a gap or N count nowhere.
  EXPECT_EQ(kwtest::readfile(dir.file("out.tstv")),
            "pair\tdistance\tts\ttv\tAC\tAG\tAT\tCG\tCT\tGT\n"
            "1-2\t0.123457\t2\t1\t1\t1\t0\t0\t1\t0\n"
            "1-3\t0.000000\t0\t0\t0\t0\t0\t0\t0\t0\n"
            "2-3\t0.456000\t2\t1\t1\t1\t0\t0\t1\t0\n");
}

// The first table skips sites that are ambiguous in either sequence, the second treats ambiguity
// as one more state. One against Two therefore goes from 3 to 3 + 2 = 5.
TEST_F(PairFiles, EditDistances) {
  kwtest::Outcome o =
      kwtest::capture([&] { kw::puteditdist(kw::settings, kw::settings.filenames, ws.A()); });
  ASSERT_FALSE(o.exited);
  EXPECT_EQ(o.out, "Writing edit distances to file " + dir.file("out.editdist") + "\n");
  // One-Two: 3 state differences, and 2 sites with a gap or N in one of
  // them; One-Three: only the 2 gap sites; Two-Three: N against a gap is
  // the same ambiguous code.
  EXPECT_EQ(kwtest::readfile(dir.file("out.editdist")),
            "\n\nObserved pairwise edit distance (excl. columns with gaps+wildcards):\n"
            "  3\n"
            "One               0        3        0\n"
            "Two               3        0        3\n"
            "Three             0        3        0\n"
            "Pairwise edit distance (incl. gaps+wildcards as separate state):\n"
            "  3\n"
            "One               0        5        2\n"
            "Two               5        0        3\n"
            "Three             2        3        0\n");
}

TEST(StatePairTable, BinaryAndAminoAcidColumns) {
  kwtest::TempDir dir;
  std::FILE* input = kwtest::textstream("");
  kw::Settings& s = kw::settings;

  auto ws = kwtest::startcase(
      "3 6\n"
      "a         010011\n"
      "b         0110?1\n"
      "c         110100\n");
  // Two states have a single unordered pair, so the binary table has one count column, 01, and no
  // ts or tv columns.
  ASSERT_EQ(s.data_optn, 2);
  setmatrix(ws.D(), 3, {0.25, 0.5, 0.75});
  kw::settings.filenames.outtstvname = dir.file("bin.tstv");
  s.stdinput_fp = input;
  // The letters give a against c differences at sites 1, 4, 5 and 6, and b against c at sites 1,
  // 3, 4 and 6, so both rows count 4.
  kwtest::capture([&] { kw::puttstv(kw::settings, kw::settings.filenames, ws.A(), ws.D()); });
  // a-b: sites 3 (0/1); site 5 is unknown in b. a-c: sites 1, 3, 4, 6.
  // b-c: sites 1, 2, 4, 6.
  EXPECT_EQ(kwtest::readfile(dir.file("bin.tstv")),
            "pair\tdistance\t01\n"
            "1-2\t0.250000\t1\n"
            "1-3\t0.500000\t4\n"
            "2-3\t0.750000\t4\n");
  kw::mlfinish(ws.ws);

  ws = kwtest::startcase(
      "3 5\n"
      "a         ARNDV\n"
      "b         ARNDY\n"
      "c         WRNDV\n");
  ASSERT_EQ(s.data_optn, 1);
  kw::settings.filenames.outtstvname = dir.file("aa.tstv");
  s.stdinput_fp = input;
  // This output is written again under the same name further down. The exact comparison at the end
  // holds only if the second call replaces the file and does not append to it.
  kwtest::capture([&] { kw::puttstv(kw::settings, kw::settings.filenames, ws.A(), ws.D()); });
  // 190 pairs of the 20 amino acids in code order; a-b differ by Y/V (the
  // last pair), a-c by A/W (pair 17), b-c by both.
  std::string header = "pair\tdistance";
  const char* aa = "ARNDCQEGHILKMFPSTWYV";
  // Builds the 20 * 19 / 2 = 190 column titles with the first letter always earlier in the code
  // order: AR comes first and YV last.
  for (int m = 0; m < 19; m++)
    for (int c = m + 1; c < 20; c++) header += std::string("\t") + aa[m] + aa[c];
  // The numbers in ones are zero-based columns that get the count 1. A/W is column 16, since W
  // stands at index 17 and A has no pair with itself.
  auto row = [](const std::string& pair, const std::vector<int>& ones) {
    std::vector<int> counts(190, 0);
    for (int k : ones) counts[k] = 1;
    std::string r = pair + "\t" + "0.000000";
    for (int c : counts) r += "\t" + std::to_string(c);
    return r + "\n";
  };
  // Zero distances match the fixed 0.000000 that row puts into its text.
  setmatrix(ws.D(), 3, {0.0, 0.0, 0.0});
  kw::settings.filenames.outtstvname = dir.file("aa.tstv");
  s.stdinput_fp = input;
  kwtest::capture([&] { kw::puttstv(kw::settings, kw::settings.filenames, ws.A(), ws.D()); });
  EXPECT_EQ(kwtest::readfile(dir.file("aa.tstv")),
            header + "\n" + row("1-2", {189}) + row("1-3", {16}) + row("2-3", {16, 189}));
  kw::mlfinish(ws.ws);
  // Both engines used this stream through the settings, so it is closed after the second one is
  // finished.
  std::fclose(input);
}

}  // namespace
