// Log-likelihoods of real alignments on their trees, set up as a run sets
// them up, against the reference values of tests/data/lnl.tsv and
// tests/data/quartets_nucleic54.tsv.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "likelihood/context.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/kernels.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/setup.hpp"
#include "likelihood/treelkl.hpp"
#include "model/model.hpp"

namespace {

using Row = std::map<std::string, std::string>;

using kwtest::datafile;

// The model settings of a row of lnl.tsv.
void configure(const Row& r, kw::Settings& s) {
  if (r.at("model") == "HKY") {
    s.TSparam = std::stod(r.at("TSparam"));
    s.YRparam = 1.0;
  }
  if (r.at("aa_model") == "JTT") {
    s.Dayhf_optn = s.mtrev_optn = s.cprev_optn = s.blosum62_optn = s.vtmv_optn = s.wag_optn = 0;
    s.Jtt_optn = 1;
  }
  const std::string& het = r.at("rate_het");
  s.rhetmode = het == "uniform" ? 0 : het == "gamma" ? 1 : het == "invariable" ? 2 : 3;
  s.numcats = std::stoi(r.at("ncat"));
  if (s.rhetmode == 1 || s.rhetmode == 3) s.Geta = 1.0 / (1.0 + std::stod(r.at("alpha")));
  s.fracinv = std::stod(r.at("fracinv"));
}

// The tree files of the rows, as copied into tests/data.
std::string treefile(const std::string& tree) { return tree.substr(tree.find('/') + 1); }

// Every row: the lnL at the tree file's lengths, and the optimised lnL
// reached from those lengths and from the least-squares ones. On the small
// trees both reach the optimum to the six decimals of the reference (whose
// last digit is rounded: 1e-6 in all). On the 107-taxon binary tree, with 70
// branches at the lower bound, the ascent creeps along flat ridges: the
// references stop up to 1e-3 short of where ours ends from their lengths
// (that point's lnL agrees with theirs to 2e-7 where both evaluate the same
// lengths), and from the least-squares start ours converges within 0.01 of
// them. From the reference's lengths, ours is never worse than the
// reference. The optimised lnL is that of the lengths the optimisation ends
// with.
TEST(ReferenceLikelihood, FixedAndOptimisedLengthsOnRealData) {
  const std::vector<Row> rows = kwtest::tsvrows("lnl.tsv");
  ASSERT_EQ(rows.size(), 7u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.at("case"));
    const bool ridges = r.at("case") == "hymenoptera107_bin";
    auto ws =
        kwtest::setupengine(datafile(r.at("alignment")), [&](kw::Settings& s) { configure(r, s); });
    ASSERT_TRUE(ws);
    std::FILE* fp = kwtest::textstream(datafile(treefile(r.at("tree"))));
    double fixed = 0, approx = 0, optimised = 0, lsonly = 0, user = 0;
    kwtest::Outcome o = kwtest::capture([&] {
      kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
      kw::readusertree(*ws, fp, 1);
      fixed = kw::usertree_lklhd(*ws, 1);
      approx = kw::usertree_alklhd(*ws, 1);
      user = kw::optlkl(*ws, *ws->Ctree);
      lsonly = kw::usertree_alklhd(*ws, 0);
      optimised = kw::usertree_lklhd(*ws, 0);
    });
    std::fclose(fp);
    ASSERT_FALSE(o.exited) << o.out;
    const double reffixed = std::stod(r.at("lnL_fixed"));
    const double refoptimised = std::stod(r.at("lnL_optimised"));
    EXPECT_NEAR(fixed, reffixed, 1e-4);
    EXPECT_EQ(approx, fixed);
    const double tolerance = ridges ? 0.01 : 1e-6;
    EXPECT_NEAR(user, refoptimised, tolerance);
    EXPECT_GT(user, refoptimised - 1e-6);
    EXPECT_NEAR(optimised, refoptimised, tolerance);
    EXPECT_LT(optimised, refoptimised + tolerance);
    EXPECT_EQ(ws->Ctree->lklhd, optimised);
    EXPECT_GT(optimised, lsonly);
    EXPECT_EQ(ws->Converg, 1);
    EXPECT_NEAR(kw::treelkl(*ws, *ws->Ctree, 0), optimised, 1e-12 * std::fabs(optimised));
    for (int b = 0; b < ws->Numspc; b++) {
      const kw::Node* x = ws->Ctree->ebrnchp[b];
      EXPECT_GE(x->length, kw::MINARC);
      EXPECT_LE(x->length, kw::MAXARC);
      EXPECT_GT(x->opposite->lengthvar, 0.0);
      EXPECT_LE(x->opposite->lengthvar, kw::MAXARCVAR);
    }
  }
}

