// Substitution models: exchangeabilities of every model, frequencies from
// the data, the amino-acid model guess, the F84 conversion, doublet
// symmetrising and the expected ratios.
#pragma once

#include "base/arrays.hpp"

namespace kw {

// Fills the tpmradix x tpmradix symmetric exchangeability matrix R of the
// current model and the model's own frequency vector f.
void rtfdata(dmatrix& R, double* f);

// (Re)allocates and sets Freqtpm and Basecomp from Seqchar; Frequ_optn = 1.
void estimatebasefreqs();

// Resets the model settings to their automatic choice; for amino acids
// picks the matrix whose frequencies fit the data best.
void guessmodel();

// Converts tstvf84 into TSparam and YRparam.
void makeF84model();

void symdoublets();
void computeexpectations();

}  // namespace kw
