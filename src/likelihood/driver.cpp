#include "likelihood/driver.hpp"

#include <algorithm>

#include "likelihood/context.hpp"
#include "likelihood/kernels.hpp"

namespace kw {

namespace {

// ltprobr[c] := P(t * Rates[c]) for every category.
void setltprobr(Workspace& ws, double t) {
  const EngineContext& c = ws.ctx();
  for (int k = 0; k < c.numcats; k++) tprobmtrx(c, ws.ltprobr[k][0], t * c.Rates[k]);
}

}  // namespace

void appendproduct(Node* x, std::vector<PartialsOp>& ops) {
  for (Node* z = x->next; z->next != x; z = z->next)
    ops.push_back({PartialsOp::PRODUCT, x, z, 0.0});
}

void appendtip(Node* x, double length, std::vector<PartialsOp>& ops) {
  ops.push_back({PartialsOp::TIP, x, x->opposite, length});
}

void appendcarry(Node* x, double length, std::vector<PartialsOp>& ops) {
  ops.push_back({PartialsOp::CARRY, x, x->opposite->next, length});
}

void runpartials(Workspace& ws, const std::vector<PartialsOp>& ops) {
  const Kernels& k = *ws.ctx().kernels;
  const BlockShape& d = ws.shape;
  const double* P = ws.ltprobr.data();
  for (const PartialsOp& op : ops) {
    Node* x = op.x;
    const Node* y = op.y;
    switch (op.kind) {
      case PartialsOp::TIP:
        setltprobr(ws, op.length);
        k.tippartials(P, y->sequence, x->partials.data(), d);
        std::fill(x->scale.data(), x->scale.data() + d.numptrn, 0);
        break;
      case PartialsOp::CARRY:
        setltprobr(ws, op.length);
        k.carrypartials(P, y->partials.data(), x->partials.data(), d);
        std::copy(y->scale.data(), y->scale.data() + d.numptrn, x->scale.data());
        break;
      case PartialsOp::PRODUCT:
        k.multiplypartials(x->partials.data(), x->scale.data(), y->partials.data(), y->scale.data(),
                           d);
        break;
    }
  }
}

void rootcatlkl(Workspace& ws, Tree& tree, const Node* a, const Node* b) {
  const EngineContext& c = ws.ctx();
  c.kernels->rootlkl(a->partials.data(), b->partials.data(), c.Freqtpm.data(), tree.catlkl.data(),
                     ws.shape);
  for (int k = 0; k < ws.shape.numptrn; k++) tree.catlklscale[k] = a->scale[k] + b->scale[k];
}

void internalcatlkl(Workspace& ws, Tree& tree, double t) {
  setltprobr(ws, t);
  const EngineContext& c = ws.ctx();
  c.kernels->internallkl(ws.ltprobr.data(), ws.partiali->data(), ws.partialj->data(),
                         c.Freqtpm.data(), tree.catlkl.data(), ws.shape);
  for (int k = 0; k < ws.shape.numptrn; k++) tree.catlklscale[k] = ws.scalei[k] + ws.scalej[k];
}

void externalcatlkl(Workspace& ws, Tree& tree, double t) {
  setltprobr(ws, t);
  const EngineContext& c = ws.ctx();
  c.kernels->externallkl(ws.ltprobr.data(), ws.partiali->data(), ws.seqchi, c.Freqtpm.data(),
                         tree.catlkl.data(), ws.shape);
  for (int k = 0; k < ws.shape.numptrn; k++) tree.catlklscale[k] = ws.scalei[k];
}

double quartetloglkl(Workspace& ws, const Tree& tree) {
  const EngineContext& c = ws.ctx();
  const double len[5] = {tree.ebrnchp[0]->length, tree.ebrnchp[1]->length,
                         tree.ebrnchp[2]->length, tree.ebrnchp[3]->length,
                         tree.ibrnchp[0]->length};
  double* P = ws.qtprob.data();
  c.kernels->quartetmatrices(c, len, P);
  const char* const seq[4] = {tree.ebrnchp[0]->sequence, tree.ebrnchp[1]->sequence,
                              tree.ebrnchp[2]->sequence, tree.ebrnchp[3]->sequence};
  QuartetTables tables{ws.qpairs.data(), ws.qpairs.cols(), ws.qpairstamp.data(), &ws.qstamp};
  return c.kernels->quartetloglkl(c, ws.sites, ws.shape, P, seq, tables);
}

}  // namespace kw
