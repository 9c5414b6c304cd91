#include "puzzling/qpuzzle.hpp"

#include <climits>
#include <ctime>
#include <vector>

#include "align/alignment.hpp"
#include "align/subsets.hpp"
#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/random.hpp"
#include "base/settings.hpp"
#include "base/timing.hpp"
#include "consensus/consout.hpp"
#include "consensus/splits.hpp"
#include "parallel/checkpoint.hpp"
#include "parallel/ordered.hpp"
#include "puzzling/presume.hpp"
#include "puzzling/pstep.hpp"
#include "puzzling/quartetvote.hpp"
#include "puzzling/stepwork.hpp"
#include "puzzling/treelist.hpp"
#include "quartets/qeval.hpp"
#include "quartets/qresume.hpp"
#include "quartets/qstats.hpp"
#include "quartets/quartetfile.hpp"
#include "quartets/store.hpp"

#ifdef KW_MPI
#include "parallel/ranks.hpp"
#include "puzzling/pshare.hpp"
#endif

namespace kw {

std::uint64_t puzzlingbytes(int n, int threads) {
  const std::uint64_t N = static_cast<std::uint64_t>(n);
  const std::uint64_t slices = quartetvotesbytes(n);
  const bool sliced = slices <= quartetvoteslimit;
  const std::uint64_t pertree = N * N * sizeof(unsigned long) + 8 * N * sizeof(int) +
                                (2 * N - 3) * sizeof(Edge) + N * N;  // with the splits rows
  return (sliced ? slices : 0) +
         // a tree with its scratch and 4 result slots per thread
         static_cast<std::uint64_t>(threads) * (5 * pertree + (sliced ? voteworkbytes(n) : 0));
}

void allpstep(std::uint64_t count, int n, int fixedorder, int rootstart, std::FILE* qptlist) {
  const Settings& s = settings;
  if (count > static_cast<std::uint64_t>(INT_MAX)) {
    std::printf("\n\n\nUnable to proceed (too many puzzling steps: %lu, at most %d)\n\n\n",
                static_cast<unsigned long>(count), INT_MAX);
    kw_exit(1, nullptr, 0, __FILE__, __LINE__, s.exit_wait_optn);
  }
  const int threads = evaluationthreads(count);

  // A resumed run goes on after the steps of its checkpoint.
  StepProgress& progress = stepprogress;
  const std::uint64_t first = progress.first;

  std::FILE* allfp = nullptr;
  if (s.saveptall_optn == 1) {
    if (progress.resumed)
      allfp = reopenappend(filenames.outptallname, progress.alllength, "successive puzzling trees file");
    else
      openfiletoappend(&allfp, filenames.outptallname, "successive puzzling trees file", s.stdinput_fp);
  }
  progress.allfp = allfp;

  std::time_t time0 = std::time(nullptr), time1 = time0, time2 = time0;
  int mflag = 0;
  // Records step `step` with its tree r, in step order.
  auto record = [&](std::uint64_t step, StepResult& r) {
    makenewsplitentries(r.biparts, n - 3, n);
    if (allfp != nullptr) {
      fprintffullpstree(allfp, r.tree.data());
      std::fprintf(allfp, "\n");
    }
    const treelistitem* tree = addtree2list(r.tree, 1, psteptrees);
    if (qptlist != nullptr)
      std::fprintf(qptlist, "%ld.\t1\t%d\t%d\t%d\t%d\n", static_cast<long>(step + 1), tree->count,
                   tree->id, psteptrees.psteptreenum, psteptrees.psteptreesum);
    checktime_resumed(std::time(nullptr), &time0, &time1, &time2, step, first, count, &mflag);
    addtimes(PUZZLING, &tarr);
    progress.done = step + 1;
    killpoint("steps", progress.done);
    stopifinterrupted();
    if (progress.done < count && checkpointdue()) writecheckpoint();
  };
#ifdef KW_MPI
  if (processranks() > 1 && first < count) {
    sharesteps(first, count, n, fixedorder, rootstart, record);
  } else
#endif
  {
    // Each taxon's view of the quartets, when it fits in memory: a step then
    // reads, per inserted taxon, a slice that stays in the cache.
    if (first < count) makequartetvotes(n, quartetvoteslimit, threads);
    std::vector<StepWorker> workers(static_cast<std::size_t>(threads));
    for (StepWorker& w : workers) w.order = new_ivector(static_cast<std::size_t>(n));
    const std::size_t capacity = 4 * static_cast<std::size_t>(threads);
    std::vector<StepResult> results(capacity);
    for (StepResult& r : results) r.biparts = new_cmatrix(n - 3, n);
    runordered(
        count - first, threads, capacity,
        [&](int worker, std::uint64_t item, std::size_t slot) {
          computestep(workers[static_cast<std::size_t>(worker)], first + item, count, n, fixedorder,
                      rootstart, results[slot]);
        },
        [&](std::uint64_t item, std::size_t slot) { record(first + item, results[slot]); });
  }
  if (allfp != nullptr) closefile(allfp);
  progress.allfp = nullptr;
  freequartetvotes();
  if (mflag == 1) std::printf("\n");
}

std::FILE* recon_tree(Workspace& ws) {
  Settings& s = settings;
  FileNames& f = filenames;
  RunTimes& rt = runtimes;
  const int n = alignment.Maxspc;

  clearquartetstats(quartetstats, n);
  quartetstore.quartetinfo = callocquartets(n);
  initconsensus();
  rt.MLstepStarttime = std::time(nullptr);

  if (!s.readquart_optn || s.savequart_optn) {
    std::printf("Computing quartet maximum likelihood trees\n");
    std::fflush(stdout);
    computeallquartets(ws);
    // All quartets are done: a checkpoint keeps them (unless the run
    // resumed with all of them).
    if (quartetprogress.first < quartetprogress.total) writecheckpoint();
  }
  rt.MLstepStoptime = std::time(nullptr);

  if (s.savequart_optn) writeallquarts(n, f.outallquartname, quartetstore.quartetinfo);

  if (s.readquart_optn) {
    readallquarts(n, f.outallquartname, quartetstore.quartetinfo);
    std::FILE* unresfp = nullptr;
    if (s.show_optn) {
      openfiletowrite(&unresfp, f.outqlistname, "unresolved quartet trees", s.stdinput_fp);
      std::fprintf(unresfp, "List of all completely unresolved quartets:\n\n");
    }
    if (s.readsubset_optn) {
      std::FILE* ssfp = nullptr;
      openfiletoread(&ssfp, f.insubsetmatrname, "taxon subsets", s.stdinput_fp);
      std::printf("Reading taxon subsets: %s\n", f.insubsetmatrname.c_str());
      readsubsetfile(ssfp, n, alignment.Namestr, subsets);
      checkss(subsets);
      closefile(ssfp);
    }
    recountquartets(quartetstats, n, unresfp);
    if (unresfp != nullptr) closefile(unresfp);
  }

  std::printf("Computing quartet puzzling trees\n");
  std::fflush(stdout);
  rt.PStepStarttime = std::time(nullptr);

  // A resumed run continues the tree files of its checkpoint.
  StepProgress& progress = stepprogress;
  resumesteps(s.Numtrial, n);
  std::FILE* qptlist = nullptr;
  if (s.listqptrees_optn == 2 || s.listqptrees_optn == 3) {
    if (progress.resumed)
      qptlist = reopenappend(f.outpstepname, progress.qptlength, "puzzling step trees (chonological)");
    else
      openfiletowrite(&qptlist, f.outpstepname, "puzzling step trees (chonological)", s.stdinput_fp);
  }
  if (s.saveptall_optn == 1 && !progress.resumed) {
    std::FILE* allfp = nullptr;
    openfiletowrite(&allfp, f.outptallname, "successive puzzling trees file", s.stdinput_fp);
    closefile(allfp);
  }
  progress.qptlist = qptlist;
  checkpointsteps();
  addtimes(GENERAL, &tarr);

  allpstep(s.Numtrial, n, s.fixedorder_optn, s.rootstart_optn, qptlist);

  rt.PStepStoptime = std::time(nullptr);
  if (qptlist != nullptr) closefile(qptlist);
  progress.qptlist = nullptr;
  // All steps are done: a checkpoint keeps them (before the consensus
  // sorts the split table), unless the run resumed with all of them.
  if (progress.first < progress.total) writecheckpoint();

  // The split scratch of the steps is no longer needed.
  freesplitscratch();
  makeconsensus(s.Numtrial, s.qsupport_optn);

  std::FILE* tmpfp = nullptr;
  if (s.dotreelh_optn) {
    tmpfp = opentempfile("quartet puzzling tree");
    writeconsensustree(tmpfp, 0, consensus.qsupportarr);
    checkwritten(tmpfp);
    return tmpfp;
  }
  openfiletowrite(&tmpfp, f.outtreename, "output tree(s)", s.stdinput_fp);
  writeconsensustree(tmpfp, 0, consensus.qsupportarr);
  closefile(tmpfp);
  return nullptr;
}

}  // namespace kw
