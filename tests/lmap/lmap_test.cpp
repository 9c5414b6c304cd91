// The likelihood-mapping analysis: quartets with likelihoods set by hand go
// to their area and basin; every design, with and without sampling, counts
// the quartets that a plain replay of its nested loops over the clusters and
// of its random draws predicts; one thread and several give the same counts
// and diagrams.
#include "lmap/lmap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/random.hpp"
#include "base/settings.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/mlsetup.hpp"
#include "lmap/lmapdata.hpp"
#include "lmap/lmpoint.hpp"
#include "lmap/lmaptest.hpp"
#include "quartets/quartetnum.hpp"
#include "support.hpp"

namespace {

using kw::settings;

struct Mapped {
  std::vector<unsigned long> counts;  // all rows of qcountarray
  std::string eps, svg, out;
  std::uint64_t quartets = 0;  // of the design of the settings
};

Mapped runmap(kw::Workspace& ws, const kwtest::TempDir& dir, int threads, int seed,
              const kw::QuartetScorer& score, int quartcrit = 0) {
  settings.numthreads = threads;
  settings.lmapeps_optn = settings.lmapsvg_optn = 1;
  kw::settings.filenames.outlmepsname = dir.file("lm.eps");
  kw::settings.filenames.outlmsvgname = dir.file("lm.svg");
  kw::ulimatrix counts = kw::new_qcountarray(ws.ctx().sites.Maxspc);
  Mapped m;
  m.quartets = kw::compnumqts(settings, ws.ctx().sites.Maxspc);
  kwtest::Outcome o = kwtest::capture([&] {
    kw::initrandom(seed);
    kw::Executor exec(threads);
    kw::map_lklhd(ws, exec, kw::settings, kw::settings.filenames, kw::randstream, quartcrit, counts,
                  score);
  });
  EXPECT_FALSE(o.exited) << o.out;
  m.out = o.out;
  m.counts.assign(counts.data(), counts.data() + counts.rows() * counts.cols());
  m.eps = kwtest::readfile(dir.file("lm.eps"));
  m.svg = kwtest::readfile(dir.file("lm.svg"));
  return m;
}

void setclusters(int n, const std::vector<std::vector<int>>& clusters) {
  kw::Settings& s = settings;
  s.clusterA = kw::new_ivector(n);
  s.clusterB = kw::new_ivector(n);
  s.clusterC = kw::new_ivector(n);
  s.clusterD = kw::new_ivector(n);
  kw::ivector* lists[4] = {&s.clusterA, &s.clusterB, &s.clusterC, &s.clusterD};
  int* sizes[4] = {&s.clustA, &s.clustB, &s.clustC, &s.clustD};
  s.numclust = clusters.empty() ? 1 : static_cast<int>(clusters.size());
  for (int k = 0; k < 4; k++) {
    *sizes[k] = k < static_cast<int>(clusters.size()) ? static_cast<int>(clusters[k].size()) : 0;
    for (int i = 0; i < *sizes[k]; i++) (*lists[k])[i] = clusters[k][i];
  }
}

// ---- Point lines --------------------------------------------------------------

// The point lines are formatted without printf; they must read as the
// formats "%.10f tl %.10f tl dot\n" and
// "    <circle cx=\"%.10f\" cy=\"%.10f\" r=\"2\" />\n" write them, rounding
// of exact halves and negative zero included.
TEST(Plotlmpoint, PointLinesReadAsTheirPrintfFormats) {
  kwtest::defaultsettings();
  settings.lmapeps_optn = settings.lmapsvg_optn = 1;
  std::vector<std::array<double, 2>> points = {
      {0, 0}, {1, 0}, {0, 1}, {0.5, 0.5}, {1.0 / 3, 1.0 / 3}, {0, std::ldexp(1.0, -11)},
      {std::ldexp(1.0, -10), 0}, {0.2, 0.3}, {1e-12, 1e-17}, {0.999999999995, 0}};
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int k = 0; k < 400; k++) {
    const double w1 = u(gen);
    points.push_back({w1, (1 - w1) * u(gen)});
  }
  for (const auto& p : points) {
    const double x = p[0] / 2.0 + p[1];
    std::string svg;
    const std::string eps = kwtest::written([&](std::FILE* e) {
      svg = kwtest::written([&](std::FILE* v) { kw::plotlmpoint(kw::settings, e, v, p[0], p[1]); });
    });
    ASSERT_EQ(eps, kwtest::fmt("%.10f tl %.10f tl dot\n", x, p[0] * 0.8660254038));
    ASSERT_EQ(svg, kwtest::fmt("    <circle cx=\"%.10f\" cy=\"%.10f\" r=\"2\" />\n", 1000.0 * x,
                               -866.0254038 * p[0]));
  }
}

