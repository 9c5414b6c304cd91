#include "quartets/qeval.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "base/files.hpp"
#include "base/settings.hpp"
#include "base/timing.hpp"
#include "likelihood/treelkl.hpp"
#include "parallel/checkpoint.hpp"
#include "parallel/executor.hpp"
#include "quartets/qstats.hpp"
#include "quartets/quartetfile.hpp"
#include "quartets/quartetnum.hpp"
#include "quartets/store.hpp"

#ifdef KW_MPI
#include "quartets/qshare.hpp"
#endif

namespace kw {

void compute_quartlklhds(Workspace& ws, int a, int b, int c, int d, double& l1, double& l2,
                         double& l3, double& ib1, double& ib2, double& ib3, int approx) {
  if (approx == 1) {
    l1 = quartet_alklhd(ws, a, b, c, d, ib1);
    l2 = quartet_alklhd(ws, a, c, b, d, ib2);
    l3 = quartet_alklhd(ws, a, d, b, c, ib3);
  } else {
    l1 = quartet_lklhd(ws, a, b, c, d, ib1);
    l2 = quartet_lklhd(ws, a, c, b, d, ib2);
    l3 = quartet_lklhd(ws, a, d, b, c, ib3);
  }
}

void scorequartet(Workspace& ws, const QuartetTask& q, int approx, QuartetLklhds& out) {
  compute_quartlklhds(ws, q.a, q.b, q.c, q.d, out.l[0], out.l[1], out.l[2], out.ib[0], out.ib[1],
                      out.ib[2], approx);
}

int loglkl2weight(int, int, int, int, int usebestq, double l1, double l2, double l3) {
  static constexpr int bit[3] = {1, 2, 4};
  const double qweight[3] = {l1, l2, l3};
  int qworder[3];
  sort3doubles(qweight, qworder);
  const int best = qworder[0], middle = qworder[1], worst = qworder[2];

  if (usebestq) {
    if (qweight[middle] != qweight[best]) return bit[best];
    if (qweight[worst] != qweight[middle]) return bit[best] | bit[middle];
    return 7;
  }

  // Weights relative to the best topology; far below it means no weight.
  auto relative = [&](int t) {
    const double diff = qweight[t] - qweight[best];
    return diff < -40.0 ? 0.0 : std::exp(diff);
  };
  const double wb = 1.0, wm = relative(middle), ww = relative(worst);
  const double sum = wb + wm + ww;
  const double pb = wb / sum, pm = wm / sum, pw = ww / sum;

  // Squared distances to a corner, to the middle of a side and to the
  // centre; the nearest decides, ties to the one listed first, which is the
  // last index of the ranking.
  const double third = 1.0 / 3.0;
  const double sqdiff[3] = {
      (1.0 - pb) * (1.0 - pb) + pm * pm + pw * pw,
      (0.5 - pb) * (0.5 - pb) + (0.5 - pm) * (0.5 - pm) + pw * pw,
      (third - pb) * (third - pb) + (third - pm) * (third - pm) + (third - pw) * (third - pw)};
  int sqorder[3];
  sort3doubles(sqdiff, sqorder);
  const int candidates[3] = {bit[best], bit[best] | bit[middle], 7};
  return candidates[sqorder[2]];
}

// ---- The pool -------------------------------------------------------------

namespace {

// Quartets under way per thread: enough that a thread held up on one quartet
// (or taken off its processor) keeps nobody waiting.
constexpr std::size_t RINGPERTHREAD = 512;

// Quartets filled in at a time once the ring is running, and taken back at
// a time while there is work to do.
constexpr std::size_t FILLCHUNK = 256;
constexpr std::size_t TAKECHUNK = 64;

// Quartets claimed at a time: one claim on the shared counter per run of
// neighbouring slots, so that the threads seldom meet on the counter's, the
// slots' and the results' cache lines.
constexpr std::uint64_t CLAIMCHUNK = 16;

}  // namespace

QuartetPool::QuartetPool(Workspace& main, int numthreads, int approx, QuartetScorer score)
    : main_(main),
      approx_(approx),
      score_(std::move(score)),
      tasks_(RINGPERTHREAD * static_cast<std::size_t>(std::max(numthreads, 1))),
      results_(tasks_.size()),
      done_(std::make_unique<std::atomic<std::uint64_t>[]>(tasks_.size())) {
  for (std::size_t i = 0; i < tasks_.size(); i++) done_[i].store(0);
  for (int t = 1; t < numthreads; t++) spaces_.push_back(std::make_unique<Workspace>(main.context));
  for (std::size_t t = 0; t < spaces_.size(); t++)
    workers_.emplace_back([this, t] { workerloop(t); });
}

QuartetPool::~QuartetPool() {
  stop_.store(true);
  wake_.fetch_add(1);
  wake_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool QuartetPool::claim(std::uint64_t& q, std::uint64_t& n) {
  q = next_.load();
  for (;;) {
    const std::uint64_t filled = filled_.load(std::memory_order_acquire);
    if (q >= filled || failed_.load()) return false;
    const std::uint64_t last = std::min(filled, q + CLAIMCHUNK);
    if (next_.compare_exchange_weak(q, last)) {
      n = last - q;
      return true;
    }
  }
}

void QuartetPool::evaluate(Workspace& ws, std::uint64_t q, std::uint64_t n) {
  for (std::uint64_t i = q; i < q + n; i++) {
    const std::size_t slot = static_cast<std::size_t>(i % capacity());
    // After a failure the rest are given up.
    if (!failed_.load()) {
      try {
        score_(ws, tasks_[slot], approx_, results_[slot]);
        if (after_ != nullptr && *after_) (*after_)(i - runbase_, tasks_[slot], results_[slot]);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!failure_) failure_ = std::current_exception();
        failed_.store(true);
      }
    }
    // Done even when it failed, so that nobody waits for it for ever.
    done_[slot].store(i + 1, std::memory_order_release);
    done_[slot].notify_all();
  }
}

void QuartetPool::workerloop(std::size_t index) {
  for (;;) {
    const std::uint32_t seen = wake_.load();
    std::uint64_t q, n;
    while (claim(q, n)) evaluate(*spaces_[index], q, n);
    if (stop_.load()) return;
    wake_.wait(seen);
  }
}

void QuartetPool::quiesce(std::uint64_t taken) {
  // Claim whatever is left unclaimed, so that nobody starts on it; then wait
  // for the quartets claimed before.
  const std::uint64_t filled = filled_.load();
  std::uint64_t q = next_.load();
  while (q < filled && !next_.compare_exchange_weak(q, filled)) {
  }
  const std::uint64_t claimed = std::min(q, filled);
  for (std::uint64_t k = std::max(taken, settled_); k < claimed; k++) {
    const std::size_t slot = static_cast<std::size_t>(k % capacity());
    for (std::uint64_t v; (v = done_[slot].load(std::memory_order_acquire)) != k + 1;)
      done_[slot].wait(v);
  }
  settled_ = filled;  // below it every quartet is done or given up
}

void QuartetPool::run(std::uint64_t total, const QuartetFill& fill, const QuartetTake& take,
                      const QuartetAfter& after) {
  const std::size_t R = capacity();
  const std::uint64_t base = filled_.load();
  // No thread is on a quartet now: the last run waited for all of them.
  runbase_ = base;
  after_ = &after;
  const std::uint64_t end = base + total;
  std::uint64_t taken = base;
  // However the run ends, no thread may still be on one of its quartets
  // afterwards; a failure left over from an interrupted run is dropped.
  struct Quiesce {
    QuartetPool& pool;
    const std::uint64_t& taken;
    ~Quiesce() {
      pool.quiesce(taken);
      std::lock_guard<std::mutex> lock(pool.mutex_);
      pool.failure_ = nullptr;
      pool.failed_.store(false);
    }
  } guard{*this, taken};

  while (taken < end && !failed_.load()) {
    // Fill in as far as the ring allows, in chunks once it is running.
    const std::uint64_t filled = filled_.load();
    const std::uint64_t limit = std::min(end, taken + R);
    if (filled < limit && (limit - filled >= FILLCHUNK || limit == end)) {
      for (std::uint64_t f = filled; f < limit;) {
        const std::size_t slot = static_cast<std::size_t>(f % R);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(limit - f, R - slot));
        fill(f - base, n, &tasks_[slot]);
        f += n;
      }
      filled_.store(limit, std::memory_order_release);
      wake_.fetch_add(1);
      wake_.notify_all();
    }

    // The quartets done, in order from the next one to take.
    const std::uint64_t ready = filled_.load();
    std::uint64_t k = taken;
    while (k < ready && done_[k % R].load(std::memory_order_acquire) == k + 1) k++;
    // A failed quartet is marked done after the failure, so it is never taken.
    if (failed_.load()) break;

    // Until a batch is done, this thread evaluates too.
    std::uint64_t q, n;
    if (k - taken < TAKECHUNK && k < end && claim(q, n)) {
      evaluate(main_, q, n);
      continue;
    }
    if (k > taken) {
      while (taken < k) {
        const std::size_t slot = static_cast<std::size_t>(taken % R);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(k - taken, R - slot));
        take(taken - base, n, &tasks_[slot], &results_[slot]);
        taken += n;
      }
      continue;
    }
    // Everything filled in is claimed: wait for the next quartet in order.
    const std::size_t slot = static_cast<std::size_t>(taken % R);
    const std::uint64_t v = done_[slot].load(std::memory_order_acquire);
    if (v != taken + 1 && !failed_.load()) done_[slot].wait(v);
  }

  if (failed_.load()) {
    quiesce(taken);
    std::exception_ptr e;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      e = failure_;
    }
    std::rethrow_exception(e);
  }
}

