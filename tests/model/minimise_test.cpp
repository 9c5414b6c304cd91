#include "model/minimise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// An objective that records where it was evaluated.
struct Recorder {
  double (*g)(double);
  std::vector<double> at;
  double operator()(double x) {
    at.push_back(x);
    return g(x);
  }
};

double unitparabola(double x) { return (x - 1.0) * (x - 1.0); }

TEST(Brent, HandTracedRunOnAParabola) {
  // Bracket [0, 2] with the start at the minimum 1, tolerance 0.1, so
  // tol1 = 0.1 + 1e-10. Step 1 is golden (no earlier step): u = 1 - 0.381966.
  // Step 2 fits the exact parabola, whose vertex is x itself: the step is
  // below tol1, so u = x + tol1. Step 3 again lands on x, within tol2 of b,
  // so it steps tol1 towards the middle: u = x - tol1. Then [a, b] has width
  // 2 tol1 around x and the test stops: three evaluations in all.
  Recorder f{unitparabola, {}};
  double fxmin = -1, curv = 0;
  int converged = -1;
  double x = kw::brent(f, fxmin, curv, converged, 0.0, 1.0, 2.0, 0.1, 1.0, 0.0, 1.0);
  const double tol1 = 0.1 + 1e-10;
  ASSERT_EQ(f.at.size(), 3u);
  EXPECT_DOUBLE_EQ(f.at[0], 1.0 - 0.381966);
  EXPECT_DOUBLE_EQ(f.at[1], 1.0 + tol1);
  EXPECT_DOUBLE_EQ(f.at[2], 1.0 - tol1);
  EXPECT_EQ(x, 1.0);
  EXPECT_EQ(fxmin, 0.0);
  EXPECT_EQ(converged, 1);
  EXPECT_NEAR(curv, 2.0, 1e-9);  // any three points of a parabola give its second derivative

  // the same through the entry point: three start evaluations first (the
  // small interval 1 -+ 5 is clipped to the bounds)
  Recorder g{unitparabola, {}};
  x = kw::onedimenmin(g, fxmin, curv, 0.0, 1.0, 2.0, 0.1);
  ASSERT_EQ(g.at.size(), 6u);
  EXPECT_EQ(g.at[0], 0.0);
  EXPECT_EQ(g.at[1], 1.0);
  EXPECT_EQ(g.at[2], 2.0);
  EXPECT_EQ(x, 1.0);
}

TEST(Onedimenmin, AcceptsPlainFunctions) {
  double fxmin, curv;
  EXPECT_NEAR(kw::onedimenmin(unitparabola, fxmin, curv, 0.0, 0.5, 2.0, 1e-6), 1.0, 1e-5);
  double (*pointer)(double) = unitparabola;
  EXPECT_NEAR(kw::onedimenmin(pointer, fxmin, curv, 0.0, 1.5, 2.0, 1e-6), 1.0, 1e-5);
  EXPECT_NEAR(curv, 2.0, 1e-3);
}

TEST(Brent, FlatObjectiveRunsOutOfIterations) {
  // golden sections only; 100 of them cannot shrink [0, 1e30] to 1e-10
  double evaluations = 0;
  auto flat = [&evaluations](double) {
    evaluations++;
    return 3.0;
  };
  double fxmin = 0, curv = -1;
  int converged = -1;
  double x = kw::brent(flat, fxmin, curv, converged, 0.0, 0.5e30, 1e30, 0.0, 3.0, 3.0, 3.0);
  EXPECT_EQ(converged, 0);
  EXPECT_EQ(evaluations, 100);
  EXPECT_EQ(fxmin, 3.0);
  EXPECT_EQ(curv, 0.0);
  EXPECT_GE(x, 0.0);
  EXPECT_LE(x, 1e30);
}

