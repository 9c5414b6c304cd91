// Work items computed on several threads and taken back in item order.
//
// Items 0 .. total-1 sit in a ring of `capacity` slots (item i in slot
// i % capacity). Any thread computes an item into its slot; the calling
// thread takes the items back strictly in order and computes items itself
// whenever the next one is not ready. So whatever the number of threads,
// what is taken is taken in the same order, and at most `capacity` items
// are computed and not yet taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kw {

// work(worker, item, slot) computes an item; worker is 0 for the calling
// thread and 1 .. threads-1 for the others, so per-thread state can be
// indexed by it. take(item, slot) runs on the calling thread, in item order.
// An exception thrown by either (an error that ends the run) is raised on
// the calling thread once no other thread is still computing.
using OrderedWork = std::function<void(int worker, std::uint64_t item, std::size_t slot)>;
using OrderedTake = std::function<void(std::uint64_t item, std::size_t slot)>;

void runordered(std::uint64_t total, int threads, std::size_t capacity, const OrderedWork& work,
                const OrderedTake& take);

}  // namespace kw
