// Large zero-filled blocks straight from the system's pages.
#pragma once

#include <cstddef>

namespace kw {

// A zero-filled block of memory mapped from the system (on a page boundary).
// No pass of zeroes fills it: each page is zeroed by the system when it is
// first written, by the thread that writes it, so a block that the threads
// of a pool fill in parallel (the partials of a tree) is not first faulted
// in by one thread alone. Pages never written take no memory. Failure ->
// maerror(text).
class PageBlock {
 public:
  PageBlock() = default;
  PageBlock(std::size_t bytes, const char* text);
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;
  PageBlock(PageBlock&& o) noexcept;
  PageBlock& operator=(PageBlock&& o) noexcept;
  ~PageBlock();

  void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void release();
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace kw
