// The published tables of the seven empirical amino-acid models, states in
// the order A R N D C Q E G H I L K M F P S T W Y V.
#pragma once

namespace kw {

struct AaModelTable {
  // The held exchangeability of a pair is its published value divided by
  // this (the Y-V entry for the models kept with Y-V = 1, otherwise 1).
  double divisor;
  // Published exchangeabilities, lower triangle row by row:
  // (R,A); (N,A) (N,R); (D,A) (D,R) (D,N); ... ; (V,A) ... (V,Y).
  double exch[190];
  // Equilibrium frequencies at the precision the model keeps.
  double freq[20];
};

extern const AaModelTable dayhofftable, jtttable, mtrev24table, blosum62table, vttable, wagtable,
    cprev45table;

}  // namespace kw
