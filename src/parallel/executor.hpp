// The executor of a run: the thread count, and the one resumable loop over
// ordered items of work (quartets, puzzling steps, mapping quartets, user
// trees) with its checkpoints, its test kill points and its progress lines.
//
// An analysis describes a phase of work (a PhasePlan: how many items, its
// checkpoint section, the files it appends to) and reports, as it takes
// its items back in order, where it is: tick after every item (the progress
// line on standard output, at most one per 300 seconds), blockdone at the
// end of every block of items (the kill point, the stop of an interrupted
// run, a checkpoint when one is due, the progress line on a terminal's
// standard error).
//
// The checkpoint section of a phase, every number in the machine's order:
//   u64  items done (the first ones, in item order)
//   u64  all items
//   ...  what the analysis' save writes (its restore reads it back)
//   u64  per appended file, in the order of the plan: its length so far
//        (0 for a file the run does not write)
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files.hpp"
#include "base/timing.hpp"
#include "parallel/checkpoint.hpp"
#include "parallel/packing.hpp"
#include "parallel/ranksession.hpp"

namespace kw {

// A file that a phase appends to: whether the run writes it, and its name.
struct AppendedFile {
  bool written = false;
  std::string* name = nullptr;
};

struct PhasePlan {
  std::string tag;           // its checkpoint section; empty: a phase without checkpoints
  const char* event = "";    // its KW_KILL_AT event (killpoint)
  const char* label = "";    // its progress line on a terminal
  std::uint64_t total = 0;   // all items
  std::vector<AppendedFile> files;
  // The analysis' own part of the section with `done` items done: save
  // writes it for a checkpoint, restore reads it back from the checkpoint
  // read at the start.
  std::function<void(Packer&, std::uint64_t done)> save;
  std::function<void(Unpacker&, std::uint64_t done)> restore;
  // What the phase undoes when an interrupt stops the run at the end of a
  // block, before it stops (may be null).
  std::function<void()> onstop;
};

// A phase under way. Items before `first` were done by an earlier run (the
// checkpoint read at the start), items before `done` are done.
struct Phase {
  PhasePlan plan;
  std::uint64_t first = 0;
  std::uint64_t done = 0;
  bool resumed = false;                 // the checkpoint read at the start holds this phase
  std::vector<std::uint64_t> lengths;   // per appended file: its length in that checkpoint
  std::vector<const Output*> open;      // per appended file: its output while it is open
  // The progress line on standard output (checktime_resumed).
  std::time_t time0 = 0, time1 = 0, time2 = 0;
  int mflag = 0;
  // The progress line on a terminal.
  std::chrono::steady_clock::time_point start, shown;
  std::size_t width = 0;  // of the line shown; 0 when none is shown
};

class Executor {
 public:
  // The thread count of settings.numthreads (0: settings.processthreads),
  // taken now, the run's checkpoints (when not given: none read at the
  // start) and the ranks of the run (when not given: one).
  explicit Executor(CheckpointState checkpoints = {}, RankSession* session = nullptr);
  explicit Executor(int numthreads, CheckpointState checkpoints = {},
                    RankSession* session = nullptr);
  ~Executor() = default;
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  // Threads for count independent items (the policy of threads.hpp).
  int threads(std::uint64_t count) const;

  // Begins a phase: when the checkpoint read at the start holds its section,
  // restores it (the items done, the analysis' part through restore, the
  // lengths of the appended files); from now on every checkpoint holds it.
  // The phase lives as long as the executor.
  Phase& begin(PhasePlan plan);

  // The appended file `file` of a resumed phase, cut back to the length the
  // checkpoint recorded and opened to append (reopenappend).
  Output reopen(Phase& phase, std::size_t file, const char* purpose);
  // The output of appended file `file` while it is open (null once closed).
  void setfile(Phase& phase, std::size_t file, const Output* out);

  // After item done - 1: the progress line of standard output.
  void tick(Phase& phase, std::uint64_t done);
  // The end of a block: done items are done. The kill point and the
  // progress line on a terminal; with checkpoint, also the stop of an
  // interrupted run (stopifinterrupted, after a checkpoint of a phase that
  // has a section) and a checkpoint when one is due and items are left.
  // Without, the phase's count of items done is left as its last
  // checkpointat set it (the analysis stops an interrupted run where its
  // checkpoints are consistent).
  void blockdone(Phase& phase, std::uint64_t done, bool checkpoint = true);
  // An interrupt seen at the end of a block of a phase whose analysis stops
  // the run itself (blockdone without checkpoint), once what it has done is
  // written: the progress line cleared, the phase's onstop done.
  void stopped(Phase& phase);
  // Whether a checkpoint is due; checkpointat writes one with done items.
  bool checkpointdue() const { return checkpoints_.checkpointdue(); }
  void checkpointat(Phase& phase, std::uint64_t done);

  // The phase is over: all items are done; the progress lines are closed.
  void end(Phase& phase);
  // A checkpoint that keeps the whole phase, unless the run resumed with
  // all of it done.
  void keep(const Phase& phase);

  // The run's checkpoints, owned by the executor.
  CheckpointState& checkpoints() { return checkpoints_; }
  // The ranks of the run: this process's place among them, and the job
  // rank 0 gave the others.
  RankSession& ranks() { return *session_; }

  // The time records the analyses book their jobs to (addtimes) and mark
  // their steps in: the run's, when it lends them (settimes), else the
  // executor's own.
  void settimes(timearray& times, RunTimes& runtimes) {
    times_ = &times;
    runtimes_ = &runtimes;
  }
  timearray& times() { return *times_; }
  RunTimes& runtimes() { return *runtimes_; }

  // Where the progress line goes and how often it may change: standard
  // error when it is a terminal (else nowhere: null), every 3 seconds.
  // Tests may send it elsewhere.
  void setprogressfile(std::FILE* fp, std::chrono::milliseconds every) {
    progressfp_ = fp;
    progressevery_ = every;
  }

 private:
  void showprogress(Phase& phase, std::uint64_t done);
  void clearprogress(Phase& phase);

  int numthreads_;
  CheckpointState checkpoints_;
  RankSession onerank_;
  RankSession* session_;
  std::vector<std::unique_ptr<Phase>> phases_;
  std::FILE* progressfp_ = nullptr;
  std::chrono::milliseconds progressevery_{3000};
  timearray owntimes_;
  RunTimes ownruntimes_;
  timearray* times_ = &owntimes_;
  RunTimes* runtimes_ = &ownruntimes_;
};

// The text of the progress line: the label, the fraction of all items done
// and the time left, extrapolated from the items done since the phase began
// (elapsed seconds ago with first items done then).
std::string progresstext(const char* label, std::uint64_t done, std::uint64_t first,
                         std::uint64_t total, double elapsed);

}  // namespace kw