TEST(Brent, CoincidentPointsCostTwoMoreEvaluations) {
  // a bracket of zero width: converged at once, then x -+ 1e-10 are
  // evaluated so that three distinct points define the parabola
  Recorder f{unitparabola, {}};
  double fxmin = -1, curv = 0;
  int converged = -1;
  double x = kw::brent(f, fxmin, curv, converged, 3.0, 3.0, 3.0, 1e-4, 4.0, 4.0, 4.0);
  EXPECT_EQ(x, 3.0);
  EXPECT_EQ(fxmin, 4.0);
  EXPECT_EQ(converged, 1);
  ASSERT_EQ(f.at.size(), 2u);
  EXPECT_EQ(f.at[0], 3.0 - 1e-10);
  EXPECT_EQ(f.at[1], 3.0 + 1e-10);
}

TEST(Onedimenmin, WidensToTheBoundsWhenTheGuessIsNotBracketed) {
  Recorder f{[](double x) { return (x - 5.0) * (x - 5.0); }, {}};
  double fxmin, curv;
  double x = kw::onedimenmin(f, fxmin, curv, 0.0, 1.0, 10.0, 1e-3);
  // 1 -+ 1 * 1e-3 * 50, then both bounds
  ASSERT_GE(f.at.size(), 5u);
  EXPECT_DOUBLE_EQ(f.at[0], 0.95);
  EXPECT_EQ(f.at[1], 1.0);
  EXPECT_DOUBLE_EQ(f.at[2], 1.05);
  EXPECT_EQ(f.at[3], 0.0);
  EXPECT_EQ(f.at[4], 10.0);
  EXPECT_NEAR(x, 5.0, 1e-2);
  EXPECT_NEAR(curv, 2.0, 1e-6);
}

TEST(Onedimenmin, CurvatureOfANonQuadraticObjective) {
  // exp(x) - 2x has its minimum at ln 2 with second derivative exp(ln 2) = 2
  double fxmin, curv;
  double x = kw::onedimenmin([](double x) { return std::exp(x) - 2.0 * x; }, fxmin, curv, -5.0, 0.3, 5.0, 1e-6);
  EXPECT_NEAR(x, std::log(2.0), 1e-5);
  EXPECT_NEAR(fxmin, 2.0 - 2.0 * std::log(2.0), 1e-10);
  EXPECT_NEAR(curv, 2.0, 1e-2);
}

struct BoundCase {
  const char* what;
  double (*g)(double);
  double xguess, atbound;
  friend void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.what; }
};

class MinimumAtBound : public testing::TestWithParam<BoundCase> {};

TEST_P(MinimumAtBound, ConvergesToTheBoundAndStaysInside) {
  const BoundCase& c = GetParam();
  const double xmin = 0.001, xmax = 900.0, tol = 1e-4;
  Recorder f{c.g, {}};
  double fxmin, curv;
  double x = kw::onedimenmin(f, fxmin, curv, xmin, c.xguess, xmax, tol);
  EXPECT_GE(x, xmin);
  EXPECT_LE(x, xmax);
  EXPECT_NEAR(x, c.atbound, 2 * (tol * c.atbound + 1e-10) + 1e-9);
  for (double at : f.at) {
    EXPECT_GE(at, xmin - 1e-10);
    EXPECT_LE(at, xmax + 1e-10);
  }
  EXPECT_LT(f.at.size(), 110u);
}

INSTANTIATE_TEST_SUITE_P(
    Bounds, MinimumAtBound,
    testing::Values(BoundCase{"increasing from inside", [](double x) { return x; }, 10.0, 0.001},
                    BoundCase{"decreasing from inside", [](double x) { return -x; }, 10.0, 900.0},
                    BoundCase{"guess on the lower bound", [](double x) { return x * x; }, 0.001, 0.001},
                    BoundCase{"guess on the upper bound", [](double x) { return -std::log(x); }, 900.0, 900.0}));

// ---- two parameters ----

struct TwoParam {
  double p1 = 0, p2 = 0;  // the model parameters the objectives set
  int calls1 = 0, calls2 = 0;
  double (*F)(double, double);
};

