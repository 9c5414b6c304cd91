/*
 * Each block owns one private anonymous mapping; moves hand it over and leave the source empty, so
 * it is unmapped once.
 */
#include "base/pages.hpp"

#include <sys/mman.h>

#include <utility>

#include "base/arrays.hpp"

namespace kw {

PageBlock::PageBlock(std::size_t bytes, const char* text) {
  // mmap refuses a length of 0, so an empty request maps one byte and size() gives 1.
  if (bytes == 0) bytes = 1;
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) maerror(text);
  data_ = p;
  size_ = bytes;
}

PageBlock::PageBlock(PageBlock&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)) {}

PageBlock& PageBlock::operator=(PageBlock&& o) noexcept {
  if (this != &o) {
    // The old mapping goes first, since its address is overwritten next.
    release();
    data_ = std::exchange(o.data_, nullptr);
    size_ = std::exchange(o.size_, 0);
  }
  return *this;
}

PageBlock::~PageBlock() { release(); }

void PageBlock::release() {
  if (data_ != nullptr) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace kw
