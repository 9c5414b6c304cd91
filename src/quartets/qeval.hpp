// Evaluation of quartets: the three topologies of a quartet scored by
// maximum likelihood, the three log-likelihoods weighted into a 4-bit
// topology code, and the loop over all quartets that fills the quartet
// store, its statistics and the optional quartet files.
//
// Quartets are evaluated on several threads at once, each thread with its
// own workspace (the model, the site patterns and the distances are shared
// read-only). They are filled in and their results taken back in quartet
// order by the calling thread, so every count and every file is the same
// whatever the number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/settings.hpp"
#include "likelihood/workspace.hpp"
#include "parallel/executor.hpp"
#include "quartets/qstats.hpp"
#include "parallel/ordered.hpp"

namespace kw {

// The four taxa of a quartet as they are loaded: topology 1 is (a,b)|(c,d),
// topology 2 (a,c)|(b,d), topology 3 (a,d)|(b,c).
struct QuartetTask {
  int a = 0, b = 0, c = 0, d = 0;
};

// The quartet after q in the canonical order of all quartets a < b < c < d
// (by d, then c, then b, then a), which is the order of the quartet numbers.
void nextquartet(QuartetTask& q);

// Log-likelihoods of topologies 1 to 3 and the lengths of their internal
// branches.
struct QuartetLklhds {
  double l[3] = {0, 0, 0};
  double ib[3] = {0, 0, 0};
};

// Scores the three topologies of one quartet into out. The run uses
// compute_quartlklhds; tests can set likelihoods by hand.
using QuartetScorer =
    std::function<void(Workspace& ws, const QuartetTask& q, int approx, QuartetLklhds& out)>;

// Log-likelihoods of (a,b)|(c,d), (a,c)|(b,d) and (a,d)|(b,c), in this
// order, with the internal branch length of each; approximate (least-squares
// lengths) when approx is 1, else with optimised lengths.
void compute_quartlklhds(Workspace& ws, int a, int b, int c, int d, double& l1, double& l2,
                         double& l3, double& ib1, double& ib2, double& ib3, int approx);

// compute_quartlklhds in the form of a QuartetScorer.
void scorequartet(Workspace& ws, const QuartetTask& q, int approx, QuartetLklhds& out);

// The topology code (1 to 7) of three log-likelihoods: the best topology
// (with exact ties) when usebestq is set, otherwise the nearest of a corner,
// a side midpoint and the centre of the triangle of Bayesian weights. The
// four taxa are not used.
int loglkl2weight(int a, int b, int c, int d, int usebestq, double l1, double l2, double l3);

// What a run of the pool is given: fill(first, n, tasks) writes the tasks
// of quartets first .. first+n-1 of the run (in quartet order, on the calling
// thread, before any of them is evaluated); take(first, n, tasks, results)
// receives quartets first .. first+n-1 evaluated, in quartet order.
using QuartetFill = std::function<void(std::uint64_t first, std::size_t n, QuartetTask* tasks)>;
using QuartetTake = std::function<void(std::uint64_t first, std::size_t n, const QuartetTask* tasks,
                                       const QuartetLklhds* results)>;
// What the thread that evaluated quartet `index` of the run does with it next,
// before it is taken: work that need not wait for the quartet's turn.
using QuartetAfter =
    std::function<void(std::uint64_t index, const QuartetTask& q, const QuartetLklhds& r)>;

// A set of threads that evaluates quartets. The calling thread fills in the
// tasks and takes the results back in quartet order, and evaluates quartets
// itself with the workspace it gives whenever nothing is ready to be taken;
// every other thread has a workspace of its own. The quartets under way sit
// in a ring, so no thread waits for a slow one except for the quartet it is
// on: at most capacity() quartets are filled in and not yet taken.
class QuartetPool {
 public:
  QuartetPool(Workspace& main, int numthreads, int approx, QuartetScorer score);
  QuartetPool(const QuartetPool&) = delete;
  QuartetPool& operator=(const QuartetPool&) = delete;
  ~QuartetPool();

  int threads() const { return static_cast<int>(workers_.size()) + 1; }
  std::size_t capacity() const { return tasks_.size(); }

  // Evaluates total quartets. An error that ends the run, on any thread, is
  // raised here once no other thread is still on a quartet of this run.
  void run(std::uint64_t total, const QuartetFill& fill, const QuartetTake& take,
           const QuartetAfter& after = nullptr);

 private:
  // The next n quartets filled in and not yet claimed, from q.
  bool claim(std::uint64_t& q, std::uint64_t& n);
  void evaluate(Workspace& ws, std::uint64_t q, std::uint64_t n);
  void workerloop(std::size_t index);
  void quiesce(std::uint64_t taken);        // no more claims; waits for the quartets claimed

  Workspace& main_;
  int approx_;
  QuartetScorer score_;
  std::vector<std::unique_ptr<Workspace>> spaces_;
  std::vector<std::thread> workers_;

  // Quartets are counted over all runs of the pool; quartet q sits in slot
  // q % capacity(), and done_ of its slot becomes q + 1 when it is evaluated.
  // The run under way: its first quartet and what follows each evaluation
  // (set before its first quartet is filled in).
  std::uint64_t runbase_ = 0;
  const QuartetAfter* after_ = nullptr;
  std::vector<QuartetTask> tasks_;
  std::vector<QuartetLklhds> results_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> done_;
  std::atomic<std::uint64_t> filled_{0};  // quartets filled in
  std::atomic<std::uint64_t> next_{0};    // quartets claimed
  std::atomic<std::uint32_t> wake_{0};    // changes whenever workers should look again
  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::uint64_t settled_ = 0;  // quartets before it are done or given up (calling thread only)
  std::mutex mutex_;  // guards failure_
  std::exception_ptr failure_;
};

// Counts the first `done` quartets of n taxa from their stored codes into
// stats, listing the unresolved ones in unresolvedfp when that is not null
// (named by Identif): what their evaluation counted and listed.
void countdonequartets(QuartetStats& stats, const QuartetStore& store, int n, std::uint64_t done,
                       std::FILE* unresolvedfp, const cmatrix& Identif);

// The phase of the evaluation of all `total` quartets into store. Its part
// of a checkpoint (section "quartets"): the first (done + 1) / 2 bytes of
// the quartet store, as u64 length and bytes; the file of quartet
// log-likelihoods is appended to. The statistics and the list of
// unresolved quartets are not kept: a resumed run counts them again from
// the restored codes. The settings s say whether that file is written; f
// holds its name.
PhasePlan quartetplan(QuartetStore& store, std::uint64_t total, const Settings& s, FileNames& f);

// Evaluates every quartet of the alignment: fills store with the codes and
// stats with the counts (both allocated and zeroed by the caller), lists the unresolved quartets
// (show_optn) and writes the quartet log-likelihood file (savequartlh_optn). The quartets are a
// phase of exec: a resumed run starts after those of its checkpoint. Returns whether any quartet
// was left to evaluate. The settings s choose the files, f holds their names (a name retyped when
// its file does not open is kept there); the times are booked to exec's time records.
bool computeallquartets(Workspace& ws, Executor& exec, const Settings& s, FileNames& f,
                        QuartetStore& store, QuartetStats& stats,
                        const QuartetScorer& score = scorequartet);

}  // namespace kw