// ---- One quartet, likelihoods by hand ---------------------------------------

struct HandCase {
  double l[3];
  int area, basin;  // 1-based
  const char* epspoint;
};

TEST(MapLklhd, HandSetLikelihoodsGoToTheirAreaBasinAndPoint) {
  auto ws = kwtest::startfile("erythrocyte4.dna.phy");
  ASSERT_TRUE(ws);
  kwtest::TempDir dir;
  setclusters(ws.A().Maxspc, {{0}, {1}, {2}, {3}});  // one quartet, handed on in topology order
  settings.lmqts = 0;
  const HandCase cases[] = {
      {{-7, -7, -7}, 7, 2, "0.5000000000 tl 0.2886751346 tl dot\n"},
      {{-1000, -1100, -1100}, 1, 1, "0.5000000000 tl 0.8660254038 tl dot\n"},
      {{-1000, -1000, -1100}, 4, 2, "0.7500000000 tl 0.4330127019 tl dot\n"},
      {{-1100, -1000, -1100}, 2, 2, "1.0000000000 tl 0.0000000000 tl dot\n"},
      {{-1100, -1100, -1000}, 3, 3, "0.0000000000 tl 0.0000000000 tl dot\n"},
      {{-1100, -1000, -1000}, 5, 2, "0.5000000000 tl 0.0000000000 tl dot\n"},
      {{-1000, -1100, -1000}, 6, 1, "0.2500000000 tl 0.4330127019 tl dot\n"},
  };
  for (const HandCase& k : cases) {
    SCOPED_TRACE(k.area);
    Mapped m = runmap(*ws, dir, 1, 3,
                      [&](kw::Workspace&, const kw::QuartetTask& q, int, kw::QuartetLklhds& out) {
                        EXPECT_EQ((std::array<int, 4>{q.a, q.b, q.c, q.d}),
                                  (std::array<int, 4>{0, 1, 2, 3}));
                        std::copy(k.l, k.l + 3, out.l);
                      });
    for (int row = 0; row <= 4; row++)
      for (int col = 0; col < 10; col++)
        EXPECT_EQ(m.counts[row * 10 + col], (col == k.area - 1 || col == 6 + k.basin) ? 1u : 0u)
            << "row " << row << " column " << col;
    EXPECT_NE(m.eps.find(k.epspoint), std::string::npos) << m.eps;
    EXPECT_TRUE(m.out.ends_with("\nPerforming likelihood mapping analysis\n")) << m.out;
  }
}

// ---- Designs ----------------------------------------------------------------

// Likelihoods of a true tree in which the two lower-numbered taxa of every
// quartet are sisters: 0 for the loaded topology that joins them, -100 for
// the other two.
int truetopology(const kw::QuartetTask& q) {
  std::array<int, 4> t = {q.a, q.b, q.c, q.d};
  std::array<int, 4> s = t;
  std::sort(s.begin(), s.end());
  const bool low = q.a <= s[1];
  const int partner = low ? (q.a == s[0] ? s[1] : s[0]) : (q.a == s[2] ? s[3] : s[2]);
  return partner == q.b ? 0 : partner == q.c ? 1 : 2;
}

void treescorer(kw::Workspace&, const kw::QuartetTask& q, int, kw::QuartetLklhds& out) {
  for (double& l : out.l) l = -1100.0;
  out.l[truetopology(q)] = -1000.0;
}

