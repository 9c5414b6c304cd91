// The engine context: everything a likelihood evaluation reads of the model
// and of the data, and the kernels for its state count, in one record. A
// context is built by makecontext from a model value and the site patterns
// and is read-only afterwards, so any number of workspaces on any number of threads
// can evaluate against it at once, and two contexts (two models) can be
// evaluated side by side. Estimation tries a parameter value on a trial
// context of its own; the run's context is replaced only when an estimate
// is settled.
#pragma once

#include <memory>

#include "align/alignment.hpp"
#include "align/patterns.hpp"
#include "base/arrays.hpp"
#include "likelihood/kernels.hpp"
#include "model/model.hpp"

namespace kw {

// The site patterns as the engine reads them. The arrays belong to
// `patterns`, the patterns of the run's alignment, which every context over
// them keeps (a context rebuilt from bytes on another rank holds copies of
// the arrays instead, and no patterns).
struct SitePatterns {
  int Maxspc = 0;   // taxa: rows of Seqpat
  int Maxsite = 0;  // sites: the sum of the weights
  int Numptrn = 0;  // patterns
  const cmatrix* Seqpat = nullptr;  // [Maxspc][Numptrn] state codes
  const int* Weight = nullptr;      // [Numptrn] sites of each pattern
  // [Numptrn] 1 for a pattern whose known codes are all one state (it can
  // be an invariable site), with that state in conststate.
  const int* constpat = nullptr;
  const char* conststate = nullptr;
  // The sites whose pattern can be invariable, as a fraction of all sites:
  // the largest fraction of invariable sites the estimation may try.
  double fracinvsites = 0;
  std::shared_ptr<const Patterns> patterns;
  // The names of the taxa, the rows of Seqpat (the alignment's Identif,
  // which must outlive the context), for the writers of trees and quartet
  // lists; null in a context rebuilt from bytes on another rank.
  const cmatrix* Identif = nullptr;
};

// The engine's view of the patterns pt of the translated alignment al, with
// al's names.
SitePatterns sitepatterns(const Alignment& al, std::shared_ptr<const Patterns> pt);

// The patterns one evaluation runs over: all site patterns of the context,
// or the patterns of the four rows of a quartet (quartetpatterns.hpp). The
// invariable part of pattern k is fracinv times the frequency of
// conststate[k] where constpat[k] is 1, and 0 elsewhere.
struct PatternView {
  int Numptrn = 0;
  const int* Weight = nullptr;       // [Numptrn] sites of each pattern
  const int* constpat = nullptr;     // [Numptrn] 1: one known state in the whole alignment
  const char* conststate = nullptr;  // [Numptrn] that state
};

struct EngineContext {
  // The model: states, frequencies, eigensystem of Q, rate categories.
  int tpmradix = 0;
  int doublets = 0;  // 1 under the SH doublet model
  dvector Freqtpm;   // [tpmradix]
  dvector Eval;      // [tpmradix] eigenvalues of Q
  dmatrix Evec;      // [tpmradix][tpmradix] right eigenvectors, one per column
  dmatrix Ievc;      // inverse of Evec
  int numcats = 0;   // variable rate categories
  double fracinv = 0;
  dvector Rates;  // [numcats] relative rate of each category

  // The eigensystem as the sum tables of the branch objectives read it
  // (kernels.hpp): Evecpi[i][m] = Freqtpm[i] Evec[i][m], and for every leaf
  // code s the column s of Ievc, Ievccodes[s][m] = Ievc[m][s], with the sums
  // of the rows of Ievc for the unknown code tpmradix: [tpmradix + 1][tpmradix].
  dmatrix Evecpi;
  dmatrix Ievccodes;

  // The data: the site patterns, and the pairwise distances that the
  // least-squares branch lengths start from (a matrix of the caller's,
  // which must outlive the context).
  SitePatterns sites;
  const dmatrix* Distanmat = nullptr;

  // The sizes of the partial blocks, and the kernels that work on them.
  BlockShape shape;
  const Kernels* kernels = nullptr;
};

// Where a new context's eigensystem comes from: the model's own (made for
// its parameters, Model::params) when its substitution parameters are those
// given (else decomposed anew), or a new decomposition for the parameters
// given (which -printrmat lists).
enum class EigenSource { model, computed };

// Builds a context for model m with the parameters p: the state count, the
// kind and the frequencies of m; the eigensystem as eigen says; the rates
// of m's categories for p; over the site patterns sites and the distances
// D.
std::shared_ptr<const EngineContext> makecontext(const Model& m, const ModelParameters& p,
                                                 const dmatrix& D, EigenSource eigen,
                                                 const SitePatterns& sites);

// All site patterns of the context.
PatternView allpatterns(const EngineContext& ctx);

// P(t) of the context's model into the tpmradix x tpmradix block p.
void tprobmtrx(const EngineContext& ctx, double* p, double t);

}  // namespace kw
