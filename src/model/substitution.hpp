// Substitution models: exchangeabilities of every model, frequencies from
// the data, the amino-acid model guess, the F84 conversion, doublet
// symmetrising and the expected ratios.
#pragma once

#include "align/alignment.hpp"
#include "base/arrays.hpp"
#include "model/model.hpp"

namespace kw {

// Name and literature reference of the SH doublet model (1999), as the menu
// and the report show it.
inline constexpr const char* SHmodellabel = "SH (doublet model, 1999)";

// Fills the exchangeability matrix R (at least n x n, n the number of states
// of kind k) symmetric with a zero diagonal, and f[0..n-1] with the
// frequencies the model definition carries. The model is that of k, with
// the transition parameters of p (HKY, TN and the doublet model) and, for
// GTR, its six rates A-C, A-G, A-T, C-G, C-T, G-T; nothing is written
// anywhere else.
void rtfdata(const ModelKind& k, dmatrix& R, double* f, const ModelParameters& p);

// HKY and TN are GTR models with restricted rates: sets the GTR rates of p
// to those of its TSparam and YRparam, as the report shows them, when kind
// k is one of them. A GTR model keeps its own rates; other data types are
// left alone.
void restrictgtrrates(const ModelKind& k, ModelParameters& p);

// The empirical amino-acid models: the 190 upper-triangle exchangeabilities
// into R and the 20 model frequencies into f.
void dyhfdata(dmatrix& R, double* f);     // Dayhoff (1978)
void jttdata(dmatrix& R, double* f);      // JTT (1992)
void mtrevdata(dmatrix& R, double* f);    // mtREV24 (1996)
void blosum62data(dmatrix& R, double* f); // BLOSUM62 (1992)
void vtmvdata(dmatrix& R, double* f);     // VT (2000)
void wagdata(dmatrix& R, double* f);      // WAG (2001)
void cprev45data(dmatrix& R, double* f);  // cpREV45 (2000)

// (Re)allocates and sets m.Freqtpm and m.Basecomp from al.Seqchar,
// optionally writing the per-site frequencies to outsitefreqsname;
// Frequ_optn = 1.
void estimatebasefreqs(const Alignment& al, Model& m);

// Resets the model settings to their automatic choice; for amino acids
// picks the matrix whose frequencies (m.Freqtpm) fit the data best.
void guessmodel(const Model& m);

// Converts tstvf84 into TSparam and YRparam for m's frequencies (or reports why not and sets
// tstvf84 to 0).
void makeF84model(const Model& m);

// Doublet data with sym_optn: each doublet and its reverse get the mean
// frequency and composition.
// After reading: guesses the data type, translates the alignment al,
// estimates the frequencies, guesses the model and keeps the guess so that
// the menu can return to it.
void guessdataandmodel(Alignment& al, Model& m);

void symdoublets(Model& m);

// m's tstvratio and yrtsratio: the nucleotide or doublet model in force.
void computeexpectations(Model& m);

}  // namespace kw
