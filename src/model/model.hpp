// The substitution model in force: number of states, frequencies, the
// eigensystem of the rate matrix and the rate categories. One process-wide
// instance; read-only while likelihoods are evaluated.
#pragma once

#include "base/arrays.hpp"

namespace kw {

struct Model {
  int tpmradix = 0;      // number of states (gettpmradix)
  dvector Freqtpm;       // [tpmradix] equilibrium frequencies
  imatrix Basecomp;      // [Maxspc][tpmradix] per sequence state counts
  double tstvratio = 0;  // expected transition/transversion ratio of the fitted model
  double yrtsratio = 0;  // expected pyrimidine/purine transition ratio

  dvector Eval;  // [tpmradix] eigenvalues of Q
  dmatrix Evec;  // [tpmradix][tpmradix] right eigenvectors, one per column
  dmatrix Ievc;  // inverse of Evec

  dvector Rates;  // [numcats] relative rate of each variable category
};

extern Model model;

}  // namespace kw
