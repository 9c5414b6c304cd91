// Maximum-likelihood estimation of the model parameters left to the data:
// the substitution process (TSparam, YRparam, the GTR rates) and the rate heterogeneity
// (fracinv, Geta), alternately, on the first user tree, on a neighbor-joining
// tree rebuilt from the latest distances, or on random quartets.
#pragma once

#include <vector>

#include "estimate/estimate.hpp"
#include "likelihood/distances.hpp"
#include "likelihood/workspace.hpp"
#include "model/model.hpp"

namespace kw {

// Both start from the run's distances Distanmat (those of ws's context) and
// leave there the distances under the settled parameters, with ws's
// context over them; the standard errors and means of the estimates go to
// est.
// Without a user tree: on the NJ tree of the latest distances (or on sampled
// quartets for the substitution process).
void estimateparametersnotree(Workspace& ws, Model& model, dmatrix& Distanmat, Estimates& est);
// On the first user tree, already read into ws.Ctree. Returns the tree's ML
// branch lengths under the settled parameters when an exact estimation
// optimised them (external branches first, then internal), else nothing.
// An exact estimation starts from the lengths start when it holds one for
// every branch (ML lengths under the parameters as they stand, as the
// model selection's fit of the chosen model leaves them), else from least
// squares.
std::vector<double> estimateparameterstree(Workspace& ws, Model& model, dmatrix& Distanmat,
                                           Estimates& est,
                                           const std::vector<double>& start = {});

// What an estimation works on: the run's main workspace (and its current
// tree), the run's model (settled with the estimates), where the errors of the estimates go, the parameters as they stand
// (those settled and the estimates so far), and the distances under them,
// which every new search of a distance starts from. Every trial value is
// evaluated against a trial context of its own, over these distances; the
// run's model and its context change only when an estimate is settled
// (the settings keep the values the user chose).
struct EstimationState {
  Workspace& ws;
  Model& model;
  Estimates& est;
  ModelParameters p;
  dmatrix D;
  PairTable pairs;  // the state pairs of the distances, counted once
  // Exact likelihoods: the current tree holds its ML lengths under the
  // parameters as they stand (the next search starts from them).
  bool warm = false;
};

// The estimates as they stand become the run's: the parameters of the
// run's model (with its eigensystem after the substitution parameters
// moved) and its rates, and the context of ws, over the estimation's
// distances.
void settle(EstimationState& e, bool substitution);

void optimseqevolparamstree(EstimationState& e);
// The GTR rates left to the data (G-T is the reference) on the current
// tree: all of them at once with the tree's lengths fixed, then the lengths
// again, until the log-likelihood gains less than 0.001.
void optimgtrrates(EstimationState& e);
// The standard errors of the estimated GTR rates from the curvature of the
// lnL in each rate alone at the current tree's lengths (conditional errors).
void gtrerrors(EstimationState& e);
// Whether any GTR rate is left to the data.
bool gtrestimated();
void optimseqevolparamsquart(EstimationState& e);
void optimrateparams(EstimationState& e);

// Tree objectives: minus the log-likelihood of the current tree with the
// parameter set to x (clamped to its range): approximate, at least-squares
// lengths from the distances recomputed under x; exact, at the tree's
// lengths as they stand.
double opttst(EstimationState& e, double x);
double optyrt(EstimationState& e, double x);
double optfi(EstimationState& e, double x);
double optge(EstimationState& e, double x);

// The four taxa of the quartet being sampled.
struct SampledQuartet {
  int qca = 0, qcb = 0, qcc = 0, qcd = 0;
};

// Quartet objectives: the same for the best topology of the sampled quartet.
double opttsq(EstimationState& e, const SampledQuartet& q, double x);
double optyrq(EstimationState& e, const SampledQuartet& q, double x);
// Recomputes the six distances among the sampled quartet's taxa (in e.D).
void distupdate(EstimationState& e, const SampledQuartet& q);
// The largest of the log-likelihoods of ab|cd, ac|bd and ad|bc.
double quartetml(Workspace& ws, int a, int b, int c, int d);

// A start of TSparam for nucleotides from their state pairs: the ratio
// kappa of the transition to the transversion rate under the K2P model
// (1980), pooled over the pairs whose differences are far from saturation
// (1 - 2P - Q and 1 - 2Q at least 0.25 for the proportions P of
// transitions and Q of transversions), as TSparam with YRparam (the A-G
// rate 4 TSparam / (YRparam + 1) = kappa), within TSparam's range; 0 when
// no pair tells (or the table is not held).
double transitionstart(const PairTable& pairs, double YRparam);

// Mean and standard error of the mean of n values (error 0 for one value).
void computestat(const double* values, int n, double* mean, double* se);

}  // namespace kw
