// The run's one thread-count policy.
#pragma once

#include <cstdint>

namespace kw {

// All hardware threads of the machine (at least 1).
int hardwarethreads();

// Threads for count independent items: numthreads, or the threads of the
// process (settings.processthreads) when it is 0; never more than count and
// never fewer than 1.
int threadcount(int numthreads, std::uint64_t count);

}  // namespace kw
