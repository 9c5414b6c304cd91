/*
 * Carries a phase of work from its start, fresh or resumed, through its blocks to its end. begin
 * restores what a checkpoint holds and registers a writer for the phase's section; that writer
 * reads phase.done and the open files when it runs, so both must be up to date before a checkpoint
 * is written. The analysis then calls tick and blockdone as items come back, and end before keep,
 * because end sets the count that keep's checkpoint records.
 */
#include "parallel/executor.hpp"

#include <unistd.h>

#include <cmath>
#include <utility>

#include "base/interrupt.hpp"
#include "base/settings.hpp"
#include "base/threads.hpp"
#include "base/timing.hpp"
#include "parallel/checkpoint.hpp"

namespace kw {

namespace {

// Null when standard error is redirected, which makes blockdone and clearprogress skip the
// progress line, so no carriage returns end up in a log.
std::FILE* terminalerror() { return ::isatty(fileno(stderr)) == 1 ? stderr : nullptr; }

}  // namespace

std::string progresstext(const char* label, std::uint64_t done, std::uint64_t first,
                         std::uint64_t total, double elapsed) {
  const double fraction =
      total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  char text[160];
  // No estimate is possible before an item of this run is done, and none is needed at the end;
  // this also keeps done - first from being zero below.
  if (done <= first || done >= total || elapsed <= 0) {
    std::snprintf(text, sizeof text, "%s: %.1f%% done", label, 100.0 * fraction);
    return text;
  }
  // The rate counts only items done since the phase began here. With first 100, done 300, total
  // 1000 and 50 seconds elapsed, 200 items took 50 seconds, so the 700 left need 175, shown as
  // 0:02:55.
  const double left = elapsed * static_cast<double>(total - done) /
                      static_cast<double>(done - first);
  const long seconds = std::lround(left);
  std::snprintf(text, sizeof text, "%s: %.1f%% done, about %ld:%02ld:%02ld left", label,
                100.0 * fraction, seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

Executor::Executor(CheckpointState checkpoints, RankSession* session)
    : Executor(settings.numthreads, std::move(checkpoints), session) {}

// Without a session the executor points to its own onerank_, one reason why it cannot be copied:
// the copy would point into the original.
Executor::Executor(int numthreads, CheckpointState checkpoints, RankSession* session)
    : numthreads_(numthreads),
      checkpoints_(std::move(checkpoints)),
      session_(session != nullptr ? session : &onerank_),
      progressfp_(terminalerror()) {}

int Executor::threads(std::uint64_t count) const { return threadcount(numthreads_, count); }

Phase& Executor::begin(PhasePlan plan) {
  // Each phase has its own allocation, so the reference returned and the one held by the section
  // writer stay valid when phases_ grows.
  phases_.push_back(std::make_unique<Phase>());
  Phase& p = *phases_.back();
  p.plan = std::move(plan);
  const std::size_t nfiles = p.plan.files.size();
  p.lengths.assign(nfiles, 0);
  p.open.assign(nfiles, nullptr);
  p.time0 = p.time1 = p.time2 = std::time(nullptr);
  p.start = p.shown = std::chrono::steady_clock::now();
  if (p.plan.tag.empty()) return p;

  if (std::unique_ptr<Unpacker> in = checkpoints_.resumesection(p.plan.tag)) {
    try {
      p.done = in->get<std::uint64_t>();
      // A section is only usable for the same number of items; a different total means that the
      // checkpoint does not fit this phase.
      if (in->get<std::uint64_t>() != p.plan.total || p.done > p.plan.total) damagedcheckpoint();
      if (p.plan.restore) p.plan.restore(*in, p.done);
      // A file the run does not write has no length; nothing follows.
      for (std::size_t i = 0; i < nfiles; i++) {
        p.lengths[i] = in->get<std::uint64_t>();
        if (!p.plan.files[i].written && p.lengths[i] != 0) damagedcheckpoint();
      }
      if (in->left() != 0) damagedcheckpoint();
    } catch (const PackingError&) {
      damagedcheckpoint();
    }
    p.resumed = true;
    p.first = p.done;
  }
  if (checkpoints_.checkpointing()) {
    // Registered after the resume, so the writer starts from the restored count. It must write the
    // fields in the order in which they are read above.
    checkpoints_.setsection(p.plan.tag, [&p](Packer& out) {
      out.put<std::uint64_t>(p.done);
      out.put<std::uint64_t>(p.plan.total);
      if (p.plan.save) p.plan.save(out, p.done);
      for (std::size_t i = 0; i < p.plan.files.size(); i++) {
        const AppendedFile& f = p.plan.files[i];
        out.put<std::uint64_t>(f.written ? appendedlength(p.open[i], *f.name) : 0);
      }
    });
  }
  return p;
}

Output Executor::reopen(Phase& phase, std::size_t file, const char* purpose) {
  return reopenappend(*phase.plan.files[file].name, phase.lengths[file], purpose);
}

void Executor::setfile(Phase& phase, std::size_t file, const Output* out) {
  phase.open[file] = out;
}

void Executor::tick(Phase& phase, std::uint64_t done) {
  checktime_resumed(std::time(nullptr), &phase.time0, &phase.time1, &phase.time2, done,
                    phase.first, phase.plan.total, &phase.mflag);
}

void Executor::blockdone(Phase& phase, std::uint64_t done, bool checkpoint) {
  // Without checkpoints here, the phase's count stays where its last
  // checkpoint put it, with what the analysis keeps for it.
  if (checkpoint) phase.done = done;
  checkpoints_.killpoint(phase.plan.event, done);
  if (checkpoint) {
    // onstop has to run before stopifinterrupted, which may end the run, so that what it undoes is
    // not left behind.
    if (interruptsignal() != 0) stopped(phase);
    checkpoints_.stopifinterrupted(!phase.plan.tag.empty());
  }
  // The last block writes no due checkpoint here; keep can write one for the whole phase after
  // end.
  if (checkpoint && !phase.plan.tag.empty() && done < phase.plan.total && checkpointdue())
    checkpoints_.writecheckpoint();
  if (progressfp_ != nullptr) showprogress(phase, done);
}

void Executor::stopped(Phase& phase) {
  clearprogress(phase);
  if (phase.plan.onstop) phase.plan.onstop();
}

void Executor::checkpointat(Phase& phase, std::uint64_t done) {
  // Set first, because the section writer takes the count from the phase.
  phase.done = done;
  checkpoints_.writecheckpoint();
}

void Executor::end(Phase& phase) {
  phase.done = phase.plan.total;
  clearprogress(phase);
  if (phase.mflag == 1) std::printf("\n");
}

void Executor::keep(const Phase& phase) {
  // A phase resumed with everything done has first equal to total and is already in the
  // checkpoint; a phase without items is skipped in the same way.
  if (phase.first < phase.plan.total) checkpoints_.writecheckpoint();
}

void Executor::showprogress(Phase& phase, std::uint64_t done) {
  const auto now = std::chrono::steady_clock::now();
  if (now - phase.shown < progressevery_) return;
  phase.shown = now;
  const double elapsed = std::chrono::duration<double>(now - phase.start).count();
  const std::string text =
      progresstext(phase.plan.label, done, phase.first, phase.plan.total, elapsed);
  // Spaces over what is left of a longer line before.
  const std::size_t pad = phase.width > text.size() ? phase.width - text.size() : 0;
  std::fprintf(progressfp_, "\r%s%*s", text.c_str(), static_cast<int>(pad), "");
  std::fflush(progressfp_);
  phase.width = text.size();
}

void Executor::clearprogress(Phase& phase) {
  if (progressfp_ == nullptr || phase.width == 0) return;
  std::fprintf(progressfp_, "\r%*s\r", static_cast<int>(phase.width), "");
  std::fflush(progressfp_);
  phase.width = 0;
}

}  // namespace kw
