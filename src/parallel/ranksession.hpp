// The place of this process among the processes of a run (MPI ranks). A
// run not started by an MPI launcher, or built without MPI, is one process:
// rank 0 of 1.
#pragma once

namespace kw {

struct RankSession {
  bool started = false;  // MPI was started (and is ended at the end)
  int rank = 0, size = 1;
  bool jobunderway = false;  // rank 0: the other ranks are at a job it gave them
};

}  // namespace kw
