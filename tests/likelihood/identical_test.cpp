#include "likelihood/identical.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "likelihood/distances.hpp"
#include "likelihood/mlsetup.hpp"

namespace {

const std::string note =
    "\nNote: Identical sequences are identified by zero distance.\n"
    "Hence, two 'identical' sequences might differ by gaps or\n"
    "ambiguous characters.\n";

std::string report(const kwtest::Engine& ws) {
  const kw::dmatrix& D = ws.D();
  std::FILE* fp = std::tmpfile();
  kw::findidenticals(fp, ws.A().Identif, D);
  std::string text(static_cast<std::size_t>(std::ftell(fp)), '\0');
  std::rewind(fp);
  text.resize(std::fread(text.data(), 1, text.size(), fp));
  std::fclose(fp);
  return text;
}

struct IdenticalCase {
  const char* name;
  int n;
  std::vector<std::pair<int, int>> zeros;  // pairs at distance 0
  std::string expect;
};

class Identicals : public testing::TestWithParam<IdenticalCase> {};

TEST_P(Identicals, Groups) {
  const IdenticalCase& c = GetParam();
  std::string text = std::to_string(c.n) + " 4\n";
  for (int i = 0; i < c.n; i++) text += "Seq" + std::to_string(i + 1) + "      ACGT\n";
  auto ws = kwtest::startcase(text);
  for (int i = 0; i < c.n; i++)
    for (int j = 0; j < c.n; j++) ws.D()[i][j] = (i == j) ? 0.0 : 0.001 * (1 + i + j);
  for (auto [i, j] : c.zeros) ws.D()[i][j] = ws.D()[j][i] = 0.0;
  EXPECT_EQ(report(ws), c.expect);
  kw::mlfinish(ws.ws);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Identicals,
    testing::Values(
        IdenticalCase{"unique", 3, {}, " All sequences are unique.\n"},
        IdenticalCase{"twogroups",
                      6,
                      {{0, 2}, {0, 4}, {2, 4}, {1, 5}},
                      "Seq1, Seq3, Seq5.\nSeq2, Seq6.\n" + note},
        // Zero distance need not be transitive (gaps): a sequence listed with
        // an earlier one starts no line of its own, so Seq3 is not named.
        IdenticalCase{"chain", 3, {{0, 1}, {1, 2}}, "Seq1, Seq2.\n" + note},
        // A sequence not yet listed names every later zero-distance partner,
        // listed or not.
        IdenticalCase{"shared", 3, {{0, 2}, {1, 2}}, "Seq1, Seq3.\nSeq2, Seq3.\n" + note}),
    [](const testing::TestParamInfo<IdenticalCase>& info) { return std::string(info.param.name); });

// After a run's distances: sequences equal wherever both have a state are
// identical, whatever their gaps.
TEST(Identicals, FromComputedDistances) {
  auto ws = kwtest::startcase(
      "4 10\n"
      "One       ACGTACGT-A\n"
      "Two       GCGCAAGTAN\n"
      "Three     ACGTACGTA-\n"
      "Four      ACGTACGTCT\n");
  kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
  EXPECT_EQ(report(ws), "One, Three.\n" + note);
  kw::mlfinish(ws.ws);
}

}  // namespace
