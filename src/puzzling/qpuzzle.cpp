/*
 * Runs the puzzling stage of an analysis, from the quartets to the consensus tree. The quartet
 * store is computed or read first; the puzzling steps then run on several threads or ranks, and
 * their results are recorded strictly in step order into one split table and one list of distinct
 * trees. A checkpoint holds exactly these two tables, so the routines that write and read them
 * must agree field by field. The consensus is made once the last step is recorded, and its tree
 * goes to the output file or to a temporary file handed to the caller.
 */
#include "puzzling/qpuzzle.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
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
#include "parallel/executor.hpp"
#include "parallel/ordered.hpp"
#include "puzzling/pstep.hpp"
#include "puzzling/quartetvote.hpp"
#include "puzzling/stepwork.hpp"
#include "puzzling/treelist.hpp"
#include "quartets/qeval.hpp"
#include "quartets/qstats.hpp"
#include "quartets/quartetfile.hpp"
#include "quartets/quartetnum.hpp"
#include "quartets/store.hpp"

#ifdef KW_MPI
#include "puzzling/pshare.hpp"
#endif

namespace kw {

// Estimates the memory of the steps for n taxa. Shared tables count once, while trees, scratch and
// result slots count per thread. Vote scratch is left out under the store layout, and a slice per
// thread is added only under the perinsertion layout.
std::uint64_t puzzlingbytes(int n, int threads) {
  const std::uint64_t N = static_cast<std::uint64_t>(n);
  const QuartetVotesLayout layout = quartetvoteslayout(n, quartetvoteslimit(), threads);
  const std::uint64_t pertree = (2 * N - 3) * N * sizeof(unsigned long) + 8 * N * sizeof(int) +
                                (2 * N - 3) * sizeof(Edge) + N * N;  // with the splits rows
  const std::uint64_t rows = layout == QuartetVotesLayout::store ? 0 : voteworkbytes(n);
  const std::uint64_t ownslice =
      layout == QuartetVotesLayout::perinsertion ? insertionslicebytes(n) + (N + 1) * sizeof(int) : 0;
  // The factor 5 is one working tree plus the four result slots per thread that allpstep sets as
  // its capacity, so the two must change together. With 8 threads that is 40 times pertree.
  return (layout == QuartetVotesLayout::slices ? quartetvotesbytes(n) : 0) +
         smallestcodesbytes(n, quartetvoteslimit(), threads) +
         // a tree with its scratch and 4 result slots per thread
         static_cast<std::uint64_t>(threads) * (5 * pertree + rows + ownslice);
}

namespace {

// recon_tree repeats this test when it opens the file; both must agree, or the plan would list a
// file that is not open.
bool chronological(const Settings& s) { return s.listqptrees_optn == 2 || s.listqptrees_optn == 3; }
bool alltrees(const Settings& s) { return s.saveptall_optn == 1; }

// The field order here is the format readsplits expects. Entries go out in table order, so that
// reading them back gives each split its old index.
void writesplits(const Consensus& cs, Packer& out) {
  const int len = cs.splitlength;
  out.put<std::uint32_t>(static_cast<std::uint32_t>(len));
  out.put<std::uint64_t>(cs.numbiparts);
  for (std::uint64_t k = 0; k < cs.numbiparts; k++) {
    out.put<std::uint64_t>(cs.splitfreqs[k].count);
    out.put<std::int32_t>(cs.splitsizes[k]);
    out.write(cs.splitpatterns.data() + k * static_cast<std::uint64_t>(len),
              static_cast<std::size_t>(len) * sizeof(std::uint32_t));
  }
}

// Rebuilds the table by entering each saved pattern as a one-row split matrix, the way a step
// enters its splits, and then compares the resulting entry with the saved words.
void readsplits(Consensus& cs, Unpacker& in, int n, std::uint64_t done) {
  const int len = cs.splitlength;
  if (in.get<std::uint32_t>() != static_cast<std::uint32_t>(len)) damagedcheckpoint();
  const std::uint64_t count = in.get<std::uint64_t>();
  // A step adds n-3 splits, so the distinct ones cannot outnumber done * (n-3): 100 steps on 10
  // taxa give at most 700.
  if (count > done * static_cast<std::uint64_t>(n - 3)) damagedcheckpoint();
  cmatrix row = new_cmatrix(1, static_cast<std::size_t>(n));
  std::vector<std::uint32_t> words(static_cast<std::size_t>(len));
  for (std::uint64_t k = 0; k < count; k++) {
    const std::uint64_t c = in.get<std::uint64_t>();
    const std::int32_t size = in.get<std::int32_t>();
    in.read(words.data(), words.size() * sizeof(std::uint32_t));
    // Taxon t is bit t % 32 of word t / 32, so taxon 40 is bit 8 of word 1. A set bit stands for
    // '.', a clear one for '*'.
    for (int t = 0; t < n; t++) row[0][t] = (words[t / 32] >> (t % 32)) & 1u ? '.' : '*';
    makenewsplitentries(cs, row, 1, n);
    if (cs.numbiparts != k + 1 || cs.splitsizes[k] != size ||
        !std::equal(words.begin(), words.end(), cs.splitpatterns.begin() + k * len))
      damagedcheckpoint();  // a pattern seen before, or bits of no taxon
    // Entering the row was only a means to create the entry; its real frequency is the saved one.
    cs.splitfreqs[k].count = c;
  }
  if (!soundsplittable(cs, done, n, cs.outgroup)) damagedcheckpoint();
}

// Writes the trees by id, whatever order the linked list has. This needs the ids to be exactly 0
// to psteptreenum-1, since a gap would leave a null pointer in byid.
void writetrees(const PStepTreeList& list, Packer& out) {
  std::vector<const treelistitem*> byid(static_cast<std::size_t>(list.psteptreenum), nullptr);
  for (const treelistitem* item = list.psteptreelist; item != nullptr; item = item->next)
    byid[static_cast<std::size_t>(item->id)] = item;
  out.put<std::uint64_t>(byid.size());
  for (const treelistitem* item : byid) {
    out.put<std::int32_t>(item->count);
    out.putstring(item->tree.data());
  }
}

// Adds the trees in id order to an empty list, so that each gets its former id again and later
// steps number new trees as an uninterrupted run would.
void readtrees(PStepTreeList& list, Unpacker& in, int n, std::uint64_t done) {
  const std::uint64_t count = in.get<std::uint64_t>();
  if (count > done) damagedcheckpoint();
  std::uint64_t steps = 0;  // the weights: one per step
  for (std::uint64_t i = 0; i < count; i++) {
    const std::int32_t weight = in.get<std::int32_t>();
    const std::string text = in.getstring();
    // Comparing with done - steps keeps the sum from passing done, so the unsigned difference
    // never wraps. With done 10 and steps 7, a weight of 4 is refused.
    if (weight < 1 || static_cast<std::uint64_t>(weight) > done - steps || !ispsteptree(text, n))
      damagedcheckpoint();
    steps += static_cast<std::uint64_t>(weight);
    // A buffer as the step made it: the string length at least.
    cvector tree(std::max<std::size_t>(static_cast<std::size_t>(std::max(list.psteptreestrlen, 0)),
                                       text.size() + 1),
                 "step1 in new_cvector");
    std::memcpy(tree.data(), text.data(), text.size());
    const treelistitem* item = addtree2list(tree, weight, list);
    // A text that repeats an earlier tree would come back with that tree's id instead of i.
    if (item->id != static_cast<int>(i)) damagedcheckpoint();
  }
  if (steps != done) damagedcheckpoint();
}

}  // namespace

// The callbacks hold cs and list by reference and the file entries point into f, so all three must
// outlive the plan. Entries 0 and 1 of files are the indices that setfile and reopen are given
// later.
PhasePlan stepplan(Consensus& cs, PStepTreeList& list, std::uint64_t total, int n,
                   const Settings& s, FileNames& f) {
  PhasePlan plan;
  plan.tag = "steps";
  plan.event = "steps";
  plan.label = "puzzling steps";
  plan.total = total;
  plan.files = {{chronological(s), &f.outpstepname}, {alltrees(s), &f.outptallname}};
  plan.save = [&cs, &list](Packer& out, std::uint64_t) {
    writesplits(cs, out);
    writetrees(list, out);
  };
  // Must read in the order save writes: splits first, then trees.
  plan.restore = [&cs, &list, n](Unpacker& in, std::uint64_t done) {
    readsplits(cs, in, n, done);
    readtrees(list, in, n, done);
  };
  return plan;
}

// Runs the steps from phase.first up to the plan's total. Whether they are computed by ranks or by
// threads, every result passes through the same record function.
void allpstep(Executor& exec, Phase& phase, const QuartetStore& store, PuzzlingResults& results,
              const cmatrix& Identif, int fixedorder, int rootstart, std::FILE* qptlist,
              const TaxonSubsets* ss, const Settings& s, FileNames& f) {
  const int n = static_cast<int>(Identif.rows());
  const std::uint64_t count = phase.plan.total;
  // Tree counts and their sum are kept as int, and each step adds one to them.
  if (count > static_cast<std::uint64_t>(INT_MAX)) {
    std::printf("\n\n\nUnable to proceed (too many puzzling steps: %lu, at most %d)\n\n\n",
                static_cast<unsigned long>(count), INT_MAX);
    kw_exit(1, nullptr, 0, __FILE__, __LINE__, s.exit_wait_optn);
  }
  const int threads = exec.threads(count);

  // A resumed run goes on after the steps of its checkpoint.
  const std::uint64_t first = phase.first;

  Output all;
  if (s.saveptall_optn == 1) {
    if (phase.resumed)
      all = exec.reopen(phase, 1, "successive puzzling trees file");
    else
      all = openfiletoappend(f.outptallname, "successive puzzling trees file", s.stdinput_fp);
  }
  std::FILE* const allfp = all.fp();
  // The phase is given the address of a local variable, which is why it is withdrawn before this
  // function returns.
  exec.setfile(phase, 1, &all);

  // Records step `step` with its tree r, in step order.
  PStepTreeList& list = results.psteptrees;
  // Must be called in step order: tree ids follow first appearance, and the listing prints running
  // totals.
  auto record = [&](std::uint64_t step, StepResult& r) {
    makenewsplitentries(results.consensus, r.biparts, n - 3, n);
    if (allfp != nullptr) {
      fprintffullpstree(allfp, Identif, r.tree.data());
      std::fprintf(allfp, "\n");
    }
    const treelistitem* tree = addtree2list(r.tree, 1, list);
    if (qptlist != nullptr)
      std::fprintf(qptlist, "%ld.\t1\t%d\t%d\t%d\t%d\n", static_cast<long>(step + 1), tree->count,
                   tree->id, list.psteptreenum, list.psteptreesum);
    exec.tick(phase, step);
    addtimes(PUZZLING, &exec.times());
    // Comes last because step + 1 counts this step as done, and restoring demands tree weights
    // that sum to the number of steps done. The step must therefore already be in both tables.
    exec.blockdone(phase, step + 1);
  };
#ifdef KW_MPI
  if (exec.ranks().size > 1 && first < count) {
    sharesteps(s, exec, store, list.psteptreestrlen, first, count, n, fixedorder, rootstart, ss,
               record);
  } else
#endif
  {
    // Each taxon's view of the quartets, when it fits in memory: a step then
    // reads, per inserted taxon, a slice that stays in the cache.
    const QuartetVotes votes =
        first < count ? makequartetvotes(store, n, quartetvoteslimit(), threads) : QuartetVotes{};
    const StepInputs inputs{store, votes, list.psteptreestrlen, s.outgroup, s.randseed};
    // Each worker has its own tree and order array; the inputs are shared by all of them.
    std::vector<StepWorker> workers(static_cast<std::size_t>(threads));
    for (StepWorker& w : workers) {
      w.order = new_ivector(static_cast<std::size_t>(n));
      w.subsets = ss;
    }
    const std::size_t capacity = 4 * static_cast<std::size_t>(threads);
    std::vector<StepResult> slots(capacity);
    for (StepResult& r : slots) r.biparts = new_cmatrix(n - 3, n);
    // Items count from 0 within this run, so after resuming at step 200 item 0 is step 200.
    // Workers compute concurrently, each into the slot it is given, and the second callback
    // records the slots by item.
    runordered(
        count - first, threads, capacity,
        [&](int worker, std::uint64_t item, std::size_t slot) {
          computestep(workers[static_cast<std::size_t>(worker)], inputs, first + item, count, n,
                      fixedorder, rootstart, slots[slot]);
        },
        [&](std::uint64_t item, std::size_t slot) { record(first + item, slots[slot]); });
  }
  closefile(all);
  exec.setfile(phase, 1, nullptr);
  exec.end(phase);
}

// Returns the consensus tree as an open temporary file under dotreelh_optn, else an empty Output
// after writing the tree file.
Output recon_tree(const Alignment& al, Workspace& ws, Executor& exec, PuzzlingResults& results,
                  const Settings& s, FileNames& f) {
  RunTimes& rt = exec.runtimes();
  const int n = al.Maxspc;

  QuartetStats& stats = results.quartetstats;
  Consensus& cs = results.consensus;
  clearquartetstats(stats, n);
  QuartetStore store = callocquartets(n);
  results.Numquartets = store.Numquartets;
  // Must precede the start of the steps phase, since restoring a checkpoint relies on
  // cs.splitlength.
  initconsensus(cs, n, s);
  rt.MLstepStarttime = std::time(nullptr);

  // With both options set, the quartets are computed and saved here and then read back below.
  if (!s.readquart_optn || s.savequart_optn) {
    std::printf("Computing quartet maximum likelihood trees\n");
    std::fflush(stdout);
    // All quartets are done: a checkpoint keeps them (unless the run
    // resumed with all of them).
    if (computeallquartets(ws, exec, s, f, store, stats)) exec.checkpoints().writecheckpoint();
  }
  rt.MLstepStoptime = std::time(nullptr);

  if (s.savequart_optn) writeallquarts(s, al.Identif, f.outallquartname, store.quartetinfo);

  // The taxon subsets of data with missing parts, read with the quartets.
  TaxonSubsets subsets;
  if (s.readquart_optn) {
    readallquarts(s, n, al.Namestr, f.outallquartname, store.quartetinfo);
    Output unresolved;
    if (s.show_optn) {
      unresolved = openfiletowrite(f.outqlistname, "unresolved quartet trees", s.stdinput_fp);
      std::fprintf(unresolved.fp(), "List of all completely unresolved quartets:\n\n");
    }
    if (s.readsubset_optn) {
      std::FILE* ssfp = nullptr;
      openfiletoread(&ssfp, f.insubsetmatrname, "taxon subsets", s.stdinput_fp);
      std::printf("Reading taxon subsets: %s\n", f.insubsetmatrname.c_str());
      readsubsetfile(ssfp, n, al.Namestr, subsets);
      checkss(subsets);
      closefile(ssfp);
    }
    // The statistics are taken afresh from the store, as quartets read from a file were not
    // counted while being computed.
    recountquartets(stats, store, n, unresolved.fp(), al.Identif);
    closefile(unresolved);
  }

  std::printf("Computing quartet puzzling trees\n");
  std::fflush(stdout);
  rt.PStepStarttime = std::time(nullptr);

  // A resumed run continues the tree files of its checkpoint.
  Phase& phase = exec.begin(stepplan(cs, results.psteptrees, s.Numtrial, n, s, f));
  Output qptlist;
  if (s.listqptrees_optn == 2 || s.listqptrees_optn == 3) {
    if (phase.resumed)
      qptlist = exec.reopen(phase, 0, "puzzling step trees (chonological)");
    else
      qptlist =
          openfiletowrite(f.outpstepname, "puzzling step trees (chonological)", s.stdinput_fp);
  }
  // allpstep only appends, so a new run has to start the file here. A resumed run skips this to
  // keep the trees already written.
  if (s.saveptall_optn == 1 && !phase.resumed) {
    Output all = openfiletowrite(f.outptallname, "successive puzzling trees file", s.stdinput_fp);
    closefile(all);
  }
  exec.setfile(phase, 0, &qptlist);
  addtimes(GENERAL, &exec.times());

  allpstep(exec, phase, store, results, al.Identif, s.fixedorder_optn, s.rootstart_optn,
           qptlist.fp(), s.readsubset_optn ? &subsets : nullptr, s, f);

  rt.PStepStoptime = std::time(nullptr);
  closefile(qptlist);
  exec.setfile(phase, 0, nullptr);
  // All steps are done: a checkpoint keeps them (before the consensus
  // sorts the split table), unless the run resumed with all of them.
  exec.keep(phase);

  // The split scratch of the steps is no longer needed.
  freesplitscratch(cs);
  // The quartet store is passed on only when qsupport_optn asks for it.
  makeconsensus(cs, s.Numtrial, s.qsupport_optn ? &store : nullptr);

  if (s.dotreelh_optn) {
    Output tmp = opentempfile("quartet puzzling tree");
    writeconsensustree(tmp.fp(), al.Identif, 0, cs);
    // The file stays open for the caller, so its writing is checked here instead of at closing.
    checkwritten(tmp);
    return tmp;
  }
  Output tree = openfiletowrite(f.outtreename, "output tree(s)", s.stdinput_fp);
  writeconsensustree(tree.fp(), al.Identif, 0, cs);
  closefile(tree);
  return Output();
}

PuzzlingResults runpuzzling(const RunInputs& in, Workspace& ws, Executor& exec) {
  const int n = in.alignment.Maxspc;
  PuzzlingResults results;
  // Allows each taxon the digits of n plus three characters: 10 taxa give 10 * (2 + 3) = 50. It is
  // set before recon_tree because the steps and the restoring of trees size their buffers by it.
  results.psteptrees.psteptreestrlen = n * (static_cast<int>(std::log10(n) + 1) + 3);
  exec.checkpoints().beginanalysis(ws.ctx());
  results.tmpfp = recon_tree(in.alignment, ws, exec, results, in.settings, in.filenames);
  return results;
}

}  // namespace kw
