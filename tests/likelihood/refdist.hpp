// The reference pairwise ML distances (tests/data/dist.tsv).
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kwtest {

// One pair of a reference case: 0-based taxon numbers, names and the ML
// distance in substitutions per site.
struct RefPair {
  std::string namei, namej;
  int i = 0, j = 0;
  double distance = 0.0;
};

inline std::vector<RefPair> referencepairs(const std::string& casename) {
  std::ifstream in(std::string(KW_TESTDATA) + "/dist.tsv");
  std::vector<RefPair> pairs;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string c, file;
    RefPair p;
    row >> c >> file >> p.namei >> p.namej >> p.i >> p.j >> p.distance;
    if (c == casename) pairs.push_back(p);
  }
  return pairs;
}

}  // namespace kwtest
