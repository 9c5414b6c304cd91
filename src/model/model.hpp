// The substitution model: which model (its kind), the number of states,
// the frequencies, the parameters, the eigensystem of the rate matrix and
// the rate categories for them. The run owns its model, made where the
// data are read and settled by the estimation; it is read-only while
// likelihoods are evaluated. The candidates of the model selection are
// values of their own.
#pragma once

#include "base/arrays.hpp"

namespace kw {

// The parameters that estimation varies, in the units of the settings.
struct ModelParameters {
  double TSparam = 0, YRparam = 0;  // transition parameters (HKY, TN, doublets)
  double fracinv = 0, Geta = 0;     // invariable fraction, Gamma parameter
  // GTR: the rates A-C, A-G, A-T, C-G, C-T, G-T
  double GTRrates[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
};

// The parameters the settings give the run: the user's values, with a
// given invariable fraction of more than 0.99 taken as 0.99 (the largest
// the likelihood admits).
ModelParameters currentparameters();

// Which substitution model and how many rate categories.
struct ModelKind {
  int data_optn = 0;  // 0 nucleotides, 1 amino acids, 2 binary
  int SH_optn = 0;    // nucleotides: the doublet model
  int GTR_optn = 0;   // nucleotides: rates of their own (else those of TSparam, YRparam)
  int aamodel = 0;    // amino acids: 0 Dayhoff, 1 JTT, 2 mtREV24, 3 BLOSUM62, 4 VT, 5 WAG, 6 cpREV45
  int numcats = 1;    // variable rate categories
};

// The kind the settings choose now.
ModelKind currentkind();
// The number of states of a kind: 4 nucleotides, 16 doublets, 20 amino
// acids, 2 binary states.
int statesof(const ModelKind& k);

struct Model {
  ModelKind kind;
  int tpmradix = 0;      // number of states (gettpmradix)
  dvector Freqtpm;       // [tpmradix] equilibrium frequencies
  imatrix Basecomp;      // [Maxspc][tpmradix] per sequence state counts
  double tstvratio = 0;  // expected transition/transversion ratio of the fitted model
  double yrtsratio = 0;  // expected pyrimidine/purine transition ratio

  // The run's parameters, the one copy the engine's contexts are made from
  // and the report prints: the eigensystem and the rates are for them.
  ModelParameters params;
  dvector Eval;  // [tpmradix] eigenvalues of Q
  dmatrix Evec;  // [tpmradix][tpmradix] right eigenvectors, one per column
  dmatrix Ievc;  // inverse of Evec

  dvector Rates;  // [numcats] relative rate of each variable category
};

// m's kind and parameters as the settings give them (what the user chose).
void startmodel(Model& m);

// Whether a and b agree in the substitution parameters of kind k (so that
// the eigensystem for one is that for the other): the transition
// parameters of HKY and TN, the rates of GTR, the transition parameter of
// the doublets; the amino-acid and binary models have none.
bool samesubstitution(const ModelKind& k, const ModelParameters& a, const ModelParameters& b);

}  // namespace kw
