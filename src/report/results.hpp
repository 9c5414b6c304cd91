// What the run's analysis leaves for the report's second pass: which
// analysis ran, and its results under their given names (null where the
// analysis leaves none); and what the run settled before it, for the first.
#pragma once

#include <cstdint>

#include "base/arrays.hpp"
#include "parallel/runinputs.hpp"

namespace kw {

struct Consensus;
struct Estimates;
struct ModelSelection;
struct QuartetStats;
struct TreeResults;

struct Results {
  Analysis analysis = Analysis::distances;
  const ulimatrix* qcountarray = nullptr;      // likelihood mapping: its counters
  std::uint64_t Numlmquartets = 0;             // likelihood mapping: its quartets
  const QuartetStats* quartetstats = nullptr;  // quartet puzzling: the quartets' statistics
  std::uint64_t Numquartets = 0;               // quartet puzzling: all quartets
  const Consensus* consensus = nullptr;        // quartet puzzling, consensus of user trees
  const TreeResults* treeresults = nullptr;    // the trees evaluated (not for a mapping)
  // What the run settled before the analysis, for the first pass: the
  // errors of the estimates (null: none estimated), the fits of the model
  // selection (null: none made).
  const Estimates* estimates = nullptr;
  const ModelSelection* modelselection = nullptr;
};

}  // namespace kw
