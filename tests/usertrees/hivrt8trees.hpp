// The five hivrt8 trees of hivrt8.nni.ml.tre at their file's lengths (HKY
// TSparam 2 + Gamma 0.5, 4 categories): log L and site log-likelihoods as
// the user-tree evaluation keeps them, for the tests of tree comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "align/patterns.hpp"
#include "likelihood/mlsetup.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/treelkl.hpp"
#include "likelihood/workspace.hpp"
#include "support.hpp"

namespace kwtest {

struct EvaluatedTrees {
  static constexpr int T = 5;
  kwtest::Engine ws;  // the engine the values were computed with
  kw::dvector ulkl;                   // log L of each tree
  kw::dmatrix allsites;               // site log-likelihoods, a row per tree
  bool ok = false;                    // set up and evaluated without an exit
};

inline EvaluatedTrees hivrt8trees() {
  EvaluatedTrees e;
  e.ws = startfile("hivrt8.codon.phy", 2.0, RateModel{0.5, 4, 0});
  if (!e.ws) return e;
  kw::Workspace& ws = *e.ws;
  e.ulkl = kw::new_dvector(EvaluatedTrees::T);
  e.allsites = kw::new_dmatrix(EvaluatedTrees::T, static_cast<std::size_t>(ws.ctx().sites.Numptrn));
  std::FILE* fp = textstream(datafile("hivrt8.nni.ml.tre"));
  Outcome o = capture([&] {
    for (int k = 0; k < EvaluatedTrees::T; k++) {
      kw::readusertree(ws, fp, 1);
      e.ulkl[k] = kw::usertree_lklhd(ws, 1);
      kw::allsitelkl(ws, ws.Ctree->catlkl, ws.Ctree->catlklscale, e.allsites[k]);
    }
  });
  std::fclose(fp);
  EXPECT_FALSE(o.exited) << o.out;
  e.ok = !o.exited;
  return e;
}

}  // namespace kwtest
