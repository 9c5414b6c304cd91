#include "usertrees/evaltree.hpp"

#include "base/settings.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/treelkl.hpp"
#include "likelihood/treeout.hpp"

namespace kw {

TreeResults treeresults;

void freetreeresults() {
  TreeResults& r = treeresults;
  free_dvector(r.ulkl);
  free_dvector(r.ulklc);
  free_dmatrix(r.allsites);
  free_dmatrix(r.allsitesc);
}

void evaluatetree(Workspace& ws, std::FILE* treefp, std::FILE* outfp) {
  const Settings& s = settings;
  readusertree(ws, treefp, s.usebranch_optn);

  // Without clock: ML branch lengths from the least-squares start (lengths
  // in the tree text are not used for this tree).
  std::printf("Computing maximum likelihood branch lengths (without clock)\n");
  std::fflush(stdout);
  usertree_lklhd(ws, 0);
  Tree& t = *ws.Ctree;
  allsitelkl(ws, t.catlkl, t.catlklscale, treeresults.allsites[0]);
  if (s.rhetmode != 0) {
    mlstate.bestrate = findbestratecombination(ws);
    mlstate.bestratefound = 1;
  }

  ws.clockmode = 0;
  std::fprintf(outfp, "[ lh=%.6f ]", t.lklhd);
  fputphylogeny(ws, outfp, 0, 0);
  std::fflush(outfp);
}

}  // namespace kw
