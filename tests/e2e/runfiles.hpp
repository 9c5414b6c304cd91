// What the end-to-end tests of whole runs compare: the files a run leaves
// in its folder, and their text without the lines that carry the time.
#pragma once

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support.hpp"

namespace kwtest {

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Every line of a file except those that carry the time of the run (and
// the command line, which differs between the runs a test compares).
inline std::string withouttimes(const std::string& text) {
  std::istringstream in(text);
  std::string kept, line;
  const char* timed[] = {"Date and time:", "Runtime (", "%%CreationDate:",
                         "Command line:"};
  while (std::getline(in, line)) {
    bool skip = false;
    for (const char* t : timed) skip = skip || line.starts_with(t);
    if (!skip) kept += line + "\n";
  }
  return kept;
}

// The files of a run's folder (without the test's hidden ones), sorted.
inline std::vector<std::string> files(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = e.path().filename().string();
    if (name[0] != '.') names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace kwtest
