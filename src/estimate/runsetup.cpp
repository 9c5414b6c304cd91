/*
 * Sets a run up in dependency order: site patterns first, then the model and its rates, then a
 * context over the newly allocated distance matrix, which initdistan fills through that same
 * context before the workspace takes it over.
 */
#include "estimate/runsetup.hpp"

#include <utility>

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

std::unique_ptr<Workspace> mlstart(const Alignment& al, MLState& ml, Model& model) {
  const int n = gettpmradix();
  model.tpmradix = n;
  auto patterns = std::make_shared<Patterns>();
  Patterns& pt = *patterns;
  pt.Alias = new_ivector(al.Maxsite);
  evaluateseqs(al, model.Freqtpm.data(), n, pt);
  countinformativesites(al, &pt.inform, &pt.fullinform, &pt.partinform, &pt.noninform,
                        &pt.varnoninform, &pt.constantgaps, &pt.constant, &pt.taxinform,
                        &pt.taxnoninform, n);
  startmodel(model);
  tranprobmat(model);
  model.Rates = new_dvector(model.kind.numcats);
  updaterates(model);
  ml.Distanmat = new_dmatrix(al.Maxspc, al.Maxspc);
  // The pattern pointer is given up here, so whatever is written through pt has to come before
  // this call.
  auto ctx = makecontext(model, model.params, ml.Distanmat, EigenSource::model,
                         sitepatterns(al, std::move(patterns)));
  initdistan(*ctx, ml.Distanmat, settings.numthreads);
  return std::make_unique<Workspace>(std::move(ctx));
}

// Leaves the caller's pointer null, so a second call does nothing.
void mlfinish(std::unique_ptr<Workspace>& ws) { ws.reset(); }

}  // namespace kw
