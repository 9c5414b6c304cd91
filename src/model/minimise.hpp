// Minimisers of a function of one real variable within bounds (parabolic
// interpolation with golden-section steps, no derivatives, 1973), with a
// curvature estimate at the minimum; Newton steps for objectives whose
// first two derivatives are at hand; and an alternating minimiser of two
// parameters.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>

namespace kw {

// A non-owning, non-allocating reference to a callable double(double): a
// lambda (with whatever it captures) or a plain function. It must not outlive
// the callable, so take it only as a parameter.
class Objective {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Objective> &&
             std::is_invocable_r_v<double, F&, double>)
  Objective(F&& f) noexcept {  // implicit: call sites pass lambdas and functions
    using T = std::remove_reference_t<F>;
    if constexpr (std::is_function_v<T>) {
      fn_ = &f;
      call_ = [](const Objective& o, double x) -> double { return o.fn_(x); };
    } else if constexpr (std::is_pointer_v<std::remove_cvref_t<F>> &&
                         std::is_function_v<std::remove_pointer_t<std::remove_cvref_t<F>>>) {
      fn_ = f;
      call_ = [](const Objective& o, double x) -> double { return o.fn_(x); };
    } else {
      obj_ = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
      call_ = [](const Objective& o, double x) -> double {
        return static_cast<double>(std::invoke(*static_cast<T*>(o.obj_), x));
      };
    }
  }

  double operator()(double x) const { return call_(*this, x); }

 private:
  union {
    void* obj_;
    double (*fn_)(double);
  };
  double (*call_)(const Objective&, double);
};

// A non-owning, non-allocating reference to a callable
// void(double x, double& d1, double& d2) that gives the first and second
// derivative of an objective at x. Like Objective, only as a parameter.
class Slopes {
 public:
  template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, Slopes> &&
             std::is_invocable_v<F&, double, double&, double&>)
  Slopes(F&& f) noexcept  // implicit: call sites pass lambdas
      : obj_(const_cast<void*>(static_cast<const void*>(std::addressof(f)))),
        call_([](void* o, double x, double& d1, double& d2) {
          std::invoke(*static_cast<std::remove_reference_t<F>*>(o), x, d1, d2);
        }) {}

  void operator()(double x, double& d1, double& d2) const { call_(obj_, x, d1, d2); }

 private:
  void* obj_;
  void (*call_)(void*, double, double&, double&);
};

// Minimises a smooth objective within [xmin, xmax] (0 < xmin) from xguess
// by Newton steps on its derivative, inside the interval known to hold the
// minimum: where the derivative is positive the minimum lies below, where
// it is negative above. A step that would leave that interval, or one taken
// where the curvature is not positive, goes to a bound the first time and
// to the interval's geometric middle after that. Stops when a step moves by
// at most tol * x, or at a bound whose derivative points outwards, or after
// 100 steps. Returns the minimiser; writes the second derivative at the
// last point evaluated (a step of at most tol * x from it) to curv.
double newtonmin(Slopes df, double& curv, double xmin, double xguess, double xmax, double tol);

// Minimises f over [min(ax, cx), max(ax, cx)] from the point bx, with
// fa = f(ax), fb = f(bx), fc = f(cx) already known; tol is the relative
// tolerance. Returns the abscissa of the minimum, writes f there to fxmin,
// the second derivative of f there to curv, and 1 to converged (0 when the
// 100 iterations ran out).
double brent(Objective f, double& fxmin, double& curv, int& converged, double ax, double bx,
             double cx, double tol, double fa, double fb, double fc);

// Minimises f within [xmin, xmax] starting from xguess: first on a small
// interval around the guess, widened to the bounds when it does not enclose
// a minimum. Returns the minimiser, writes f there to fxmin and the curvature
// to curv.
double onedimenmin(Objective f, double& fxmin, double& curv, double xmin, double xguess,
                   double xmax, double tol);

// Alternating minimisation of two parameters sharing one likelihood. Where
// optk is nonzero, xk is improved within [mink, maxk] by minimising fk, and
// sek receives its standard error from the curvature (maxk where the
// curvature is too small to tell).
void twodimenmin(int opt1, double& x1, Objective f1, double& se1, int opt2, double& x2,
                 double tol, double min1, double max1, double min2, double max2, Objective f2,
                 double& se2);

}  // namespace kw
