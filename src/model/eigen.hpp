// Rate matrix of the current model, its eigensystem, and the transition
// probabilities P(t) computed from it.
//
// Q is normalised to a mean rate of 0.01 (one expected substitution per 100
// sites per time unit), so a branch length of 1 means 0.01 substitutions per
// site. The models are reversible and the frequencies positive (they are
// conditioned before the eigensystem is built), so Q is similar to a
// symmetric matrix and has real eigenvalues.
#pragma once

#include <cstdio>

#include "base/arrays.hpp"
#include "model/model.hpp"

namespace kw {

// Largest number of states of any model (amino acids).
constexpr int maxtpmradix = 20;

// The eigensystem of model m (its kind and frequencies) with the
// parameters p into Eval, Evec and Ievc (allocated by the caller):
// eigensystem, inversion of the eigenvectors, check of the inverse.
void tranprobmat(const Model& m, const ModelParameters& p, dvector& Eval, dmatrix& Evec,
                 dmatrix& Ievc);

// Model m's eigensystem for its kind and its parameters m.params (whose
// restricted GTR rates follow the transition parameters first).
void tranprobmat(Model& m);

// Eigenvalues (eval, [tpmradix]) and right eigenvectors (columns of evec,
// [tpmradix][tpmradix]; both allocated by the caller) of the rate matrix of
// model m with the parameters p, whose exchangeabilities come from rtfdata.
// Warns if an eigenpair misses the eigenvalue equation; a failed
// decomposition is an internal error (B) that ends the run.
void eigensystem(const Model& m, const ModelParameters& p, dvector& eval, dmatrix& evec);

// The same for a given symmetric exchangeability matrix R (zero diagonal),
// under the frequencies of m; R is turned into Q on the way. With
// printrmatr_optn set, R and Q are listed on standard output.
void ratematrixeigensystem(const Model& m, dmatrix& R, dvector& eval, dmatrix& evec);

// Turns the exchangeabilities m (in place) into the rate matrix Q under the
// frequencies of md, scaled to a mean rate of 0.01; rows of Q sum to zero.
void onepamratematrix(const Model& md, dmatrix& m);

// Inverts the n x n matrix a into inv (a is left unchanged) by LU
// decomposition with scaled partial pivoting. A row of zeros is an internal
// error (C) that ends the run.
void luinverse(const dmatrix& a, dmatrix& inv, int n);

// Warns once if evec times ievc is not the identity within 1e-5.
void checkevector(const dmatrix& evec, const dmatrix& ievc, int n);

// Lists a tpmradix x tpmradix matrix of md's states: flag 0 the entries,
// flag 1 each entry times the frequency of its row; with the off-diagonal
// row sums and total.
void printratematrix(std::FILE* fp, const Model& md, const dmatrix& m, int flag);

// Writes P(t) of the eigensystem Eval, Evec, Ievc of n states into the n x n
// row-major block p: p[i*n + j] is the probability of state j after a branch
// of length t starting in state i. Allocates nothing and writes nothing
// else, so it may run on several threads at once.
void tprobmtrx(double* p, double t, int n, const dvector& Eval, const dmatrix& Evec,
               const dmatrix& Ievc);

}  // namespace kw
