// Maximum-likelihood estimation of the model parameters left to the data:
// the substitution process (TSparam, YRparam) and the rate heterogeneity
// (fracinv, Geta), alternately, on the first user tree, on a neighbor-joining
// tree rebuilt from the latest distances, or on random quartets.
#pragma once

#include <cstdio>

#include "likelihood/workspace.hpp"

namespace kw {

// Without a user tree; mode is the length selector of the NJ tree writer.
void estimateparametersnotree(Workspace& ws, int mode);
// On the first user tree, already read into ws.Ctree.
void estimateparameterstree(Workspace& ws);

void optimseqevolparamstree(Workspace& ws);
void optimseqevolparamsquart(Workspace& ws);
void optimrateparams(Workspace& ws);

// Tree objectives: minus the log-likelihood of the current tree with the
// parameter set to x (clamped to its range).
double opttst(Workspace& ws, double x);
double optyrt(Workspace& ws, double x);
double optfi(Workspace& ws, double x);
double optge(Workspace& ws, double x);

// The four taxa of the quartet being sampled.
struct SampledQuartet {
  int qca = 0, qcb = 0, qcc = 0, qcd = 0;
};

// Quartet objectives: the same for the best topology of the sampled quartet.
double opttsq(Workspace& ws, const SampledQuartet& q, double x);
double optyrq(Workspace& ws, const SampledQuartet& q, double x);
// Recomputes the six distances among the sampled quartet's taxa.
void distupdate(Workspace& ws, const SampledQuartet& q);
// The largest of the log-likelihoods of ab|cd, ac|bd and ad|bc.
double quartetml(Workspace& ws, int a, int b, int c, int d);

// Mean and standard error of the mean of n values (error 0 for one value).
void computestat(const double* values, int n, double* mean, double* se);

}  // namespace kw
