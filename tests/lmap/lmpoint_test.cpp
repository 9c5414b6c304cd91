#include "lmap/lmpoint.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <sstream>

#include "lmap/lmapdata.hpp"
#include "lmaptest.hpp"
#include "support.hpp"

namespace {

using kw::settings;

struct PointCase {
  const char* what;
  double l1, l2, l3;
  const char* eps;  // the EPS line
  const char* svg;  // the SVG line
  std::size_t area, basin;
  friend void PrintTo(const PointCase& k, std::ostream* os) { *os << k.what; }
};

class Makelmpoint : public testing::TestWithParam<PointCase> {
 protected:
  void SetUp() override {
    kwtest::defaultsettings();
    settings.lmapeps_optn = 1;
    settings.lmapsvg_optn = 1;
  }
};

// Triangle points, areas and basins worked out by hand: topology 1 at the
// top (0.5, 0.8660254038), 2 at the lower right (1, 0), 3 at the lower left.
TEST_P(Makelmpoint, PointAreaAndBasin) {
  const PointCase& k = GetParam();
  kw::ulimatrix q = kw::new_qcountarray(5);
  std::string svg;
  const std::string eps = kwtest::written([&](std::FILE* epsfp) {
    svg = kwtest::written([&](std::FILE* svgfp) {
      kw::makelmpoint(kw::settings, epsfp, svgfp, 0, 1, 2, 4, k.l1, k.l2, k.l3, q);
    });
  });
  EXPECT_EQ(eps, k.eps);
  EXPECT_EQ(svg, k.svg);
  // One count in its area and one in its basin, in the rows of the four
  // taxa and the total row; taxon 3 is not in the quartet.
  for (std::size_t row = 0; row <= 5; row++) {
    for (std::size_t c = 0; c < kw::LMNUMCOUNTS; c++) {
      const unsigned long expected = (row != 3 && (c == k.area || c == k.basin)) ? 1 : 0;
      EXPECT_EQ(q[row][c], expected) << "row " << row << " counter " << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Makelmpoint,
    testing::Values(
        PointCase{"three equal likelihoods: centre, basin by the tie rule", -1000, -1000, -1000,
                  "0.5000000000 tl 0.2886751346 tl dot\n",
                  "    <circle cx=\"500.0000000000\" cy=\"-288.6751346000\" r=\"2\" />\n",
                  kw::LMAREA7, kw::LMBASIN2},
        PointCase{"topology 1 far best: top corner", -1000, -1100, -1100,
                  "0.5000000000 tl 0.8660254038 tl dot\n",
                  "    <circle cx=\"500.0000000000\" cy=\"-866.0254038000\" r=\"2\" />\n",
                  kw::LMAREA1, kw::LMBASIN1},
        PointCase{"topologies 1 and 2 tie: middle of the right side", -1000, -1000, -1100,
                  "0.7500000000 tl 0.4330127019 tl dot\n",
                  "    <circle cx=\"750.0000000000\" cy=\"-433.0127019000\" r=\"2\" />\n",
                  kw::LMAREA4, kw::LMBASIN2},
        PointCase{"topology 2 far best: lower right corner", -1100, -1000, -1100,
                  "1.0000000000 tl 0.0000000000 tl dot\n",
                  "    <circle cx=\"1000.0000000000\" cy=\"-0.0000000000\" r=\"2\" />\n",
                  kw::LMAREA2, kw::LMBASIN2},
        PointCase{"topology 3 far best: lower left corner", -1100, -1100, -1000,
                  "0.0000000000 tl 0.0000000000 tl dot\n",
                  "    <circle cx=\"0.0000000000\" cy=\"-0.0000000000\" r=\"2\" />\n", kw::LMAREA3,
                  kw::LMBASIN3},
        PointCase{"topologies 2 and 3 tie: middle of the bottom side", -1100, -1000, -1000,
                  "0.5000000000 tl 0.0000000000 tl dot\n",
                  "    <circle cx=\"500.0000000000\" cy=\"-0.0000000000\" r=\"2\" />\n",
                  kw::LMAREA5, kw::LMBASIN2},
        PointCase{"topologies 1 and 3 tie: middle of the left side", -1000, -1100, -1000,
                  "0.2500000000 tl 0.4330127019 tl dot\n",
                  "    <circle cx=\"250.0000000000\" cy=\"-433.0127019000\" r=\"2\" />\n",
                  kw::LMAREA6, kw::LMBASIN1},
        // Weights 1/(1+2/e) and (1/e)/(1+2/e) twice: nearer the centre than
        // the corner although topology 1 is best.
        PointCase{"one topology ahead by one unit: centre area", -1000, -1001, -1001,
                  "0.5000000000 tl 0.4989318578 tl dot\n",
                  "    <circle cx=\"500.0000000000\" cy=\"-498.9318577653\" r=\"2\" />\n",
                  kw::LMAREA7, kw::LMBASIN1}));

// An unequal near-tie of topologies 1 and 3 falls into their side area.
TEST(Makelmpointarea, NearTieIsASideArea) {
  kwtest::defaultsettings();
  settings.lmapeps_optn = 0;
  settings.lmapsvg_optn = 0;
  kw::ulimatrix q = kw::new_qcountarray(4);
  kw::makelmpoint(kw::settings, nullptr, nullptr, 0, 1, 2, 3, -1000.0, -1010.0, -1000.1, q);
  EXPECT_EQ(q[4][kw::LMAREA6], 1u);
  EXPECT_EQ(q[4][kw::LMBASIN1], 1u);
}

// Only the enabled diagrams are written: nothing at all without either.
TEST(Plotlmpoint, WritesOnlyEnabledDiagrams) {
  kwtest::defaultsettings();
  for (int eps = 0; eps <= 1; eps++) {
    for (int svg = 0; svg <= 1; svg++) {
      settings.lmapeps_optn = eps;
      settings.lmapsvg_optn = svg;
      std::string svgtext;
      const std::string epstext = kwtest::written([&](std::FILE* e) {
        svgtext =
            kwtest::written([&](std::FILE* s) { kw::plotlmpoint(kw::settings, e, s, 1.0, 0.0); });
      });
      EXPECT_EQ(epstext, eps ? "0.5000000000 tl 0.8660254038 tl dot\n" : "");
      EXPECT_EQ(svgtext,
                svg ? "    <circle cx=\"500.0000000000\" cy=\"-866.0254038000\" r=\"2\" />\n" : "");
    }
  }
}

// Random quartets against an independent classification: the point of the
// softmax weights in the triangle is assigned to the nearest of the seven
// reference points (three corners, three side midpoints, the centre), and
// to the basin of the largest log-likelihood.
TEST(Makelmpointarea, NearestOfSevenReferencePoints) {
  kwtest::defaultsettings();
  settings.lmapeps_optn = 1;
  settings.lmapsvg_optn = 0;
  std::mt19937 gen(20240611);
  std::uniform_real_distribution<double> diff(-6.0, 0.0);
  const double h = 0.8660254038;
  // Reference points in the plane and their counters.
  const std::array<std::array<double, 2>, 7> ref = {
      {{0.5, h}, {1.0, 0.0}, {0.0, 0.0}, {0.75, h / 2}, {0.5, 0.0}, {0.25, h / 2}, {0.5, h / 3}}};
  std::array<unsigned long, kw::LMNUMCOUNTS> expected{};
  std::string epsexpected;
  kw::ulimatrix q = kw::new_qcountarray(4);
  std::string eps = kwtest::written([&](std::FILE* fp) {
    for (int n = 0; n < 3000; n++) {
      const double l[3] = {-500.0 + diff(gen), -500.0 + diff(gen), -500.0 + diff(gen)};
      const double e[3] = {std::exp(l[0] + 500), std::exp(l[1] + 500), std::exp(l[2] + 500)};
      const double w1 = e[0] / (e[0] + e[1] + e[2]), w2 = e[1] / (e[0] + e[1] + e[2]);
      const double x = w1 / 2 + w2, y = h * w1;
      std::size_t area = 0;
      double bestd = 1e300;
      for (std::size_t r = 0; r < ref.size(); r++) {
        const double d = (x - ref[r][0]) * (x - ref[r][0]) + (y - ref[r][1]) * (y - ref[r][1]);
        if (d < bestd) {
          bestd = d;
          area = r;
        }
      }
      const std::size_t basin =
          kw::LMBASIN1 + static_cast<std::size_t>(l[0] >= l[1] && l[0] >= l[2] ? 0
                                                  : l[1] >= l[2]               ? 1
                                                                               : 2);
      expected[area]++;
      expected[basin]++;
      epsexpected += kwtest::fmt("%.10f tl %.10f tl dot\n", x, y);
      kw::makelmpoint(kw::settings, fp, nullptr, 0, 1, 2, 3, l[0], l[1], l[2], q);
    }
  });
  for (std::size_t c = 0; c < kw::LMNUMCOUNTS; c++) EXPECT_EQ(q[4][c], expected[c]) << c;
  // Every area is visited, so the comparison covers all seven.
  for (std::size_t c = kw::LMAREA1; c <= kw::LMAREA7; c++) EXPECT_GT(expected[c], 0u) << c;
  // The plotted points agree to the last printed digit but for rounding
  // between the two ways of computing the weights.
  std::istringstream got(eps), want(epsexpected);
  std::string gl, wl;
  int lines = 0;
  while (std::getline(want, wl)) {
    ASSERT_TRUE(std::getline(got, gl));
    double gx, gy, wx, wy;
    ASSERT_EQ(std::sscanf(gl.c_str(), "%lf tl %lf tl dot", &gx, &gy), 2) << gl;
    ASSERT_EQ(std::sscanf(wl.c_str(), "%lf tl %lf tl dot", &wx, &wy), 2);
    EXPECT_NEAR(gx, wx, 2e-10);
    EXPECT_NEAR(gy, wy, 2e-10);
    lines++;
  }
  EXPECT_EQ(lines, 3000);
}

}  // namespace
