// GTR chosen in the menu by the built program: its rates left to the data,
// estimated on the neighbor-joining tree also where the menu asks for
// sampled quartets (which cannot estimate them), the run saying so.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support.hpp"

namespace {

using kwtest::readfile;
using kwtest::runprogram;
using kwtest::TempDir;

const std::string data = KW_TESTDATA;

TEST(GtrRun, SampledQuartetsLeaveTheRatesToTheNeighborJoiningTree) {
  struct Case {
    const char* keys;
    bool quartets;
  } cases[] = {{"k\nk\nk\nm\nm\nx\ny\n", true}, {"k\nk\nk\nm\nm\ny\n", false}};
  std::string rates[2];
  for (int i = 0; i < 2; i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.keys);
    TempDir dir;
    std::filesystem::copy_file(data + "/lungfish17.dna.phy", dir.file("lf.phy"));
    dir.write("params", c.keys);
    kwtest::RunResult r = runprogram(dir, {"-param=params", "-randseed=1", "lf.phy"});
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string note = "The GTR rates cannot be estimated from sampled quartets: they are "
                             "estimated on the neighbor-joining tree\n";
    EXPECT_EQ(r.out.find(note) != std::string::npos, c.quartets) << r.out;
    const std::string report = readfile(dir.file("lf.phy.kwadrix"));
    EXPECT_NE(report.find("Parameter estimation uses: neighbor-joining tree (for substitution "
                          "process and rate variation)\n"),
              std::string::npos);
    const std::size_t at = report.find("Rate matrix R (parameters estimated from data set):\n\n");
    ASSERT_NE(at, std::string::npos) << report;
    const std::size_t end = report.find(" G-T rate: 1.00000\n", at);
    ASSERT_NE(end, std::string::npos);
    rates[i] = report.substr(at, end - at);
    EXPECT_NE(rates[i].find(" C-T rate (estimated from data set): "), std::string::npos);
  }
  // The same estimation either way.
  EXPECT_EQ(rates[0], rates[1]);
}

}  // namespace
