// Helpers of the likelihood-mapping and report tests: printf expansion of a
// format, and a small named alignment.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "align/alignment.hpp"
#include "base/arrays.hpp"
#include "support.hpp"

namespace kwtest {

// The text that printf would write for a format.
inline std::string fmt(const char* format, ...) {
  va_list ap, ap2;
  va_start(ap, format);
  va_copy(ap2, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  std::string s(static_cast<std::size_t>(n), '\0');
  std::vsnprintf(s.data(), s.size() + 1, format, ap2);
  va_end(ap2);
  return s;
}

// Concatenated expansions of formats without arguments.
inline std::string formats(std::initializer_list<const char*> list) {
  std::string s;
  for (const char* f : list) s += fmt(f);
  return s;
}


}  // namespace kwtest
