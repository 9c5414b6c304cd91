// The likelihood kernels: the loops over rate categories, site patterns and
// states behind every likelihood evaluation, for one state count, chosen
// once per engine context. This header is their interface; each instruction
// set has a file of its own (kernels_portable.cpp: plain C++ with the state
// count a compile-time constant, for the compiler to unroll and vectorise;
// kernels_avx2.cpp: AVX2, for the processors that have it, with the same
// results to the bit).
//
// Partials are blocks of numcats planes of `rows` rows of `stride` doubles,
// [category][pattern][state]: stride is the state count padded to a multiple
// of four, the padding entries are zero and stay zero, and every block starts
// on a 64-byte boundary, so that the rows fit whole vector registers.
// Partials of a pattern are held multiplied by 2^scale[pattern].
// Transition matrices are numcats planes of radix x radix entries,
// row-major; category likelihoods catlkl are [numcats][rows].
//
// A kernel works on the numptrn patterns of a range of the planes: every
// pointer to partials, category likelihoods, sum-table rows, leaf codes,
// scales, weights and invariable parts points at the range's first pattern,
// and the planes and sum-table rows keep the length of the whole (`rows`
// patterns). So several threads can work on ranges of one set of planes at
// once. A range starts at a multiple of four patterns.
#pragma once

#include <cstddef>

namespace kw {

struct EngineContext;
struct PatternView;

// Patterns whose partials fall below this in every category and state are
// rescaled.
constexpr double SCALETHRESHOLD = 0x1p-256;

// The state count padded to a multiple of four.
constexpr int padstates(int n) { return (n + 3) / 4 * 4; }

// The length of the rows of a sum table for numptrn patterns: a multiple of
// four.
constexpr std::size_t sumstride(int numptrn) { return static_cast<std::size_t>(padstates(numptrn)); }

// The sizes of the partial blocks of one context, and the range of patterns
// a kernel works on.
struct BlockShape {
  int numcats = 0;
  int numptrn = 0;  // the patterns of the range
  int radix = 0;
  int stride = 0;  // padstates(radix)
  int rows = 0;    // the patterns of a whole plane: numptrn for the whole
};

// The tables of the approximate quartet likelihood, in the workspace: for
// every pair of leaf states (radix + 1 codes each) the partials at one end
// of the internal branch, [pair][numcats * stride], first the pairs of the
// leaves 0 and 1, then those of the leaves 2 and 3; stamps tells which pairs
// are up to date: those stamped with stamp.
struct QuartetTables {
  double* pairs = nullptr;
  std::size_t rowlength = 0;
  int* stamps = nullptr;
  int* stamp = nullptr;
};

struct Kernels {
  int radix = 0;  // the state count these kernels are for

