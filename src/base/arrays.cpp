/*
 * Supplies the raw blocks behind the array templates, taken from the malloc family so that free
 * releases each of them. A failed request ends in maerror, which leaves by exception, so callers
 * never have to test for null.
 */
#include "base/arrays.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/exit.hpp"

namespace kw {

void maerror(const char* text) {
  std::printf("\n\n\nUnable to proceed (lack of memory: %s)\n\n", text);
  std::printf("Hint for Macintosh users:\n");
  std::printf("Use the <Get Info> command of the Finder to increase the memory partition!\n\n");
  kw_exit(1);
}

void* myrealloc(void* p, std::size_t size) {
  void* q = std::realloc(p, size == 0 ? 1 : size);
  if (q == nullptr) maerror("myrealloc");
  return q;
}

namespace detail {

std::size_t checked_product(std::size_t a, std::size_t b, const char* text) {
  // Dividing tests for overflow without causing it; a of 0 skips the division, and its product is
  // 0 anyway.
  if (a != 0 && b > SIZE_MAX / a) maerror(text);
  return a * b;
}

void* zero_block(std::size_t count, std::size_t size, const char* text) {
  // An empty array still gets a valid block, so that "allocated" is distinguishable.
  void* p = std::calloc(count == 0 ? 1 : count, size);
  if (p == nullptr) maerror(text);
  return p;
}

void* aligned_zero_block(std::size_t count, std::size_t size, const char* text) {
  constexpr std::size_t line = 64;
  const std::size_t bytes = checked_product(count == 0 ? 1 : count, size, text);
  if (bytes > SIZE_MAX - (line - 1)) maerror(text);
  // aligned_alloc expects a multiple of the alignment: 100 bytes become (100 + 63) / 64 * 64 =
  // 128.
  const std::size_t rounded = (bytes + line - 1) / line * line;
  void* p = std::aligned_alloc(line, rounded);
  if (p == nullptr) maerror(text);
  std::memset(p, 0, rounded);
  return p;
}

}  // namespace detail
}  // namespace kw
