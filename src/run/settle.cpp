#include "run/settle.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <utility>

#include "align/alignment.hpp"
#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/memory.hpp"
#include "base/settings.hpp"
#include "base/timing.hpp"
#include "estimate/parameters.hpp"
#include "estimate/runsetup.hpp"
#include "likelihood/blockpool.hpp"
#include "likelihood/newick.hpp"
#include "likelihood/tree.hpp"
#include "model/substitution.hpp"
#include "puzzling/qpuzzle.hpp"
#include "quartets/store.hpp"

namespace kw {

namespace {

// The model selection, when asked for, its table in PREFIX.models, and the
// chosen model for the rest of the run.
void modelselectionphase(const RunInputs& in, Model& model, Workspace& ws, Executor& exec,
                         ModelSelection& selection, dmatrix& D) {
  if (!settings.modelselect_optn) return;
  selection = selectmodel(in, ws, exec);
  usechosenmodel(selection, model, ws, D);
  Output out = openfiletowrite(settings.filenames.outmodelsname, "model selection table",
                               settings.stdinput_fp);
  writemodelsfile(out.fp(), selection);
  closefile(out);
}

// The memory the run will need: the alignment and distances, the tree on
// all taxa (NJ, user or consensus tree) with its partials, a quartet
// workspace per thread, and what its analysis adds: the quartet store and
// the puzzling steps' work, or a tree workspace per thread for the
// numutrees user trees.
std::uint64_t runmemory(const EngineContext& ctx, const Executor& exec, int numutrees) {
  const Settings& s = settings;
  const int n = ctx.sites.Maxspc;
  const std::uint64_t N = static_cast<std::uint64_t>(n);
  const std::uint64_t P = static_cast<std::uint64_t>(ctx.sites.Numptrn);
  const std::uint64_t threads = static_cast<std::uint64_t>(exec.threads(UINT64_MAX));
  const std::uint64_t bytes = 3 * N * static_cast<std::uint64_t>(ctx.sites.Maxsite) +
                              N * N * sizeof(double) + treebytes(n, ctx) +
                              threads * workspacebytes(ctx);
  std::uint64_t analysis = 0;
  const Analysis kind = analysisof(s);
  if (kind == Analysis::puzzling) {
    analysis = quartetbytes(n) + puzzlingbytes(n, exec.threads(s.Numtrial));
  } else if (kind == Analysis::usertrees) {
    const std::uint64_t trees = static_cast<std::uint64_t>(numutrees);
    const std::uint64_t workers = static_cast<std::uint64_t>(exec.threads(trees));
    analysis = (workers - 1) * (treebytes(n, ctx) + workspacebytes(ctx)) +
               trees * P * sizeof(double) * (s.compclock ? 2 : 1);
  }
  // The table of state pairs lives while the parameters are estimated,
  // before the analysis allocates its own.
  const bool estimated =
      (s.data_optn == 0 && s.optim_optn) || gtrestimated() || s.fracinv_optim || s.grate_optim;
  const std::uint64_t estimation = estimated ? pairtablebytes(ctx) : 0;
  return bytes + std::max(analysis, estimation);
}

// Prints the memory the run will need and stops it when the machine does
// not have that much, before anything large is allocated.
void checkrunmemory(const EngineContext& ctx, const Executor& exec, int numutrees) {
  const std::uint64_t needed = runmemory(ctx, exec, numutrees);
  const std::uint64_t available = machinememory();
  if (available == 0) {
    std::printf("The run will need about %s of memory\n", memorytext(needed).c_str());
    return;
  }
  std::printf("The run will need about %s of memory (%s available)\n", memorytext(needed).c_str(),
              memorytext(available).c_str());
  if (needed > available) {
    std::printf("\n\n\nUnable to proceed (the run needs about %s of memory, more than the %s "
                "available)\n\n\n",
                memorytext(needed).c_str(), memorytext(available).c_str());
    kw_exit(1, nullptr, 0, __FILE__, __LINE__, settings.exit_wait_optn);
  }
}

}  // namespace

// The likelihood machinery, the distances and the estimated parameters:
// the run's main workspace, its context and model settled; numutrees and
// firstlengths as RunInputs.
std::unique_ptr<Workspace> settlemodel(const Alignment& al, Analysis analysis, Executor& exec,
                                       std::FILE* utfp, int& numutrees,
                                       std::vector<double>& firstlengths, Model& model,
                                       Settled& settled) {
  const Settings& s = settings;
  RunTimes& rt = runtimes;
  symdoublets(model);
  std::unique_ptr<Workspace> ws = mlstart(al, settled.mlstate, model);
  // The run's threads share the blocks of patterns of every tree of all taxa
  // the main workspace evaluates (NJ, estimation, user and consensus trees).
  ws->pool = std::make_shared<BlockPool>(exec.threads(UINT64_MAX));
  const bool usertrees = analysis == Analysis::usertrees || analysis == Analysis::consensus;
  if (usertrees) {
    numutrees = countusertrees(utfp, ws->ctx().sites.Maxspc);
    if (numutrees == 0) {
      std::printf("Unable to proceed (no tree in input tree file)\n\n\n");
      kw_exit(1, nullptr, 0, __FILE__, __LINE__, s.exit_wait_optn);
    }
  }
  checkrunmemory(ws->ctx(), exec, numutrees);

  addtimes(GENERAL, &tarr);
  rt.PEstStarttime = std::time(nullptr);
  dmatrix& D = settled.mlstate.Distanmat;
  computedistan(*ws, D, exec.threads(UINT64_MAX));

  addtimes(GENERAL, &tarr);
  rt.PEstStarttime = std::time(nullptr);
  const RunInputs in{
      settings,  al,    *ws->ctx().sites.patterns, D,         model, analysis, utfp,
      numutrees, firstlengths, settings.filenames,        randstream};
  modelselectionphase(in, model, *ws, exec, settled.selection, D);
  if (usertrees && s.utree_optn) {
    readusertree(*ws, utfp, s.usebranch_optn);
    std::rewind(utfp);
    // after a model selection on this tree, from the chosen fit's lengths
    const ModelSelection& ms = settled.selection;
    const bool selected = ms.usertree && !ms.fits.empty();
    std::vector<double> lengths = estimateparameterstree(
        *ws, model, D, settled.estimates, selected ? ms.fits.front().lengths : std::vector<double>{});
    // The user-tree evaluation of the same tree under the same model goes
    // on from the estimation's lengths.
    if (analysis == Analysis::usertrees && !s.usebranch_optn) firstlengths = std::move(lengths);
  } else {
    estimateparametersnotree(*ws, model, D, settled.estimates);
  }
  rt.PEstStoptime = std::time(nullptr);
  addtimes(PARAMEST, &tarr);
  if (s.data_optn == 0) computeexpectations(model);
  return ws;
}

}  // namespace kw
