// Model selection: every candidate model of the data type fitted on the tree
// the estimation uses (the first user tree, else the neighbor-joining tree
// of the run's distances), with ML branch lengths and all its free
// parameters, and the best by AIC, AICc or BIC (1973, 1989, 1978) chosen
// for the rest of the run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "likelihood/workspace.hpp"
#include "parallel/executor.hpp"
#include "parallel/runinputs.hpp"

namespace kw {

// The criteria, as settings.modelselect_optn holds them (0: no selection).
enum ModelCriterion { MSNONE = 0, MSAIC = 1, MSAICC = 2, MSBIC = 3 };
const char* criterionname(int criterion);

// One candidate: the substitution model, the frequencies, the rate model.
struct ModelCandidate {
  int model = 0;           // nucleotides: 0 JC69, 1 F81, 2 K2P, 3 HKY, 4 TN, 5 GTR;
                           // amino acids: the table (0 Dayhoff ... 6 cpREV); binary: 0
  bool datafreqs = false;  // frequencies counted from the data (else equal or the model's)
  int rates = 0;           // 0 uniform, 1 + invariable, 2 + Gamma, 3 + invariable + Gamma
  int ncat = 1;            // Gamma categories
};

// The candidates of the data type (0 nucleotides, 1 amino acids, 2 binary),
// Gamma with ncat categories.
std::vector<ModelCandidate> modelcandidates(int data_optn, int ncat);
// Its name as other programs write it ("HKY+F+I+G4", "WAG", "JC2+F").
std::string candidatename(const ModelCandidate& c, int data_optn);
// Its free parameters on a tree of n taxa: 2n - 3 branches, the frequencies
// (3, 19 or 1 when counted from the data), the exchangeabilities, the Gamma
// shape and the invariable fraction.
int freeparameters(const ModelCandidate& c, int data_optn, int n);

struct CandidateFit {
  ModelCandidate candidate;
  std::string name;
  double lnl = 0;
  int k = 0;                      // free parameters
  double aic = 0, aicc = 0, bic = 0;
  double weight = 0;              // Akaike weight under the criterion
  // the estimates
  double TSparam = 0, YRparam = 0, fracinv = 0, Geta = 0;
  double GTRrates[6] = {1, 1, 1, 1, 1, 1};
  std::vector<double> lengths;  // the tree's ML lengths, external branches first
};

struct ModelSelection {
  int criterion = MSNONE;
  int sites = 0;  // the sample size
  bool usertree = false;
  std::vector<CandidateFit> fits;  // sorted by the criterion, best first
};

// AIC, AICc and BIC of every fit for the sample size, the weights under the
// criterion, and the fits sorted by it (stable: equal values keep their
// order). Stops the run with status 1 when AICc is asked for and a
// candidate has n - k - 1 <= 0.
void rankfits(ModelSelection& ms);

// Fits every candidate on the tree (the first user tree when the user trees
// are evaluated with the estimation on the first, else the NJ tree of the
// run's distances) and ranks them. Every candidate is a model value of its
// own, evaluated on ws against contexts of its own; the settings and the
// run's model stay as they are. ws's current tree is left to the caller.
ModelSelection selectmodel(const RunInputs& in, Workspace& ws, Executor& exec);

// The run goes on under the chosen model of ms (its first fit): the
// settings' choice of model and of the parameters the run estimates, with
// exact likelihoods (approxp_optn 0); the run's model (its kind, its
// frequencies and the fit's estimates as its parameters, from which the
// run's estimation starts) and ws's context with it; the run's distances D
// recomputed under it.
void usechosenmodel(const ModelSelection& ms, Model& model, Workspace& ws, dmatrix& D);

// The table of the fits: the report's section and the tab-separated file.
void writemodeltable(std::FILE* fp, const ModelSelection& ms);
void writemodelsfile(std::FILE* fp, const ModelSelection& ms);

}  // namespace kw
