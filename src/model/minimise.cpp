#include "model/minimise.hpp"

#include <algorithm>
#include <cmath>

namespace kw {

namespace {

// |a| with the sign of b (b = 0 counts as positive).
double withsign(double a, double b) { return b >= 0.0 ? std::fabs(a) : -std::fabs(a); }

}  // namespace

double brent(Objective f, double& fxmin, double& curv, int& converged, double ax, double bx,
             double cx, double tol, double fa, double fb, double fc) {
  const int itmax = 100;
  const double cgold = 0.381966, zeps = 1e-10;

  double a = std::min(ax, cx), b = std::max(ax, cx);
  double x = bx, fx = fb;
  double w, fw, v, fv;
  // the better end point is the second-best point w, the other one v
  if (fc > fa) {
    w = ax, fw = fa;
    v = cx, fv = fc;
  } else {
    w = cx, fw = fc;
    v = ax, fv = fa;
  }
  double d = 0.0, e = 0.0;
  converged = 0;
  for (int iter = 0; iter < itmax; iter++) {
    double xm = 0.5 * (a + b);
    double tol1 = tol * std::fabs(x) + zeps;
    double tol2 = 2.0 * tol1;
    if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) {
      converged = 1;
      break;
    }
    bool parabola = false;
    if (std::fabs(e) > tol1) {
      double r = (x - w) * (fx - fv);
      double q = (x - v) * (fx - fw);
      double p = (x - v) * q - (x - w) * r;
      q = 2.0 * (q - r);
      if (q > 0.0) p = -p;
      q = std::fabs(q);
      double etemp = e;
      if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) || p >= q * (b - x))) {
        parabola = true;
        e = d;
        d = p / q;
        double u = x + d;
        if (u - a < tol2 || b - u < tol2) d = withsign(tol1, xm - x);
      }
    }
    if (!parabola) {
      e = (x >= xm) ? a - x : b - x;
      d = cgold * e;
    }
    double u = (std::fabs(d) >= tol1) ? x + d : x + withsign(tol1, d);
    double fu = f(u);
    if (fu <= fx) {
      if (u >= x)
        a = x;
      else
        b = x;
      v = w, fv = fw;
      w = x, fw = fx;
      x = u, fx = fu;
    } else {
      if (u < x)
        a = u;
      else
        b = u;
      if (fu <= fw || w == x) {
        v = w, fv = fw;
        w = u, fw = fu;
      } else if (fu <= fv || v == x || v == w) {
        v = u, fv = fu;
      }
    }
  }

  fxmin = fx;
  if (x == w && w == v) {
    // no spread of points to fit a parabola: take two close neighbours
    v = x - zeps;
    w = x + zeps;
    fv = f(v);
    fw = f(w);
  }
  // second derivative of the parabola through (v, fv), (x, fx), (w, fw)
  curv = 2.0 * (fv * (x - w) + fx * (w - v) + fw * (v - x)) /
         ((x - w) * v * v + x * x * (w - v) + (v - x) * w * w);
  return x;
}

double onedimenmin(Objective f, double& fxmin, double& curv, double xmin, double xguess,
                   double xmax, double tol) {
  double eps = xguess * tol * 50.0;
  double a = std::max(xmin, xguess - eps);
  double c = std::min(xmax, xguess + eps);
  double fa = f(a);
  double fb = f(xguess);
  double fc = f(c);
  // widen to the bounds when the small interval does not enclose a minimum
  if (fb > fa || fb > fc) {
    if (a != xmin) {
      a = xmin;
      fa = f(xmin);
    }
    if (c != xmax) {
      c = xmax;
      fc = f(xmax);
    }
  }
  int converged;
  return brent(f, fxmin, curv, converged, a, xguess, c, tol, fa, fb, fc);
}

double newtonmin(Slopes df, double& curv, double xmin, double xguess, double xmax, double tol) {
  double lo = xmin, hi = xmax;  // the minimum lies in [lo, hi]
  bool lowtried = false, hightried = false;
  double x = std::clamp(xguess, xmin, xmax);
  curv = 0.0;
  for (int iter = 0; iter < 100; iter++) {
    double g, h;
    df(x, g, h);
    curv = h;
    if (x == xmin) lowtried = true;
    if (x == xmax) hightried = true;
    if (g > 0.0) {
      if (x == xmin) return x;  // rising from the lower bound
      hi = x;
    } else if (g < 0.0) {
      if (x == xmax) return x;  // falling towards the upper bound
      lo = x;
    } else {
      return x;
    }
    // The Newton step where the curvature is positive, else downhill to
    // the end of the interval.
    double xn = h > 0.0 ? x - g / h : (g > 0.0 ? lo : hi);
    if (xn <= lo)
      xn = (lo == xmin && !lowtried) ? xmin : std::sqrt(lo * hi);
    else if (xn >= hi)
      xn = (hi == xmax && !hightried) ? xmax : std::sqrt(lo * hi);
    const bool settled = std::fabs(xn - x) <= tol * x;
    x = xn;
    if (settled) break;
  }
  return x;
}

void twodimenmin(int opt1, double& x1, Objective f1, double& se1, int opt2, double& x2,
                 double tol, double min1, double max1, double min2, double max2, Objective f2,
                 double& se2) {
  const double threshold = 3.3 * tol;
  // one search of one parameter; returns whether it moved
  auto search = [tol, threshold](double& x, Objective f, double& se, double mink, double maxk) {
    double low = mink + 0.2 * (maxk - mink);
    double high = maxk - 0.2 * (maxk - mink);
    if (x <= mink) x = low;
    if (x >= maxk) x = high;
    double start = x;
    double fx, curv;
    double xn = onedimenmin(f, fx, curv, mink, start, maxk, tol);
    x = std::clamp(xn, mink, maxk);
    se = (std::fabs(curv) > 1.0 / (maxk * maxk)) ? std::sqrt(1.0 / std::fabs(curv)) : maxk;
    return std::fabs(x - start) > threshold;
  };
  const bool both = opt1 && opt2;
  for (int cycle = 0; cycle < 10; cycle++) {
    bool changed = false;
    if (opt1 && search(x1, f1, se1, min1, max1)) changed = true;
    if (opt2 && search(x2, f2, se2, min2, max2)) changed = true;
    if (!both || !changed) break;
  }
}

}  // namespace kw