TEST(Twodimenmin, SeparableQuadratic) {
  // (x1 - 3)^2 / (2 * 0.5^2) + (x2 - 1)^2 / (2 * 0.1^2): standard errors 0.5 and 0.1
  TwoParam s;
  s.F = [](double a, double b) { return (a - 3.0) * (a - 3.0) / 0.5 + (b - 1.0) * (b - 1.0) / 0.02; };
  auto f1 = [&s](double x) { s.p1 = x, s.calls1++; return s.F(s.p1, s.p2); };
  auto f2 = [&s](double x) { s.p2 = x, s.calls2++; return s.F(s.p1, s.p2); };
  double x1 = 5.0, x2 = 2.0, se1 = 0, se2 = 0;
  kw::twodimenmin(1, x1, f1, se1, 1, x2, 1e-4, 0.2, 30.0, 0.1, 6.0, f2, se2);
  EXPECT_NEAR(x1, 3.0, 1e-3);
  EXPECT_NEAR(x2, 1.0, 1e-3);
  EXPECT_NEAR(se1, 0.5, 1e-4);
  EXPECT_NEAR(se2, 0.1, 1e-4);
}

TEST(Twodimenmin, CoupledQuadraticNeedsSeveralCycles) {
  // x1^2 + x2^2 + x1 x2 - 3 x1 has its minimum at (2, -1)
  TwoParam s;
  s.F = [](double a, double b) { return a * a + b * b + a * b - 3.0 * a; };
  auto f1 = [&s](double x) { s.p1 = x; return s.F(s.p1, s.p2); };
  auto f2 = [&s](double x) { s.p2 = x; return s.F(s.p1, s.p2); };
  double x1 = 1.0, x2 = 1.0, se1, se2;
  s.p1 = x1, s.p2 = x2;
  kw::twodimenmin(1, x1, f1, se1, 1, x2, 1e-5, -10.0, 10.0, -10.0, 10.0, f2, se2);
  EXPECT_NEAR(x1, 2.0, 1e-3);
  EXPECT_NEAR(x2, -1.0, 1e-3);
  EXPECT_NEAR(se1, std::sqrt(0.5), 1e-3);  // curvature 2 in each coordinate
}

TEST(Twodimenmin, OneFlagMeansOneSearch) {
  TwoParam s;
  s.F = [](double a, double b) { return (a - 3.0) * (a - 3.0) + b; };
  auto f1 = [&s](double x) { s.p1 = x, s.calls1++; return s.F(s.p1, s.p2); };
  auto f2 = [&s](double x) { s.p2 = x, s.calls2++; return s.F(s.p1, s.p2); };
  double x1 = 5.0, x2 = 2.0, se1 = 0, se2 = -7;
  kw::twodimenmin(1, x1, f1, se1, 0, x2, 1e-4, 0.2, 30.0, 0.1, 6.0, f2, se2);

  int alone = 0;
  double fx, curv;
  double x = kw::onedimenmin([&alone](double a) { alone++; return (a - 3.0) * (a - 3.0); }, fx, curv, 0.2, 5.0, 30.0, 1e-4);
  EXPECT_EQ(s.calls1, alone);
  EXPECT_EQ(s.calls2, 0);
  EXPECT_EQ(x1, x);
  EXPECT_EQ(x2, 2.0);
  EXPECT_EQ(se2, -7);  // untouched
}

TEST(Twodimenmin, RestartsFromInsideWhenOnABound) {
  // started on its lower bound, the search starts at min + 0.2 (max - min)
  std::vector<double> at;
  auto f1 = [&at](double x) { at.push_back(x); return (x - 7.0) * (x - 7.0); };
  auto none = [](double) { return 0.0; };
  double x1 = 0.0, x2 = 0.0, se1, se2;
  kw::twodimenmin(1, x1, f1, se1, 0, x2, 1e-4, 0.0, 10.0, 0.0, 1.0, none, se2);
  ASSERT_GE(at.size(), 3u);
  EXPECT_EQ(at[1], 2.0);
  EXPECT_NEAR(x1, 7.0, 1e-2);
  // and on its upper bound at max - 0.2 (max - min)
  at.clear();
  x1 = 10.0;
  kw::twodimenmin(1, x1, f1, se1, 0, x2, 1e-4, 0.0, 10.0, 0.0, 1.0, none, se2);
  ASSERT_GE(at.size(), 3u);
  EXPECT_EQ(at[1], 8.0);
}

