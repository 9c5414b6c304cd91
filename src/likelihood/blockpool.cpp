#include "likelihood/blockpool.hpp"

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace kw {

namespace {

// How long an idle thread spins for the next job before it sleeps.
constexpr auto SPINTIME = std::chrono::microseconds(50);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

constexpr std::uint64_t generation(std::uint64_t state) { return state >> 32; }
// The state that opens or closes generation g + step, the generations
// counted round modulo 2^32.
constexpr std::uint64_t stateof(std::uint64_t g, std::uint64_t step) {
  return ((g + step) & 0xffffffffu) << 32;
}
constexpr std::uint64_t itemof(std::uint64_t state) { return state & 0xffffffffu; }

}  // namespace

BlockPool::BlockPool(int threads)
    : threads_(threads < 1 ? 1 : threads),
      lanes_(std::make_unique<Lane[]>(static_cast<std::size_t>(threads_))) {}

BlockPool::~BlockPool() {
  if (workers_.empty()) return;
  stop_.store(true, std::memory_order_release);
  // A new generation wakes every thread, which then sees stop_.
  const std::uint64_t g = generation(state_.load(std::memory_order_relaxed));
  state_.store(stateof(g, 2), std::memory_order_release);
  state_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void BlockPool::launch(int count, Call call, void* arg) {
  if (threads_ == 1 || count <= 1) {
    for (int i = 0; i < count; i++) call(arg, i);
    return;
  }
  if (workers_.empty())
    for (int w = 1; w < threads_; w++) workers_.emplace_back(&BlockPool::workerloop, this, w);
  // Close the last job's generation (a thread still trying to claim from it
  // fails), set up the new job, then open it. The job's fields are stored
  // with release and read with acquire after a claim's generation was seen
  // open, so a thread that succeeds in claiming from a generation has read
  // that generation's job.
  std::uint64_t g = generation(state_.load(std::memory_order_relaxed));
  if (g % 2 == 1) {
    state_.store(stateof(g, 1), std::memory_order_release);
    g = generation(stateof(g, 1));
  }
  finished_.store(0, std::memory_order_relaxed);
  call_.store(call, std::memory_order_release);
  arg_.store(arg, std::memory_order_release);
  count_.store(count, std::memory_order_release);
  const std::uint64_t open = generation(stateof(g, 1));
  for (int t = 0; t < threads_; t++)
    lanes_[static_cast<std::size_t>(t)].next.store(stateof(g, 1), std::memory_order_release);
  state_.store(stateof(g, 1), std::memory_order_release);
  state_.notify_all();
  drain(open, 0);
  while (finished_.load(std::memory_order_acquire) < count) relax();
}

void BlockPool::drain(std::uint64_t gen, int self) {
  const Call call = call_.load(std::memory_order_acquire);
  void* arg = arg_.load(std::memory_order_acquire);
  const std::uint64_t count = static_cast<std::uint64_t>(count_.load(std::memory_order_acquire));
  // The job read may already be a later one's (this thread was held up and
  // gen has been closed since): then nothing here is to be claimed. A later
  // job's fields are stored after gen is closed, so having read them this
  // thread sees it closed.
  if (generation(state_.load(std::memory_order_acquire)) != gen) return;
  const std::uint64_t T = static_cast<std::uint64_t>(threads_);
  for (std::uint64_t k = 0; k < T; k++) {
    const std::uint64_t t = (static_cast<std::uint64_t>(self) + k) % T;
    const std::uint64_t mine = t < count ? (count - t + T - 1) / T : 0;  // the items of thread t
    std::atomic<std::uint64_t>& next = lanes_[t].next;
    std::uint64_t s = next.load(std::memory_order_acquire);
    while (generation(s) == gen && itemof(s) < mine) {
      if (next.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
        call(arg, static_cast<int>(t + itemof(s) * T));
        finished_.fetch_add(1, std::memory_order_release);
        s = next.load(std::memory_order_acquire);
      }
    }
  }
}

void BlockPool::workerloop(int self) {
  std::uint64_t seen = 0;  // the last generation this thread worked on
  for (;;) {
    std::uint64_t s = state_.load(std::memory_order_acquire);
    auto since = std::chrono::steady_clock::now();
    int spins = 0;
    while (generation(s) == seen || generation(s) % 2 == 0) {
      if (stop_.load(std::memory_order_acquire)) return;
      if (++spins % 64 == 0 && std::chrono::steady_clock::now() - since > SPINTIME) {
        state_.wait(s, std::memory_order_acquire);
        since = std::chrono::steady_clock::now();
      } else {
        relax();
      }
      s = state_.load(std::memory_order_acquire);
    }
    if (stop_.load(std::memory_order_acquire)) return;
    seen = generation(s);
    drain(seen, self);
  }
}

}  // namespace kw
