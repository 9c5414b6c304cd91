#include "likelihood/context.hpp"

#include <algorithm>

#include "align/alignment.hpp"
#include "align/patterns.hpp"
#include "base/settings.hpp"
#include "model/eigen.hpp"
#include "model/gamma.hpp"
#include "model/model.hpp"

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

ModelParameters currentparameters() {
  const Settings& s = settings;
  return {s.TSparam, s.YRparam, s.fracinv, s.Geta};
}

std::shared_ptr<const EngineContext> makecontext(const ModelParameters& p, const dmatrix& D,
                                                 EigenSource eigen) {
  const Settings& s = settings;
  const Model& m = model;
  const Patterns& pt = patterns;
  auto ctx = std::make_shared<EngineContext>();
  EngineContext& c = *ctx;
  c.tpmradix = m.tpmradix;
  c.doublets = (s.data_optn == 0 && s.SH_optn != 0) ? 1 : 0;
  c.Freqtpm = copyof(m.Freqtpm);
  if (eigen == EigenSource::modelrecord) {
    c.Eval = copyof(m.Eval);
    c.Evec = copyof(m.Evec);
    c.Ievc = copyof(m.Ievc);
  } else {
    const int n = m.tpmradix;
    c.Eval = new_dvector(n);
    c.Evec = new_dmatrix(n, n);
    c.Ievc = new_dmatrix(n, n);
    tranprobmat(c.Eval, c.Evec, c.Ievc, p.TSparam, p.YRparam);
  }
  c.numcats = s.numcats;
  c.fracinv = p.fracinv;
  updaterates(c.Rates, c.numcats, p.Geta, p.fracinv);
  c.sites = {alignment.Maxspc, alignment.Maxsite, pt.Numptrn, &pt.Seqpat, pt.Weight.data(),
             pt.constpat.data()};
  c.Distanmat = &D;
  c.shape = {c.numcats, pt.Numptrn, c.tpmradix, padstates(c.tpmradix)};
  c.kernels = &portablekernels(c.tpmradix);
  return ctx;
}

PatternView allpatterns(const EngineContext& ctx) {
  const SitePatterns& s = ctx.sites;
  return {s.Numptrn, s.Weight, s.constpat, (*s.Seqpat)[0]};
}

void tprobmtrx(const EngineContext& ctx, double* p, double t) {
  tprobmtrx(p, t, ctx.tpmradix, ctx.Eval, ctx.Evec, ctx.Ievc);
}

}  // namespace kw
