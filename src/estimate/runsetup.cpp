#include "estimate/runsetup.hpp"

#include "align/alignment.hpp"
#include "align/datatype.hpp"
#include "align/patterns.hpp"
#include "base/settings.hpp"
#include "likelihood/context.hpp"
#include "likelihood/distances.hpp"
#include "model/eigen.hpp"
#include "model/gamma.hpp"
#include "model/model.hpp"

namespace kw {

std::unique_ptr<Workspace> mlstart() {
  const int n = gettpmradix();
  model.tpmradix = n;
  patterns.Alias = new_ivector(alignment.Maxsite);
  evaluateseqs(model.Freqtpm.data(), n);
  Patterns& pt = patterns;
  countinformativesites(&pt.inform, &pt.fullinform, &pt.partinform, &pt.noninform,
                        &pt.varnoninform, &pt.constantgaps, &pt.constant, &pt.taxinform,
                        &pt.taxnoninform, n);
  tranprobmat();
  model.Rates = new_dvector(settings.numcats);
  updaterates();
  mlstate.Distanmat = new_dmatrix(alignment.Maxspc, alignment.Maxspc);
  auto ctx = makecontext(model, currentparameters(), mlstate.Distanmat, EigenSource::modelrecord);
  initdistan(*ctx, mlstate.Distanmat);
  return std::make_unique<Workspace>(std::move(ctx));
}

void mlfinish(std::unique_ptr<Workspace>& ws) {
  ws.reset();
  Patterns& pt = patterns;
  free_ivector(mlstate.bestrate);
  free_ivector(pt.Alias);
  free_cmatrix(pt.Seqpat);
  free_ivector(pt.constpat);
  free_ivector(pt.invpat);
  free_cvector(pt.invstate);
  free_ivector(pt.Weight);
  free_ulivector(pt.taxinform);
  free_ulivector(pt.taxnoninform);
  free_dmatrix(mlstate.Distanmat);
  free_dvector(model.Eval);
  free_dmatrix(model.Evec);
  free_dmatrix(model.Ievc);
  free_dvector(model.Rates);
}

}  // namespace kw