TEST(Twodimenmin, FlatOrDegenerateRangesGiveTheCappedError) {
  auto flat = [](double) { return 1.0; };
  double x1 = 0.3, x2 = 0.0, se1 = 0, se2 = -1;
  kw::twodimenmin(1, x1, flat, se1, 1, x2, 0.01, 0.0, 0.5, 0.0, 0.0, flat, se2);
  EXPECT_EQ(se1, 0.5);  // no curvature: the upper bound
  EXPECT_GE(x1, 0.0);
  EXPECT_LE(x1, 0.5);
  EXPECT_EQ(x2, 0.0);  // a range of one point
  EXPECT_EQ(se2, 0.0);
}

// Newton steps: objectives given by their first two derivatives, the
// minimiser known by hand.
struct NewtonCase {
  const char* name;
  std::function<void(double, double&, double&)> slopes;
  double start;
  double minimiser;
  double curvature;  // f'' at the minimiser
  int maxcalls;      // derivative evaluations at most
};

TEST(Newtonmin, ReachesTheMinimiserInsideOrOnTheBounds) {
  const double lo = 0.001, hi = 900.0;
  const NewtonCase cases[] = {
      // f = x - 3 ln x: minimum at 3, f'' = 3 / x^2
      {"convex, from below", [](double x, double& g, double& h) { g = 1 - 3 / x, h = 3 / (x * x); },
       0.01, 3.0, 1.0 / 3.0, 30},
      {"convex, from above", [](double x, double& g, double& h) { g = 1 - 3 / x, h = 3 / (x * x); },
       500.0, 3.0, 1.0 / 3.0, 30},
      {"convex, from the minimiser",
       [](double x, double& g, double& h) { g = 1 - 3 / x, h = 3 / (x * x); }, 3.0, 3.0,
       1.0 / 3.0, 1},
      // f = -1 / (1 + (x - 4)^2): concave beyond |x - 4| > 1/sqrt(3), so the
      // steps fall back on the bracket before Newton takes over
      {"concave start",
       [](double x, double& g, double& h) {
         const double u = x - 4, w = 1 + u * u;
         g = 2 * u / (w * w);
         h = (2 * w - 8 * u * u) / (w * w * w);
       },
       1.0, 4.0, 2.0, 40},
      // f = x: rising from the lower bound, which is tried once
      {"minimum on the lower bound", [](double, double& g, double& h) { g = 1, h = 0; }, 5.0, lo,
       0.0, 2},
      // f = -ln x: falling towards the upper bound
      {"minimum on the upper bound",
       [](double x, double& g, double& h) { g = -1 / x, h = 1 / (x * x); }, 2.0, hi,
       1.0 / (hi * hi), 20},
      // a flat objective stops where it starts, with no curvature
      {"flat", [](double, double& g, double& h) { g = 0, h = 0; }, 7.0, 7.0, 0.0, 1},
  };
  for (const NewtonCase& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    auto counted = [&](double x, double& g, double& h) {
      calls++;
      EXPECT_GE(x, lo);
      EXPECT_LE(x, hi);
      c.slopes(x, g, h);
    };
    double curv = -1;
    const double x = kw::newtonmin(counted, curv, lo, c.start, hi, 1e-6);
    EXPECT_NEAR(x, c.minimiser, 1e-6 * c.minimiser);
    EXPECT_NEAR(curv, c.curvature, 1e-4 * c.curvature);
    EXPECT_LE(calls, c.maxcalls);
  }
}

}  // namespace
