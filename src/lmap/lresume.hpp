// The likelihood mapping's part of a checkpoint, the section "lmap":
//   u64  quartets done (the first ones, in the order they are drawn)
//   u64  all quartets
//   string  the main random stream, packed where the next quartet is drawn
//   u64 + u64[]  the counters (Maxspc + 1 rows of LMNUMCOUNTS), row by row
//   u64  the lengths of the EPS and SVG diagrams written so far (0 for a
//        diagram not written)
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "base/arrays.hpp"

namespace kw {

struct LmapProgress {
  std::uint64_t done = 0;       // quartets done
  std::uint64_t total = 0;      // all quartets
  std::vector<char> stream;     // the main stream packed where quartet `done` is drawn
  std::FILE* epsfp = nullptr;   // the diagrams while they are open
  std::FILE* svgfp = nullptr;
  std::uint64_t epslength = 0;  // their lengths as the checkpoint read at the start recorded
  std::uint64_t svglength = 0;
  bool resumed = false;         // the checkpoint read at the start holds quartets
};

extern LmapProgress lmapprogress;

// Sets up lmapprogress for total quartets. When the checkpoint read at the
// start holds a mapping, restores its counters into qcountarray and its
// packed stream into lmapprogress.stream, and returns how many quartets are
// done; otherwise returns 0.
std::uint64_t resumelmap(std::uint64_t total, ulimatrix& qcountarray);

// From now on every checkpoint holds the mapping of lmapprogress with the
// counters of qcountarray.
void checkpointlmap(const ulimatrix& qcountarray);

}  // namespace kw