void nextquartet(QuartetTask& q) {
  if (++q.a < q.b) return;
  q.a = 0;
  if (++q.b < q.c) return;
  q.b = 1;
  if (++q.c < q.d) return;
  q.c = 2;
  ++q.d;
}

namespace {

// One record of the quartet log-likelihood file.
void writelhrecord(std::FILE* fp, const QuartetTask& q, const QuartetLklhds& r, const Settings& s) {
  if (s.saveqlhbin_optn) {
    std::fwrite(r.l, sizeof(double), 3, fp);
    if (s.saveqlhblen_optn) std::fwrite(r.ib, sizeof(double), 3, fp);
  } else if (s.saveqlhblen_optn) {
    std::fprintf(fp, "(%d,%d,%d,%d)\t%f\t%f\t%f\t%f\t%f\t%f\n", q.a, q.b, q.c, q.d, r.l[0], r.l[1],
                 r.l[2], r.ib[0], r.ib[1], r.ib[2]);
  } else {
    std::fprintf(fp, "(%d,%d,%d,%d)\t%f\t%f\t%f\n", q.a, q.b, q.c, q.d, r.l[0], r.l[1], r.l[2]);
  }
}

}  // namespace

void countdonequartets(QuartetStats& stats, const QuartetStore& store, int n, std::uint64_t done,
                       std::FILE* unresolvedfp, const cmatrix& Identif) {
  std::uint64_t q = 0;
  for (int d = 3; d < n; d++)
    for (int c = 2; c < d; c++)
      for (int b = 1; b < c; b++)
        for (int a = 0; a < b; a++) {
          if (q++ == done) return;
          countquartet(stats, readsortedquartet(store, a, b, c, d), a, b, c, d, unresolvedfp, Identif);
        }
}

