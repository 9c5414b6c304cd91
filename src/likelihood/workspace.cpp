#include "likelihood/workspace.hpp"

#include "align/alignment.hpp"
#include "align/datatype.hpp"
#include "align/patterns.hpp"
#include "base/settings.hpp"
#include "likelihood/distances.hpp"
#include "model/eigen.hpp"
#include "model/gamma.hpp"
#include "model/model.hpp"

namespace kw {

MLState mlstate;

Workspace::Workspace()
    : ltprobr(new_dcube(settings.numcats, model.tpmradix, model.tpmradix)),
      qtprob(new_dcube(5 * settings.numcats, model.tpmradix, model.tpmradix)),
      qpairs(new_dmatrix(2 * (model.tpmradix + 1) * (model.tpmradix + 1),
                         static_cast<std::size_t>(settings.numcats) * model.tpmradix)),
      qpairstamp(new_ivector(2 * (model.tpmradix + 1) * (model.tpmradix + 1))) {
  usequartet(*this);
}

void usequartet(Workspace& ws) {
  if (ws.mlmode == MLQUARTET) return;
  free_tree(ws.Ctree);
  ws.Ctree = new_quartet(patterns.Numptrn, patterns.Seqpat);
  ws.Numbrnch = 5;
  ws.Numibrnch = 1;
  ws.Numspc = 4;
  ws.mlmode = MLQUARTET;
}

void usefulltree(Workspace& ws, int kind) {
  if (ws.mlmode == kind) return;
  free_tree(ws.Ctree);
  const int n = alignment.Maxspc;
  ws.Ctree = new_tree(n, patterns.Numptrn, patterns.Seqpat);
  ws.Numbrnch = 2 * n - 3;
  ws.Numibrnch = n - 3;
  ws.Numspc = n;
  ws.mlmode = kind;
}

void make_quartet(Workspace& ws, int a, int b, int c, int d) {
  Tree& t = *ws.Ctree;
  const int taxa[4] = {a, b, c, d};
  for (int i = 0; i < 4; i++) t.ebrnchp[i]->sequence = patterns.Seqpat[taxa[i]];
  const dmatrix& D = mlstate.Distanmat;
  int k = 0;
  for (int i = 1; i < 4; i++)
    for (int j = 0; j < i; j++) t.Distanvec[k++] = D[taxa[i]][taxa[j]];
}

std::unique_ptr<Workspace> mlstart() {
  const int n = gettpmradix();
  model.tpmradix = n;
  model.Eval = new_dvector(n);
  model.Evec = new_dmatrix(n, n);
  model.Ievc = new_dmatrix(n, n);
  patterns.Alias = new_ivector(alignment.Maxsite);
  evaluateseqs();
  mlstate.bestrate = new_ivector(patterns.Numptrn);
  tranprobmat();
  model.Rates = new_dvector(settings.numcats);
  updaterates();
  mlstate.Distanmat = new_dmatrix(alignment.Maxspc, alignment.Maxspc);
  initdistan();
  return std::make_unique<Workspace>();
}

void mlfinish(std::unique_ptr<Workspace>& ws) {
  ws.reset();
  Patterns& pt = patterns;
  free_ivector(mlstate.bestrate);
  free_ivector(pt.Alias);
  free_cmatrix(pt.Seqpat);
  free_ivector(pt.constpat);
  free_ivector(pt.Weight);
  free_dmatrix(mlstate.Distanmat);
  free_dvector(model.Eval);
  free_dmatrix(model.Evec);
  free_dmatrix(model.Ievc);
  free_dvector(model.Rates);
}

}  // namespace kw
