/*
 * Picks the analysis: typ_optn 1 overrides kwadrixmode, and a kwadrixmode other than 1 to 3 means
 * puzzling.
 */
#include "parallel/runinputs.hpp"

namespace kw {

Analysis analysisof(const Settings& s) {
  if (s.typ_optn == 1) return Analysis::lmap;
  switch (s.kwadrixmode) {
    case 1:
      return Analysis::usertrees;
    case 2:
      return Analysis::consensus;
    case 3:
      return Analysis::distances;
    default:
      return Analysis::puzzling;
  }
}

}  // namespace kw
