// Items computed on several threads come back in item order, each computed
// once, and an error on any thread reaches the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "parallel/ordered.hpp"

namespace {

// The 1000 items exceed every capacity tried, so slots have to be reused in each run.
TEST(Ordered, EveryItemComputedOnceAndTakenInOrder) {
  for (int threads : {1, 2, 7}) {
    for (std::size_t capacity : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
      const std::uint64_t total = 1000;
      std::vector<std::uint64_t> slots(capacity);
      // Atomic, so that an item computed on two threads at once is still counted twice.
      std::vector<std::atomic<int>> computed(total);
      std::vector<std::uint64_t> taken;
      kw::runordered(
          total, threads, capacity,
          [&](int worker, std::uint64_t item, std::size_t slot) {
            EXPECT_LT(worker, threads);
            computed[item]++;
            slots[slot] = item * item;
          },
          [&](std::uint64_t item, std::size_t slot) {
            // The square identifies the item: a slot refilled too early would hold the square of
            // another number.
            EXPECT_EQ(slots[slot], item * item) << "slot overwritten before it was taken";
            taken.push_back(item);
          });
      ASSERT_EQ(taken.size(), total);
      for (std::uint64_t i = 0; i < total; i++) {
        EXPECT_EQ(taken[i], i);
        EXPECT_EQ(computed[i].load(), 1);
      }
    }
  }
}

TEST(Ordered, ErrorOnAnyThreadReachesTheCaller) {
  for (int threads : {1, 4}) {
    std::uint64_t lasttaken = 0;
    EXPECT_THROW(kw::runordered(
                     500, threads, 16,
                     [](int, std::uint64_t item, std::size_t) {
                       if (item == 321) throw std::runtime_error("step failed");
                     },
                     [&](std::uint64_t item, std::size_t) { lasttaken = item; }),
                 std::runtime_error);
    // Items are taken in order, so neither the failed item nor a later one may be taken. How many
    // earlier ones were taken is left open.
    EXPECT_LT(lasttaken, 321u);
  }
}

}  // namespace
