#include "likelihood/context.hpp"

#include <algorithm>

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

std::shared_ptr<const EngineContext> makecontext(const Model& m, const ModelParameters& p,
                                                 const dmatrix& D, EigenSource eigen) {
  const Patterns& pt = patterns;
  auto ctx = std::make_shared<EngineContext>();
  EngineContext& c = *ctx;
  c.tpmradix = m.tpmradix;
  c.doublets = (m.kind.data_optn == 0 && m.kind.SH_optn != 0) ? 1 : 0;
  c.Freqtpm = copyof(m.Freqtpm);
  if (eigen == EigenSource::modelrecord && samesubstitution(m.kind, p, m.params)) {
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
      c.Ievccodes[n][k] += c.Ievc[k][i];
    }
  c.numcats = m.kind.numcats;
  c.fracinv = p.fracinv;
  updaterates(c.Rates, c.numcats, p.Geta, p.fracinv);
  c.sites = {alignment.Maxspc, alignment.Maxsite, pt.Numptrn, &pt.Seqpat, pt.Weight.data(),
             pt.invpat.data(), pt.invstate.data()};
  c.Distanmat = &D;
  c.shape = {c.numcats, pt.Numptrn, c.tpmradix, padstates(c.tpmradix), pt.Numptrn};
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