PhasePlan quartetplan(QuartetStore& store, std::uint64_t total, const Settings& s, FileNames& f) {
  PhasePlan plan;
  plan.tag = "quartets";
  plan.event = "quartets";
  plan.label = "quartets";
  plan.total = total;
  plan.files = {{s.savequartlh_optn != 0, &f.outallquartlhname}};
  plan.save = [&store](Packer& out, std::uint64_t done) {
    const std::uint64_t bytes = (done + 1) / 2;
    out.put<std::uint64_t>(bytes);
    out.write(store.quartetinfo.data(), static_cast<std::size_t>(bytes));
  };
  plan.restore = [&store](Unpacker& in, std::uint64_t done) {
    const std::uint64_t bytes = in.get<std::uint64_t>();
    if (bytes != (done + 1) / 2 || bytes > store.quartetinfo.size()) damagedcheckpoint();
    in.read(store.quartetinfo.data(), static_cast<std::size_t>(bytes));
    if (!soundquartetcodes(store.quartetinfo, done)) damagedcheckpoint();
  };
  return plan;
}

bool computeallquartets(Workspace& ws, Executor& exec, const Settings& s, FileNames& f,
                        QuartetStore& store, QuartetStats& stats, const QuartetScorer& score) {
  const int n = ws.ctx().sites.Maxspc;
  const cmatrix& names = *ws.ctx().sites.Identif;

  Output unresolved;
  if (s.show_optn) {
    unresolved = openfiletowrite(f.outqlistname, "unresolved quartet trees", s.stdinput_fp);
    std::fprintf(unresolved.fp(), "List of all completely unresolved quartets:\n\n");
  }
  std::FILE* const unresfp = unresolved.fp();

  stats.badqs = 0;
  addtimes(GENERAL, &exec.times());

  // A resumed run starts after the quartets of its checkpoint; their file
  // of log-likelihoods is continued, complete when all are done.
  const std::uint64_t total = n >= 4 ? numquarts(n) : 0;
  Phase& phase = exec.begin(quartetplan(store, total, s, f));
  const std::uint64_t first = phase.first;
  Output lh;
  if (s.savequartlh_optn && phase.resumed) {
    lh = exec.reopen(phase, 0, "all quartet likelihoods");
    if (first == total) closefile(lh);
  } else if (s.savequartlh_optn) {
    lh = openfiletowrite(f.outallquartlhname, "all quartet likelihoods", s.stdinput_fp);
    const int type = s.saveqlhbin_optn ? (s.saveqlhblen_optn ? 5 : 3) : (s.saveqlhblen_optn ? 6 : 4);
    writekwqfheader(lh.fp(), names, type);
  }
  std::FILE* const lhfp = lh.fp();
  exec.setfile(phase, 0, &lh);
  countdonequartets(stats, store, n, first, unresfp, names);

  if (first < total) {
    const int approx = s.approxqp_optn != 0 ? 1 : 0;
    std::uint64_t count = first;
    // Every quartet in quartet order with its code (r its likelihoods),
    // and the end of a block of them.
    auto takeone = [&](const QuartetTask& q, int code, const QuartetLklhds* r) {
      exec.tick(phase, ++count);
      if (lhfp != nullptr) writelhrecord(lhfp, q, *r, s);
      writequartet(store, q.a, q.b, q.c, q.d, static_cast<unsigned char>(code));
      countquartet(stats, static_cast<unsigned char>(code), q.a, q.b, q.c, q.d, unresfp, names);
    };
    auto blockdone = [&] {
      // One mark per block (a mark for the current job books nothing).
      addtimes(QUARTETS, &exec.times());
      exec.blockdone(phase, count);
    };
#ifdef KW_MPI
    if (exec.ranks().size > 1) {
      sharequartets(s, ws, exec, first, total, approx, lhfp != nullptr, score, takeone, blockdone);
    } else
#endif
    {
      QuartetPool pool(ws, exec.threads(total - first), approx, score);
      QuartetTask cursor{0, 1, 2, 3};
      num2quart(first, &cursor.a, &cursor.b, &cursor.c, &cursor.d);
      pool.run(
          total - first,
          [&](std::uint64_t, std::size_t m, QuartetTask* tasks) {
            for (std::size_t i = 0; i < m; i++) {
              tasks[i] = cursor;
              nextquartet(cursor);
            }
          },
          [&](std::uint64_t, std::size_t m, const QuartetTask* tasks, const QuartetLklhds* results) {
            for (std::size_t i = 0; i < m; i++) {
              const QuartetTask& q = tasks[i];
              const QuartetLklhds& r = results[i];
              takeone(q, loglkl2weight(q.a, q.b, q.c, q.d, s.usebestq_optn, r.l[0], r.l[1], r.l[2]),
                      &r);
            }
            blockdone();
          });
    }
  }

  if (lhfp != nullptr) {
    if (s.saveqlhbin_optn) writecheckdouble(lhfp);
    closefile(lh);
  }
  exec.setfile(phase, 0, nullptr);
  closefile(unresolved);
  exec.end(phase);
  return first < total;
}

}  // namespace kw