// The counts expected for the design in the settings, replayed on a stream
// with the same seed: all quartets in nested loops (the last taxon
// outermost without clusters, the clusters in order a, b, c, d with the last
// position innermost), each followed by its draw of the topology order (a
// permutation without clusters, a swap of the second and third with two or
// three clusters, none with four); or the sampled quartets one after
// another, the taxa of each drawn cluster by cluster (two of a and two of b;
// one of a, one of b and two of c; one of each), four of all taxa without
// clusters.
std::vector<unsigned long> replay(int n, int seed) {
  const kw::Settings& s = settings;
  std::vector<unsigned long> counts(static_cast<std::size_t>(n + 1) * 10, 0);
  kwtest::capture([&] { kw::initrandom(seed); });
  kw::RandomStream& rs = kw::randstream;
  auto count = [&](kw::QuartetTask q, std::array<int, 3> handon) {
    const int best = truetopology(q);
    const int j = static_cast<int>(std::find(handon.begin(), handon.end(), best) - handon.begin());
    for (int row : {n, q.a, q.b, q.c, q.d}) {
      counts[row * 10 + j]++;
      counts[row * 10 + 7 + j]++;
    }
  };
  auto swapped = [&]() {
    return kw::randominteger(2, rs) == 1 ? std::array<int, 3>{0, 2, 1} : std::array<int, 3>{0, 1, 2};
  };
  const std::array<int, 3> inorder = {0, 1, 2};
  const kw::ivector &A = s.clusterA, &B = s.clusterB, &C = s.clusterC, &D = s.clusterD;
  if (s.lmqts == 0) {
    if (s.numclust == 1) {
      for (int d = 3; d < n; d++)
        for (int c = 2; c < d; c++)
          for (int b = 1; b < c; b++)
            for (int a = 0; a < b; a++) {
              std::array<int, 3> perm;
              kw::chooser(3, 3, perm.data(), rs);
              count({a, b, c, d}, perm);
            }
    } else if (s.numclust == 2) {
      for (int i = 0; i < s.clustA; i++)
        for (int i2 = i + 1; i2 < s.clustA; i2++)
          for (int j = 0; j < s.clustB; j++)
            for (int j2 = j + 1; j2 < s.clustB; j2++) count({A[i], A[i2], B[j], B[j2]}, swapped());
    } else if (s.numclust == 3) {
      for (int i = 0; i < s.clustA; i++)
        for (int j = 0; j < s.clustB; j++)
          for (int k = 0; k < s.clustC; k++)
            for (int k2 = k + 1; k2 < s.clustC; k2++) count({A[i], B[j], C[k], C[k2]}, swapped());
    } else {
      for (int i = 0; i < s.clustA; i++)
        for (int j = 0; j < s.clustB; j++)
          for (int k = 0; k < s.clustC; k++)
            for (int m = 0; m < s.clustD; m++) count({A[i], B[j], C[k], D[m]}, inorder);
    }
  } else {
    for (unsigned long q = 0; q < s.lmqts; q++) {
      int p[4];
      if (s.numclust == 1) {
        kw::chooser(n, 4, p, rs);
        count({p[0], p[1], p[2], p[3]}, inorder);
      } else if (s.numclust == 2) {
        kw::chooser(s.clustA, 2, p, rs);
        kw::chooser(s.clustB, 2, p + 2, rs);
        count({A[p[0]], A[p[1]], B[p[2]], B[p[3]]}, inorder);
      } else if (s.numclust == 3) {
        const int a = kw::randominteger(s.clustA, rs);
        const int b = kw::randominteger(s.clustB, rs);
        kw::chooser(s.clustC, 2, p, rs);
        count({A[a], B[b], C[p[0]], C[p[1]]}, inorder);
      } else {
        const int a = kw::randominteger(s.clustA, rs);
        const int b = kw::randominteger(s.clustB, rs);
        const int c = kw::randominteger(s.clustC, rs);
        const int d = kw::randominteger(s.clustD, rs);
        count({A[a], B[b], C[c], D[d]}, inorder);
      }
    }
  }
  return counts;
}

struct DesignCase {
  const char* name;
  std::vector<std::vector<int>> clusters;
  unsigned long lmqts;
  unsigned long quartets;
};

