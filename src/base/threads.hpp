// The run's one thread-count policy.
#pragma once

#include <cstdint>

namespace kw {

// The threads of this process when the settings leave them open: all
// hardware threads, or the share of them of one rank of an MPI run (set
// once when the ranks start, before the run reads it).
extern int processthreads;

// Threads for count independent items: numthreads, or processthreads when
// it is 0; never more than count and never fewer than 1.
int threadcount(int numthreads, std::uint64_t count);

}  // namespace kw
