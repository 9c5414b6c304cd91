// A small pool of threads for the blocks of site patterns of one workspace.
// A likelihood walk or a Newton step of a large tree is split into blocks of
// patterns; run hands the blocks out to the calling thread and the pool's
// threads and returns when every block is done. The steps follow each other
// within microseconds, so the threads spin a while for the next one before
// they sleep, and a block is claimed with one atomic exchange: the hand-off
// costs about a microsecond, not the tens of a sleeping thread's wake-up.
// Item i belongs to thread i mod threads (the calling thread is thread 0),
// which runs its items first: the steps of a pass work on the same blocks
// one after another, and each finds its block's partials and sums in the
// cache of the core that wrote them. A thread with nothing left of its own
// takes what another has not started, so a thread held up by other work
// does not hold up the job.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace kw {

class BlockPool {
 public:
  // A pool of `threads` threads in all, the calling thread one of them; the
  // others start at the first run that has work for them.
  explicit BlockPool(int threads);
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  int threads() const { return threads_; }

  // Calls work(item) for every item 0 .. count-1 and returns when all calls
  // have returned. Items run on any thread in any order, so each must write
  // only what is its own; work must not throw.
  template <class Work>
  void run(int count, Work& work) {
    launch(count, [](void* w, int item) { (*static_cast<Work*>(w))(item); }, &work);
  }

 private:
  using Call = void (*)(void*, int);
  void launch(int count, Call call, void* arg);
  // Claims and runs items of the job of generation gen while there are
  // any: those of thread self first, then the others'.
  void drain(std::uint64_t gen, int self);
  void workerloop(int self);

  // The items of one thread still to claim: the generation of the job in
  // the high 32 bits (as state_) and the next of them in the low 32 bits
  // (the k-th item of thread t is t + k * threads).
  struct alignas(64) Lane {
    std::atomic<std::uint64_t> next{0};
  };

  int threads_;
  std::vector<std::thread> workers_;
  // The generation of the job in the high 32 bits (odd while the job is
  // open for claims, even while the next one is being set up).
  // Each on a cache line of its own: the idle threads read state_ over and
  // over, and every finished item writes finished_.
  std::unique_ptr<Lane[]> lanes_;
  alignas(64) std::atomic<std::uint64_t> state_{0};
  alignas(64) std::atomic<Call> call_{nullptr};
  std::atomic<void*> arg_{nullptr};
  std::atomic<int> count_{0};
  std::atomic<bool> stop_{false};
  alignas(64) std::atomic<int> finished_{0};  // items of the open job done
};

}  // namespace kw