TEST(MapLklhd, EveryDesignCountsTheQuartetsOfItsLoopsAndDraws) {
  auto ws = kwtest::startfile("hivrt8.codon.phy");
  ASSERT_TRUE(ws);
  ASSERT_EQ(ws.A().Maxspc, 8);
  kwtest::TempDir dir;
  const DesignCase cases[] = {
      {"all quartets", {}, 0, 70},
      {"two clusters", {{0, 1, 2}, {3, 4, 5, 6}}, 0, 18},
      {"three clusters", {{0, 5}, {7}, {1, 2, 3}}, 0, 6},
      {"four clusters 2, 1, 1, 3", {{0, 1}, {2}, {3}, {4, 5, 6}}, 0, 6},
      {"sampled", {}, 300, 300},
      {"two clusters sampled", {{0, 1, 2}, {3, 4, 5, 6}}, 300, 300},
      {"three clusters sampled", {{0, 5}, {7}, {1, 2, 3}}, 300, 300},
      {"four clusters sampled", {{0, 1}, {2}, {3}, {4, 5, 6}}, 300, 300},
  };
  for (const DesignCase& k : cases) {
    SCOPED_TRACE(k.name);
    setclusters(ws.A().Maxspc, k.clusters);
    settings.lmqts = k.lmqts;
    Mapped one = runmap(*ws, dir, 1, 17, treescorer);
    EXPECT_EQ(one.quartets, k.quartets);
    EXPECT_EQ(one.counts, replay(ws.A().Maxspc, 17));
    const unsigned long* total = one.counts.data() + 8 * 10;
    EXPECT_EQ(total[0] + total[1] + total[2] + total[3] + total[4] + total[5] + total[6], k.quartets);
    EXPECT_EQ(total[7] + total[8] + total[9], k.quartets);
    Mapped many = runmap(*ws, dir, 4, 17, treescorer);
    EXPECT_EQ(many.counts, one.counts);
    EXPECT_EQ(many.eps, one.eps);
    EXPECT_EQ(many.svg, one.svg);
  }

  // Cluster designs put the taxa of one cluster together on topology 1 (or,
  // with four clusters, a and b): the true tree joins them here.
  setclusters(ws.A().Maxspc, {{0, 1, 2}, {3, 4, 5, 6}});
  settings.lmqts = 0;
  Mapped two = runmap(*ws, dir, 4, 5, treescorer);
  EXPECT_EQ(two.counts[8 * 10 + 0], 18u);
  EXPECT_EQ(two.counts[7 * 10 + 0] + two.counts[7 * 10 + 7], 0u);  // taxon 8 is in no cluster
  EXPECT_EQ(two.counts[0 * 10 + 0], 12u);                          // 2 partners x 6 pairs of b
  setclusters(ws.A().Maxspc, {{0, 1}, {2}, {3}, {4, 5, 6}});
  Mapped four = runmap(*ws, dir, 4, 5, treescorer);
  EXPECT_EQ(four.counts[8 * 10 + 0], 6u);
  EXPECT_EQ(four.counts[0 * 10 + 7], 3u);  // each taxon of cluster a in 3 quartets
  EXPECT_EQ(four.counts[1 * 10 + 7], 3u);
}

TEST(MapLklhd, FourTaxaSampledDrawTheOneQuartetEveryTime) {
  auto ws = kwtest::startfile("erythrocyte4.dna.phy");
  ASSERT_TRUE(ws);
  kwtest::TempDir dir;
  setclusters(ws.A().Maxspc, {});
  settings.lmqts = 10000;
  Mapped m = runmap(*ws, dir, 0, 9, treescorer);
  EXPECT_EQ(m.quartets, 10000u);
  EXPECT_EQ(m.counts, replay(ws.A().Maxspc, 9));
  for (int row = 0; row <= 4; row++)
    EXPECT_EQ(m.counts[row * 10 + 7] + m.counts[row * 10 + 8] + m.counts[row * 10 + 9], 10000u);
}

// Real approximate likelihoods under HKY + Gamma: the same counters and
// diagrams for one thread and for all.
TEST(MapLklhd, RealQuartetsGiveTheSameDiagramsOnOneAndOnAllThreads) {
  auto ws = kwtest::startfile("hivrt8.codon.phy", 2.0, {0.5, 4, 0.0});
  ASSERT_TRUE(ws);
  kw::computedistan(*ws, ws.D(), kw::settings.numthreads);
  kwtest::TempDir dir;
  for (unsigned long lmqts : {0ul, 250ul}) {
    SCOPED_TRACE(lmqts);
    setclusters(ws.A().Maxspc, {});
    settings.lmqts = lmqts;
    Mapped one = runmap(*ws, dir, 1, 23, kw::scorequartet);
    Mapped all = runmap(*ws, dir, 0, 23, kw::scorequartet);
    EXPECT_EQ(all.counts, one.counts);
    EXPECT_EQ(all.eps, one.eps);
    EXPECT_EQ(all.svg, one.svg);
    EXPECT_EQ(one.counts[8 * 10 + 7] + one.counts[8 * 10 + 8] + one.counts[8 * 10 + 9],
              lmqts ? lmqts : 70u);
  }
}

}  // namespace
