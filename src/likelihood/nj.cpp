#include "likelihood/nj.hpp"

#include <algorithm>

#include "base/arrays.hpp"

namespace kw {

namespace {

void setlength(Node* x, double length) { x->length = x->opposite->length = length; }

}  // namespace

void njdistantree(Workspace& ws, Tree& tree) {
  const int n = ws.ctx().sites.Maxspc;
  const dmatrix& Distanmat = *ws.ctx().Distanmat;
  dmatrix D = new_dmatrix(n, n);
  for (int i = 0; i < n; i++)
    for (int l = 0; l < n; l++) D[i][l] = Distanmat[i][l];
  dvector r = new_dvector(n);
  // Slot k holds the record of cluster k that joins the next vertex ring;
  // null once the cluster has been merged into another slot.
  Vector<Node*> psotu(n, "psotu in njdistantree");
  for (int i = 0; i < n; i++) psotu[i] = tree.ebrnchp[i]->opposite;

  int f = n;
  double g = f - 2;
  int j = 0;
  while (f > 3) {
    for (int k = 0; k < n; k++) {
      if (psotu[k] == nullptr) continue;
      double sum = 0.0;
      for (int l = 0; l < n; l++)
        if (psotu[l] != nullptr) sum += D[k][l];
      r[k] = sum;
    }
    // Maximise v = (r[i] + r[l]) / g - D[i][l]; the first pair with the
    // largest value wins. Starting from the first pair (rather than from a
    // floor of -1) always joins two active clusters, also when every v is
    // -1 or less after reductions of strongly non-additive distances.
    int I = -1, L = -1;
    double best = 0.0;
    for (int i = 0; i < n - 1; i++) {
      if (psotu[i] == nullptr) continue;
      for (int l = i + 1; l < n; l++) {
        if (psotu[l] == nullptr) continue;
        double v = (r[i] + r[l]) / g - D[i][l];
        if (I < 0 || v > best) {
          I = i;
          L = l;
          best = v;
        }
      }
    }
    // The new vertex: the lower end of internal branch j, then both clusters.
    Node* s = tree.ibrnchp[j];
    s->next = psotu[I];
    psotu[I]->next = psotu[L];
    psotu[L]->next = s;
    const double lI = 0.5 * (D[I][L] + r[I] / g - r[L] / g);
    const double lL = D[I][L] - lI;
    setlength(psotu[I], lI);
    setlength(psotu[L], lL);
    for (int k = 0; k < n; k++) {
      if (psotu[k] == nullptr || k == I || k == L) continue;
      D[I][k] = D[k][I] = 0.5 * (D[I][k] + D[L][k] - D[I][L]);
    }
    D[I][I] = 0.0;
    psotu[I] = s->opposite;
    psotu[L] = nullptr;
    f--;
    g -= 1.0;
    j++;
  }

  // The last three clusters a < b < c form the central vertex.
  int last[3], m = 0;
  for (int k = 0; k < n; k++)
    if (psotu[k] != nullptr) last[m++] = k;
  const int a = last[0], b = last[1], c = last[2];
  const double la = 0.5 * (D[a][b] + D[a][c] - D[b][c]);
  setlength(psotu[a], la);
  setlength(psotu[b], D[a][b] - la);
  setlength(psotu[c], D[a][c] - la);
  psotu[a]->next = psotu[b];
  psotu[b]->next = psotu[c];
  psotu[c]->next = psotu[a];
  tree.root = psotu[c];
}

void njtree(Workspace& ws) {
  usefulltree(ws, MLNJTREE);
  Tree& t = *ws.Ctree;
  njdistantree(ws, t);
  // The walk visits the upper end of every internal branch once its subtree
  // is done, in the order in which the groups close in the tree's text.
  const int n = ws.Numspc;
  int j = 0;
  walktree(t, [&](Node* x, bool external) {
    if (external) return;
    Node* lower = x->opposite;
    t.ibrnchp[j] = lower;
    lower->number = x->number = j++;
    std::fill(lower->paths, lower->paths + n, 0);
    for (Node* c = lower->next; c != lower; c = c->next)
      for (int i = 0; i < n; i++)
        if (c->paths[i] == 1) lower->paths[i] = 1;
  });
}

}  // namespace kw
