/*
 * Compares, character for character, the text written for per-site results: best rate categories,
 * site rates and log-likelihood rows. Each test first sets up an engine on the same small
 * alignment, then passes the writers hand-filled arrays holding one value per pattern and an alias
 * array that spreads them over the sites. The site counts come from these arrays, not from the
 * alignment. The last test checks that a write error ends the run with status 1.
 */
#include "likelihood/sitefiles.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "likelihood/setup.hpp"
#include "model/model.hpp"

namespace {

using kwtest::written;

const std::string four =
    "4 5\n"
    "a         ACGTA\n"
    "b         ACGTC\n"
    "c         ACGAA\n"
    "d         ACGTT\n";

// The pattern of each of the sites: site s shows pattern alias[s].
kw::ivector aliasof(const std::vector<int>& alias) {
  kw::ivector a = kw::new_ivector(alias.size());
  for (std::size_t s = 0; s < alias.size(); s++) a[s] = alias[s];
  return a;
}

// nsites sites; site s shows pattern s % numptrn, whose best category is
// its index: the patterns of the sites, and into bestrate the best
// category of every pattern.
kw::ivector setsites(int nsites, int numptrn, kw::ivector& bestrate) {
  std::vector<int> alias;
  for (int s = 0; s < nsites; s++) alias.push_back(s % numptrn);
  bestrate = kw::new_ivector(numptrn);
  for (int k = 0; k < numptrn; k++) bestrate[k] = k;
  return aliasof(alias);
}

// Two blanks follow a full block of ten unless it also fills the line: 30 sites give one line with
// no empty line after it, 10 sites keep the blanks before the newline, and 35 leave five
// categories on a second line.
TEST(SiteFiles, BestCategoriesComeThirtyToALineInBlocksOfTen) {
  auto ws = kwtest::setupengine(four);
  const std::string ten = " 0 1 2 3 4 0 1 2 3 4";
  struct Case {
    int nsites;
    std::string expected;
  } cases[] = {
      {30, ten + "  " + ten + "  " + ten + "\n"},
      {35, ten + "  " + ten + "  " + ten + "\n" + " 0 1 2 3 4\n"},
      {10, ten + "  \n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nsites);
    kw::ivector bestrate;
    const kw::ivector alias = setsites(c.nsites, 5, bestrate);
    EXPECT_EQ(written([&](std::FILE* fp) {
                kw::printbestratecombination(bestrate, alias, c.nsites, fp);
              }),
              c.expected);
  }
}

// Categories count from 1, so category 4 shows rates[3] = 0.4, while 0 shows a rate of zero. Type
// 0 prints 1.0 for each site, although rates[0] is 0.1.
TEST(SiteFiles, SiteRatesAreNamedAfterTheRateModel) {
  auto ws = kwtest::setupengine(four);
  struct Case {
    int type, numcats;
    int best[4];  // best category of sites 0..3 (0 invariable)
    std::string expected;
  } cases[] = {
      {0, 1, {1, 1, 1, 1}, " 1 4 1 \nuniform    1.0 1.0 1.0 1.0\n"},
      {1, 4, {4, 1, 2, 4}, " 1 4 4 \n4rates     0.40000 0.10000 0.20000 0.40000\n"},
      {2, 1, {0, 1, 0, 0}, " 1 4 1 \n1inv+1var  0.00000 0.10000 0.00000 0.00000\n"},
      {3, 4, {0, 1, 3, 0}, " 1 4 4 \n1inv+4     0.00000 0.10000 0.30000 0.00000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Has to come after setupengine, which sets numcats to 1; the value is the last number of the
    // expected header.
    kw::settings.numcats = c.numcats;
    kw::dvector rates = kw::new_dvector(4);
    for (int i = 0; i < 4; i++) rates[i] = 0.1 * (i + 1);
    kw::ivector bestrate = kw::new_ivector(3);
    const kw::ivector alias = aliasof({1, 0, 2, 1});  // sites 0 and 3 share pattern 1
    // Sites 0 and 3 both write bestrate[1], so a case must give them the same category.
    for (int s = 0; s < 4; s++) bestrate[alias[s]] = c.best[s];
    EXPECT_EQ(written([&](std::FILE* fp) {
                kw::printbestratecombinationtofile(rates, bestrate, alias, 4, fp, c.type);
              }),
              c.expected);
  }
}

// The alias 0, 1, 0 turns two patterns into three columns, the third repeating the first. The
// header counts tree and clock tree rows together, here 2 + 2 = 4.
TEST(SiteFiles, SiteLikelihoodRowsPerTreeThenPerClockTree) {
  auto ws = kwtest::setupengine(four);
  const kw::ivector alias = aliasof({0, 1, 0});
  kw::dmatrix lh = kw::new_dmatrix(2, 2), lhc = kw::new_dmatrix(2, 2);
  lh[0][0] = -1.5, lh[0][1] = -2.25, lh[1][0] = -3.0, lh[1][1] = -0.125;
  lhc[0][0] = -1.75, lhc[0][1] = -2.5, lhc[1][0] = -3.125, lhc[1][1] = -10.0;
  EXPECT_EQ(
      kwtest::writtenoutput(
          [&](kw::Output& out) { kw::writesitelklmatrixphy(*ws, alias, out, 2, 3, lh, lhc, 1); }),
      " 4 3 \n"
      "tr1         -1.50000 -2.25000 -1.50000\n"
      "tr2         -3.00000 -0.12500 -3.00000\n"
      "ctr1        -1.75000 -2.50000 -1.75000\n"
      "ctr2        -3.12500 -10.00000 -3.12500\n");
  // With the last argument 0 the clock rows stay out, though lhc is still passed.
  EXPECT_EQ(
      kwtest::writtenoutput(
          [&](kw::Output& out) { kw::writesitelklmatrixphy(*ws, alias, out, 1, 3, lh, lhc, 0); }),
      " 1 3 \n"
      "tr1         -1.50000 -2.25000 -1.50000\n");
}

TEST(SiteFiles, AFailedWriteEndsTheRun) {
  auto ws = kwtest::setupengine(four);
  // Both sites share pattern 0, so one value in vec is enough.
  const kw::ivector alias = aliasof({0, 0});
  const double vec[1] = {-1.0};
  kwtest::TempDir dir;
  // A stream that cannot be written, as an output named after its file.
  const std::string name = dir.write("readonly", "");
  // Mode "r" needs an existing file, hence the empty one: opening succeeds and only the write
  // fails.
  const kw::Output out(std::fopen(name.c_str(), "r"), name);
  ASSERT_NE(out.fp(), nullptr);
  kwtest::Outcome o =
      kwtest::capture([&] { kw::writesitelklvectorphy(*ws, alias, out, "tr1        ", 2, vec); });
  EXPECT_TRUE(o.exited);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err, "ERROR writing log-likelihood of site 1 for 'tr1        ' to file!!!\n");
  EXPECT_EQ(o.out, "\n\n\nUnable to proceed (file '" + name +
                       "' could not be written: Bad file descriptor)\n\n\n");
}

}  // namespace
