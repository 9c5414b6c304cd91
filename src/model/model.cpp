/*
 * Copies the model choice and its starting parameters from the global settings into plain values,
 * and answers small questions about them: how many states a kind has and whether two parameter
 * sets share an eigensystem.
 */
#include "model/model.hpp"

#include "base/settings.hpp"

namespace kw {

ModelParameters currentparameters() {
  const Settings& s = settings;
  ModelParameters p{s.TSparam, s.YRparam, s.fracinv, s.Geta,
                    {s.GTR_ACrate, s.GTR_AGrate, s.GTR_ATrate, s.GTR_CGrate, s.GTR_CTrate,
                     s.GTR_GTrate}};
  if ((s.rhetmode == 2 || s.rhetmode == 3) && !s.fracinv_optim && p.fracinv > 0.99)
    p.fracinv = 0.99;
  return p;
}

// With no other table flag set aamodel falls through to 5, without wag_optn being read; with
// several set, the first in the chain wins.
ModelKind currentkind() {
  const Settings& s = settings;
  ModelKind k;
  k.data_optn = s.data_optn;
  k.SH_optn = s.SH_optn;
  k.GTR_optn = s.GTR_optn;
  // The first table chosen, in the order the menu's flags were always read.
  k.aamodel = s.Dayhf_optn      ? 0
              : s.Jtt_optn      ? 1
              : s.blosum62_optn ? 3
              : s.mtrev_optn    ? 2
              : s.cprev_optn    ? 6
              : s.vtmv_optn     ? 4
                                : 5;
  k.numcats = s.numcats;
  return k;
}

void startmodel(Model& m) {
  m.kind = currentkind();
  m.params = currentparameters();
}

int statesof(const ModelKind& k) {
  switch (k.data_optn) {
    case 1: return 20;
    case 2: return 2;
    default: return k.SH_optn ? 16 : 4;
  }
}

// Compares exactly, and ignores fracinv and Geta, which do not enter the rate matrix.
bool samesubstitution(const ModelKind& k, const ModelParameters& a, const ModelParameters& b) {
  if (k.data_optn != 0) return true;
  if (k.SH_optn) return a.TSparam == b.TSparam;
  if (!k.GTR_optn) return a.TSparam == b.TSparam && a.YRparam == b.YRparam;
  for (int r = 0; r < 6; r++)
    if (a.GTRrates[r] != b.GTRrates[r]) return false;
  return true;
}

}  // namespace kw
