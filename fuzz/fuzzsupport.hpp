// What the fuzz targets share: the program's own output silenced, a stream
// over the fuzzer's input, the end of a run (kw_exit) caught, a fresh set of
// settings, and the fixtures the targets read their taxa from.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "align/alignment.hpp"
#include "align/phylip.hpp"
#include "align/readalign.hpp"
#include "base/exit.hpp"
#include "base/files.hpp"
#include "base/settings.hpp"

namespace kwfuzz {

// The program writes its messages to the standard streams; the fuzzer and
// the sanitizers report on file descriptor 2 itself, which stays open.
inline void silence() {
  std::FILE* null = std::fopen("/dev/null", "w");
  stdout = null;
  stderr = null;
}

// A stream reading the input (fmemopen takes no empty buffer).
inline std::FILE* stream(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return std::fopen("/dev/null", "r");
  return fmemopen(const_cast<std::uint8_t*>(data), size, "r");
}

// Runs f; a run that ends through kw_exit has answered the input, which is
// what a reader must do with a bad one. True when f returned.
template <class F>
bool answers(F&& f) {
  try {
    f();
    return true;
  } catch (const kw::KwExit&) {
    return false;
  }
}

// The settings and file names of a fresh run.
inline void freshrun() {
  kw::settings = kw::Settings{};
  kw::setdefaults();
  kw::setdefaultfilenames();
}

// Reads a fixture of tests/data, as the run reads its alignment.
inline kw::Alignment readfixture(const char* name) {
  const std::string path = std::string(KW_TESTDATA) + "/" + name;
  std::FILE* fp = std::fopen(path.c_str(), "r");
  if (fp == nullptr) {
    std::fprintf(stderr, "fixture %s not found\n", path.c_str());
    __builtin_trap();
  }
  kw::Alignment al = kw::readsequencefile(fp);
  std::fclose(fp);
  return al;
}

}  // namespace kwfuzz
