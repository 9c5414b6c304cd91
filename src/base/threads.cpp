#include "base/threads.hpp"

#include <algorithm>
#include <thread>

namespace kw {

int processthreads = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));

int threadcount(int numthreads, std::uint64_t count) {
  std::uint64_t n = static_cast<std::uint64_t>(numthreads > 0 ? numthreads : processthreads);
  n = std::min(n, count);
  return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace kw
