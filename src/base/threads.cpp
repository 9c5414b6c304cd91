/*
 * Fits a thread count to the work: 8 threads for 3 items give 3, for no items 1.
 */
#include "base/threads.hpp"

#include <algorithm>
#include <thread>

#include "base/settings.hpp"

namespace kw {

// hardware_concurrency may return 0 when the number is unknown.
int hardwarethreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

int threadcount(int numthreads, std::uint64_t count) {
  std::uint64_t n =
      static_cast<std::uint64_t>(numthreads > 0 ? numthreads : settings.processthreads);
  n = std::min(n, count);
  return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace kw