// Exact quartets of nucleic54 under HKY + Gamma 0.5, all three topologies,
// to 1e-5: the spread of the established programs at the optimum is 5e-6.
TEST(ReferenceLikelihood, QuartetsWithOptimisedLengths) {
  const std::vector<Row> rows = kwtest::tsvrows("quartets_nucleic54.tsv");
  ASSERT_EQ(rows.size(), 6u);
  auto ws = kwtest::setupengine(datafile("nucleic54.dna.phy"), [](kw::Settings& s) {
    s.TSparam = 2.0;
    s.rhetmode = 1;
    s.numcats = 4;
    s.Geta = 1.0 / 1.5;
  });
  kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.at("quartet_number"));
    const int a = std::stoi(r.at("a")), b = std::stoi(r.at("b"));
    const int c = std::stoi(r.at("c")), d = std::stoi(r.at("d"));
    double len = -1;
    EXPECT_NEAR(kw::quartet_lklhd(*ws, a, b, c, d, len), std::stod(r.at("lnL_ab_cd")), 1e-5);
    EXPECT_EQ(len, ws->Ctree->ibrnchp[0]->length);
    EXPECT_NEAR(kw::quartet_lklhd(*ws, a, c, b, d, len), std::stod(r.at("lnL_ac_bd")), 1e-5);
    EXPECT_NEAR(kw::quartet_lklhd(*ws, a, d, b, c, len), std::stod(r.at("lnL_ad_bc")), 1e-5);
    const double exact = ws->Ctree->lklhd;
    EXPECT_LT(kw::quartet_alklhd(*ws, a, d, b, c, len), exact);
    EXPECT_EQ(len, ws->Ctree->Brnlength[4]);
  }
}

// VT on rl5_21 at the lengths of rl5_21.tre with the data's frequencies,
// uniform rates: IQ-TREE 2 gives -2955.3653 with its own VT. The equal
// counts of N and Y are pulled apart by 0.00001 when the frequencies are
// conditioned, which moves the value by 0.0024: IQ-TREE 2 with these
// conditioned frequencies given as its model's gives -2955.3629. The table
// VT once had (Y-V 0.125733, a VT of another lineage) is far from both.
TEST(ReferenceLikelihood, VtOnProteinDataAtFixedLengths) {
  auto ws = kwtest::setupengine(datafile("rl5_21.aa.phy"), [](kw::Settings& s) {
    s.Dayhf_optn = s.Jtt_optn = s.mtrev_optn = s.cprev_optn = s.blosum62_optn = s.wag_optn = 0;
    s.vtmv_optn = 1;
    s.rhetmode = 0;
  });
  ASSERT_TRUE(ws);
  std::FILE* fp = kwtest::textstream(datafile("rl5_21.tre"));
  double fixed = 0;
  kwtest::Outcome o = kwtest::capture([&] {
    kw::readusertree(*ws, fp, 1);
    fixed = kw::usertree_lklhd(*ws, 1);
  });
  std::fclose(fp);
  ASSERT_FALSE(o.exited) << o.out;
  EXPECT_NEAR(fixed, -2955.3653, 3e-3);
  EXPECT_NEAR(fixed, -2955.3629, 1e-4);
}

}  // namespace

// Every row of lnl.tsv and the quartets of quartets_nucleic54.tsv with the
// AVX2 kernels and with the portable ones (the settings' nosimd_optn): the
// kernels round alike, so the log-likelihoods at fixed lengths and the
// optimised ones (from the file's and from the least-squares lengths) are
// the same to the bit.
TEST(ReferenceLikelihood, Avx2AndPortableKernelsGiveTheSameLikelihoods) {
  if (!kw::avx2available()) GTEST_SKIP() << "the processor has no AVX2";
  if (kw::nosimdenv()) GTEST_SKIP() << "KW_NOSIMD forces the portable kernels";
  struct Values {
    std::vector<double> fixed, optimised;
  };
  auto run = [](int nosimd) {
    Values v;
    for (const Row& r : kwtest::tsvrows("lnl.tsv")) {
      auto ws = kwtest::setupengine(datafile(r.at("alignment")), [&](kw::Settings& s) {
        configure(r, s);
        s.nosimd_optn = nosimd;
      });
      if (!ws) return v;
      EXPECT_EQ(ws->ctx().kernels, nosimd ? &kw::portablekernels(ws.M().tpmradix)
                                          : &kw::simdkernels(ws.M().tpmradix));
      std::FILE* fp = kwtest::textstream(datafile(treefile(r.at("tree"))));
      kwtest::capture([&] {
        kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
        kw::readusertree(*ws, fp, 1);
        v.fixed.push_back(kw::usertree_alklhd(*ws, 1));
        v.optimised.push_back(kw::optlkl(*ws, *ws->Ctree));
        v.optimised.push_back(kw::usertree_lklhd(*ws, 0));
      });
      std::fclose(fp);
    }
    auto ws = kwtest::setupengine(datafile("nucleic54.dna.phy"), [&](kw::Settings& s) {
      s.TSparam = 2.0;
      s.rhetmode = 3;
      s.numcats = 4;
      s.Geta = 1.0 / 1.5;
      s.fracinv = 0.1;
      s.nosimd_optn = nosimd;
    });
    if (!ws) return v;
    kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
    for (const Row& r : kwtest::tsvrows("quartets_nucleic54.tsv")) {
      const int a = std::stoi(r.at("a")), b = std::stoi(r.at("b"));
      const int c = std::stoi(r.at("c")), d = std::stoi(r.at("d"));
      double len;
      v.fixed.push_back(kw::quartet_alklhd(*ws, a, b, c, d, len));
      v.optimised.push_back(kw::quartet_lklhd(*ws, a, b, c, d, len));
    }
    return v;
  };
  const Values simd = run(0), portable = run(1);
  ASSERT_EQ(simd.fixed.size(), 7u + 6u);
  ASSERT_EQ(portable.fixed.size(), simd.fixed.size());
  ASSERT_EQ(portable.optimised.size(), simd.optimised.size());
  EXPECT_EQ(simd.fixed, portable.fixed);
  EXPECT_EQ(simd.optimised, portable.optimised);
}
