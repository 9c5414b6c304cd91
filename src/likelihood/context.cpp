/*
 * Assembles the record that likelihood evaluations read. makecontext copies frequencies and
 * eigensystem out of the model, or decomposes Q anew, and derives from them the leaf and frequency
 * tables of the branch objectives. The pattern view made by sitepatterns goes in whole, the
 * distances only by address. allpatterns and tprobmtrx then serve evaluations from the finished
 * record.
 */
#include "likelihood/context.hpp"

#include <algorithm>
#include <utility>

#include "align/alignment.hpp"
#include "align/patterns.hpp"
#include "base/settings.hpp"
#include "model/eigen.hpp"
#include "model/gamma.hpp"

namespace kw {

namespace {

dvector copyof(const dvector& v) {
  dvector c = new_dvector(v.size());
  std::copy(v.data(), v.data() + v.size(), c.data());
  return c;
}

dmatrix copyof(const dmatrix& m) {
  dmatrix c = new_dmatrix(m.rows(), m.cols());
  std::copy(m.data(), m.data() + m.rows() * m.cols(), c.data());
  return c;
}

}  // namespace

SitePatterns sitepatterns(const Alignment& al, std::shared_ptr<const Patterns> pt) {
  // p refers to the patterns themselves, not to the pointer pt, so the addresses taken through it
  // stay valid once pt has moved into the result.
  const Patterns& p = *pt;
  return {al.Maxspc,       al.Maxsite,        p.Numptrn,      &p.Seqpat,    p.Weight.data(),
          p.invpat.data(), p.invstate.data(), p.fracinvsites, std::move(pt),
          &al.Identif};
}

std::shared_ptr<const EngineContext> makecontext(const Model& m, const ModelParameters& p,
                                                 const dmatrix& D, EigenSource eigen,
                                                 const SitePatterns& sites) {
  auto ctx = std::make_shared<EngineContext>();
  EngineContext& c = *ctx;
  c.tpmradix = m.tpmradix;
  c.doublets = (m.kind.data_optn == 0 && m.kind.SH_optn != 0) ? 1 : 0;
  c.Freqtpm = copyof(m.Freqtpm);
  // The model's eigensystem fits only the substitution parameters it was made for; with others it
  // would give the transition matrices of another Q.
  if (eigen == EigenSource::model && samesubstitution(m.kind, p, m.params)) {
    c.Eval = copyof(m.Eval);
    c.Evec = copyof(m.Evec);
    c.Ievc = copyof(m.Ievc);
  } else {
    c.Eval = new_dvector(m.tpmradix);
    c.Evec = new_dmatrix(m.tpmradix, m.tpmradix);
    c.Ievc = new_dmatrix(m.tpmradix, m.tpmradix);
    tranprobmat(m, p, c.Eval, c.Evec, c.Ievc);
  }
  const int n = c.tpmradix;
  c.Evecpi = new_dmatrix(n, n);
  c.Ievccodes = new_dmatrix(n + 1, n);
  for (int i = 0; i < n; i++)
    for (int k = 0; k < n; k++) {
      c.Evecpi[i][k] = c.Freqtpm[i] * c.Evec[i][k];
      c.Ievccodes[i][k] = c.Ievc[k][i];
      // An unknown leaf admits each state, so its row is the sum of the state rows: with n = 4,
      // row 4 adds up rows 0 to 3. The sum relies on new_dmatrix handing out zeros.
      c.Ievccodes[n][k] += c.Ievc[k][i];
    }
  c.numcats = m.kind.numcats;
  c.fracinv = p.fracinv;
  updaterates(c.Rates, c.numcats, p.Geta, p.fracinv);
  c.sites = sites;
  c.Distanmat = &D;
  c.shape = {c.numcats, sites.Numptrn, c.tpmradix, padstates(c.tpmradix), sites.Numptrn};
  c.kernels = &enginekernels(c.tpmradix, settings.nosimd_optn != 0);
  return ctx;
}

PatternView allpatterns(const EngineContext& ctx) {
  const SitePatterns& s = ctx.sites;
  return {s.Numptrn, s.Weight, s.constpat, s.conststate};
}

void tprobmtrx(const EngineContext& ctx, double* p, double t) {
  tprobmtrx(p, t, ctx.tpmradix, ctx.Eval, ctx.Evec, ctx.Ievc);
}

}  // namespace kw
