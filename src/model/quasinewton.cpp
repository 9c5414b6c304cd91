#include "model/quasinewton.hpp"

#include <algorithm>
#include <cmath>

namespace kw {

namespace {

using Vec = std::vector<double>;

constexpr double MAXSTEP = 1.0;

// Central differences, one-sided where a step would leave the box; the
// second differences of the central ones into curv (0 where one-sided).
Vec gradient(const std::function<double(const Vec&)>& f, const Vec& x, double fx, const Vec& lo,
             const Vec& hi, double h, Vec* curv = nullptr) {
  const std::size_t n = x.size();
  Vec g(n), y = x;
  if (curv != nullptr) curv->assign(n, 0.0);
  for (std::size_t i = 0; i < n; i++) {
    const double up = std::min(x[i] + h, hi[i]), down = std::max(x[i] - h, lo[i]);
    double fu = fx, fd = fx;
    if (up > x[i]) {
      y[i] = up;
      fu = f(y);
    }
    if (down < x[i]) {
      y[i] = down;
      fd = f(y);
    }
    y[i] = x[i];
    g[i] = (up > down) ? (fu - fd) / (up - down) : 0.0;
    if (curv != nullptr && up > x[i] && down < x[i]) (*curv)[i] = (fu - 2.0 * fx + fd) / (h * h);
  }
  return g;
}

// One-sided differences corrected by the curvature curv of each variable
// (the first central differences'): (f(x + h) - f(x)) / h - h curv / 2,
// whose error is of the order of h^2 where the curvature changes slowly,
// for half the evaluations of central differences.
Vec onesided(const std::function<double(const Vec&)>& f, const Vec& x, double fx, const Vec& lo,
             const Vec& hi, double h, const Vec& curv) {
  const std::size_t n = x.size();
  Vec g(n), y = x;
  for (std::size_t i = 0; i < n; i++) {
    const double up = std::min(x[i] + h, hi[i]), down = std::max(x[i] - h, lo[i]);
    const double step = up > x[i] ? up - x[i] : down - x[i];  // forward, else backward
    if (step == 0.0) {
      g[i] = 0.0;
      continue;
    }
    y[i] = x[i] + step;
    g[i] = (f(y) - fx) / step - 0.5 * step * curv[i];
    y[i] = x[i];
  }
  return g;
}

Vec project(const Vec& x, const Vec& lo, const Vec& hi) {
  Vec p(x.size());
  for (std::size_t i = 0; i < x.size(); i++) p[i] = std::clamp(x[i], lo[i], hi[i]);
  return p;
}

}  // namespace

double quasinewtonmin(const std::function<double(const Vec&)>& f, Vec& x, const Vec& lo,
                      const Vec& hi, double h, double ftol, int maxiter, double fx) {
  const std::size_t n = x.size();
  const Vec inside = project(x, lo, hi);
  if (std::isnan(fx) || inside != x) fx = f(inside);
  x = inside;
  Vec curv;
  Vec g = gradient(f, x, fx, lo, hi, h, &curv);
  // H approximates the inverse Hessian. It starts as the inverse of the
  // diagonal the first central differences give, where it is positive (a
  // Newton step in each variable alone, which the backtracking need not
  // cut down from the scale of the identity), else as the identity, which
  // it is reset to when a step fails.
  std::vector<Vec> H(n, Vec(n, 0.0));
  auto reset = [&H, n](const Vec* diagonal) {
    for (std::size_t i = 0; i < n; i++)
      for (std::size_t j = 0; j < n; j++) {
        const double d = diagonal != nullptr ? (*diagonal)[i] : 0.0;
        H[i][j] = (i != j) ? 0.0 : (d > 0.0 ? 1.0 / d : 1.0);
      }
  };
  reset(&curv);
  bool fresh = true;  // H is the diagonal start or the identity
  // H holds curvatures (the diagonal start, all positive, and its updates),
  // so that -slope / 2 is the gain the quadratic model predicts for a step
  bool curved = std::all_of(curv.begin(), curv.end(), [](double c) { return c > 0.0; });
  for (int iter = 0; iter < maxiter; iter++) {
    Vec p(n, 0.0);
    for (std::size_t i = 0; i < n; i++)
      for (std::size_t j = 0; j < n; j++) p[i] -= H[i][j] * g[j];
    // No move out of a bound the variable sits on.
    for (std::size_t i = 0; i < n; i++)
      if ((x[i] <= lo[i] && p[i] < 0) || (x[i] >= hi[i] && p[i] > 0)) p[i] = 0.0;
    // Steps of at most MAXSTEP in every variable: far from the minimum
    // (where the curvature is small, as in a Gamma shape at the flat end)
    // a Newton step overshoots by far, and its backtracking costs as much
    // as the steps it saves.
    double longest = 0.0;
    for (std::size_t i = 0; i < n; i++) longest = std::max(longest, std::fabs(p[i]));
    if (longest > MAXSTEP)
      for (std::size_t i = 0; i < n; i++) p[i] *= MAXSTEP / longest;
    double slope = 0.0;
    for (std::size_t i = 0; i < n; i++) slope += g[i] * p[i];
    if (!(slope < 0.0)) {
      if (fresh) break;
      reset(nullptr);
      fresh = true;
      curved = false;
      iter--;
      continue;
    }
    // At the minimum within the tolerance: a step would gain less than
    // ftol, and below the noise of f its line search only backtracks.
    if (curved && -0.5 * slope < ftol) break;
    // Backtracking from the full step until the decrease is sufficient.
    double step = 1.0, fn = fx;
    Vec xn = x;
    bool found = false;
    for (int k = 0; k < 30; k++) {
      Vec t(n);
      for (std::size_t i = 0; i < n; i++) t[i] = x[i] + step * p[i];
      xn = project(t, lo, hi);
      fn = f(xn);
      if (fn <= fx + 1e-4 * step * slope) {
        found = true;
        break;
      }
      step *= 0.5;
    }
    if (!found) {
      if (fresh) break;
      reset(nullptr);
      fresh = true;
      curved = false;
      iter--;
      continue;
    }
    const double gain = fx - fn;
    if (gain < ftol) {
      // the last step kept, with no gradient there: nothing would use it
      x = xn;
      fx = fn;
      break;
    }
    // After the first gradient, one-sided differences where the start's
    // curvatures hold (all positive), central ones after a reset.
    const Vec gn = curved ? onesided(f, xn, fn, lo, hi, h, curv) : gradient(f, xn, fn, lo, hi, h);
    Vec s(n), y(n);
    double sy = 0.0;
    for (std::size_t i = 0; i < n; i++) {
      s[i] = xn[i] - x[i];
      y[i] = gn[i] - g[i];
      sy += s[i] * y[i];
    }
    x = xn;
    fx = fn;
    g = gn;
    if (sy > 1e-12) {
      // H := (I - rho s y') H (I - rho y s') + rho s s'
      const double rho = 1.0 / sy;
      Vec Hy(n, 0.0);
      for (std::size_t i = 0; i < n; i++)
        for (std::size_t j = 0; j < n; j++) Hy[i] += H[i][j] * y[j];
      double yHy = 0.0;
      for (std::size_t i = 0; i < n; i++) yHy += y[i] * Hy[i];
      for (std::size_t i = 0; i < n; i++)
        for (std::size_t j = 0; j < n; j++)
          H[i][j] += (1.0 + rho * yHy) * rho * s[i] * s[j] - rho * (Hy[i] * s[j] + s[i] * Hy[j]);
      fresh = false;
    }
  }
  return fx;
}

}  // namespace kw
