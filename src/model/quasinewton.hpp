// A quasi-Newton minimiser of a smooth function of a few variables within
// bounds: BFGS updates of the inverse Hessian (1970), gradients by central
// differences, a backtracking line search, steps projected into the box. The
// inverse Hessian starts from the second differences of the first gradient;
// later gradients are one-sided, corrected by those curvatures.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

namespace kw {

// Minimises f over the box [lo, hi] from x (changed in place), until an
// iteration lowers f by less than ftol, or a step would by its quadratic
// model, or maxiter iterations ran. Differences take steps h (one-sided at
// a bound); steps move no variable by more than 1. fx, when given, is f at
// x (inside the box), which is then not evaluated again. Returns f at the
// final x.
double quasinewtonmin(const std::function<double(const std::vector<double>&)>& f,
                      std::vector<double>& x, const std::vector<double>& lo,
                      const std::vector<double>& hi, double h, double ftol, int maxiter,
                      double fx = std::nan(""));

}  // namespace kw
