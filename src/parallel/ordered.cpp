/*
 * Shares items out among threads through a ring of slots and hands the results back in item order.
 * Workers and the calling thread claim the next item under one mutex, compute it unlocked and mark
 * its slot; the calling thread then takes it, which frees the slot for a later item. A failure on
 * any thread stops further claims, and it is raised again after the workers are joined.
 */
#include "parallel/ordered.hpp"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>


namespace kw {

namespace {

// The mutex guards the counters, marks and failure while threads run. taken <= next <= taken +
// capacity holds throughout: with capacity 4 and 3 items taken, item 6 may be claimed, but item 7
// must wait because its slot 3 still belongs to item 3.
struct Ring {
  std::uint64_t total = 0;
  std::size_t capacity = 1;
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t next = 0;   // items claimed
  std::uint64_t taken = 0;  // items taken back
  std::vector<std::uint64_t> done;  // per slot: item + 1 once computed
  bool stop = false;
  std::exception_ptr failure;

  // Under the lock: whether another item may be claimed now.
  bool claimable() const { return !stop && next < total && next < taken + capacity; }
};

// Computes one claimed item and marks it done; a failure stops the ring.
void compute(Ring& r, const OrderedWork& work, int worker, std::uint64_t item) {
  const std::size_t slot = item % r.capacity;
  try {
    work(worker, item, slot);
  } catch (...) {
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!r.failure) r.failure = std::current_exception();
    r.stop = true;
    r.changed.notify_all();
    return;
  }
  std::lock_guard<std::mutex> lock(r.mutex);
  // The mark tells apart items that share a slot: with capacity 4, items 2 and 6 both use slot 2
  // but leave 3 and 7. The 1 added keeps item 0 distinct from an unused slot.
  r.done[slot] = item + 1;
  r.changed.notify_all();
}

void workerloop(Ring& r, const OrderedWork& work, int worker) {
  for (;;) {
    std::uint64_t item = 0;
    {
      std::unique_lock<std::mutex> lock(r.mutex);
      r.changed.wait(lock, [&] { return r.stop || r.next >= r.total || r.claimable(); });
      if (!r.claimable()) return;
      item = r.next++;
    }
    compute(r, work, worker, item);
  }
}

}  // namespace

void runordered(std::uint64_t total, int threads, std::size_t capacity, const OrderedWork& work,
                const OrderedTake& take) {
  if (total == 0) return;
  Ring r;
  r.total = total;
  r.capacity = capacity < 1 ? 1 : capacity;
  r.done.assign(r.capacity, 0);
  if (threads < 1) threads = 1;

  std::vector<std::thread> workers;
  auto finish = [&] {
    {
      std::lock_guard<std::mutex> lock(r.mutex);
      r.stop = true;
      r.changed.notify_all();
    }
    // Joined without the lock, which the workers need in order to see stop and leave.
    for (std::thread& t : workers) t.join();
    workers.clear();
  };
  try {
    for (int w = 1; w < threads; w++) workers.emplace_back(workerloop, std::ref(r), std::cref(work), w);
    for (std::uint64_t item = 0; item < total; item++) {
      const std::size_t slot = item % r.capacity;
      for (;;) {
        std::unique_lock<std::mutex> lock(r.mutex);
        if (r.failure) break;
        if (r.done[slot] == item + 1) break;
        if (r.claimable()) {
          const std::uint64_t mine = r.next++;
          lock.unlock();
          compute(r, work, 0, mine);
          continue;
        }
        // Nothing can be claimed here, so the awaited item is already with a worker, whose compute
        // will notify on success or failure.
        r.changed.wait(lock);
      }
      {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.failure) break;
      }
      // Runs without the lock so that workers go on; the slot cannot be reused until taken moves
      // past this item.
      take(item, slot);
      std::lock_guard<std::mutex> lock(r.mutex);
      r.taken = item + 1;
      r.changed.notify_all();
    }
  } catch (...) {
    // Threads must be joined before the vector is destroyed, also when take throws or a thread
    // cannot be started.
    finish();
    throw;
  }
  finish();
  if (r.failure) std::rethrow_exception(r.failure);
}

}  // namespace kw