  // x[c][k] := column s of P[c] for the leaf state s = seq[k], all ones for
  // the unknown code.
  void (*tippartials)(const double* P, const char* seq, double* x, BlockShape d);
  // x[c][k] := P[c] y[c][k].
  void (*carrypartials)(const double* P, const double* y, double* x, BlockShape d);
  // x *= z element-wise and sx := sx + sz; a pattern whose largest entry
  // over categories and states falls below SCALETHRESHOLD is multiplied by
  // the power of two that brings that entry into [1, 2), its exponent raised.
  void (*multiplypartials)(double* x, int* sx, const double* z, const int* sz,
                           BlockShape d);
  // x *= the tip partials of seq under P (as tippartials writes them),
  // element-wise, with the rescaling of multiplypartials (the tip's
  // exponents are zero): the product without the tip partials stored.
  void (*multiplytip)(double* x, int* sx, const double* P, const char* seq, BlockShape d);
  // x := the tip partials of seq under P times z element-wise and sx := sz,
  // with the rescaling of multiplypartials: tippartials then
  // multiplypartials in one pass, x read never.
  void (*tipmultiply)(double* x, int* sx, const double* P, const char* seq, const double* z,
                      const int* sz, BlockShape d);
  // x := the tip partials of seq under P times those of seqq under Q and
  // sx := 0, with the rescaling of multiplypartials.
  void (*tiptip)(double* x, int* sx, const double* P, const char* seq, const double* Q,
                 const char* seqq, BlockShape d);
  // catlkl[c][k] := sum over i of pi_i a[c][k][i] b[c][k][i].
  void (*rootlkl)(const double* a, const double* b, const double* pi, double* catlkl,
                  BlockShape d);
  // catlkl[c][k] := sum over i of pi_i a[c][k][i] (sum over j of P_ij b[c][k][j]).
  void (*internallkl)(const double* P, const double* a, const double* b, const double* pi,
                      double* catlkl, BlockShape d);
  // catlkl[c][k] := sum over i of pi_i a[c][k][i] P_is for the leaf state
  // s = seq[k], or sum over i of pi_i a[c][k][i] for the unknown code.
  void (*externallkl)(const double* P, const double* a, const char* seq, const double* pi,
                      double* catlkl, BlockShape d);
  // The sum table of the branch between the partials a and b (both ends'
  // partials projected onto the eigenvectors): for every category c, state
  // m and pattern k, S[c * stride + m][k] := (sum over i of a[c][k][i]
  // Evecpi[i][m]) (sum over j of Ievc[m][j] b[c][k][j]), so that the
  // likelihood of pattern k in category c at length t is the sum over m of
  // S[c * stride + m][k] exp(Eval[m] r_c t). The rows are sumstride(rows)
  // long, patterns innermost; the rows of the padding states are not used.
  void (*sumtable)(const EngineContext& ctx, const double* a, const double* b, double* S,
                   BlockShape d);
  // The same with the leaf codes seq at the far end (Ievccodes[seq[k]]).
  void (*sumtabletip)(const EngineContext& ctx, const double* a, const char* seq, double* S,
                      BlockShape d);
  // catlkl[c][k] := sum over m of S[c * stride + m][k] E[c * stride + m].
  void (*sumcatlkl)(const double* S, const double* E, double* catlkl, BlockShape d);
  // With the three rows E0, E1, E2 of numcats * stride entries at E
  // (exp(x t), x exp(x t), x^2 exp(x t) for x = Eval[m] r_c): l_k, l'_k and
  // l''_k, the sums over c and m of S[c * stride + m][k] times each row,
  // give d1 := sum over k of weight[k] l'_k / (l_k + inv[k]) and
  // d2 := sum over k of weight[k] (l''_k / (l_k + inv[k]) - (l'_k / (l_k + inv[k]))^2);
  // l holds three rows of sumstride(rows) doubles of scratch, at the range.
  void (*sumderivatives)(const double* S, const double* E, const int* weight, const double* inv,
                         double* l, BlockShape d, double* d1, double* d2);
  // Log-likelihood over the patterns p (d.numptrn of them) of the quartet
  // whose leaves 0 and 1 meet at one end of the internal branch and leaves 2
  // and 3 at the other, from the transition matrices of its five branches
  // (P [branch * numcats + c], the external branches 0-3, then the internal
  // one), each transposed (P[i][j] at j * radix + i), and the leaves' codes.
  double (*quartetloglkl)(const EngineContext& ctx, const PatternView& p, BlockShape d,
                          const double* P, const char* const seq[4], QuartetTables& tables);
  // The transition matrices of quartetloglkl for the five branch lengths
  // len (the external branches 0-3, then the internal one) into P.
  void (*quartetmatrices)(const EngineContext& ctx, const double len[5], double* P);
};

// Of the kernels made for 2, 4, 16 and 20 states and for any count, those
// for radix states.
inline const Kernels& byradix(int radix, const Kernels& binary, const Kernels& nucleotides,
                              const Kernels& doublets, const Kernels& aminoacids, const Kernels& anycount) {
  switch (radix) {
    case 2: return binary;
    case 4: return nucleotides;
    case 16: return doublets;
    case 20: return aminoacids;
    default: return anycount;
  }
}

// The portable kernels for radix states: the reference.
const Kernels& portablekernels(int radix);

// The AVX2 kernels for radix states; only for a processor with AVX2
// (avx2available()).
const Kernels& avx2kernels(int radix);

// Whether the processor runs AVX2 instructions.
bool avx2available();

// The kernels k with the sum-table derivatives for AVX-512
// (kernels_avx512.cpp); only for a processor with AVX-512
// (avx512available()).
Kernels withavx512derivatives(const Kernels& k);
// Whether the processor runs AVX-512 (foundation) instructions.
bool avx512available();
// The vector kernels of this processor for radix states: AVX2's, with the
// derivatives for AVX-512 where it has it; only with AVX2 (avx2available()).
const Kernels& simdkernels(int radix);

// Whether the portable kernels are forced: by the environment variable
// KW_NOSIMD set to anything but "" or "0".
bool nosimdenv();

// The kernels an engine context uses for radix states: simdkernels where
// the processor has AVX2, unless nosimd is set or nosimdenv().
const Kernels& enginekernels(int radix, bool nosimd);

}  // namespace kw
